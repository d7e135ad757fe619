/*
 * Runs HttpClient GET requests on one QNetworkAccessManager made on first use, and handles
 * redirects, time limits, cancellation and certificate decisions itself. get builds a shared
 * Pending record that owns the result's completer and the request's state. send issues one network
 * request for it, and finish reads the reply, either calling send again with the next URL or
 * completing the future. Failures go through Pending::fail, which does nothing once the request is
 * done, so the timer, cancellation and a finished reply can each end the request without
 * completing it twice. The connection policy is fetched anew for every hop, both by send and by
 * the proxy factory.
 */
#include "app/common/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/runtime/timer.h"

namespace zorvik {
namespace {

// Counts followed redirects; a redirect arriving after five have been followed fails with
// HttpStatusError.
constexpr int kMaxRedirects = 5;

// Lower-cases ASCII only; the unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Function-local statics exist on first use, whatever the order of static initialisation; the
// mutex guards every read and write of the installed overrides.
std::mutex& overridesMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<HttpOverrides>& installedOverrides() {
  static std::shared_ptr<HttpOverrides> overrides;
  return overrides;
}

std::string percentDecoded(std::string_view s) {
  return QByteArray::fromPercentEncoding(QByteArray(s.data(), static_cast<qsizetype>(s.size()))).toStdString();
}

// Reads a rule made by proxyRule; anything else connects directly.
QNetworkProxy proxyFromRule(std::string_view rule) {
  constexpr std::string_view kProxy = "PROXY ";
  // Only text starting "PROXY " names a proxy; "DIRECT" and anything else give a direct
  // connection.
  if (rule.substr(0, kProxy.size()) != kProxy) return QNetworkProxy(QNetworkProxy::NoProxy);
  std::string_view rest = rule.substr(kProxy.size());
  std::string user, password;
  // The last '@' splits the credentials from the address. proxyRule percent-encodes the
  // credentials, so their own ':' never appears raw and the first ':' separates user from
  // password.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    const auto credentials = rest.substr(0, at);
    const auto colon = credentials.find(':');
    user = percentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) password = percentDecoded(credentials.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  // The port follows the last ':'. A missing or non-numeric port, or one outside 1..65535, means a
  // direct connection rather than a failed request.
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return QNetworkProxy(QNetworkProxy::NoProxy);
  bool ok = false;
  const int port = QString::fromUtf8(rest.substr(colon + 1).data(), static_cast<qsizetype>(rest.size() - colon - 1))
                       .toInt(&ok);
  if (!ok || port <= 0 || port > 65535) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromUtf8(rest.substr(0, colon).data(), static_cast<qsizetype>(colon)),
                       static_cast<quint16>(port), QString::fromStdString(user), QString::fromStdString(password));
}

// Builds "/attribute=value" segments in the order Qt lists the attributes, joining several values
// of one attribute with ", ".
std::string distinguishedName(const QSslCertificate& cert, bool issuer) {
  std::string out;
  const auto attributes = issuer ? cert.issuerInfoAttributes() : cert.subjectInfoAttributes();
  for (const auto& attribute : attributes) {
    const auto values = issuer ? cert.issuerInfo(attribute) : cert.subjectInfo(attribute);
    out += "/" + attribute.toStdString() + "=" + values.join(", ").toStdString();
  }
  return out;
}

// Qt's catch-all errors map to unknown, and every other unlisted error maps to connectionError. A
// refused certificate is told apart in finish, not here.
HttpErrorKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::OperationCanceledError:
      return HttpErrorKind::cancel;
    case QNetworkReply::TimeoutError:
      return HttpErrorKind::connectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpErrorKind::connectionError;
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownServerError:
      return HttpErrorKind::unknown;
    default:
      return HttpErrorKind::connectionError;
  }
}

// Only these statuses are followed; 300 and 304 come back like any other response.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

// finish stores names lower-cased, so the query is lower-cased too. The first matching pair wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto key = lower(name);
  for (const auto& [k, v] : headers) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// Scans for a comma outside double quotes; inside quotes a backslash skips the next character, so
// an escaped quote does not end the quoted part. Example: attachment; filename="a,b.txt" passes.
// An absent header returns none without throwing.
std::optional<std::string> HttpResponse::singleHeader(std::string_view name) const {
  auto value = header(name);
  if (!value) return value;
  bool quoted = false;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const char c = (*value)[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      throw HttpHeaderError(lower(name));
    }
  }
  return value;
}

// Kind badResponse with the status in the base; the whole response is kept for callers that read
// its body or headers.
HttpStatusError::HttpStatusError(HttpResponse response)
    : HttpClientError(HttpErrorKind::badResponse, response.url,
                      "The request returned an invalid status code of " + std::to_string(response.statusCode) + ".",
                      response.statusCode),
      response_(std::move(response)) {}

// Affects policies fetched afterwards; a client using ordinaryConnectionPolicy fetches one on each
// send, so a request in flight sees the change at its next redirect.
void HttpOverrides::setGlobal(std::shared_ptr<HttpOverrides> overrides) {
  std::lock_guard lock(overridesMutex());
  installedOverrides() = std::move(overrides);
}

// Returns a copy of the pointer, so the caller's object stays alive even if setGlobal replaces it
// meanwhile.
std::shared_ptr<HttpOverrides> HttpOverrides::current() {
  std::lock_guard lock(overridesMutex());
  return installedOverrides();
}

ConnectionPolicy ordinaryConnectionPolicy() {
  if (auto overrides = HttpOverrides::current()) return overrides->createHttpClient();
  return {};
}

// Example: host "h", port 8080 and credentials ("u", "p:w") give "PROXY u:p%3Aw@h:8080"; without
// credentials there is no '@' part.
std::string proxyRule(std::string_view host, int port,
                      const std::optional<std::pair<std::string, std::string>>& credentials) {
  std::string rule = "PROXY ";
  if (credentials) {
    rule += QByteArray::fromStdString(credentials->first).toPercentEncoding().toStdString() + ":" +
            QByteArray::fromStdString(credentials->second).toPercentEncoding().toStdString() + "@";
  }
  rule += std::string(host) + ":" + std::to_string(port);
  return rule;
}

// State of one GET across all its redirect hops. The reply's signal handlers hold it strongly; the
// timer and the cancellation callback hold it only weakly.
struct HttpClient::Pending {
  rt::Completer<HttpResponse> done;
  // The caller's text; every error reports it, so a failure never shows a redirect target.
  std::string requestedUrl;
  // The current hop's URL; finish replaces it on each followed redirect.
  QUrl url;
  RequestOptions options;
  ConnectionPolicy policy;
  int redirects = 0;
  // Set by the sslErrors handler. finish reports badCertificate when the certificate was refused
  // and clears the connection cache when it was accepted.
  bool certificateRefused = false;
  bool certificateAccepted = false;
  QPointer<QNetworkReply> reply;
  rt::Timer timer;

  // Completes with the error before aborting, so finished handling that follows the abort finds
  // the request done and only cleans up.
  void fail(HttpClientError error) {
    if (done.isCompleted()) return;
    timer.cancel();
    done.completeError(std::move(error));
    if (reply) reply->abort();
  }
};

namespace {

// Asks the client's connection policy as each request opens, redirects
// included; the manager does so on the loop thread.
class PolicyProxyFactory final : public QNetworkProxyFactory {
 public:
  explicit PolicyProxyFactory(std::function<ProxyFunction()> current) : current_(std::move(current)) {}
  // Called by the manager for each connection it opens. The policy is fetched anew each time, and
  // no proxy function means a direct connection.
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const ProxyFunction find = current_();
    if (!find) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxyFromRule(find(query.url().toString(QUrl::FullyEncoded).toStdString()))};
  }

 private:
  std::function<ProxyFunction()> current_;
};

}  // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options) : options_(std::move(options)) {}
HttpClient::~HttpClient() = default;

// Made on first use, so constructing a client needs no Qt network objects yet; the manager takes
// ownership of the factory, whose lambda reads this client's options at query time.
QNetworkAccessManager& HttpClient::manager() {
  if (!manager_) {
    manager_ = std::make_unique<QNetworkAccessManager>();
    manager_->setProxyFactory(new PolicyProxyFactory([this] {
      return options_.connection ? options_.connection().findProxy : ProxyFunction();
    }));
  }
  return *manager_;
}

rt::Future<HttpResponse> HttpClient::get(const std::string& url, RequestOptions options) {
  auto pending = std::make_shared<Pending>();
  pending->requestedUrl = url;
  pending->url = QUrl(QString::fromStdString(url), QUrl::TolerantMode);
  pending->options = std::move(options);
  auto result = pending->done.future();
  // A URL without a host, such as a bare path, is rejected; early failures still return a future,
  // already completed with the error.
  if (!pending->url.isValid() || pending->url.host().isEmpty()) {
    // The text may carry credentials; it stays out of the message.
    pending->fail(HttpClientError(HttpErrorKind::unknown, url, "Invalid URL"));
    return result;
  }
  if (pending->options.token.isCancelled()) {
    pending->fail(HttpClientError(HttpErrorKind::cancel, url, "The request was cancelled."));
    return result;
  }
  // One timer covers the whole request, redirects included; it is set once here and cancelled only
  // on completion or failure.
  if (pending->options.timeout) {
    const auto limit = *pending->options.timeout;
    // Weak because Pending owns the timer; a strong capture would make Pending keep itself alive.
    std::weak_ptr<Pending> weak = pending;
    pending->timer = rt::Timer::once(limit, [weak, limit] {
      auto p = weak.lock();
      if (!p) return;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
      p->fail(HttpClientError(p->options.timeoutKind, p->requestedUrl,
                              "The request took longer than " + std::to_string(ms) +
                                  " ms to receive data. It was aborted."));
    });
  }
  {
    std::weak_ptr<Pending> weak = pending;
    // Registered after the isCancelled check, so it covers cancellation while the request is in
    // flight.
    pending->options.token.onCancel([weak] {
      if (auto p = weak.lock()) p->fail(HttpClientError(HttpErrorKind::cancel, p->requestedUrl, "The request was cancelled."));
    });
  }
  send(pending);
  return result;
}

void HttpClient::send(const std::shared_ptr<Pending>& pending) {
  // Stops a hop from being sent once a timeout or cancellation has ended the request.
  if (pending->done.isCompleted()) return;
  pending->policy = options_.connection ? options_.connection() : ConnectionPolicy{};
  QNetworkRequest request(pending->url);
  // Manual redirects let finish apply the hop limit, the https downgrade rule and the credential
  // dropping itself.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  bool hasUserAgent = false;
  auto setHeader = [&](const std::string& name, const std::string& value) {
    if (lower(name) == "user-agent") hasUserAgent = true;
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  };
  // Per-request headers are set second; setRawHeader replaces a header of the same name, so they
  // override the defaults.
  for (const auto& [name, value] : options_.defaultHeaders) setHeader(name, value);
  for (const auto& [name, value] : pending->options.headers) setHeader(name, value);
  if (!hasUserAgent && options_.userAgent) {
    // An empty text leaves Qt's own user agent in place.
    if (auto agent = options_.userAgent(); !agent.empty()) setHeader("User-Agent", agent);
  }

  auto& nam = manager();
  QNetworkReply* reply = nam.get(request);
  pending->reply = reply;
  // Qt honours ignoreSslErrors only from within this signal, so the decision is made here. The
  // certificate comes from the first error, else from the peer; a URL without a port uses 443 for
  // https and 80 otherwise.
  QObject::connect(reply, &QNetworkReply::sslErrors, reply, [pending, reply](const QList<QSslError>& errors) {
    const auto& decide = pending->policy.badCertificate;
    QSslCertificate cert = errors.isEmpty() ? QSslCertificate() : errors.first().certificate();
    if (cert.isNull()) cert = reply->sslConfiguration().peerCertificate();
    const CertificateInfo info{distinguishedName(cert, true), distinguishedName(cert, false)};
    const int port = pending->url.port(pending->url.scheme() == "https" ? 443 : 80);
    if (decide && decide(info, pending->url.host().toStdString(), port)) {
      reply->ignoreSslErrors(errors);
      pending->certificateAccepted = true;
    } else {
      pending->certificateRefused = true;
    }
  });
  // The lambda captures this, so the client has to outlive its requests.
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, pending] { finish(pending); });
}

void HttpClient::finish(const std::shared_ptr<Pending>& pending) {
  QNetworkReply* reply = pending->reply;
  // A null reply means this hop was already handled, so a second call does nothing.
  if (reply == nullptr) return;
  // Deletion is deferred because this runs inside the reply's own signal; the local pointer stays
  // usable until control returns to the loop.
  reply->deleteLater();
  pending->reply = nullptr;
  // Qt keeps accepting the errors once ignored on a cached connection; the
  // decision must be asked again for the next request.
  if (pending->certificateAccepted) manager().clearConnectionCache();
  // After a timeout or cancellation the reply is only cleaned up and its outcome discarded.
  if (pending->done.isCompleted()) return;

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means the connection failed before any HTTP response; a refused certificate takes
  // precedence over Qt's error kind.
  if (!statusAttribute.isValid()) {
    const auto error = reply->error();
    const auto kind = pending->certificateRefused ? HttpErrorKind::badCertificate : kindOf(error);
    pending->fail(HttpClientError(kind, pending->requestedUrl, reply->errorString().toStdString()));
    return;
  }

  HttpResponse response;
  response.statusCode = statusAttribute.toInt();
  response.url = pending->url.toString().toStdString();
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    response.headers.emplace_back(lower(name.toStdString()), value.toStdString());
  }

  // A redirect status without a Location header falls through and is treated like any other
  // response.
  if (isRedirect(response.statusCode)) {
    if (auto location = response.header("location")) {
      const QUrl next = pending->url.resolved(QUrl(QString::fromStdString(*location)));
      const bool downgrade = pending->url.scheme() == "https" && next.scheme() != "https";
      if (pending->redirects >= kMaxRedirects || downgrade || !next.isValid() || next.host().isEmpty()) {
        response.body = reply->readAll().toStdString();
        pending->fail(HttpStatusError(std::move(response)));
        return;
      }
      // Credentials taken from a URL belong to its host alone.
      if (next.host() != pending->url.host() || next.port() != pending->url.port()) {
        // Only per-request headers are filtered; once removed, Authorization stays gone for every
        // later hop.
        auto& headers = pending->options.headers;
        headers.erase(std::remove_if(headers.begin(), headers.end(),
                                     [](const auto& h) { return lower(h.first) == "authorization"; }),
                      headers.end());
      }
      ++pending->redirects;
      pending->url = next;
      // send reads the updated URL, so the counter and URL must be set first.
      send(pending);
      return;
    }
  }

  const QByteArray body = reply->readAll();
  // Text bodies are decoded as UTF-8, which replaces invalid sequences; byte bodies are kept
  // unchanged.
  response.body = pending->options.kind == ResponseKind::text ? QString::fromUtf8(body).toStdString()
                                                              : body.toStdString();
  // Example: with validateStatus set, 204 succeeds while 304 and 404 fail; with it cleared, any
  // status completes with the response.
  const bool success = response.statusCode >= 200 && response.statusCode < 300;
  if (pending->options.validateStatus && !success) {
    pending->fail(HttpStatusError(std::move(response)));
    return;
  }
  pending->timer.cancel();
  pending->done.complete(std::move(response));
}

}  // namespace zorvik
