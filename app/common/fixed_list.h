// A bounded list that keeps only the newest items, for the live buffers.
// Versions made by append and replace share one backing list, so appending
// never copies the items; two versions are equal only when they share the
// backing list and have the same version, so a state holder sees every
// append. Used on the UI thread only.
//
//   FixedList<Log> logs(5000);
//   logs = logs.append(line);   // new version, same items storage
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/common/record.h"

namespace zorvik {

template <class T>
class FixedList {
 public:
  // maxLength 0 means no limit; a longer list keeps its newest items.
  explicit FixedList(std::size_t maxLength, std::vector<T> list = {})
      : maxLength_(maxLength), shared_(std::make_shared<Shared>()) {
    shared_->items = std::move(list);
    trim();
  }

  std::size_t maxLength() const { return maxLength_; }
  int version() const { return version_; }
  std::size_t size() const { return shared_->items.size(); }
  bool empty() const { return shared_->items.empty(); }
  const T& operator[](std::size_t i) const { return shared_->items[i]; }

  // Appends in place, dropping the oldest items beyond the limit.
  void add(T item) {
    shared_->items.push_back(std::move(item));
    trim();
    shared_->view.reset();
  }

  // add, then a new version over the same items.
  [[nodiscard]] FixedList append(T item) {
    add(std::move(item));
    return next();
  }

  // Sets the items at the given indexes in place; a new version.
  [[nodiscard]] FixedList replace(const std::map<std::size_t, T>& changes) {
    for (const auto& [index, item] : changes) {
      if (index < shared_->items.size()) shared_->items[index] = item;
    }
    shared_->view.reset();
    return next();
  }

  // Empties the items in place; no new version.
  void clear() {
    shared_->items.clear();
    shared_->view.reset();
  }

  // A separate list with a copy of the items, version 0.
  [[nodiscard]] FixedList copyWith() const { return FixedList(maxLength_, shared_->items); }

  // An unmodifiable copy of the items, oldest first, made once per change.
  const List<T>& list() const {
    if (!shared_->view) shared_->view = List<T>(shared_->items);
    return *shared_->view;
  }

  friend bool operator==(const FixedList& a, const FixedList& b) {
    return a.shared_ == b.shared_ && a.version_ == b.version_;
  }

  std::size_t hash() const {
    return std::hash<const void*>{}(shared_.get()) * 31 + static_cast<std::size_t>(version_);
  }

  std::string toString() const { return valueText(list()); }

 private:
  struct Shared {
    std::vector<T> items;
    std::optional<List<T>> view;
  };

  FixedList next() const {
    FixedList out(*this);
    out.version_ = version_ + 1;
    return out;
  }

  void trim() {
    auto& items = shared_->items;
    if (maxLength_ > 0 && items.size() > maxLength_) {
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - maxLength_));
    }
  }

  std::size_t maxLength_;
  std::shared_ptr<Shared> shared_;
  int version_ = 0;
};

}  // namespace zorvik
