/*
 * Turns a parsed request head into a RequestPlan and turns decoded bodies into replies.
 * planRequest runs its checks in a fixed order (header bytes, Origin and Host guard, path, method,
 * then ping query or body framing), so the first check that fails picks the refusal. A ReadBody
 * plan goes back to the caller, which reads bodyLength bytes and hands them to decodeStartParams
 * or decodeStopParams before calling a handler. The handlers share only the managed-core slot and
 * the log ring, and handleStop holds the slot's lock for its whole run.
 */
#include "helper/src/service/hub/routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "helper/src/service/hub/log_ring.h"
#include "helper/src/service/hub/managed_core.h"

namespace helper {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// ASCII-only lowering: only 'A' to 'Z' shift by 32, so bytes above 0x7f pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Tab or visible ASCII only: any other control byte, or any byte at or above 0x80, makes a header
// value unprintable. An empty value counts as printable.
bool printable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

// Both the length and the alphabet must match, so uppercase hex such as "ABCD" is refused.
bool isLowerHex(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string dumpJson(const Json& json) {
  // The replace handler swaps invalid UTF-8 in strings for U+FFFD instead of throwing, so a
  // message built from process output or OS text cannot make dump fail.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpReply jsonReply(int status, const Json& body) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = std::string(kJson);
  reply.body = dumpJson(body);
  return reply;
}

HttpReply withHeader(HttpReply reply, std::string name, std::string value) {
  reply.headers.emplace_back(std::move(name), std::move(value));
  return reply;
}

// Ping replies and the invalid ping query are the ones stamped with the protocol header.
HttpReply withProtocol(HttpReply reply) {
  return withHeader(std::move(reply), std::string(kProtocolHeader), std::string(kProtocolVersion));
}

HttpReply protocolTextReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = std::string(kText);
  reply.body = std::move(text);
  return withProtocol(std::move(reply));
}

HttpReply stopReplyJson(int status, const std::string& sessionId, bool stopped,
                        std::optional<std::string_view> reason) {
  Json body;
  body["sessionId"] = sessionId;
  body["stopped"] = stopped;
  if (reason) body["reason"] = std::string(*reason);
  return jsonReply(status, body);
}

RequestPlan refuse(HttpReply reply) {
  RequestPlan plan;
  plan.kind = RequestPlan::Kind::Reply;
  plan.reply = std::move(reply);
  return plan;
}

HttpReply notFound() { return errorReplyJson(404, "notFound", "Helper endpoint not found"); }
// Carries connection: close, as does tooLarge below.
HttpReply forbidden() {
  return withHeader(errorReplyJson(403, "invalidRequest", "browser origins and non-local hosts are not allowed"),
                    "connection", "close");
}
HttpReply invalidQuery() { return withProtocol(errorReplyJson(400, "invalidRequest", "invalid ping query")); }
HttpReply tooLarge() {
  return withHeader(errorReplyJson(413, "invalidRequest", "request body exceeds 4096 bytes"), "connection",
                    "close");
}
HttpReply lengthRequired() { return errorReplyJson(411, "invalidRequest", "request body length is required"); }
HttpReply invalidHeader() { return errorReplyJson(400, "invalidRequest", "invalid request header"); }
HttpReply methodRefused() {
  return errorReplyJson(405, "invalidRequest", "Helper endpoint does not accept this method");
}
// Used for a Content-Type that is present but unprintable or not JSON, so such a start or stop is
// answered 500 rather than 400.
HttpReply unhandled() { return errorReplyJson(500, "internalError", "unhandled Helper request rejection"); }

bool isUnreserved(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
// OR-ing 0x20 folds ASCII case, so 'A' (0x41) becomes 'a' (0x61) and both letter cases pass.
bool isHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// unreserved / pct-encoded / sub-delims, plus the extra characters given.
bool isUriText(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A '%' needs two more bytes: for "%4" at i = 0 with size 2, i + 2 = 2 is not below the
      // size, so the text is refused.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Skips the two hex digits so they are not checked again as plain characters.
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Form decoding: percent escapes and "+" as a blank; a broken escape stays.
std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      // std::stoi on two already checked hex digits cannot fail, and the result always fits one
      // byte.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Accepts exactly one non-empty piece whose decoded name is coreSha256. A missing or empty query,
// any other name, or a second coreSha256 yields nullopt; empty pieces from "&&" or a trailing "&"
// are skipped.
std::optional<std::string> pingDigest(const std::optional<std::string>& query) {
  std::optional<std::string> digest;
  std::string_view rest = query ? std::string_view(*query) : std::string_view();
  while (true) {
    const auto amp = rest.find('&');
    const auto piece = rest.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      const auto name = formDecode(piece.substr(0, eq));
      // A piece without '=' such as "coreSha256" gives an empty digest rather than a refusal;
      // handlePing then reports a mismatch.
      const auto value = eq == std::string_view::npos ? std::string() : formDecode(piece.substr(eq + 1));
      if (name != "coreSha256" || digest) return std::nullopt;
      digest = value;
    }
    // When amp is npos, substr above took the whole remainder, so that was the last piece.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return digest;
}

// Declared length: every value digits with one optional "+", all equal.
std::optional<std::size_t> contentLength(const HttpRequest& request) {
  // No Content-Length at all gives nullopt, which planRequest answers with 411.
  const auto values = request.all("content-length");
  if (values.empty()) return std::nullopt;
  std::optional<std::size_t> length;
  for (auto value : values) {
    // "+12" reads as 12; a lone "+" becomes empty and is refused.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::size_t n = 0;
    // For "0012", n goes 0, 0, 1, 12. Once n is SIZE_MAX it stays there, because SIZE_MAX is above
    // the threshold.
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      // Saturates: any huge value is simply too large.
      n = n > (SIZE_MAX - 9) / 10 ? SIZE_MAX : n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Headers "5" and "+5" agree and give 5; "5" and "6" leave the length undefined.
    if (length && *length != n) return std::nullopt;
    length = n;
  }
  return length;
}

// Only the part before ';' counts, trimmed of blanks and tabs and lowered: " Application/JSON ;
// charset=utf-8" passes, "application/json-seq" does not.
bool isJsonContentType(std::string_view value) {
  const auto semicolon = value.find(';');
  auto essence = value.substr(0, semicolon);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
  return lower(essence) == "application/json";
}

// Accepts a flat object of strings or a flat array of strings; refuses
// repeated keys, which a tree parser would quietly merge.
class FlatStringsSax : public nlohmann::json_sax<Json> {
 public:
  bool isObject = false;
  bool isArray = false;
  // Object members in parse order, each a key paired with its string value; key() keeps duplicate
  // keys out.
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<std::string> items;

  // Returning false from any callback makes sax_parse stop and return false, so a null, boolean,
  // number or binary value anywhere fails the whole parse.
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    // Depth 1 is directly inside the top-level container; a bare top-level string arrives at depth
    // 0 and is refused.
    if (depth_ != 1) return false;
    if (isArray) {
      items.push_back(value);
      return true;
    }
    // Object values arrive only after key(), so a string with no pending key is not a member
    // value.
    if (!pendingKey_) return false;
    members.emplace_back(std::move(*pendingKey_), value);
    pendingKey_.reset();
    return true;
  }
  // Only the top level may open a container, so any nested object or array fails the parse.
  bool start_object(std::size_t) override {
    if (depth_ != 0) return false;
    isObject = true;
    ++depth_;
    return true;
  }
  // The scan is linear over the members so far. The pending key is not among them yet, but it
  // becomes a member before the next key arrives.
  bool key(string_t& key) override {
    for (const auto& member : members) {
      if (member.first == key) return false;
    }
    pendingKey_ = key;
    return true;
  }
  // Depth is not checked here because the parser rejects unbalanced brackets before calling back.
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 0) return false;
    isArray = true;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Syntax errors also end the parse with false rather than an exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Containers opened minus containers closed; only 0 and 1 are reachable.
  int depth_ = 0;
  std::optional<std::string> pendingKey_;
};

// The values of `fields` in order, from an object or array body.
template <std::size_t N>
std::optional<std::array<std::string, N>> decodeFlat(std::string_view body,
                                                     const std::array<std::string_view, N>& fields) {
  FlatStringsSax sax;
  bool ok = false;
  try {
    // The final true asks for strict parsing, so any text after the value fails; exceptions from
    // the parser are folded into the same failure.
    ok = Json::sax_parse(body.begin(), body.end(), &sax, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  std::array<std::string, N> values;
  if (sax.isArray) {
    // The array form is positional: ["a", "s"] fills the fields in the order given, for start the
    // address and then the sessionId.
    if (sax.items.size() != N) return std::nullopt;
    std::copy(sax.items.begin(), sax.items.end(), values.begin());
    return values;
  }
  // With the count equal to N and every key unique, finding each field means the object holds
  // exactly those keys, in any order.
  if (!sax.isObject || sax.members.size() != N) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    const auto it = std::find_if(sax.members.begin(), sax.members.end(),
                                 [&](const auto& member) { return member.first == fields[i]; });
    if (it == sax.members.end()) return std::nullopt;
    values[i] = it->second;
  }
  return values;
}

bool validAddress(std::string_view address) {
  // Length is checked first, so both substr calls stay in range: the prefix followed by exactly 32
  // lowercase hex digits.
  return address.size() == kPipePrefix.size() + 32 && address.substr(0, kPipePrefix.size()) == kPipePrefix &&
         isLowerHex(address.substr(kPipePrefix.size()), 32);
}

HttpReply invalidSessionId() { return errorReplyJson(400, "invalidRequest", "invalid Core session ID"); }

}  // namespace

// details appear only when an OS error code is given, for example
// {"code":"processLaunchFailed","message":"...","details":{"osError":5}}.
HttpReply errorReplyJson(int status, std::string_view code, std::string_view message,
                         std::optional<int> osError) {
  Json body;
  body["code"] = std::string(code);
  body["message"] = std::string(message);
  if (osError) body["details"] = Json{{"osError", *osError}};
  return jsonReply(status, body);
}

bool hostIsAccepted(std::string_view value) {
  if (value.empty()) return false;
  const auto at = value.rfind('@');
  // Userinfo may also contain ':' besides URI text.
  if (at != std::string_view::npos && !isUriText(value.substr(0, at), ":")) return false;
  const std::string_view hostPort = at == std::string_view::npos ? value : value.substr(at + 1);
  std::string_view host, port;
  bool hasPort = false;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    // "[]" gives an empty literal and is refused.
    const auto literal = hostPort.substr(1, close - 1);
    if (literal.empty() || !std::all_of(literal.begin(), literal.end(), [](char c) {
          return isHex(c) || c == ':' || c == '.' || c == 'v' || c == 'V' || isUnreserved(c) || isSubDelim(c);
        })) {
      return false;
    }
    // The host keeps its brackets, so it is compared bracketed against the names below.
    host = hostPort.substr(0, close + 1);
    const auto after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      hasPort = true;
      port = after.substr(1);
    }
  } else {
    const auto colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    if (!isUriText(host, "")) return false;
    if (colon != std::string_view::npos) {
      hasPort = true;
      port = hostPort.substr(colon + 1);
    }
  }
  // An empty port after ':' passes, because all_of holds on an empty range.
  if (hasPort && !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string name = lower(host);
  return name == "127.0.0.1" || name == "localhost" || name == "corvanehelperservice";
}

RequestPlan planRequest(const HttpRequest& request) {
  const auto origin = request.first("origin");
  const auto host = request.first("host");
  if ((origin && !printable(*origin)) || (host && !printable(*host))) return refuse(invalidHeader());
  // Any Origin header, whatever its value, is refused, as is a Host outside the accepted names; a
  // request with no Host header goes on.
  if (origin || (host && !hostIsAccepted(*host))) return refuse(forbidden());

  std::string_view path = request.path;
  // One trailing slash is ignored, so "/ping/" routes as "/ping"; "/" keeps its slash and
  // "/ping//" stays unmatched.
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::optional<Route> route;
  if (path == "/ping") route = Route::Ping;
  if (path == "/start") route = Route::Start;
  if (path == "/stop") route = Route::Stop;
  if (path == "/logs") route = Route::Logs;
  if (!route) return refuse(notFound());

  const bool wantsGet = *route == Route::Ping || *route == Route::Logs;
  // The comparison is case-sensitive, so "get" is answered 405.
  if (request.method != (wantsGet ? "GET" : "POST")) return refuse(methodRefused());

  RequestPlan plan;
  plan.route = *route;
  if (*route == Route::Logs) {
    plan.kind = RequestPlan::Kind::Logs;
    return plan;
  }
  if (*route == Route::Ping) {
    auto digest = pingDigest(request.query);
    if (!digest) return refuse(invalidQuery());
    plan.kind = RequestPlan::Kind::Ping;
    plan.coreSha256 = std::move(*digest);
    return plan;
  }
  // Start and stop need a declared length even for an empty body; a request carrying only
  // Transfer-Encoding gets 411.
  const auto length = contentLength(request);
  if (!length) return refuse(lengthRequired());
  if (*length > kBodyLimit) return refuse(tooLarge());
  // A missing Content-Type is allowed; a present one must name JSON.
  if (const auto type = request.first("content-type")) {
    if (!printable(*type) || !isJsonContentType(*type)) return refuse(unhandled());
  }
  plan.kind = RequestPlan::Kind::ReadBody;
  plan.bodyLength = *length;
  return plan;
}

std::optional<StartParams> decodeStartParams(std::string_view body) {
  auto values = decodeFlat<2>(body, {"address", "sessionId"});
  if (!values) return std::nullopt;
  return StartParams{std::move((*values)[0]), std::move((*values)[1])};
}

std::optional<StopParams> decodeStopParams(std::string_view body) {
  auto values = decodeFlat<1>(body, {"sessionId"});
  if (!values) return std::nullopt;
  return StopParams{std::move((*values)[0])};
}

HttpReply invalidBodyReply() { return errorReplyJson(400, "invalidRequest", "invalid JSON request body"); }

HttpReply handlePing(const std::string& coreSha256) {
  // A mismatch is answered 409 without touching the core file.
  if (coreSha256 != expectedCoreSha256()) {
    pushLogLine("Helper ping rejected a Core SHA256 mismatch");
    return withProtocol(errorReplyJson(409, "coreSha256Mismatch", "Core SHA256 mismatch"));
  }
  try {
    { CoreFile probe = CoreFile::open(coreExecutablePath()); }
    // On success the body is the helper's own executable path as plain text.
    return protocolTextReply(200, helperExecutablePath().string());
  } catch (const Error& error) {
    pushLogLine("Helper ping failed: " + error.message());
    return protocolTextReply(409, error.message());
  }
}

HttpReply handleStart(const StartParams& params) {
  // Address and session checks come before startManagedCore, so a malformed request never stops
  // the current core.
  if (!validAddress(params.address)) return errorReplyJson(400, "invalidRequest", "invalid Core address");
  if (!isLowerHex(params.sessionId, 32)) return invalidSessionId();
  try {
    const auto pid = startManagedCore(params.address, params.sessionId);
    Json body;
    body["sessionId"] = params.sessionId;
    body["pid"] = pid;
    return jsonReply(200, body);
  } catch (const StartFailure& failure) {
    using Kind = StartFailure::Kind;
    // Only Launch failures carry their OS error code into details.
    switch (failure.kind()) {
      case Kind::Release: return errorReplyJson(500, "coreStopFailed", failure.message());
      case Kind::Verification: return errorReplyJson(409, "coreVerificationFailed", failure.message());
      case Kind::Launch: return errorReplyJson(500, "processLaunchFailed", failure.message(), failure.osError());
      case Kind::Confinement: return errorReplyJson(500, "internalError", failure.message());
    }
    // Reached only for a kind outside the enum; the StartFailure is rethrown, and the task wrapper
    // in the server answers it with startTaskFailedReply.
    throw;
  }
}

HttpReply handleStop(const StopParams& params) {
  if (!isLowerHex(params.sessionId, 32)) return invalidSessionId();
  auto& managed = managedCore();
  // The lock is held until return, across the session check, the exit probe and the stop, so no
  // concurrent start can replace the core in between.
  auto lock = managed.lock();
  auto& slot = managed.core();
  if (!slot) return stopReplyJson(200, params.sessionId, false, "notRunning");
  // A stop naming another session is refused with 409 and leaves that core running.
  if (slot->sessionId != params.sessionId) return stopReplyJson(409, params.sessionId, false, "sessionMismatch");
  // A core that has already ended on its own was not stopped by this request.
  try {
    if (const auto status = slot->process->exitStatus()) {
      pushLogLine("Core exited on its own: " + exitStatusText(*status));
      // Emptying the slot here drops the process record without calling stopManagedCore.
      slot.reset();
      return stopReplyJson(200, params.sessionId, false, "notRunning");
    }
  } catch (const Error&) {
    // The stop below checks again and reports the failure.
  }
  // stopManagedCore empties the slot only on success; on failure the core stays managed and the
  // request gets 500.
  if (auto failure = stopManagedCore(slot)) {
    pushLogLine("Helper could not stop the managed Core: " + *failure);
    return errorReplyJson(500, "coreStopFailed", *failure);
  }
  return stopReplyJson(200, params.sessionId, true, std::nullopt);
}

HttpReply logsReply() {
  const auto lines = logRing().snapshot();
  std::string body;
  // Lines are joined by '\n' with no trailing newline; an empty ring gives an empty body.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) body += '\n';
    body += lines[i];
  }
  HttpReply reply;
  reply.contentType = std::string(kText);
  reply.body = std::move(body);
  // no-store keeps the log text out of caches.
  reply.headers.emplace_back("cache-control", "no-store");
  return reply;
}

// Ping task failures keep ping's plain-text, protocol-stamped form, while start and stop failures
// use the JSON error form.
HttpReply pingTaskFailedReply(const std::string& failure) {
  return protocolTextReply(409, "Helper ping task failed: " + failure);
}

HttpReply startTaskFailedReply(const std::string& failure) {
  return errorReplyJson(500, "internalError", "Core start task failed: " + failure);
}

HttpReply stopTaskFailedReply(const std::string& failure) {
  return errorReplyJson(500, "internalError", "Core stop task failed: " + failure);
}

}  // namespace helper
