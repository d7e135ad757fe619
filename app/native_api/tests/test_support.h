// Shared by the binding's tests: one loop for the whole test binary (the
// bridge is bound once per process, to the loop that bound it), the real
// library bound through NativeLib, and its test-only entry points.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/native_api/native_lib.h"
#include "platform/runtime/loop.h"

namespace zorvik::testing {

// Waits for the library's threads too: stream items may come from outside.
class NativeTestLoop : public rt::TestLoop {
 protected:
  bool externalWorkPending() override { return true; }
};

NativeTestLoop& loop();

// The test binaries sit beside libnative_api.so, as the client does.
inline std::string libraryPath() { return NativeLib::libraryPath(); }

// Binds NativeLib::instance() once; fails the test when it cannot.
void ensureBound();

// The library's own entry point, for test-only exports.
template <typename F>
F librarySymbol(const char* name) {
  void* lib = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) lib = ::dlopen(libraryPath().c_str(), RTLD_NOW);
  return reinterpret_cast<F>(::dlsym(lib, name));
}

inline int callCount(nativewire::Op op) {
  return librarySymbol<int (*)(int)>("nativeapi_test_call_count")(static_cast<int>(op));
}

// Runs the loop until the future completes; returns its value or throws.
template <typename T>
auto await(const rt::Future<T>& f) -> decltype(f.get()) {
  loop().runUntil([&] { return f.isCompleted(); });
  if (!f.isCompleted()) throw std::runtime_error("future did not complete in time");
  return f.get();
}

}  // namespace zorvik::testing
