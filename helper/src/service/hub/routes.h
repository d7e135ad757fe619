// The helper's HTTP API: the request pipeline (headers, guard, path, method,
// query or body) and the four routes. Pure except for the handlers, which
// wait on the managed-core lock, read files and wait for processes: run
// `handlePing`, `handleStart` and `handleStop` on a blocking thread.
//
//   RequestPlan plan = planRequest(request);
//   if (plan.kind == RequestPlan::Kind::Ping) reply = handlePing(plan.coreSha256);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "helper/src/service/hub/http_request.h"

namespace helper {

inline constexpr std::string_view kProtocolHeader = "x-corvane-helper-protocol";
inline constexpr std::string_view kProtocolVersion = "8";
inline constexpr std::size_t kBodyLimit = 4096;
inline constexpr std::string_view kPipePrefix = R"(\\.\pipe\CorvaneCore_)";

enum class Route { Ping, Start, Stop, Logs };

// What to do with a request once its head is read.
struct RequestPlan {
  enum class Kind { Reply, Ping, Logs, ReadBody };
  Kind kind = Kind::Reply;
  HttpReply reply;         // Reply: the refusal
  std::string coreSha256;  // Ping
  Route route = Route::Ping;
  std::size_t bodyLength = 0;  // ReadBody: the declared length, at most kBodyLimit
};

RequestPlan planRequest(const HttpRequest& request);

struct StartParams {
  std::string address;
  std::string sessionId;
};

struct StopParams {
  std::string sessionId;
};

// An object with exactly the record's keys, each once and each a string, or
// an array of the values in field order. Anything else is absent.
std::optional<StartParams> decodeStartParams(std::string_view body);
std::optional<StopParams> decodeStopParams(std::string_view body);

// The reply once the body has been read (decoding included).
HttpReply invalidBodyReply();

HttpReply handlePing(const std::string& coreSha256);
HttpReply handleStart(const StartParams& params);
HttpReply handleStop(const StopParams& params);
HttpReply logsReply();

// Replies for a handler task that ended without a reply; `failure` is the
// task's own description.
HttpReply pingTaskFailedReply(const std::string& failure);
HttpReply startTaskFailedReply(const std::string& failure);
HttpReply stopTaskFailedReply(const std::string& failure);

HttpReply errorReplyJson(int status, std::string_view code, std::string_view message,
                         std::optional<int> osError = std::nullopt);

// Exposed for tests: the Host rule of the guard.
bool hostIsAccepted(std::string_view host);

}  // namespace helper
