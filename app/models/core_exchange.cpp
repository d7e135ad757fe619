/*
 * Reads the proxy core's answer to a proxy change from JSON.
 */
#include "app/models/core_exchange.h"

#include "app/models/json_read.h"

namespace zorvik {

ChangeProxyResult ChangeProxyResult::fromJson(const Json& json) {
  return {readText(json, "message"), readFlag(json, "changed")};
}

}  // namespace zorvik
