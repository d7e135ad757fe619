// The shared library as the client sees it: opened with dlopen, entry points
// by name, request bytes as the codec lays them out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/native_api/native_api.h"
#include "platform/native_api/tests/port_collector.h"
#include "platform/native_api/wire_enums.h"

namespace nativeapi {
namespace {

// Fixture that opens the built shared library fresh for each test, so every test reaches the
// library only through its exported C symbols.
class AbiTest : public ::testing::Test {
 protected:
  // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
  // rather than on a later call; RTLD_LOCAL keeps the library's symbols out of the global
  // namespace.
  void SetUp() override {
    lib_ = ::dlopen(ZORVIK_BINARY_DIR "/bin/libnative_api.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (lib_) ::dlclose(lib_);
  }
  // Looks an export up by name and casts it to the declared C signature; a missing name only
  // records a non-fatal failure naming the symbol, and the null pointer is still returned cast to
  // F.
  template <typename F>
  F sym(const char* name) {
    void* p = ::dlsym(lib_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  // Runs one synchronous request the way the client does: the request bytes go into a buffer from
  // nativeapi_new_buffer, the reply is copied into a std::string, and the reply is then handed
  // back to nativeapi_free_reply.
  std::string call(std::int32_t op, const std::string& request) {
    auto alloc = sym<decltype(&nativeapi_new_buffer)>("nativeapi_new_buffer");
    auto dispatch = sym<decltype(&nativeapi_dispatch_sync)>("nativeapi_dispatch_sync");
    auto release = sym<decltype(&nativeapi_free_reply)>("nativeapi_free_reply");
    // The request buffer comes from the library's own allocator and is not freed here after
    // dispatch.
    auto* buf = alloc(static_cast<std::int32_t>(request.size()));
    std::memcpy(buf, request.data(), request.size());
    // The request size is passed as both the third and the fourth argument.
    const auto reply = dispatch(op, buf, static_cast<std::int32_t>(request.size()), static_cast<std::int32_t>(request.size()));
    // The reply bytes are copied before release, because the reply memory is returned to the
    // library on the next line.
    std::string out(reinterpret_cast<char*>(reply.data), static_cast<std::size_t>(reply.length));
    release(reply);
    return out;
  }
  void* lib_ = nullptr;
};

// Eight bytes of v in host byte order, as the request codec expects a 64-bit field.
std::string u64(std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// A length-prefixed string: four bytes of length in host byte order, then the bytes themselves;
// text("ab") is six bytes.
std::string text(const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + s;
}

// The fingerprint must equal the fixed value the client was built against.
TEST_F(AbiTest, ExportsOnlyTheCAbiAndTheFingerprint) {
  EXPECT_EQ(sym<decltype(&nativeapi_interface_fingerprint)>("nativeapi_interface_fingerprint")(), -1212020668);
  // A mangled C++ symbol must not be visible through dlsym; only the C entry points are exported.
  EXPECT_EQ(::dlsym(lib_, "_ZN9nativeapi4Rope6insertEmSt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
}

TEST_F(AbiTest, RopeOperationsThroughTheTable) {
  using nativewire::Op;
  // Reply layout: status byte 0 for success, then the 8-byte rope handle, then four further bytes,
  // 13 in all.
  const auto created = call(static_cast<int>(Op::ropeCreate), text("f(x)\nb"));
  ASSERT_EQ(created.size(), 1u + 8 + 4);
  ASSERT_EQ(created[0], 0);
  // The handle is the rope's address, copied out of bytes 1 to 8 of the reply.
  std::uint64_t handle;
  std::memcpy(&handle, created.data() + 1, 8);
  auto retain = sym<decltype(&nativeapi_rope_retain)>("nativeapi_rope_retain");
  auto release = sym<decltype(&nativeapi_rope_release)>("nativeapi_rope_release");
  auto* raw = reinterpret_cast<void*>(handle);
  // Every handle argument brings its own reference, as the client sends it.
  retain(raw);
  EXPECT_EQ(call(static_cast<int>(Op::ropeInsert), u64(handle) + u64(5) + text("ab")), std::string(1, '\0'));
  // Each call below consumes one reference, so each is preceded by a retain.
  retain(raw);
  // The bracket at code point 1 matches the one at 3; the reply is status 0, a byte 1, then 3 in
  // eight host-order bytes.
  EXPECT_EQ(call(static_cast<int>(Op::foldsFindMatchingBracket), u64(handle) + u64(1)),
            std::string("\x00\x01\x03\x00\x00\x00\x00\x00\x00\x00", 10));
  retain(raw);
  // Reading the text back shows the insert: status 0, then the length-prefixed "f(x)\nabb".
  EXPECT_EQ(call(static_cast<int>(Op::ropeGetText), u64(handle)), std::string(1, '\0') + text("f(x)\nabb"));
  // Drops the reference that ropeCreate handed out; the three retains were consumed by the three
  // calls.
  release(raw);

  // A short request is refused as a failure of the library, not a crash.
  EXPECT_EQ(call(static_cast<int>(Op::ropeLine), u64(1).substr(0, 3))[0], 3);
  // Op 43 with an empty request also gets status 3 rather than a crash.
  EXPECT_EQ(call(43, "")[0], 3);
}

// Asynchronous calls reply through the posting callback, keyed by the port number given in the
// call.
TEST_F(AbiTest, AsyncRepliesArriveOnTheirPort) {
  testing::PortCollector collector;
  auto init = sym<decltype(&nativeapi_init_messaging)>("nativeapi_init_messaging");
  auto dispatch = sym<decltype(&nativeapi_dispatch_async)>("nativeapi_dispatch_async");
  auto alloc = sym<decltype(&nativeapi_new_buffer)>("nativeapi_new_buffer");
  // Registers the collector as the library's posting callback; its pointer comes back as the last
  // argument of each post.
  init(&testing::PortCollector::post, &collector);
  // initApp on port 99 with an empty buffer succeeds with a single status byte 0.
  dispatch(static_cast<int>(nativewire::Op::initApp), 99, alloc(0), 0, 0);
  EXPECT_EQ(collector.next(99), std::string(1, '\0'));
  // text("bad\xff") is eight bytes: a length prefix of 4 and a payload that is not valid UTF-8.
  const std::string request = text("bad\xff");
  auto* buf = alloc(static_cast<std::int32_t>(request.size()));
  std::memcpy(buf, request.data(), request.size());
  // The rejected decode arrives on port 100 with status byte 1 followed by the error code.
  dispatch(static_cast<int>(nativewire::Op::ropeFromUtf8), 100, buf, 8, static_cast<std::int32_t>(request.size()));
  const auto failure = collector.next(100);
  ASSERT_GE(failure.size(), 5u);
  EXPECT_EQ(failure[0], 1);
  EXPECT_EQ(failure[1], 1);  // notUtf8
  sym<decltype(&nativeapi_shutdown)>("nativeapi_shutdown")();
}

}  // namespace
}  // namespace nativeapi

namespace nativeapi {
namespace {

// The window's close must never depend on a signal stream that is gone.
TEST_F(AbiTest, CloseGoesThroughWhenNobodyCanDecide) {
  // Messaging is registered first, so the window signal stream and its replies have a place to
  // arrive.
  testing::PortCollector collector;
  sym<decltype(&nativeapi_init_messaging)>("nativeapi_init_messaging")(&testing::PortCollector::post, &collector);
  auto closeRequested = sym<decltype(&nativeapi_window_close_requested)>("nativeapi_window_close_requested");
  auto dispatch = sym<decltype(&nativeapi_dispatch_async)>("nativeapi_dispatch_async");
  auto alloc = sym<decltype(&nativeapi_new_buffer)>("nativeapi_new_buffer");
  // Sends one async request and waits up to the collector's timeout for the reply on the same
  // port.
  auto send = [&](nativewire::Op op, std::int64_t port, const std::string& request) {
    auto* buf = alloc(static_cast<std::int32_t>(request.size()));
    std::memcpy(buf, request.data(), request.size());
    dispatch(static_cast<int>(op), port, buf, static_cast<std::int32_t>(request.size()),
             static_cast<std::int32_t>(request.size()));
    return collector.next(port);
  };
  // Before any stream or host exists, a close request is not held back.
  EXPECT_FALSE(closeRequested());  // closing is not prevented
  // Opens the window signal stream on port 1, asking for its events to arrive on port 500, which
  // the close signal below is read from.
  send(nativewire::Op::windowSignals, 1, text("500"));
  // Without a host the flag cannot be set.
  EXPECT_EQ(send(nativewire::Op::windowSetPreventClose, 2, std::string(1, '\x01'))[0], 1);
  // The refused call left the flag clear, so closing still goes through.
  EXPECT_FALSE(closeRequested());

  // A minimal window host whose callback reports zero results and returns 0, enough for the
  // prevent-close call to succeed.
  NativeApiWindowHost host{nullptr, [](void*, std::int32_t, const double*, std::int32_t, double*, std::int32_t,
                                       std::int32_t* n, char*, std::int32_t) { *n = 0; return 0; }};
  // The host must be in place before windowSetPreventClose can succeed.
  sym<decltype(&nativeapi_set_window_host)>("nativeapi_set_window_host")(&host);
  // With a host, the flag is set and the reply is a bare status byte 0.
  EXPECT_EQ(send(nativewire::Op::windowSetPreventClose, 3, std::string(1, '\x01')), std::string(1, '\0'));
  // Now a close request is held back and reported to the client instead.
  EXPECT_TRUE(closeRequested());
  // The close request reached the client as five zero bytes on the signal port 500.
  EXPECT_EQ(collector.next(500), std::string("\0\0\0\0\0", 5));  // the close signal
  // The client has gone: its stream cannot answer, so the close goes through.
  sym<decltype(&nativeapi_init_messaging)>("nativeapi_init_messaging")(nullptr, nullptr);
  // Clearing the posting callback leaves no stream to decide, so the close is no longer prevented.
  EXPECT_FALSE(closeRequested());
  // Removes the host and clears messaging again before shutdown, leaving the library without
  // callbacks into this test's stack objects.
  sym<decltype(&nativeapi_set_window_host)>("nativeapi_set_window_host")(nullptr);
  sym<decltype(&nativeapi_init_messaging)>("nativeapi_init_messaging")(nullptr, nullptr);
  sym<decltype(&nativeapi_shutdown)>("nativeapi_shutdown")();
}

}  // namespace
}  // namespace nativeapi
