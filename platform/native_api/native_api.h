// The C ABI of libnative_api.so. The client opens the library at run time
// and binds these by name; everything else in this folder is internal.
//
// Request buffers come from nativeapi_new_buffer/nativeapi_resize_buffer and
// are taken over by the dispatch entries. Synchronous replies belong to the
// library until nativeapi_free_reply. Asynchronous replies and stream items
// are posted through the function given to nativeapi_init_messaging, from
// any thread of the library.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NATIVEAPI_EXPORT __attribute__((visibility("default")))

typedef struct NativeApiReply {
  uint8_t* data;
  int32_t length;
} NativeApiReply;

// Posts one message to a port; the library keeps ownership of the bytes (the
// client copies them). Returns false when the port is gone.
typedef bool (*NativeApiPostFn)(int64_t port, const uint8_t* data, int32_t length,
                                void* runtimeData);

NATIVEAPI_EXPORT int32_t nativeapi_interface_fingerprint(void);
NATIVEAPI_EXPORT int64_t nativeapi_init_messaging(NativeApiPostFn post, void* runtimeData);
// Called when the client's runtime shuts down; stops every library thread.
NATIVEAPI_EXPORT void nativeapi_shutdown(void);

NATIVEAPI_EXPORT uint8_t* nativeapi_new_buffer(int32_t length);
NATIVEAPI_EXPORT uint8_t* nativeapi_resize_buffer(uint8_t* buffer, int32_t oldLength,
                                                  int32_t newLength);

NATIVEAPI_EXPORT NativeApiReply nativeapi_dispatch_sync(int32_t op, uint8_t* buffer,
                                                        int32_t capacity, int32_t length);
NATIVEAPI_EXPORT void nativeapi_dispatch_async(int32_t op, int64_t port, uint8_t* buffer,
                                               int32_t capacity, int32_t length);
NATIVEAPI_EXPORT void nativeapi_free_reply(NativeApiReply reply);

NATIVEAPI_EXPORT void nativeapi_rope_retain(void* handle);
NATIVEAPI_EXPORT void nativeapi_rope_release(void* handle);
NATIVEAPI_EXPORT void nativeapi_rope_upload_retain(void* handle);
NATIVEAPI_EXPORT void nativeapi_rope_upload_release(void* handle);
NATIVEAPI_EXPORT void nativeapi_ipc_server_retain(void* handle);
NATIVEAPI_EXPORT void nativeapi_ipc_server_release(void* handle);

// The runner's window, which the library drives but does not own. `invoke`
// runs one window operation (its operation id) with its arguments flattened
// to doubles (bools 0/1, an absent optional as NaN, enumerations by index),
// writes results the same way, and returns 0, or non-zero with a message in
// `error`. Displays are written as 10 doubles each: bounds, work area, scale,
// primary. Pass NULL to unregister.
typedef struct NativeApiWindowHost {
  void* context;
  int32_t (*invoke)(void* context, int32_t op, const double* args, int32_t argCount,
                    double* results, int32_t resultCapacity, int32_t* resultCount,
                    char* error, int32_t errorCapacity);
} NativeApiWindowHost;

NATIVEAPI_EXPORT void nativeapi_set_window_host(const NativeApiWindowHost* host);
// The host reports a window event (a WindowSignal index).
NATIVEAPI_EXPORT void nativeapi_window_signal(int32_t signal);
// The user asked to close the window. Returns true when the library took the
// request over (close prevented and the application told); false means the
// host closes the window itself.
NATIVEAPI_EXPORT bool nativeapi_window_close_requested(void);

// A link handed to the running application (by a later start or the desktop).
NATIVEAPI_EXPORT void nativeapi_deliver_link(const char* link);

// Test-only: inject a tray signal, read the last tray content shown (as the
// encoded TrayContent, NULL length 0 when hidden; free with
// nativeapi_free_reply), and count the calls made per operation id.
NATIVEAPI_EXPORT void nativeapi_test_tray_signal(int32_t kind, uint32_t itemId);
NATIVEAPI_EXPORT NativeApiReply nativeapi_test_tray_content(void);
NATIVEAPI_EXPORT int32_t nativeapi_test_call_count(int32_t op);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Test-only: pretend a tray host is present (1) or absent (0); -1 detects it.
NATIVEAPI_EXPORT void nativeapi_test_set_tray_host(int32_t present);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Test-only: ends the window (0) or tray (1) signal stream with an error.
NATIVEAPI_EXPORT void nativeapi_test_fail_signals(int32_t which, const char* message);
#ifdef __cplusplus
}
#endif
