// Runs a heavy pure computation on a short-lived background worker and
// delivers only the result for the newest input: inputs that arrive while a
// computation runs replace each other, so at most one runs and one waits,
// and a result overtaken by a newer input or a cancel is dropped. Lives on
// the loop thread; compute must take and return plain data. The holder calls
// cancel() when it is disposed; a computation still running then finishes
// on its worker and its result is dropped.
//
//   LatestCompute<std::string, Issues> check(validate, [&](Issues i) { show(i); });
//   check.run(text);   // on every keystroke
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <typeinfo>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/common/print.h"
#include "app/common/task_pool.h"
#include "platform/runtime/future.h"
#include "platform/runtime/worker.h"

namespace zorvik {

template <class In, class Out>
class LatestCompute {
 public:
  LatestCompute(std::function<Out(In)> compute, std::function<void(Out)> onResult)
      : state_(std::make_shared<State>()) {
    state_->compute = std::move(compute);
    state_->onResult = std::move(onResult);
  }
  LatestCompute(const LatestCompute&) = delete;
  LatestCompute& operator=(const LatestCompute&) = delete;

  void run(In input) {
    ++state_->generation;
    state_->pending.emplace(std::move(input));
    if (!state_->draining) drain(state_).ignore();
  }

  void cancel() {
    ++state_->generation;
    state_->pending.reset();
  }

  bool draining() const { return state_->draining; }

 private:
  struct State {
    std::function<Out(In)> compute;
    std::function<void(Out)> onResult;
    std::optional<In> pending;  // an input that is itself empty is still pending
    bool draining = false;
    std::int64_t generation = 0;
  };

  // Holds the state itself, so a holder that goes away leaves no dangling
  // loop behind.
  static rt::Future<void> drain(std::shared_ptr<State> state) {
    state->draining = true;
    while (state->pending) {
      In input = std::move(*state->pending);
      state->pending.reset();
      std::int64_t generation = state->generation;
      std::exception_ptr failure;
      try {
        auto compute = state->compute;
        Out result = co_await rt::runInWorker([compute, input = std::move(input)]() mutable {
          return compute(std::move(input));
        });
        if (generation == state->generation) state->onResult(std::move(result));
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        commonPrint().log("Background compute failed: " + compactError(failure) + ", " + stackText(failure),
                          LogLevel::warning);
      }
    }
    state->draining = false;
  }

  // C++ exceptions carry no stack; the failure's type stands in for it.
  static std::string stackText(std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      int status = 0;
      std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                  std::free);
      return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
    } catch (...) {
      return "unknown failure";
    }
  }

  std::shared_ptr<State> state_;
};

// Free places of a job limiter: its limit minus the running jobs when nobody
// waits, else 0.
inline int idleSlots(const TaskPool& pool) {
  return pool.waiting() == 0 ? pool.maxConcurrent() - pool.running() : 0;
}

}  // namespace zorvik
