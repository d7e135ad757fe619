// HTTP access of the whole application. `request()` holds three clients:
// the general one (IP-quality lookups, release queries; browser user agent),
// the download client (every download of user content; the application's
// user agent read per request) and the release client (self-update files;
// untrusted certificates always refused). CorvaneHttpOverrides, installed at
// start-up, routes every client's traffic through the local proxy while it
// runs and applies the user's certificate-check setting; both read the state
// at each request, so changes apply to the next one. Loop thread only.
//
//   HttpOverrides::setGlobal(std::make_shared<CorvaneHttpOverrides>(reader));
//   request().setReader(reader);
//   HttpResponse r = co_await request().getFileResponseForUrl(profile.url);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/common/http_client.h"
#include "app/common/web_uri.h"

namespace zorvik {

// The state values the proxy rule and the certificate policy read.
struct HttpStateValues {
  bool isStart = false;    // the proxy runs
  bool suspended = false;  // on an excluded Wi-Fi network
  int mixedPort = 7890;
  bool authenticationEnabled = false;
  std::string username;
  std::string password;
  bool checkCertificate = true;
};
using HttpStateReader = std::function<HttpStateValues()>;

class CorvaneHttpOverrides final : public HttpOverrides {
 public:
  explicit CorvaneHttpOverrides(HttpStateReader reader) : reader_(std::move(reader)) {}

  ConnectionPolicy createHttpClient() override;

  // "DIRECT" for the host 127.0.0.1 and while the proxy is stopped or
  // suspended; else "PROXY [user:password@]localhost:<mixed port>".
  static std::string findProxyForReader(const HttpStateReader& reader, const std::string& url);
  // Logs the untrusted certificate; accepts it only when checking is off.
  static bool allowBadCertificateForReader(const HttpStateReader& reader, const CertificateInfo& certificate,
                                           const std::string& host, int port);

  // Adds the core's CA bundle (PEM) to the roots every TLS connection
  // trusts. An empty file is ignored; failures are logged, never thrown.
  static rt::Future<void> trustCoreRoots(const std::string& bundlePath);

 private:
  HttpStateReader reader_;
};

class Request {
 public:
  static constexpr const char* kBrowserUserAgent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      "Safari/537.36";
  static constexpr rt::Duration kDownloadTimeout = std::chrono::seconds(20);

  Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  HttpClient& generalClient() { return generalClient_; }
  HttpClient& downloadClient() { return downloadClient_; }
  HttpClient& releaseClient() { return releaseClient_; }

  // Set once at start-up; until then every client connects directly.
  void setReader(HttpStateReader reader) { reader_ = std::move(reader); }
  // The user agent of downloads: the configured global one when not blank,
  // else the application's own.
  void setUserAgent(std::function<std::string()> userAgent) { userAgent_ = std::move(userAgent); }

  std::string findProxy(const std::string& url) const;

  // GET with the URL's credentials moved into an "authorization" header and
  // a 20 s limit on the whole request (then it fails with receiveTimeout).
  // Failures are logged and handed on.
  rt::Future<HttpResponse> getFileResponseForUrl(const std::string& url);
  rt::Future<HttpResponse> getTextResponseForUrl(const std::string& url);

 private:
  rt::Future<HttpResponse> download(const std::string& url, ResponseKind kind, const char* operation);

  HttpStateReader reader_;
  std::function<std::string()> userAgent_;
  HttpClient generalClient_;
  HttpClient downloadClient_;
  HttpClient releaseClient_;
};

// The process-wide instance, made on first use, never destroyed.
Request& request();

// The extra headers and the URL to fetch: user information becomes Basic
// authorization (percent-escapes decoded) and leaves the URL. Throws
// FormatError when the text is no URI.
std::pair<HttpHeaders, std::string> downloadTarget(const std::string& url);

// Gzip or zlib bodies sent without saying so, unpacked; anything else, or
// damaged compressed data, comes back unchanged.
std::string decompressUnlabeled(const std::string& bytes);

// The file name a "content-disposition" value suggests: "filename*" (its
// percent-decoded UTF-8 part), else "filename", else none. A "filename*"
// that is not valid percent-encoding is logged and skipped.
std::optional<std::string> getFileNameForDisposition(const std::optional<std::string>& value);

}  // namespace zorvik
