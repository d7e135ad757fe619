// Rope and rope-upload operations of the table.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/internal/handles.h"
#include "platform/native_api/native_api.h"

namespace nativeapi {
namespace {

using nativewire::EditorOpenErrorKind;
using nativewire::Op;

std::string openError(EditorOpenErrorKind kind, std::string_view message) {
  // Writes the open-error form of a reply: the error kind as an enumeration followed by the
  // message.
  Writer w(1);
  w.enumeration(static_cast<std::int32_t>(kind)).text(message);
  return w.take();
}

// The editor relies on single line feeds; files written on other systems
// come with carriage-return line feeds.
std::string normalizeLineBreaks(std::string s) {
  // Returns the input unchanged when it has no CRLF, so no copy is made.
  if (s.find("\r\n") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a '\r' directly before '\n' is dropped; a lone '\r' stays in the text.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

std::string ropeReplyFromBytes(std::string bytes) {
  // Validation runs before the Rope is built because Rope requires valid UTF-8.
  if (!isValidUtf8(bytes)) {
    return openError(EditorOpenErrorKind::notUtf8, "the text is not valid UTF-8");
  }
  Writer w;
  writeHandle(w, makeRef<RopeHandle>(Rope(normalizeLineBreaks(std::move(bytes)))));
  return w.take();
}

std::string readFileReply(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is copied at once so that the calls that build the message cannot change it.
    const int err = errno;
    const auto kind = err == ENOENT || err == ENOTDIR ? EditorOpenErrorKind::notFound
                                                      : EditorOpenErrorKind::unreadable;
    return openError(kind, std::string(std::strerror(err)) + ": " + path);
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as a failure, because reading to the end always sets eofbit and failbit.
  if (in.bad()) return openError(EditorOpenErrorKind::unreadable, "read failed: " + path);
  return ropeReplyFromBytes(std::move(bytes));
}

Rope& rope(const Ref<RopeHandle>& h) { return h->rope; }

}  // namespace

void registerRopeOperations(OpTable& t) {
  // Sync entries read their arguments and reply at once. Async entries read their arguments now
  // and return a closure that produces the reply later, so each closure owns copies of what it
  // needs.
  t.sync(Op::ropeCreate, [](Reader& r) {
    Writer w;
    writeHandle(w, makeRef<RopeHandle>(Rope(r.text())));
    return w.take();
  });
  t.async(Op::ropeFromUtf8, [](Reader& r) {
    return [bytes = std::string(r.bytes())]() mutable { return ropeReplyFromBytes(std::move(bytes)); };
  });
  t.async(Op::ropeOpenFile, [](Reader& r) {
    return [path = r.text()] { return readFileReply(path); };
  });
  t.sync(Op::ropeSnapshot, [](Reader& r) {
    // Copying the Rope shares its nodes, so the new handle costs no text copy; later edits through
    // either handle do not affect the other.
    auto h = argRef<RopeHandle>(r);
    Writer w;
    writeHandle(w, makeRef<RopeHandle>(rope(h)));
    return w.take();
  });
  t.sync(Op::ropeLenChars, [](Reader& r) { return Writer().u64(rope(argRef<RopeHandle>(r)).lenChars()).take(); });
  t.sync(Op::ropeLenLines, [](Reader& r) { return Writer().u64(rope(argRef<RopeHandle>(r)).lenLines()).take(); });
  t.sync(Op::ropeLine, [](Reader& r) {
    // The handle is read in its own statement so that it comes off the wire before the index; the
    // order in which function arguments are evaluated is unspecified.
    auto h = argRef<RopeHandle>(r);
    return Writer().text(rope(h).line(r.u64())).take();
  });
  t.sync(Op::ropeLineToChar, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    return Writer().u64(rope(h).lineToChar(r.u64())).take();
  });
  t.sync(Op::ropeCharToLine, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    return Writer().u64(rope(h).charToLine(r.u64())).take();
  });
  t.sync(Op::ropeSlice, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    // start and end are read in separate statements, so the wire order is fixed.
    const auto start = r.u64();
    const auto end = r.u64();
    return Writer().text(rope(h).slice(start, end)).take();
  });
  t.sync(Op::ropeCachedLinesRange, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    const auto start = r.u64();
    const auto end = r.u64();
    const auto lines = rope(h).lines(start, end);
    Writer w;
    // The reply is a count followed by that many texts.
    w.count(lines.size());
    for (const auto& l : lines) w.text(l);
    return w.take();
  });
  t.sync(Op::ropeGetText, [](Reader& r) { return Writer().text(rope(argRef<RopeHandle>(r)).text()).take(); });
  t.async(Op::ropeUtf8Bytes, [](Reader& r) {
    // Copy the tree now: the bytes are those of the rope as dispatched.
    return [snapshot = rope(argRef<RopeHandle>(r))] { return Writer().bytes(snapshot.text()).take(); };
  });
  t.sync(Op::ropeInsert, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    const auto offset = r.u64();
    // Changes the rope held by this handle in place; snapshots taken earlier keep the old text.
    rope(h).insert(offset, r.text());
    return successReply();
  });
  t.sync(Op::ropeRemove, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    const auto start = r.u64();
    const auto end = r.u64();
    rope(h).remove(start, end);
    return successReply();
  });
  t.sync(Op::ropeSameText, [](Reader& r) {
    auto h = argRef<RopeHandle>(r);
    auto other = argRef<RopeHandle>(r);
    const auto start = r.u64();
    const auto length = r.u64();
    const auto text = r.text();
    return Writer().boolean(rope(h).sameText(rope(other), start, length, text)).take();
  });
  t.sync(Op::ropeUploadNew, [](Reader& r) {
    auto upload = makeRef<RopeUploadHandle>();
    // A hint only: never reserve more than a sane amount up front.
    upload->bytes.reserve(std::min<std::uint64_t>(r.u64(), 256u << 20));
    Writer w;
    writeHandle(w, std::move(upload));
    return w.take();
  });
  t.async(Op::ropeUploadPush, [](Reader& r) {
    auto upload = argRef<RopeUploadHandle>(r);
    return [upload, chunk = std::string(r.bytes())] {
      // The mutex serializes appends with each other and with the finish operation, which may run
      // on other threads.
      std::lock_guard lock(upload->mutex);
      upload->bytes.append(chunk);
      return successReply();
    };
  });
  t.async(Op::ropeUploadFinish, [](Reader& r) {
    return [upload = argRef<RopeUploadHandle>(r)] {
      std::string bytes;
      {
        std::lock_guard lock(upload->mutex);
        // Swapping takes the bytes out without copying and leaves the upload empty.
        bytes.swap(upload->bytes);
      }
      return ropeReplyFromBytes(std::move(bytes));
    };
  });
}

}  // namespace nativeapi

using namespace nativeapi;

extern "C" {
// The client passes back the handle pointer it received; these entries only adjust that handle's
// reference count.
void nativeapi_rope_retain(void* h) { static_cast<RopeHandle*>(h)->retain(); }
void nativeapi_rope_release(void* h) { static_cast<RopeHandle*>(h)->release(); }
void nativeapi_rope_upload_retain(void* h) { static_cast<RopeUploadHandle*>(h)->retain(); }
void nativeapi_rope_upload_release(void* h) { static_cast<RopeUploadHandle*>(h)->release(); }
}
