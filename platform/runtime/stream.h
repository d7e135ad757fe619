// Streams of events delivered as microtasks on the loop thread.
// StreamController<T> makes a single-subscription stream: events are buffered
// until the one listener comes, and a second listen is a StateError.
// BroadcastStreamController<T> makes a stream with any number of listeners,
// each seeing the events added while it listens. An error with no error
// handler goes to the loop's uncaught-error handler.
//
//   rt::StreamController<int> c;
//   auto sub = c.stream().listen([](const int& v) { use(v); });
//   c.add(1);  c.close();
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/runtime/future.h"

namespace rt {

// A handle on one listen. Copies share a single cancel slot through the shared_ptr, so cancelling
// any copy makes every copy inactive. A default-constructed subscription has no slot and is never
// active.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::function<void()> cancel) : cancel_(std::make_shared<std::function<void()>>(std::move(cancel))) {}
  // Stops delivery; later events are not seen. Idempotent.
  void cancel() {
    if (cancel_ && *cancel_) {
      // The function is moved out and the slot is cleared before the call. A cancel() reached
      // again from inside fn then finds the slot empty and returns, so the cancel action runs at
      // most once.
      auto fn = std::move(*cancel_);
      *cancel_ = nullptr;
      fn();
    }
  }
  // True while the shared slot still holds a function. It becomes false after the first cancel()
  // on any copy.
  bool active() const { return cancel_ && *cancel_; }

 private:
  std::shared_ptr<std::function<void()>> cancel_;
};

// Any of the three callbacks may be empty. Subscriber::deliver drops data when onData is empty and
// sends errors to the loop's uncaught-error handler when onError is empty.
template <class T>
struct StreamListener {
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
};

namespace internal {

// Alternative 0 is data, 1 is an error and 2 (monostate) is done. Subscriber::deliver picks the
// case by these indices, so their order must stay as it is.
template <class T>
struct StreamEvent {
  // data, error or done
  std::variant<T, std::exception_ptr, std::monostate> what;
};

// One listener's queue of events, flushed in a microtask.
template <class T>
struct Subscriber : std::enable_shared_from_this<Subscriber<T>> {
  StreamListener<T> listener;
  std::deque<StreamEvent<T>> queue;
  bool cancelled = false;
  bool flushScheduled = false;
  // The loop is taken when the subscriber is built, that is, inside listen. Flushes are then
  // scheduled on that loop even if events are added while another loop is current.
  Loop* loop = &Loop::current();

  // Events pushed after cancellation, or after a done event (which also sets cancelled), are
  // dropped here.
  void push(StreamEvent<T> e) {
    if (cancelled) return;
    queue.push_back(std::move(e));
    schedule();
  }
  // At most one flush microtask is pending per subscriber. The captured shared_ptr keeps the
  // subscriber alive until that flush runs, even if its controller has already let go of it.
  void schedule() {
    if (flushScheduled || cancelled) return;
    flushScheduled = true;
    loop->scheduleMicrotask([self = this->shared_from_this()] { self->flush(); });
  }
  void flush() {
    // The flag is cleared before draining. A push made by a callback therefore schedules one more
    // flush, but this loop already delivers the new event, and the extra flush finds the queue
    // empty.
    flushScheduled = false;
    // The loop stops as soon as a callback cancels or a done event is delivered, leaving any later
    // events undelivered.
    while (!cancelled && !queue.empty()) {
      // The event is moved out and popped before delivery. A callback that cancels clears the
      // queue, and one that pushes grows it, and neither disturbs the event being delivered.
      StreamEvent<T> e = std::move(queue.front());
      queue.pop_front();
      deliver(e);
    }
  }
  void deliver(StreamEvent<T>& e) {
    if (auto* v = std::get_if<0>(&e.what)) {
      if (listener.onData) listener.onData(*v);
    } else if (auto* err = std::get_if<1>(&e.what)) {
      if (listener.onError) listener.onError(*err);
      else loop->reportUncaught(*err);
    } else {
      // Done marks the subscriber cancelled before onDone runs, so nothing is delivered after done
      // and later pushes are ignored.
      cancelled = true;
      if (listener.onDone) listener.onDone();
    }
  }
};

// The interface behind every Stream. It is implemented by the two controllers' cores and by
// DerivedCore, the core used by map and where.
template <class T>
struct StreamCore {
  virtual ~StreamCore() = default;
  virtual StreamSubscription listen(StreamListener<T> listener) = 0;
  virtual bool isBroadcast() const = 0;
};

}  // namespace internal

// A cheap handle. Copies share one core, so listening on a copy of a single-subscription stream
// counts as the second listen and throws.
template <class T>
class Stream {
 public:
  Stream() = default;
  explicit Stream(std::shared_ptr<internal::StreamCore<T>> core) : core_(std::move(core)) {}

  // core_ must be set (see valid()). The three callbacks are packed into one StreamListener for
  // the core.
  StreamSubscription listen(std::function<void(const T&)> onData,
                            std::function<void(std::exception_ptr)> onError = {},
                            std::function<void()> onDone = {}) const {
    return core_->listen(StreamListener<T>{std::move(onData), std::move(onError), std::move(onDone)});
  }
  bool isBroadcast() const { return core_->isBroadcast(); }
  bool valid() const { return core_ != nullptr; }

  // The first event; fails with StateError("No element") when the stream
  // ends first.
  Future<T> first() const;
  // Every event until the stream ends.
  Future<std::vector<T>> toList() const;

  // A stream of f(event); each listen listens to this stream anew.
  template <class F>
  auto map(F f) const;
  // Passes on only the values for which keep returns true. Errors and done pass through unchanged.
  Stream<T> where(std::function<bool(const T&)> keep) const;

 private:
  std::shared_ptr<internal::StreamCore<T>> core_;
};

template <class T>
class StreamController {
 public:
  // Every Stream handed out and every copy of this controller share this one Core.
  StreamController() : core_(std::make_shared<Core>()) {}

  Stream<T> stream() const { return Stream<T>(core_); }
  // Core::push throws StateError once the controller is closed.
  void add(T value) const { core_->push({std::move(value)}); }
  void addError(std::exception_ptr e) const { core_->push({e}); }
  void close() const {
    // Only the first close queues a done event, so a repeated close is a no-op and not an error.
    // closed is set after the push because push throws when closed is already set.
    if (!core_->closed) core_->push({std::monostate{}});
    core_->closed = true;
  }
  bool isClosed() const { return core_->closed; }
  // False before the first listen and after the listener cancelled or received done.
  bool hasListener() const { return core_->sub && !core_->sub->cancelled; }
  // Called when the listener cancels its subscription.
  void setOnCancel(std::function<void()> fn) const { core_->onCancel = std::move(fn); }
  void setOnListen(std::function<void()> fn) const { core_->onListen = std::move(fn); }

 private:
  // Derives from enable_shared_from_this so the cancel closure can hold a weak reference to the
  // core.
  struct Core : internal::StreamCore<T>, std::enable_shared_from_this<Core> {
    std::shared_ptr<internal::Subscriber<T>> sub;
    // Events added before the one listen comes, kept in the order they were added.
    std::deque<internal::StreamEvent<T>> buffer;
    bool listened = false;
    bool closed = false;
    std::function<void()> onCancel;
    std::function<void()> onListen;

    void push(internal::StreamEvent<T> e) {
      if (closed) throw StateError("Cannot add event after closing");
      if (sub) sub->push(std::move(e));
      else if (!listened) buffer.push_back(std::move(e));
    }
    StreamSubscription listen(StreamListener<T> listener) override {
      // A second listen throws even after the first subscription was cancelled or finished.
      if (listened) throw StateError("Stream has already been listened to.");
      listened = true;
      sub = std::make_shared<internal::Subscriber<T>>();
      sub->listener = std::move(listener);
      // Buffered events, including an error or done, are queued on the new subscriber in order.
      // They are delivered in a later microtask, never synchronously inside listen. onListen runs
      // after this replay is queued, so events it adds follow the buffered ones.
      for (auto& e : buffer) sub->push(std::move(e));
      buffer.clear();
      if (onListen) onListen();
      // Only weak references are captured, so a live subscription keeps neither the subscriber nor
      // the controller alive. Cancelling after both are gone does nothing.
      std::weak_ptr<internal::Subscriber<T>> weak = sub;
      std::weak_ptr<Core> core = this->shared_from_this();
      return StreamSubscription([weak, core] {
        if (auto s = weak.lock()) {
          s->cancelled = true;
          // Clearing the queue drops events that were added but not yet flushed. In stream_test,
          // value 1 is added and then cancelled before the flush, and it is never seen.
          s->queue.clear();
        }
        // onCancel runs on an explicit cancel only. A stream that ends with done never calls this
        // closure.
        if (auto c = core.lock(); c && c->onCancel) c->onCancel();
      });
    }
    bool isBroadcast() const override { return false; }
  };
  std::shared_ptr<Core> core_;
};

template <class T>
class BroadcastStreamController {
 public:
  BroadcastStreamController() : core_(std::make_shared<Core>()) {}

  Stream<T> stream() const { return Stream<T>(core_); }
  void add(T value) const { core_->push({std::move(value)}); }
  void addError(std::exception_ptr e) const { core_->push({e}); }
  void close() const {
    // A repeated close returns here before push can throw.
    if (core_->closed) return;
    // Done is queued to every current subscriber before the list is cleared. Each subscriber's
    // pending flush keeps it alive, so done still arrives.
    core_->push({std::monostate{}});
    core_->closed = true;
    core_->subs.clear();
  }
  bool isClosed() const { return core_->closed; }
  bool hasListener() const {
    for (auto& s : core_->subs)
      if (!s->cancelled) return true;
    return false;
  }

 private:
  struct Core : internal::StreamCore<T> {
    std::vector<std::shared_ptr<internal::Subscriber<T>>> subs;
    bool closed = false;

    // Events added while there are no subscribers are lost. Cancelled subscribers are pruned
    // first, and each remaining one gets its own copy of the event.
    void push(internal::StreamEvent<T> e) {
      if (closed) throw StateError("Cannot add event after closing");
      std::erase_if(subs, [](auto& s) { return s->cancelled; });
      for (auto& s : subs) s->push(e);
    }
    StreamSubscription listen(StreamListener<T> listener) override {
      auto sub = std::make_shared<internal::Subscriber<T>>();
      sub->listener = std::move(listener);
      // A listen after close yields a stream that only delivers done, in a microtask. The
      // subscriber is not kept in subs.
      if (closed) {
        sub->push({std::monostate{}});
      } else {
        subs.push_back(sub);
      }
      std::weak_ptr<internal::Subscriber<T>> weak = sub;
      // Cancelling a broadcast subscription only stops that subscriber. No producer callback is
      // told.
      return StreamSubscription([weak] {
        if (auto s = weak.lock()) {
          s->cancelled = true;
          s->queue.clear();
        }
      });
    }
    bool isBroadcast() const override { return true; }
  };
  std::shared_ptr<Core> core_;
};

namespace internal {

// Forwards each listen to a source stream through a transform of events.
template <class S, class T>
struct DerivedCore : StreamCore<T> {
  Stream<S> source;
  // Called once per source value with an output callback. It may call that callback zero times
  // (where) or once (map).
  std::function<void(const S&, const std::function<void(const T&)>&)> step;

  StreamSubscription listen(StreamListener<T> listener) override {
    // The listener is shared by the three forwarding closures, which are handed to the source as
    // its listener.
    auto l = std::make_shared<StreamListener<T>>(std::move(listener));
    auto st = step;
    return source.listen(
        [l, st](const S& v) {
          st(v, [&](const T& out) {
            if (l->onData) l->onData(out);
          });
        },
        [l](std::exception_ptr e) {
          if (l->onError) l->onError(e);
          else Loop::current().reportUncaught(e);
        },
        [l] {
          if (l->onDone) l->onDone();
        });
  }
  // A derived stream is broadcast exactly when its source is.
  bool isBroadcast() const override { return source.isBroadcast(); }
};

}  // namespace internal

// U is the decayed result of f. Each listen on the result listens to the source again, so a second
// listen over a single-subscription source throws StateError.
template <class T>
template <class F>
auto Stream<T>::map(F f) const {
  using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
  auto core = std::make_shared<internal::DerivedCore<T, U>>();
  core->source = *this;
  // The lambda is mutable so f may be a callable with a non-const call operator.
  core->step = [f = std::move(f)](const T& v, const std::function<void(const U&)>& out) mutable { out(f(v)); };
  return Stream<U>(core);
}

template <class T>
Stream<T> Stream<T>::where(std::function<bool(const T&)> keep) const {
  auto core = std::make_shared<internal::DerivedCore<T, T>>();
  core->source = *this;
  core->step = [keep = std::move(keep)](const T& v, const std::function<void(const T&)>& out) {
    if (keep(v)) out(v);
  };
  return Stream<T>(core);
}

template <class T>
Future<T> Stream<T>::first() const {
  Completer<T> c;
  // The subscription lives in a shared_ptr captured by the handlers so they can cancel it. It is
  // assigned once listen returns, before any handler can run, since delivery only happens in later
  // microtasks.
  auto sub = std::make_shared<StreamSubscription>();
  *sub = listen(
      [c, sub](const T& v) {
        // Guards against completing the completer a second time.
        if (c.isCompleted()) return;
        c.complete(v);
        sub->cancel();
      },
      [c, sub](std::exception_ptr e) {
        if (c.isCompleted()) return;
        c.completeError(e);
        sub->cancel();
      },
      [c] {
        // Done with no data before it fails the future with StateError("No element"). For example,
        // empty.close() in stream_test gives this result.
        if (!c.isCompleted()) c.completeError(StateError("No element"));
      });
  return c.future();
}

template <class T>
Future<std::vector<T>> Stream<T>::toList() const {
  Completer<std::vector<T>> c;
  // The collected values are shared by the data and done handlers and moved into the result when
  // done arrives.
  auto items = std::make_shared<std::vector<T>>();
  auto sub = std::make_shared<StreamSubscription>();
  *sub = listen([items](const T& v) { items->push_back(v); },
                [c, sub](std::exception_ptr e) {
                  if (c.isCompleted()) return;
                  c.completeError(e);
                  sub->cancel();
                },
                [c, items] {
                  if (!c.isCompleted()) c.complete(std::move(*items));
                });
  return c.future();
}

}  // namespace rt
