/*
 * Forwards each RopeBridge and RopeUpload method one to one to the native API object. The local
 * api() helper fetches that object from NativeLib on every call, so each method throws
 * NativeStateError before the bridge is initialised. load is the only method with logic of its
 * own: it chooses a single fromUtf8 call or a chunked upload by the buffer's size.
 */
#include "app/native_api/rope.h"

#include "app/native_api/native_api.h"

namespace zorvik {
namespace {
NativeLibApi& api() { return NativeLib::instance().api(); }
}  // namespace

RopeBridge RopeBridge::create(const std::string& text) { return api().ropeCreate(text); }
rt::Future<RopeBridge> RopeBridge::fromUtf8(std::string bytes) { return api().ropeFromUtf8(bytes); }
rt::Future<RopeBridge> RopeBridge::openFile(const std::string& path) { return api().ropeOpenFile(path); }

rt::Future<RopeBridge> RopeBridge::load(std::string bytes) {
  // A buffer of exactly kUploadChunk bytes still takes the single call.
  if (bytes.size() <= kUploadChunk) co_return co_await fromUtf8(std::move(bytes));
  RopeUpload upload = RopeUpload::create(bytes.size());
  try {
    // Chunks are pushed one at a time, each awaited before the next; 600000 bytes go as 262144,
    // 262144 and 75712, since substr clamps the last chunk.
    for (std::size_t at = 0; at < bytes.size(); at += kUploadChunk) {
      co_await upload.push(bytes.substr(at, kUploadChunk));
    }
    RopeBridge rope = co_await upload.finish();
    // Only the upload handle is disposed; the returned rope belongs to the caller, who must
    // dispose it.
    upload.dispose();
    co_return rope;
  } catch (...) {
    // The upload is disposed on any failure, whether from a push or from finish, before the error
    // propagates.
    upload.dispose();
    throw;
  }
}

std::vector<std::string> RopeBridge::cachedLinesRange(std::uint64_t s, std::uint64_t e) const {
  return api().ropeCachedLinesRange(*this, s, e);
}
std::uint64_t RopeBridge::charToLine(std::uint64_t offset) const { return api().ropeCharToLine(*this, offset); }
std::string RopeBridge::getText() const { return api().ropeGetText(*this); }
void RopeBridge::insert(std::uint64_t offset, const std::string& text) const { api().ropeInsert(*this, offset, text); }
std::uint64_t RopeBridge::lenChars() const { return api().ropeLenChars(*this); }
std::uint64_t RopeBridge::lenLines() const { return api().ropeLenLines(*this); }
std::string RopeBridge::line(std::uint64_t index) const { return api().ropeLine(*this, index); }
std::uint64_t RopeBridge::lineToChar(std::uint64_t line) const { return api().ropeLineToChar(*this, line); }
void RopeBridge::remove(std::uint64_t s, std::uint64_t e) const { api().ropeRemove(*this, s, e); }
bool RopeBridge::sameText(const RopeBridge& other, std::uint64_t spliceStart, std::uint64_t spliceLength,
                          const std::string& spliceText) const {
  return api().ropeSameText(*this, other, spliceStart, spliceLength, spliceText);
}
std::string RopeBridge::slice(std::uint64_t s, std::uint64_t e) const { return api().ropeSlice(*this, s, e); }
RopeBridge RopeBridge::snapshot() const { return api().ropeSnapshot(*this); }
rt::Future<std::string> RopeBridge::utf8Bytes() const { return api().ropeUtf8Bytes(*this); }

RopeUpload RopeUpload::create(std::uint64_t expectedBytes) { return api().ropeUploadNew(expectedBytes); }
rt::Future<void> RopeUpload::push(std::string chunk) const { return api().ropeUploadPush(*this, chunk); }
rt::Future<RopeBridge> RopeUpload::finish() const { return api().ropeUploadFinish(*this); }

}  // namespace zorvik
