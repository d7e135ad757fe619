/*
 * Tests the native bridge's binary codec: requests written through NativeWriter into malloc-backed
 * buffers, replies parsed by decodeReply along with its failure paths, reference-counted
 * NativeHandle lifetimes, and value equality of records. Writer output is compared byte for byte
 * against little-endian layouts. The first byte of a reply selects what follows: 0 is success, 1 a
 * declared failure, 3 a panic with text, 2 no value, and any other byte an unsupported action.
 * Handle tests count retain and release calls through two global counters, so their expected
 * totals depend on the order of steps within the test.
 */
#include "app/native_api/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/native_api/handle.h"
#include "app/native_api/records.h"

namespace zorvik {
namespace {

// Plain malloc-backed allocation of n bytes for the writers' buffers.
std::uint8_t* allocate(std::int32_t n) { return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n))); }
// The old length is ignored because realloc already knows the size of the block it grows.
std::uint8_t* resize(std::uint8_t* b, std::int32_t, std::int32_t n) {
  return static_cast<std::uint8_t*>(std::realloc(b, static_cast<std::size_t>(n)));
}
// Allocator passed to every NativeWriter here; its third entry frees what the first two returned.
const NativeAllocator kAllocator{allocate, resize, [](std::uint8_t* b) { std::free(b); }};

// Copies by explicit length, because the written bytes contain embedded zeros.
std::string written(NativeWriter& w) { return std::string(reinterpret_cast<char*>(w.data()), static_cast<std::size_t>(w.length())); }

// Shared counters that HandlesReleaseExactlyOnce resets and then checks as running totals.
int retains = 0;
int releases = 0;
void countRetain(void*) { ++retains; }
void countRelease(void*) { ++releases; }
// Descriptor whose retain and release only count calls, so handle lifetimes can be checked without
// a real library object.
const NativeHandleDescriptor kCounting{countRetain, countRelease, reinterpret_cast<void*>(&countRelease)};

TEST(CodecTest, RequestLayouts) {
  {
    // The insert request of the layout's own example: handle 0x10, offset 5, "ab".
    NativeWriter w(kAllocator);
    NativeHandle h(NativeHandleType::ropeBridge, reinterpret_cast<void*>(0x10), 0, kCounting);
    h.writeTo(w);
    w.u64(5).text("ab");
    // A handle is written as an 8-byte pointer, the u64 as 8 bytes, and the text as a 4-byte
    // length followed by its bytes: 8 + 8 + 4 + 2 = 22.
    EXPECT_EQ(written(w), std::string("\x10\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0\x02\0\0\0ab", 22));
    h.dispose();
  }
  NativeWriter w(kAllocator);
  w.text("");
  w.optional(std::optional<double>(), [](NativeWriter& x, double d) { x.f64(d); });
  w.optional(std::optional<std::uint32_t>(7), [](NativeWriter& x, std::uint32_t v) { x.u32(v); });
  w.byteList({1, 255});
  w.enumeration(WindowEffect::blur);
  // Empty text is a bare 4-byte zero length, an absent optional is one 0 byte, a present one is 1
  // followed by the value, a byte list is a 4-byte count then its bytes, and blur is written as 2
  // in four bytes: 4 + 1 + 5 + 6 + 4 = 20.
  EXPECT_EQ(written(w), std::string("\0\0\0\0" "\0" "\x01\x07\0\0\0" "\x02\0\0\0\x01\xff" "\x02\0\0\0", 20));
}

TEST(CodecTest, RepliesAndTheirFailures) {
  std::optional<std::uint64_t> found;
  // Status 0, then optional tag 1 and the u64 12; the reader runs and decodeReply returns true.
  EXPECT_TRUE(decodeReply(std::string("\x00\x01\x0c\0\0\0\0\0\0\0", 10), {}, [&](NativeReader& r) {
    found = r.optional([](NativeReader& x) { return x.u64(); });
  }));
  EXPECT_EQ(found, std::optional<std::uint64_t>(12));

  struct Case {
    const char* name;
    std::string reply;
    NativeErrorDecoder onError;
    std::string message;
  };
  const auto readText = [](NativeReader& r) { r.text(); };
  const auto readCount = [](NativeReader& r) { r.bytes(); };
  const auto readEnum = [](NativeReader& r) { r.enumeration<WindowEffect>(3); };
  // Each reply must throw with exactly this message. Status 3 carries its own text, status 1 with
  // no decoder gives the generic failure, and status 1 with decodeErrorText reads the text as the
  // message.
  const Case cases[] = {
      {"unknown action", std::string("\x07", 1), {}, "Unsupported message (action=7)"},
      {"panic", std::string("\x03\x04\0\0\0oops", 9), {}, "oops"},
      {"failure without decoder", std::string("\x01\x01\0\0\0x", 6), {},
       "a failure reply arrived for an operation without a failure decoder"},
      {"declared failure", std::string("\x01\x02\0\0\0no", 7), decodeErrorText, "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeReply(c.reply, c.onError, readText);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    // A generic failure keeps the whole raw reply so that it can be inspected later.
    decodeReply(std::string("\x01\x01\0\0\0x", 6), {}, readText);
  } catch (const NativeGenericFailure& e) {
    EXPECT_EQ(e.raw(), std::string("\x01\x01\0\0\0x", 6));
  }
  // A count of 0xffffffff exceeds the bytes that remain, so reading fails instead of allocating.
  EXPECT_THROW(decodeReply(std::string("\x00\xff\xff\xff\xff", 5), {}, readCount), NativeDecodeError);
  EXPECT_THROW(decodeReply(std::string("\x00\x03\0\0\0", 5), {}, readEnum), NativeDecodeError);
  // The bytes c3 28 are not valid UTF-8, so text decoding rejects them.
  EXPECT_THROW(decodeReply(std::string("\x00\x02\0\0\0\xc3\x28", 7), {}, readText), NativeDecodeError);
  // The declared length is 9, but only two bytes follow.
  EXPECT_THROW(decodeReply(std::string("\x00\x09\0\0\0ab", 7), {}, readText), NativeDecodeError);
  try {
    // A failure body of a 4-byte kind index 0 and then the text "bad" decodes into a typed
    // EditorOpenError of kind notFound.
    decodeReply(std::string("\x01\x00\0\0\0\x03\0\0\0bad", 12), decodeEditorOpenError, readText);
  } catch (const EditorOpenError& e) {
    EXPECT_EQ(e, EditorOpenError(EditorOpenErrorKind::notFound, "bad"));
    EXPECT_EQ(toString(e.kind()), "EditorOpenErrorKind.notFound");
  }
  // Status 2 returns false without running the reader.
  EXPECT_FALSE(decodeReply(std::string("\x02", 1), {}, readText));
}

TEST(CodecTest, HandlesReleaseExactlyOnce) {
  retains = releases = 0;
  {
    NativeHandle h(NativeHandleType::ropeBridge, reinterpret_cast<void*>(0x20), 100, kCounting);
    // Copies share one reference: disposing either one marks both disposed, and a second dispose
    // releases nothing.
    NativeHandle copy = h;
    h.dispose();
    h.dispose();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(copy.isDisposed());
    NativeWriter w(kAllocator);
    try {
      // A disposed handle throws before it writes anything or retains.
      copy.writeTo(w);
      FAIL() << "no failure";
    } catch (const DisposedHandleError& e) {
      EXPECT_EQ(std::string(e.what()), "RopeBridge was used after it had been disposed");
    }
  }
  EXPECT_EQ(releases, 1);
  {
    // Dropped without dispose: the last copy releases it.
    NativeHandle h(NativeHandleType::ipcServer, reinterpret_cast<void*>(0x30), 0, kCounting);
    // Without dispose, the release comes from destroying the last copy, which brings releases to
    // 2.
    NativeHandle copy = h;
  }
  EXPECT_EQ(releases, 2);
  {
    // A request that is never sent gives its handle references back.
    NativeHandle h(NativeHandleType::ropeBridge, reinterpret_cast<void*>(0x40), 0, kCounting);
    NativeWriter w(kAllocator);
    // Writing a handle into a request retains it once. Destroying the unsent writer releases that
    // reference and dispose releases the handle, so releases go from 2 to 4.
    h.writeTo(w);
    EXPECT_EQ(retains, 1);
    h.dispose();
  }
  EXPECT_EQ(releases, 4);
}

TEST(CodecTest, RecordsCompareByValue) {
  EXPECT_EQ(NativeFoldRange({1, 4}), NativeFoldRange({1, 4}));
  EXPECT_EQ(std::hash<NativeFoldRange>()({1, 4}), std::hash<NativeFoldRange>()({1, 4}));
  IpcEvent a;
  IpcEvent b = a;
  EXPECT_EQ(a, b);
  // Payloads compare by pointer identity, so equal bytes in another buffer make the events
  // unequal.
  b.payload = std::make_shared<const std::string>(*a.payload);
  EXPECT_NE(a, b);  // same bytes, another frame
  EXPECT_EQ(toString(IpcEventKind::disconnected), "IpcEventKind.disconnected");
}

}  // namespace
}  // namespace zorvik
