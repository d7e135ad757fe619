#include "app/core/desktop/helper_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/common/http_client_error.h"
#include "app/common/print.h"
#include "app/core/desktop/core_manifest.h"
#include "helper/src/service/windows/runtime_port.h"
#include "platform/runtime/timer.h"

namespace zorvik {
namespace {

// Added to each request's receive limit to form one overall deadline: 2.3 s for a ping, 15.3 s for
// start and 6.3 s for stop.
constexpr auto kConnectLimit = std::chrono::milliseconds(300);
constexpr auto kReceiveLimit = std::chrono::seconds(2);

// Exactly 32 lowercase hex characters; uppercase or any other length is refused before any request
// is sent.
bool validSessionId(const std::string& id) {
  static const std::regex pattern("^[0-9a-f]{32}$");
  return std::regex_match(id, pattern);
}

// Makes two paths comparable: backslashes become slashes, letters are lowercased and trailing
// slashes are dropped, so "C:\Apps\X\" becomes "c:/apps/x"; a lone "/" is kept.
std::string windowsPathKey(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// An empty or malformed body gives null, so callers can test its shape without a try block.
Json jsonOrNull(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string textOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Turns a failed request into the helper's own error or a transport error.
[[noreturn]] void mapFailure(std::exception_ptr failure, const std::string& operation,
                             const std::string& otherwise) {
  // A HelperException passes through unchanged, an HTTP client error becomes "transportError" with
  // a per-operation message, and anything else becomes "transportError" with the caller's fallback
  // text.
  try {
    std::rethrow_exception(failure);
  } catch (const HelperException&) {
    throw;
  } catch (const HttpClientError& e) {
    throw HelperException("transportError", "Helper " + operation + " request failed", std::string(e.what()));
  } catch (...) {
    throw HelperException("transportError", otherwise, textOf(failure));
  }
}

// An error status whose body is the helper's error object.
void throwHelperError(const HelperClient::Reply& r, const std::string& operation, bool stopReasons) {
  Json body = jsonOrNull(r.body);
  // Only for stop: a 409 with a string "reason" becomes an exception whose code is that reason,
  // such as a refusal to stop the session.
  if (stopReasons && r.status == 409 && body.is_object() && body.contains("reason") && body["reason"].is_string()) {
    throw HelperException(body["reason"], "Helper refused to stop the requested Core session", body);
  }
  // An object with string "code" and "message" is the helper's own error; its "details" are passed
  // on when present.
  if (body.is_object() && body.contains("code") && body["code"].is_string() && body.contains("message") &&
      body["message"].is_string()) {
    throw HelperException(body["code"], body["message"], body.contains("details") ? body["details"] : Json());
  }
  // Any other error body is reported as a transport error naming the status, e.g. "HTTP 500".
  throw HelperException("transportError", "Helper " + operation + " request failed",
                        "HTTP " + std::to_string(r.status));
}

}  // namespace

std::optional<int> readHelperPort() {
  // No published port means no helper is serving, and request() then fails with a connection
  // error.
  if (auto port = helper::readRuntimePort()) return static_cast<int>(*port);
  return std::nullopt;
}

HelperClient::Options HelperClient::Options::forExecutable(const std::string& executableDir) {
  Options o;
  o.helperPath = executableDir + "/CorvaneHelperService";
  // The digest is read from the core manifest on demand, not when the options are built.
  o.coreDigest = [executableDir] { return readCoreSha256(executableDir); };
  return o;
}

HelperClient::HelperClient(Options options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
  // Loopback requests must reach the local helper directly, so any system proxy is bypassed.
  network_->setProxy(QNetworkProxy::NoProxy);
}

HelperClient::~HelperClient() = default;

std::optional<std::string> HelperClient::expectedDigest() {
  if (digest_) return digest_;
  // Only a non-empty digest is cached; a missing or empty one is read again on the next call.
  auto d = options_.coreDigest ? options_.coreDigest() : std::nullopt;
  if (d && !d->empty()) digest_ = d;
  return d;
}

rt::Future<HelperClient::Reply> HelperClient::request(const std::string& method, const std::string& pathAndQuery,
                                                      const std::string& body, rt::Duration receiveLimit,
                                                      std::shared_ptr<bool> cancelled) {
  auto port = options_.port ? options_.port() : std::nullopt;
  // Checked on every request, because the helper may start or stop between calls.
  if (!port) {
    throw HttpClientError(HttpErrorKind::connectionError, pathAndQuery, "Helper is not installed (no published port)");
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + pathAndQuery;
  QNetworkRequest req{QUrl(QString::fromStdString(url))};
  // A redirect is not followed, so its 3xx status reaches the caller; start() and stop() reject it
  // as unexpectedStatus.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (method == "POST") req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = method == "POST" ? network_->post(req, QByteArray::fromStdString(body)) : network_->get(req);
  rt::Completer<Reply> done;
  auto timedOut = std::make_shared<bool>(false);
  // When the overall limit passes, the flag marks the abort as a timeout so the finished handler
  // reports receiveTimeout rather than reading the reply.
  auto timer = rt::Timer::once(std::chrono::duration_cast<rt::Duration>(kConnectLimit) + receiveLimit,
                               [reply, timedOut] {
                                 *timedOut = true;
                                 reply->abort();
                               });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, timer, timedOut, cancelled, url]() mutable {
    timer.cancel();
    reply->deleteLater();
    // A timeout wins over a cancel; a cancel comes from readiness()'s own deadline, whose error
    // the caller has already received.
    if (*timedOut || (cancelled && *cancelled)) {
      done.completeError(HttpClientError(*timedOut ? HttpErrorKind::receiveTimeout : HttpErrorKind::cancel, url,
                                         *timedOut ? "Helper request timed out" : "helper ping deadline exceeded"));
      return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no response arrived at all, such as a refused connection, so Qt's error
    // text is reported.
    if (!status.isValid()) {
      done.completeError(HttpClientError(HttpErrorKind::connectionError, url, reply->errorString().toStdString()));
      return;
    }
    Reply r;
    r.status = status.toInt();
    r.protocol = reply->rawHeader(kHelperProtocolHeader).toStdString();
    r.body = reply->readAll().toStdString();
    done.complete(std::move(r));
  });
  co_return co_await done.future();
}

rt::Future<HelperReadiness> HelperClient::readiness(bool logFailure, std::optional<rt::Duration> timeout) {
  auto warn = [logFailure](const std::string& text) {
    if (logFailure) commonPrint().log(text, LogLevel::warning);
  };
  // A deadline that has already passed makes no request at all.
  if (timeout && *timeout <= rt::Duration::zero()) co_return HelperReadiness::notReady;
  auto digest = expectedDigest();
  // Without an expected digest the helper cannot be checked against the core, so this is reported
  // apart from a helper that is merely not ready.
  if (!digest || digest->empty()) {
    warn("Core manifest is missing or invalid");
    co_return HelperReadiness::manifestMissing;
  }
  auto cancelled = std::make_shared<bool>(false);
  rt::Timer deadline;
  std::exception_ptr failure;
  Reply r;
  try {
    auto pending = request("GET", "/ping?coreSha256=" + *digest, "", kReceiveLimit, cancelled);
    if (timeout) {
      rt::Completer<Reply> limited;
      // The caller's deadline races the request: whichever completes `limited` first decides, and
      // the shared flag makes a later finish report a cancel.
      deadline = rt::Timer::once(*timeout, [limited, cancelled] {
        *cancelled = true;
        if (!limited.isCompleted()) {
          limited.completeError(HttpClientError(HttpErrorKind::cancel, "/ping", "helper ping deadline exceeded"));
        }
      });
      // Forwards the request's own result unless the deadline already completed `limited`.
      pending.onComplete([pending, limited] {
        if (limited.isCompleted()) return;
        if (pending.hasError()) limited.completeError(pending.error());
        else limited.complete(pending.get());
      });
      pending.ignore();
      r = co_await limited.future();
    } else {
      r = co_await pending;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancelled on every path so a finished ping leaves no pending deadline callback.
  deadline.cancel();
  if (failure) {
    warn("helper ping failed: " + compactError(failure));
    co_return HelperReadiness::notReady;
  }
  // A 200 counts only when the protocol header is exactly kHelperProtocol and the body names the
  // expected helper path once both are normalised.
  if (r.status == 200) {
    bool ok = true;
    if (r.protocol != kHelperProtocol) {
      warn("helper protocol mismatch: " + r.protocol);
      ok = false;
    } else if (windowsPathKey(trim(r.body)) != windowsPathKey(options_.helperPath)) {
      warn("helper executable path mismatch");
      ok = false;
    }
    co_return ok ? HelperReadiness::ready : HelperReadiness::notReady;
  }
  // Every 409 is notReady; the body code and the protocol header only choose which warning is
  // logged.
  if (r.status == 409) {
    Json body = jsonOrNull(r.body);
    if (body.is_object() && body.value("code", std::string()) == "coreSha256Mismatch") {
      warn("Helper Core SHA256 mismatch");
    } else if (r.protocol == kHelperProtocol) {
      warn("helper could not access the Core executable");
    } else {
      warn("helper returned an unrecognized conflict (protocol " + r.protocol + ")");
    }
    co_return HelperReadiness::notReady;
  }
  warn("helper ping returned HTTP " + std::to_string(r.status) + " (protocol " + r.protocol + ")");
  co_return HelperReadiness::notReady;
}

rt::Future<HelperStartResponse> HelperClient::start(const std::string& address, const std::string& sessionId) {
  if (!validSessionId(sessionId)) {
    throw HelperException("invalidSessionId", "Core session ID must be 128-bit lowercase hexadecimal");
  }
  std::exception_ptr failure;
  Reply r;
  try {
    Json body = Json::object();
    body["address"] = address;
    body["sessionId"] = sessionId;
    r = co_await request("POST", "/start", body.dump(), std::chrono::seconds(15), nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) mapFailure(failure, "start", "Unable to start Core through Helper");
  // Error statuses are handled first; the body is read for the helper's error object.
  if (r.status >= 400) throwHelperError(r, "start", false);
  Json body = jsonOrNull(r.body);
  // Leftover 1xx–3xx statuses get here, for example a redirect that was not followed.
  if (r.status != 200) {
    throw HelperException("unexpectedStatus", "Helper start returned HTTP " + std::to_string(r.status), r.body);
  }
  // The reply must echo the requested session ID and give a positive integer pid, or the start
  // counts as invalid.
  if (!body.is_object() || body.value("sessionId", std::string()) != sessionId || !body.contains("pid") ||
      !body["pid"].is_number_integer() || body["pid"].get<long long>() <= 0) {
    throw HelperException("invalidResponse", "Helper returned an invalid start response", body.is_null() ? Json(r.body) : body);
  }
  co_return HelperStartResponse{sessionId, body["pid"].get<long long>()};
}

rt::Future<HelperStopResponse> HelperClient::stop(const std::string& sessionId) {
  if (!validSessionId(sessionId)) {
    throw HelperException("invalidSessionId", "Core session ID must be 128-bit lowercase hexadecimal");
  }
  std::exception_ptr failure;
  Reply r;
  try {
    Json body = Json::object();
    body["sessionId"] = sessionId;
    r = co_await request("POST", "/stop", body.dump(), std::chrono::seconds(6), nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) mapFailure(failure, "stop", "Unable to stop Core through Helper");
  // A 409 carrying a string reason is the helper refusing to stop this session.
  if (r.status >= 400) throwHelperError(r, "stop", true);
  Json body = jsonOrNull(r.body);
  if (r.status != 200) {
    throw HelperException("unexpectedStatus", "Helper stop returned HTTP " + std::to_string(r.status), r.body);
  }
  auto invalid = [&] {
    return HelperException("invalidResponse", "Helper returned an invalid stop response",
                           body.is_null() ? Json(r.body) : body);
  };
  if (!body.is_object() || body.value("sessionId", std::string()) != sessionId || !body.contains("stopped") ||
      !body["stopped"].is_boolean()) {
    throw invalid();
  }
  const bool stopped = body["stopped"].get<bool>();
  const bool hasReason = body.contains("reason") && !body["reason"].is_null();
  // Two shapes are accepted: {stopped: true} with no reason, or {stopped: false, reason:
  // "notRunning"}; {stopped: false} alone is refused.
  if (stopped && hasReason) throw invalid();
  if (!stopped && (!hasReason || body["reason"] != "notRunning")) throw invalid();
  co_return HelperStopResponse{stopped};
}

}  // namespace zorvik
