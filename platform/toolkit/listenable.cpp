/*
 * Keeps listeners in insertion order under increasing ids. While notify runs (depth_ above zero),
 * remove only clears an entry's function, so indices stay valid. The outermost notify then erases
 * the cleared entries.
 */
#include "platform/toolkit/listenable.h"

#include <algorithm>

#include "platform/runtime/loop.h"

namespace ui {

ListenerId ListenerList::add(std::function<void()> fn) {
  ListenerId id = next_++;
  entries_.push_back({id, std::move(fn)});
  return id;
}

void ListenerList::remove(ListenerId id) {
  for (auto& e : entries_)
    if (e.id == id) {
      if (depth_ > 0) {
        e.fn = nullptr;  // compacted once notification ends
        removed_ = true;
      } else {
        entries_.erase(std::find_if(entries_.begin(), entries_.end(), [id](const Entry& x) { return x.id == id; }));
      }
      return;
    }
}

bool ListenerList::empty() const {
  return std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) { return bool(e.fn); });
}

void ListenerList::notify() {
  ++depth_;
  // Only entries present at the start are called, so listeners added during notification wait for
  // the next one; the size check guards against a list that shrank meanwhile.
  std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
    if (!entries_[i].fn) continue;
    auto fn = entries_[i].fn;  // the listener may remove itself
    try {
      fn();
    } catch (...) {
      if (auto* loop = rt::Loop::currentOrNull())
        loop->reportUncaught(std::current_exception());
      else
        throw;
    }
  }
  if (--depth_ == 0 && removed_) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.fn; }),
                   entries_.end());
    removed_ = false;
  }
}

}  // namespace ui
