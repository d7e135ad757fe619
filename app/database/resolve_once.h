// A value resolved asynchronously once, on first request, and then kept.
// Callers that ask while the one run is pending share it; a failed run stays
// failed for every later request and is not retried. Loop thread only.
//
//   ResolveOnce<std::string> home([] { return platformSupportDir(); });
//   std::string dir = co_await home.get();
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/runtime/future.h"

namespace zorvik {

template <typename T>
class ResolveOnce {
 public:
  using Resolver = std::function<rt::Future<T>()>;
  explicit ResolveOnce(Resolver resolver) : resolver_(std::move(resolver)) {}

  rt::Future<T> get() {
    if (value_) co_return *value_;
    if (!pending_.valid()) pending_ = resolver_();
    T v = co_await pending_;
    if (!value_) value_.emplace(std::move(v));
    co_return *value_;
  }

 private:
  Resolver resolver_;
  rt::Future<T> pending_;
  std::optional<T> value_;
};

}  // namespace zorvik
