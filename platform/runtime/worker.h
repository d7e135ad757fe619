// Short-lived background workers: run one function on its own thread and
// deliver its plain result (or failure) back on the calling loop. The
// function must not touch loop-thread objects; pass it data, get data back.
//
//   rt::Future<Config> parsed = rt::runInWorker([text] { return parse(text); });
#pragma once

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/runtime/future.h"

namespace rt {

template <class F>
auto runInWorker(F fn) -> Future<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using V = typename internal::Stored<R>::type;
  Completer<R> done;
  auto poster = Loop::current().poster();
  poster->workerStarted();
  std::thread([fn = std::move(fn), done, poster]() mutable {
    std::optional<V> value;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        value.emplace();
      } else {
        value.emplace(fn());
      }
    } catch (...) {
      error = std::current_exception();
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
  }).detach();
  return done.future();
}

}  // namespace rt
