// Change notification. Listeners are registered for an id and removed by
// it; removing or adding listeners while notifying is safe (added ones wait
// for the next notification). UI thread only.
//
//   auto id = notifier.addListener([] { repaint(); });
//   notifier.removeListener(id);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

using ListenerId = std::uint64_t;

class Listenable {
 public:
  virtual ~Listenable() = default;
  virtual ListenerId addListener(std::function<void()> listener) = 0;
  virtual void removeListener(ListenerId id) = 0;
};

// A list of callbacks with safe notification.
class ListenerList {
 public:
  ListenerId add(std::function<void()> fn);
  void remove(ListenerId id);
  // Calls each listener; a throwing listener is reported to the loop and
  // the rest still run.
  void notify();
  bool empty() const;
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> fn;
  };
  std::vector<Entry> entries_;
  ListenerId next_ = 1;
  int depth_ = 0;
  bool removed_ = false;
};

class ChangeNotifier : public Listenable {
 public:
  ListenerId addListener(std::function<void()> listener) override { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) override { listeners_.remove(id); }
  bool hasListeners() const { return !listeners_.empty(); }
  void notifyListeners() { listeners_.notify(); }
  virtual void dispose() { listeners_.clear(); }

 private:
  ListenerList listeners_;
};

template <typename T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T v) : value_(std::move(v)) {}
  const T& value() const { return value_; }
  void setValue(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace ui
