// libnative_api.so: every entry point lives in native_api_core; this file
// only gives the shared library a translation unit of its own.
#include "platform/native_api/native_api.h"
