/*
 * Turns share-link text into proxy mappings and proxy mappings back into links. decodeShareLine
 * trims the text, expands a base64 blob into its lines when the text has no scheme separator, and
 * passes each link to decodeOne, which picks a parser by scheme and gives nothing for what it
 * cannot read. encodeShareLink writes the reverse form for ss, trojan, hysteria2, vless, socks5,
 * http and vmess, with the percent-encoded name as the fragment. The base64, fragment-name and
 * query helpers serve decoding only.
 */
#include "platform/core/share_link.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Trailing newlines, carriage returns and spaces are dropped first, then the URL-safe alphabet is
// tried before the standard one.
std::string fromB64(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(s),
                                      QByteArray::Base64UrlEncoding);
  // Only an empty first result triggers the standard-alphabet retry; a non-empty result is kept as
  // it is.
  if (bytes.isEmpty()) bytes = QByteArray::fromBase64(QByteArray::fromStdString(s));
  return bytes.toStdString();
}

// Guess for a blob of links: at least 8 characters, all from either base64 alphabet or line
// breaks, so any space or other character rules it out.
bool looksBase64(const std::string& s) {
  if (s.size() < 8) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' ||
          c == '-' || c == '_' || c == '\n' || c == '\r')) {
      return false;
    }
  }
  return true;
}

std::string nameOf(const QUrl& url, const std::string& fallback) {
  QString frag = url.fragment(QUrl::FullyDecoded);
  return frag.isEmpty() ? fallback : frag.toStdString();
}

Json query(const QUrl& url) {
  Json out = Json::object();
  QUrlQuery q(url);
  for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) out[k.toStdString()] = v.toStdString();
  return out;
}

// Parses one link, choosing by the text before "://"; nullopt means unreadable or an unsupported
// scheme. vmess is handled before URL parsing because its body is base64 JSON rather than a URL.
std::optional<Json> decodeOne(const std::string& line) {
  const auto sep = line.find("://");
  if (sep == std::string::npos) return std::nullopt;
  const std::string scheme = line.substr(0, sep);
  if (scheme == "vmess") {
    std::string body = fromB64(line.substr(sep + 3));
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!doc.isObject()) return std::nullopt;
    auto o = doc.object();
    // Reads any member as text through QVariant, so a port given as a number or a string both come
    // out as digits and a missing key gives empty text.
    auto text = [&o](const char* k) { return o.value(k).toVariant().toString().toStdString(); };
    if (text("add").empty()) return std::nullopt;
    // The name falls back to the server when ps is empty and the cipher to auto; atoi turns an
    // unreadable port or aid into 0.
    Json p = {{"name", text("ps").empty() ? text("add") : text("ps")},
              {"type", "vmess"},
              {"server", text("add")},
              {"port", std::atoi(text("port").c_str())},
              {"uuid", text("id")},
              {"alterId", std::atoi(text("aid").c_str())},
              {"cipher", text("scy").empty() ? "auto" : text("scy")}};
    if (!text("net").empty()) p["network"] = text("net");
    if (text("tls") == "tls") p["tls"] = true;
    return p;
  }
  // A strict parse failure or a missing host ends every scheme except ss, whose legacy form has no
  // readable host until its base64 is decoded.
  QUrl url(QString::fromStdString(line), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    if (scheme != "ss") return std::nullopt;
  }
  const std::string host = url.host().toStdString();
  const int port = url.port(-1);
  if (scheme == "ss") {
    std::string method, password, server = host;
    int p = port;
    // A user name without a password is base64 of method:password, as in the test link.
    if (!url.userName().isEmpty() && url.password().isEmpty()) {
      std::string info = fromB64(url.userName(QUrl::FullyDecoded).toStdString());
      auto colon = info.find(':');
      if (colon == std::string::npos) return std::nullopt;
      method = info.substr(0, colon);
      password = info.substr(colon + 1);
    } else if (!url.userName().isEmpty()) {
      method = url.userName(QUrl::FullyDecoded).toStdString();
      password = url.password(QUrl::FullyDecoded).toStdString();
    } else {
      // Legacy form: the whole "method:password@host:port" is base64.
      std::string rest = line.substr(sep + 3);
      std::string frag;
      if (auto h = rest.find('#'); h != std::string::npos) {
        frag = QUrl::fromPercentEncoding(QByteArray::fromStdString(rest.substr(h + 1))).toStdString();
        rest = rest.substr(0, h);
      }
      // Example: decoded text m:p@w@host:8388 splits at the first colon for the method, the last
      // '@' for the server and the last colon for the port, so the password may hold ':' or '@'
      // and comes out as p@w.
      std::string plain = fromB64(rest);
      auto at = plain.rfind('@');
      auto colon = plain.find(':');
      auto pcolon = plain.rfind(':');
      // pcolon < at means no colon after the host, that is no port, which is refused.
      if (at == std::string::npos || colon == std::string::npos || pcolon < at) return std::nullopt;
      method = plain.substr(0, colon);
      password = plain.substr(colon + 1, at - colon - 1);
      server = plain.substr(at + 1, pcolon - at - 1);
      p = std::atoi(plain.substr(pcolon + 1).c_str());
      if (server.empty() || p <= 0) return std::nullopt;
      return Json{{"name", frag.empty() ? server : frag}, {"type", "ss"}, {"server", server},
                  {"port", p}, {"cipher", method}, {"password", password}};
    }
    // Both userinfo forms end here; url.port(-1) gives -1 when absent, so a link without a port
    // fails.
    if (server.empty() || p <= 0 || method.empty()) return std::nullopt;
    return Json{{"name", nameOf(url, server)}, {"type", "ss"}, {"server", server},
                {"port", p}, {"cipher", method}, {"password", password}};
  }
  // Every remaining scheme needs an explicit positive port.
  if (port <= 0) return std::nullopt;
  // The URL user part is the password for trojan and hysteria2, the uuid for vless and the user
  // name for socks and http.
  Json q = query(url);
  const std::string user = url.userName(QUrl::FullyDecoded).toStdString();
  if (scheme == "trojan") {
    Json p = {{"name", nameOf(url, host)}, {"type", "trojan"}, {"server", host},
              {"port", port}, {"password", user}};
    if (q.contains("sni")) p["sni"] = q["sni"];
    return p;
  }
  if (scheme == "vless") {
    Json p = {{"name", nameOf(url, host)}, {"type", "vless"}, {"server", host},
              {"port", port}, {"uuid", user}};
    if (q.contains("type")) p["network"] = q["type"];
    // Both tls and reality set tls; any other security value, or none, leaves it unset.
    if (q.value("security", std::string()) == "tls" || q.value("security", std::string()) == "reality") {
      p["tls"] = true;
    }
    if (q.contains("sni")) p["servername"] = q["sni"];
    if (q.contains("flow")) p["flow"] = q["flow"];
    return p;
  }
  if (scheme == "hysteria2" || scheme == "hy2") {
    Json p = {{"name", nameOf(url, host)}, {"type", "hysteria2"}, {"server", host},
              {"port", port}, {"password", user}};
    if (q.contains("sni")) p["sni"] = q["sni"];
    return p;
  }
  if (scheme == "socks5" || scheme == "socks" || scheme == "http" || scheme == "https") {
    // Any scheme starting with socks maps to socks5, and http and https map to http, with https
    // adding tls.
    Json p = {{"name", nameOf(url, host)},
              {"type", scheme.rfind("socks", 0) == 0 ? "socks5" : "http"},
              {"server", host},
              {"port", port}};
    if (!user.empty()) {
      p["username"] = user;
      p["password"] = url.password(QUrl::FullyDecoded).toStdString();
    }
    if (scheme == "https") p["tls"] = true;
    return p;
  }
  return std::nullopt;
}

}  // namespace

// Always returns a list: empty for blank or unreadable text, one entry for a link, and one per
// readable link in a blob.
nlohmann::ordered_json decodeShareLine(const std::string& raw) {
  Json out = Json::array();
  std::string line = raw;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.erase(0, 1);
  if (line.empty()) return out;
  // Only text with no scheme separator can be a blob, so a single link is never run through
  // base64.
  if (line.find("://") == std::string::npos && looksBase64(line)) {
    std::string blob = fromB64(line);
    std::size_t start = 0;
    // Splits the decoded blob on newlines and trims a trailing carriage return; lines without
    // "://" and links decodeOne refuses are skipped without error.
    while (start < blob.size()) {
      auto end = blob.find('\n', start);
      std::string one = blob.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!one.empty() && one.back() == '\r') one.pop_back();
      if (one.find("://") != std::string::npos) {
        if (auto p = decodeOne(one)) out.push_back(*p);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  if (auto p = decodeOne(line)) out.push_back(*p);
  return out;
}

// A non-object or an unknown type yields empty text.
std::string encodeShareLink(const nlohmann::ordered_json& proxy) {
  if (!proxy.is_object()) return {};
  const std::string type = proxy.value("type", std::string());
  const std::string server = proxy.value("server", std::string());
  // The port may be stored as text or a number; a number is written through dump, so 8388 becomes
  // "8388", and a missing port leaves it empty.
  const std::string port = proxy.contains("port") ? (proxy["port"].is_string()
                                                         ? proxy["port"].get<std::string>()
                                                         : proxy["port"].dump())
                                                  : "";
  const QString name = QString::fromStdString(proxy.value("name", std::string()));
  const std::string frag = QUrl::toPercentEncoding(name).toStdString();
  auto enc = [](const std::string& s) {
    return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
  };
  if (type == "ss") {
    std::string info = proxy.value("cipher", std::string()) + ":" + proxy.value("password", std::string());
    // URL-safe base64 without padding keeps '+', '/' and '=' out of the link, and decoding tries
    // that alphabet first, which the round trip in the tests depends on.
    std::string b64 = QByteArray::fromStdString(info)
                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                          .toStdString();
    return "ss://" + b64 + "@" + server + ":" + port + "#" + frag;
  }
  // Only the credential, server, port and name are written; query options are not part of these
  // forms.
  if (type == "trojan" || type == "hysteria2") {
    return type + "://" + enc(proxy.value("password", std::string())) + "@" + server + ":" + port +
           "#" + frag;
  }
  if (type == "vless") {
    return "vless://" + enc(proxy.value("uuid", std::string())) + "@" + server + ":" + port + "#" + frag;
  }
  if (type == "socks5" || type == "http") {
    std::string cred;
    if (proxy.contains("username")) {
      cred = enc(proxy.value("username", std::string())) + ":" +
             enc(proxy.value("password", std::string())) + "@";
    }
    return type + "://" + cred + server + ":" + port + "#" + frag;
  }
  if (type == "vmess") {
    QJsonObject o;
    o["v"] = "2";
    o["ps"] = name;
    o["add"] = QString::fromStdString(server);
    o["port"] = QString::fromStdString(port);
    o["id"] = QString::fromStdString(proxy.value("uuid", std::string()));
    o["aid"] = QString::number(proxy.value("alterId", 0));
    o["scy"] = QString::fromStdString(proxy.value("cipher", std::string("auto")));
    // vmess is compact JSON with port and aid as strings, then base64 in the standard alphabet.
    return "vmess://" + QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64().toStdString();
  }
  return {};
}

}  // namespace corvane
