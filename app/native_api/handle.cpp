/*
 * Implements the shared-state handle: every copy points at one State, dispose() clears its pointer
 * and releases the client's reference once, and the State destructor releases it only if dispose()
 * never ran. pointer() throws DisposedHandleError after disposal, and writeTo() goes through it,
 * so a disposed handle is never written as an argument.
 */
#include "app/native_api/handle.h"

namespace zorvik {

std::string toString(NativeHandleType type) {
  switch (type) {
    case NativeHandleType::ropeBridge: return "RopeBridge";
    case NativeHandleType::ropeUpload: return "RopeUpload";
    case NativeHandleType::ipcServer: return "IpcServer";
  }
  return "handle";
}

NativeHandle::NativeHandle(NativeHandleType type, void* pointer, std::int32_t externalSize,
                           NativeHandleDescriptor descriptor)
    : state_(std::make_shared<State>(type, pointer, externalSize, descriptor)) {}

NativeHandle::State::~State() {
  if (pointer != nullptr) descriptor.release(pointer);
}

void NativeHandle::dispose() {
  if (!state_ || state_->pointer == nullptr) return;
  void* p = state_->pointer;
  // The pointer is cleared before release, so a second dispose() returns early and the State
  // destructor sees null and does not release again.
  state_->pointer = nullptr;
  state_->descriptor.release(p);
}

void* NativeHandle::pointer() const {
  if (isDisposed()) {
    throw DisposedHandleError(std::string(state_ ? toString(state_->type) : "handle") +
                              " was used after it had been disposed");
  }
  return state_->pointer;
}

void NativeHandle::writeTo(NativeWriter& w) const {
  void* p = pointer();
  w.handle(p, state_->descriptor.retain, state_->descriptor.release);
}

}  // namespace zorvik
