/*
 * Routes the application's HTTP traffic and prepares downloads. The overrides and the download and
 * release clients build connection policies whose lambdas call the state reader at each
 * connection, giving a proxy rule or a certificate decision from the values current then. A
 * download first turns the URL into a target without user information plus a Basic authorization
 * header, then runs through the download client with a fixed timeout. Failures are logged under
 * the operation's name and passed on. Free helpers unpack compressed bodies that carry no label
 * and pull a file name out of a content-disposition value.
 */
#include "app/common/request.h"

#include <zlib.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "app/common/format_error.h"
#include "app/common/print.h"

namespace zorvik {
namespace {

// One hex digit in either case; anything else is none, which makes the caller reject the escape.
std::optional<int> hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

bool validUtf8(const std::string& s) {
  // Qt replaces bytes that are not valid UTF-8 with a replacement character, so the round trip
  // gives back the same bytes only for valid input.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUtf8().toStdString() == s;
}

// Percent-decoding as UTF-8; none for a stray "%" or bytes that are no
// UTF-8.
std::optional<std::string> strictPercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist and be hex: a trailing "%4" or "%zz" makes the whole text fail rather
    // than pass through.
    const auto high = i + 1 < s.size() ? hexValue(s[i + 1]) : std::nullopt;
    const auto low = i + 2 < s.size() ? hexValue(s[i + 2]) : std::nullopt;
    if (!high || !low) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the byte 'A'; i then skips the two digits.
    out += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  if (!validUtf8(out)) return std::nullopt;
  return out;
}

std::string decodeUserInfo(std::string_view part) {
  // A part that does not decode strictly is kept exactly as written, so odd credentials still
  // reach the header.
  if (auto decoded = strictPercentDecode(part)) return *decoded;
  return std::string(part);
}

// Inflates a whole stream; none on a format error.
std::optional<std::string> inflateAll(const std::string& bytes, int windowBits) {
  z_stream stream{};
  // An init failure is treated as out of memory, since nothing has been read yet.
  if (inflateInit2(&stream, windowBits) != Z_OK) throw std::bad_alloc();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[64 * 1024];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // Whatever the last call produced is kept before the buffer is reused, including output from a
    // call that ended the stream.
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Without more input and no stream end, zlib would keep returning this status, so the loop
    // stops and the result counts as damaged.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // truncated
  }
  inflateEnd(&stream);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  // Any status other than a clean end, such as a data error, means no result; the caller then
  // keeps the raw bytes.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parameters of a header value "type; name=value; name="quoted"",
// names lower-cased, quoted values unescaped.
std::vector<std::pair<std::string, std::optional<std::string>>> headerParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto at = value.find(';');
  if (at == std::string_view::npos) return out;
  ++at;
  // Walks one parameter per pass. For `attachment; filename="a\"b"; x` it yields ("filename", a"b)
  // and then ("x", none), because "x" has no "=".
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    const auto nameEnd = value.find_first_of("=;", at);
    // When neither '=' nor ';' follows, substr clamps the length, so the name runs to the end of
    // the value.
    const auto name = lower(std::string(trim(value.substr(at, nameEnd - at))));
    if (nameEnd == std::string_view::npos || value[nameEnd] == ';') {
      // A bare name is recorded with no value; empty segments such as ";;" add nothing.
      if (!name.empty()) out.emplace_back(name, std::nullopt);
      at = nameEnd == std::string_view::npos ? value.size() : nameEnd + 1;
      continue;
    }
    at = nameEnd + 1;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    std::string parameter;
    if (at < value.size() && value[at] == '"') {
      ++at;
      while (at < value.size() && value[at] != '"') {
        // A backslash takes the next character literally; a backslash that is the last character
        // is kept as is.
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        parameter += value[at++];
      }
      // An unclosed quote ends the value at the end of the text; anything after the closing quote
      // up to the next ';' is dropped.
      if (at < value.size()) ++at;  // closing quote
      const auto next = value.find(';', at);
      at = next == std::string_view::npos ? value.size() : next + 1;
    } else {
      const auto next = value.find(';', at);
      parameter = std::string(trim(value.substr(at, next - at)));
      at = next == std::string_view::npos ? value.size() : next + 1;
    }
    out.emplace_back(name, std::move(parameter));
  }
  return out;
}

std::string hostOf(const std::string& url) {
  return QUrl(QString::fromStdString(url)).host().toStdString();
}

}  // namespace

ConnectionPolicy CorvaneHttpOverrides::createHttpClient() {
  ConnectionPolicy policy;
  // The lambdas capture their own copy of the reader, so the policy does not point back at this
  // object.
  auto reader = reader_;
  policy.findProxy = [reader](const std::string& url) { return findProxyForReader(reader, url); };
  policy.badCertificate = [reader](const CertificateInfo& certificate, const std::string& host, int port) {
    return allowBadCertificateForReader(reader, certificate, host, port);
  };
  return policy;
}

std::string CorvaneHttpOverrides::findProxyForReader(const HttpStateReader& reader, const std::string& url) {
  // Only the literal address is exempt: "localhost" may be what the user
  // routes through the proxy on purpose.
  if (hostOf(url) == "127.0.0.1") return "DIRECT";
  const HttpStateValues state = reader();
  if (!state.isStart || state.suspended) return "DIRECT";
  std::optional<std::pair<std::string, std::string>> credentials;
  // Credentials go in only with authentication on and a non-empty user name; an empty password is
  // still passed along.
  if (state.authenticationEnabled && !state.username.empty()) credentials.emplace(state.username, state.password);
  return proxyRule("localhost", state.mixedPort, credentials);
}

bool CorvaneHttpOverrides::allowBadCertificateForReader(const HttpStateReader& reader,
                                                        const CertificateInfo& certificate, const std::string& host,
                                                        int port) {
  const bool check = reader().checkCertificate;
  commonPrint().log("untrusted certificate for " + host + ":" + std::to_string(port) + " issued by " +
                        certificate.issuer + ", check: " + (check ? "true" : "false"),
                    LogLevel::warning);
  // Returns true to accept the certificate, which happens only when checking is off.
  return !check;
}

rt::Future<void> CorvaneHttpOverrides::trustCoreRoots(const std::string& bundlePath) {
  try {
    QFile file(QString::fromStdString(bundlePath));
    if (!file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("cannot read " + bundlePath + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // An empty file adds nothing and raises no error. A non-empty file without any PEM certificate
    // is reported through the catch below.
    if (!bytes.isEmpty()) {
      const auto certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
      if (certificates.isEmpty()) throw FormatError("no certificates in " + bundlePath);
      auto configuration = QSslConfiguration::defaultConfiguration();
      // The certificates are added to a copy of the process default, which is then installed as
      // the new default.
      configuration.addCaCertificates(certificates);
      QSslConfiguration::setDefaultConfiguration(configuration);
    }
  } catch (const std::exception& e) {
    commonPrint().log("trustCoreRoots error " + compactError(e), LogLevel::warning);
  }
  // The future is always already complete and never failed, whatever happened above.
  return rt::Future<void>::value();
}

namespace {

HttpClient::Options browserOptions() {
  HttpClient::Options options;
  options.defaultHeaders = {{"User-Agent", Request::kBrowserUserAgent}};
  return options;
}

}  // namespace

// The general and release clients send the fixed browser user agent as a default header.
Request::Request() : generalClient_(browserOptions()), releaseClient_(browserOptions()) {
  auto& download = downloadClient_.options();
  // userAgent_ is read at each request; before setUserAgent it yields an empty string.
  download.userAgent = [this] { return userAgent_ ? userAgent_() : std::string(); };
  download.connection = [this] {
    // The overrides' certificate decision stays; the proxy follows the
    // reader given at start-up.
    ConnectionPolicy policy = ordinaryConnectionPolicy();
    policy.findProxy = [this](const std::string& url) { return findProxy(url); };
    return policy;
  };
  releaseClient_.options().connection = [this] {
    // Update files are never taken over an untrusted connection.
    ConnectionPolicy policy;
    // Only the proxy is set here; unlike the download client, this policy leaves out the ordinary
    // certificate decision.
    policy.findProxy = [this](const std::string& url) { return findProxy(url); };
    return policy;
  };
}

std::string Request::findProxy(const std::string& url) const {
  // Before setReader has been called, every connection is direct.
  if (!reader_) return "DIRECT";
  return CorvaneHttpOverrides::findProxyForReader(reader_, url);
}

rt::Future<HttpResponse> Request::getFileResponseForUrl(const std::string& url) {
  return download(url, ResponseKind::bytes, "getFileResponseForUrl");
}

rt::Future<HttpResponse> Request::getTextResponseForUrl(const std::string& url) {
  return download(url, ResponseKind::text, "getTextResponseForUrl");
}

rt::Future<HttpResponse> Request::download(const std::string& url, ResponseKind kind, const char* operation) {
  rt::Future<HttpResponse> result;
  try {
    // A FormatError thrown here is caught below and turned into a failed future, so callers see a
    // single failure path.
    auto [headers, target] = downloadTarget(url);
    RequestOptions options;
    options.headers = std::move(headers);
    options.kind = kind;
    options.timeout = kDownloadTimeout;
    options.timeoutKind = HttpErrorKind::receiveTimeout;
    result = downloadClient_.get(target, std::move(options));
  } catch (...) {
    result = rt::Future<HttpResponse>::failed(std::current_exception());
  }
  // The error is logged with the operation's name and then rethrown, so the caller's future still
  // fails with the original exception.
  return result.catchError([name = std::string(operation)](std::exception_ptr error) -> HttpResponse {
    commonPrint().log(name + " error " + compactError(error), LogLevel::warning);
    std::rethrow_exception(error);
  });
}

Request& request() {
  // Never destroyed: its clients must not outlive Qt's application object
  // at exit.
  static Request* instance = new Request();
  return *instance;
}

std::pair<HttpHeaders, std::string> downloadTarget(const std::string& url) {
  QUrl parsed;
  // webUri is tried first; the tolerant Qt parse is used only when it gives nothing.
  if (auto web = webUri(url)) {
    parsed = *web;
  } else {
    parsed = QUrl(QString::fromStdString(url), QUrl::TolerantMode);
    // Not the text itself: it may carry credentials, and this reaches logs.
    if (!parsed.isValid()) throw FormatError("Invalid URI");
  }
  // Fully encoded, so a ':' inside a name stays "%3A" and does not split the parts below.
  const QString userInfo = parsed.userInfo(QUrl::FullyEncoded);
  if (userInfo.isEmpty()) {
    return {{}, parsed.toString(QUrl::FullyEncoded).toStdString()};
  }
  std::string joined;
  const std::string encoded = userInfo.toStdString();
  std::size_t at = 0;
  // Splits on each literal ':' and decodes every part. "al%40x:p%3Aw" becomes "al@x:p:w", which is
  // then base64-encoded.
  for (;;) {
    const auto colon = encoded.find(':', at);
    joined += decodeUserInfo(std::string_view(encoded).substr(at, colon - at));
    if (colon == std::string::npos) break;
    joined += ':';
    at = colon + 1;
  }
  const std::string token = QByteArray::fromStdString(joined).toBase64().toStdString();
  // The user information is cleared before serialising, so the returned URL carries no
  // credentials.
  parsed.setUserInfo(QString());
  return {{{"authorization", "Basic " + token}}, parsed.toString(QUrl::FullyEncoded).toStdString()};
}

std::string decompressUnlabeled(const std::string& bytes) {
  // Fewer than two bytes cannot hold a gzip or zlib header, so they come back unchanged.
  if (bytes.size() < 2) return bytes;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  std::optional<std::string> unpacked;
  // The gzip magic bytes; adding 16 to windowBits makes zlib expect a gzip wrapper.
  if (b0 == 0x1f && b1 == 0x8b) {
    unpacked = inflateAll(bytes, MAX_WBITS + 16);
  } else if (b0 == 0x78 && (0x78 * 256 + b1) % 31 == 0) {
    unpacked = inflateAll(bytes, MAX_WBITS);
  }
  return unpacked ? std::move(*unpacked) : bytes;
}

std::optional<std::string> getFileNameForDisposition(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto parameters = headerParameters(*value);
  auto find = [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, parameter] : parameters) {
      // A parameter present without a value counts as found, as an empty string.
      if (key == name) return parameter ? *parameter : std::string();
    }
    return std::nullopt;
  };
  if (auto extended = find("filename*")) {
    // Only the text after the first "''" is decoded, up to any further "''". The charset before it
    // is not checked, and the result is always treated as UTF-8. Example:
    // filename*=UTF-8''a%20b.txt gives "a b.txt".
    const auto split = extended->find("''");
    if (split != std::string::npos) {
      const auto rest = std::string_view(*extended).substr(split + 2);
      const auto piece = rest.substr(0, rest.find("''"));
      if (auto decoded = strictPercentDecode(piece)) return decoded;
      // Only a label hangs on it: a damaged name must not fail a download.
      commonPrint().log("content-disposition filename* is not valid percent-encoding", LogLevel::warning);
    }
  }
  // The plain "filename" is returned as written, with quotes removed but no percent-decoding.
  if (auto plain = find("filename")) return plain;
  return std::nullopt;
}

}  // namespace zorvik
