// A Connection kept on one background thread. Every statement of the process
// goes to that thread in the order it was issued; results and failures come
// back as futures on the loop that created this object. The connection opens
// at the first statement through the given opener (which also migrates); a
// failed opening is remembered and fails every later statement, and so does
// close(). Watched queries re-run after each committed write to a table they
// read. Create, use and destroy on the loop thread.
//
//   sql::BackgroundConnection db([path] { return openAndMigrate(path); });
//   rt::Future<int64_t> n = db.run([](sql::Connection& c) { return sql::count(c, kRules); });
//   auto sub = db.watch<std::vector<Rule>>({"rules"}, readRules).listen(show);
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/runtime/future.h"
#include "platform/runtime/stream.h"
#include "platform/sql/connection.h"

namespace sql {

class BackgroundConnection {
 public:
  using Opener = std::function<std::unique_ptr<Connection>()>;
  using Task = std::function<void(Connection*, std::exception_ptr openError)>;

  explicit BackgroundConnection(Opener opener);
  ~BackgroundConnection();
  BackgroundConnection(const BackgroundConnection&) = delete;
  BackgroundConnection& operator=(const BackgroundConnection&) = delete;

  // Runs fn(connection) on the worker; fn must return plain data.
  template <typename F>
  auto run(F fn) -> rt::Future<std::invoke_result_t<F&, Connection&>> {
    using R = std::invoke_result_t<F&, Connection&>;
    using V = typename rt::internal::Stored<R>::type;
    rt::Completer<R> done;
    auto poster = rt::Loop::current().poster();
    poster->workerStarted();
    post([fn = std::move(fn), done, poster](Connection* c, std::exception_ptr openError) mutable {
      std::optional<V> value;
      std::exception_ptr error = openError;
      if (!error) {
        try {
          if constexpr (std::is_void_v<R>) {
            fn(*c);
            value.emplace();
          } else {
            value.emplace(fn(*c));
          }
        } catch (...) {
          error = std::current_exception();
        }
      }
      poster->post([done, value = std::move(value), error]() mutable {
        if (error) {
          done.completeError(error);
        } else if constexpr (std::is_void_v<R>) {
          done.complete();
        } else {
          done.complete(std::move(*value));
        }
      });
      poster->workerFinished();
    });
    return done.future();
  }

  // Runs fn inside one transaction on the worker.
  template <typename F>
  auto transaction(F fn) {
    return run([fn = std::move(fn)](Connection& c) mutable { return inTransaction(c, [&] { return fn(c); }); });
  }

  // A single-subscription stream of read(connection): once when listened to,
  // then after every committed change to one of the tables. Reads never
  // overlap; changes during a read give one more read. Errors of a read are
  // delivered as stream errors and the watch goes on.
  template <typename T>
  rt::Stream<T> watch(TableSet tables, std::function<T(Connection&)> read) {
    rt::StreamController<T> out;
    auto state = std::make_shared<WatchState>();
    state->tables = std::move(tables);
    std::weak_ptr<bool> alive = alive_;
    state->refresh = [this, alive, out, read, weak = std::weak_ptr<WatchState>(state)] {
      auto s = weak.lock();
      if (!s || s->cancelled || alive.expired()) return;
      s->reading = true;
      s->dirty = false;
      auto f = run(read);
      f.onComplete([f, out, weak] {
        auto s2 = weak.lock();
        if (!s2 || s2->cancelled) {
          f.ignore();
          return;
        }
        s2->reading = false;
        if (f.hasError()) {
          out.addError(f.error());
        } else {
          out.add(f.get());
        }
        if (s2->dirty) s2->refresh();
      });
    };
    out.setOnListen([this, alive, state] {
      if (alive.expired()) return;
      addWatch(state);
      state->refresh();
    });
    out.setOnCancel([this, alive, state] {
      state->cancelled = true;
      if (!alive.expired()) removeWatch(state.get());
    });
    return out.stream();
  }

  // Closes the connection after every statement issued before; later
  // statements fail. A failure to close is passed on.
  rt::Future<void> close();

  // Number of watches that listen right now (for tests and diagnostics).
  std::size_t watchCount() const;

 private:
  struct WatchState {
    TableSet tables;
    std::function<void()> refresh;
    bool reading = false;
    bool dirty = false;
    bool cancelled = false;
  };
  struct Shared;

  void post(Task task);
  void addWatch(const std::shared_ptr<WatchState>& state);
  void removeWatch(WatchState* state);
  void tablesChanged(const TableSet& tables);

  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<WatchState>> watches_;
  std::shared_ptr<bool> alive_;
};

}  // namespace sql
