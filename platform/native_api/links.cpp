// Links handed to the running application. Links that arrive before the
// client listens are kept (a bounded number) and delivered on subscription.
#include <deque>
#include <mutex>

#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/native_api.h"

namespace nativeapi {
namespace {

constexpr std::size_t kMaxPendingLinks = 64;

struct LinkState {
  std::mutex mutex;
  SinkPtr sink;
  std::deque<std::string> pending;
};
LinkState& state() {
  static LinkState s;
  return s;
}

}  // namespace

void registerLinkOperations(OpTable& t) {
  t.async(nativewire::Op::linkStream, [](Reader& r) {
    auto sink = readSink(r);
    SinkPtr old;
    {
      std::lock_guard lock(state().mutex);
      for (const auto& link : state().pending) sink->item(Writer().text(link));
      state().pending.clear();
      old = std::exchange(state().sink, sink);
    }
    if (old) old->close();
    return [] { return successReply(); };
  });
}

}  // namespace nativeapi

extern "C" void nativeapi_deliver_link(const char* link) {
  using namespace nativeapi;
  if (link == nullptr) return;
  std::string text(link);
  if (!isValidUtf8(text)) return;
  std::lock_guard lock(state().mutex);
  if (state().sink && state().sink->item(Writer().text(text))) return;
  if (state().pending.size() == kMaxPendingLinks) state().pending.pop_front();
  state().pending.push_back(std::move(text));
}
