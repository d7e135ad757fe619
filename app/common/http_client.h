// The application's HTTP client over Qt Network, driven by the runtime's Qt
// loop: GET requests that complete as rt::Future, with a per-request proxy
// rule, a decision for certificates the platform's trust check rejected, a
// time limit on the clock of the loop, cancellation, redirects (at most five,
// never from https to http, credentials dropped when the host changes) and
// gzip or zlib bodies unpacked. Every failure is an HttpClientError. Lives
// on the loop thread, which needs a QCoreApplication.
//
//   HttpClient client({.defaultHeaders = {{"User-Agent", "Mozilla/5.0"}}});
//   HttpResponse r = co_await client.get("https://example.com/x", {.timeout = 8s});
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/common/http_client_error.h"
#include "platform/runtime/cancellation.h"
#include "platform/runtime/future.h"

class QNetworkAccessManager;

namespace zorvik {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A response as it arrived: header names lower-cased, body as bytes (or as
// UTF-8 text for text requests).
struct HttpResponse {
  int statusCode = 0;
  std::string url;  // the URL that answered, after redirects
  HttpHeaders headers;
  std::string body;

  // The header's value, none when absent. The HTTP stack joins repeated
  // header lines with ", ", so this is the joined text.
  std::optional<std::string> header(std::string_view name) const;
  // For headers that have no list form ("content-disposition",
  // "subscription-userinfo"): fails with an HttpHeaderError when the value
  // holds a comma outside quotes, which only a repeated header line gives.
  std::optional<std::string> singleHeader(std::string_view name) const;
};

class HttpHeaderError : public std::runtime_error {
 public:
  explicit HttpHeaderError(const std::string& name)
      : std::runtime_error("\"" + name + "\" header has more than one value") {}
};

// A status outside 200..299 where the request does not accept any status;
// carries the response.
class HttpStatusError : public HttpClientError {
 public:
  explicit HttpStatusError(HttpResponse response);
  const HttpResponse& response() const { return response_; }

 private:
  HttpResponse response_;
};

// What the certificate decision sees of a certificate.
struct CertificateInfo {
  std::string issuer;   // "/CN=../O=.." (attributes sorted by name)
  std::string subject;
};

// A proxy rule for a URL: "DIRECT", or "PROXY [user:password@]host:port"
// with user and password percent-encoded.
using ProxyFunction = std::function<std::string(const std::string& url)>;
// True to accept a certificate the platform's trust check rejected.
using BadCertificateFunction = std::function<bool(const CertificateInfo&, const std::string& host, int port)>;

// How one request connects.
struct ConnectionPolicy {
  ProxyFunction findProxy;               // empty: direct
  BadCertificateFunction badCertificate;  // empty: refuse
};

// The process-wide hook every client made with the ordinary factory asks,
// for each request, how to connect. Without one installed, connections are
// direct and rejected certificates are refused.
class HttpOverrides {
 public:
  virtual ~HttpOverrides() = default;
  virtual ConnectionPolicy createHttpClient() { return {}; }

  static void setGlobal(std::shared_ptr<HttpOverrides> overrides);
  static std::shared_ptr<HttpOverrides> current();
};

// The policy of the installed overrides, or a plain one.
ConnectionPolicy ordinaryConnectionPolicy();

// "PROXY " + percent-encoded user ":" password "@" host ":" port, the
// inverse of what the client reads.
std::string proxyRule(std::string_view host, int port, const std::optional<std::pair<std::string, std::string>>& credentials);

enum class ResponseKind { bytes, text };

struct RequestOptions {
  HttpHeaders headers;
  ResponseKind kind = ResponseKind::bytes;
  rt::CancellationToken token;
  // On the loop's clock; on expiry the request is aborted and fails with
  // timeoutKind.
  std::optional<rt::Duration> timeout;
  HttpErrorKind timeoutKind = HttpErrorKind::receiveTimeout;
  // When false, any status completes the request.
  bool validateStatus = true;
};

class HttpClient {
 public:
  struct Options {
    HttpHeaders defaultHeaders;
    // Read for every request; sent as "User-Agent" unless a header sets it.
    std::function<std::string()> userAgent;
    // Asked for every request.
    std::function<ConnectionPolicy()> connection = ordinaryConnectionPolicy;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  rt::Future<HttpResponse> get(const std::string& url, RequestOptions options = {});

  Options& options() { return options_; }

 private:
  struct Pending;
  void send(const std::shared_ptr<Pending>& pending);
  void finish(const std::shared_ptr<Pending>& pending);
  QNetworkAccessManager& manager();

  Options options_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace zorvik
