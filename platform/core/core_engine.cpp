/*
 * Serves the core's JSON request protocol: onFrame decodes each frame, dispatch runs the named
 * method, and the answer goes back through send_, either inline or as a spill file. CoreEngine
 * keeps the applied CoreConfig plus run-time state layered on it (port and mode overrides, group
 * selections, measured delays, side-loaded provider data) and bumps coreEpoch_ or routeVersion_
 * whenever routing may change. Routing walks rules, then groups, down to one outbound in route and
 * resolve, which MixedListener calls through hooks set in the constructor. core.init must run
 * before anything that spills, because spill files live under the home directory it sets.
 * Callbacks that may outlive the engine check the shared alive_ flag first.
 */
#include "platform/core/core_engine.h"

#include "platform/core/protocol/wire.h"
#include "platform/core/share_link.h"
#include "platform/core/yaml_json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing or unreadable file becomes a file_error CoreError,
// which callers that build configurations rethrow as ConfigRejected.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CoreError("file_error", "cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only a string value counts, so a number or null under the key is treated as missing: required
// arguments throw bad_arguments, optional ones give an empty string.
std::string textArg(const Json& args, const char* key, bool required = true) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  if (required) throw CoreError("bad_arguments", std::string("missing text argument \"") + key + "\"");
  return {};
}

// Any JSON number is read through double and truncated toward zero, so 2.9 gives 2 and -1.5 gives
// -1; a missing key or a non-number gives the fallback.
long long intArg(const Json& args, const char* key, long long fallback) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_number()) return static_cast<long long>(it->get<double>());
  }
  return fallback;
}

// Strictly typed: the text "true" or the number 1 is ignored and the fallback is returned.
bool boolArg(const Json& args, const char* key, bool fallback) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_boolean()) return it->get<bool>();
  }
  return fallback;
}

// UTC with milliseconds in ISO form; used for provider update stamps and DNS event times.
std::string isoNow() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Rank is the index in protocol::kLogLevelNames; a name not in that list ranks 1, so a misspelt
// level neither blocks nor passes everything.
int levelRank(const std::string& level) {
  for (std::size_t i = 0; i < protocol::kLogLevelNames.size(); ++i) {
    if (protocol::kLogLevelNames[i] == level) return static_cast<int>(i);
  }
  return 1;
}

// Only the literal name "localhost" is matched by name; any other host must parse as an IP
// literal, so no name is ever resolved here.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  QHostAddress a;
  return a.setAddress(QString::fromStdString(host)) && a.isLoopback();
}

// A stable stand-in for a delay that cannot be measured offline.
long long syntheticDelay(const std::string& name, const std::string& url) {
  // A 32-bit xor-multiply hash over name, a newline and url, so the same pair always yields the
  // same delay; h % 480 is 0..479, putting the result between 20 and 499 ms.
  std::uint32_t h = 2166136261u;
  for (char c : name + '\n' + url) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return 20 + static_cast<long long>(h % 480);
}

// Tests one rule against one connection. Most kinds compare lower-cased host and payload;
// DOMAIN-REGEX uses both as written, so case in the pattern matters.
bool hostMatches(const RuleDef& r, const std::string& host, int port) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string h = lower(host);
  const std::string p = lower(r.payload);
  if (r.kind == "MATCH") return true;
  if (r.kind == "DOMAIN") return h == p;
  // Exact match, or a suffix preceded by a dot: payload "example.com" matches "a.example.com" but
  // not "badexample.com", because the character before the suffix there is 'd'.
  if (r.kind == "DOMAIN-SUFFIX") {
    return h == p || (h.size() > p.size() && h.compare(h.size() - p.size(), p.size(), p) == 0 &&
                      h[h.size() - p.size() - 1] == '.');
  }
  if (r.kind == "DOMAIN-KEYWORD") return h.find(p) != std::string::npos;
  if (r.kind == "DOMAIN-REGEX") {
    QRegularExpression re(QString::fromStdString(r.payload));
    return re.isValid() && re.match(QString::fromStdString(host)).hasMatch();
  }
  // Plain decimal text comparison, so "443" matches port 443 while a payload such as "80-90"
  // matches no port.
  if (r.kind == "DST-PORT") return std::to_string(port) == r.payload;
  // Does not look at the host at all: the rule matches only when its payload is "tcp",
  // case-insensitively.
  if (r.kind == "NETWORK") return p == "tcp";
  // The host must already be an IP literal; a domain name fails setAddress and never matches.
  // parseSubnet reports a bad payload with a negative prefix length, which is checked before
  // isInSubnet.
  if (r.kind == "IP-CIDR" || r.kind == "IP-CIDR6") {
    QHostAddress a;
    if (!a.setAddress(QString::fromStdString(host))) return false;
    auto subnet = QHostAddress::parseSubnet(QString::fromStdString(r.payload));
    return subnet.second >= 0 && a.isInSubnet(subnet);
  }
  // Any other rule kind, including GEOIP, GEOSITE and rule-set references, never matches here, so
  // the walk in route moves on to the next rule.
  return false;
}

// Copies the top-level keys in their original order, renaming "rules" to "rule"; if the document
// also has its own "rule" key, whichever of the two comes later overwrites the other.
Json renameRules(Json doc) {
  if (doc.is_object() && doc.contains("rules")) {
    Json out = Json::object();
    for (auto& [k, v] : doc.items()) out[k == "rules" ? "rule" : k] = v;
    return out;
  }
  return doc;
}

}  // namespace

// The hooks bind the listener back to this engine: route decides each new connection, opened and
// resolved turn listener activity into "request" and "dns" events, and log goes through the level
// filter below.
CoreEngine::CoreEngine(Send send, Faults faults)
    : send_(std::move(send)), faults_(std::move(faults)) {
  ListenerHooks hooks;
  hooks.route = [this](const std::string& host, int port) { return route(host, port); };
  hooks.opened = [this](const Json& tracker) { emitEvent("request", tracker); };
  hooks.log = [this](const std::string& level, const std::string& text) { log(level, text); };
  hooks.resolved = [this](const std::string& domain, const std::vector<std::string>& answers,
                          qint64 ms, const std::string& error) {
    // Keeps the latest answers per domain, replacing earlier ones; dns.clearCache empties the map.
    // The event's rcode is NOERROR exactly when the error text is empty.
    dnsCache_[domain] = answers;
    emitEvent("dns", Json{{"domain", domain},
                          {"type", "A"},
                          {"initiator", "direct"},
                          {"upstream", "system"},
                          {"cached", false},
                          {"answers", answers},
                          {"rcode", error.empty() ? "NOERROR" : "SERVFAIL"},
                          {"error", error},
                          {"delay", ms},
                          {"time", isoNow()}});
  };
  listener_ = std::make_unique<MixedListener>(std::move(hooks));
  // A one-second tick makes the up/down values from sampleTraffic bytes per second.
  trafficTimer_.setInterval(1000);
  QObject::connect(&trafficTimer_, &QTimer::timeout, [this] { sampleTraffic(); });
  trafficTimer_.start();
}

// Pending replies, late deliveries and delay-test sockets hold copies of this shared flag and do
// nothing once it is false.
CoreEngine::~CoreEngine() { *alive_ = false; }

// Undecodable frames and frames without a string method are only logged to stderr, since there is
// no id to answer; a missing or non-string id is answered with an empty id.
void CoreEngine::onFrame(const std::string& payload) {
  Json request;
  try {
    request = Json::parse(payload);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dropped undecodable frame: %s\n", e.what());
    return;
  }
  if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
    std::fprintf(stderr, "dropped frame without a method\n");
    return;
  }
  const std::string method = request["method"].get<std::string>();
  const std::string id = request.contains("id") && request["id"].is_string()
                             ? request["id"].get<std::string>()
                             : std::string();
  const Json args = request.value("arguments", Json());
  // The callback method name exists in the protocol table but is never a request, so it is refused
  // like an unknown method.
  if (!protocol::methodIndex(method) || method == protocol::kCallbackMethod) {
    respondError(id, CoreError("unknown_method", "unknown method " + method));
    return;
  }
  // faults_.take returns the configured action object for this method, or a non-object when there
  // is none; the action chosen here can swallow the request, end the process, or send a
  // deliberately unreadable answer before dispatch runs.
  Json fault = faults_.take(method);
  const std::string action = fault.is_object() ? fault.value("action", std::string()) : "";
  if (action == "silent") return;
  if (action == "crash") std::abort();
  if (action == "exit") {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(fault.value("code", 1)));
  }
  if (action == "malformedError") {
    // An error object the client cannot read, but with a readable id.
    send_(Json{{"id", id}, {"result", nullptr}, {"error", {{"message", 42}}}}.dump());
    return;
  }
  if (action == "badFrame") {
    // Built by hand instead of through dump, so the fixed bytes after the id reach the peer
    // exactly as written.
    send_(std::string("{\"id\":\"") + id + "\",\"result\":\"\xc3\x28\"}");
    return;
  }
  // reply and fail copy alive and id, so an asynchronous method such as proxy.testDelay can answer
  // long after this frame returns, and the answer is dropped if the engine is gone by then.
  auto alive = alive_;
  Reply reply = [this, alive, id, fault](Json result) {
    if (*alive) respond(id, result, fault);
  };
  ReplyError fail = [this, alive, id](const CoreError& e) {
    if (*alive) respondError(id, e);
  };
  try {
    // A returned value is answered now; nullopt means the method kept reply and will call it
    // later.
    if (auto result = dispatch(method, args, reply, fail)) reply(std::move(*result));
  } catch (const CoreError& e) {
    fail(e);
  } catch (const ConfigRejected& e) {
    fail(CoreError("config_rejected", e.what()));
  } catch (const std::exception& e) {
    fail(CoreError("internal_error", e.what()));
  }
}

// Shapes the final answer according to the fault taken for this request: "large" pads it, "late"
// delays it, and the spill actions force it into a file.
void CoreEngine::respond(const std::string& id, const Json& result, const Json& fault) {
  Json response = {{"id", id}, {"result", result}};
  const std::string action = fault.is_object() ? fault.value("action", std::string()) : "";
  // "large" pads the result to exactly "bytes" bytes of dumped frame. With bytes 100000 and a
  // 200-byte frame, adding an empty padding key gives, say, base 213, and 99787 'x' characters
  // bring the dump to 100000. The +16 margin covers the added key, so bytes - base never
  // underflows.
  if (action == "large") {
    const auto bytes = static_cast<std::size_t>(fault.value("bytes", 100000));
    std::string frame = response.dump();
    if (response["result"].is_object() && frame.size() + 16 < bytes) {
      response["result"]["padding"] = "";
      const std::size_t base = response.dump().size();
      response["result"]["padding"] = std::string(bytes - base, 'x');
    }
  }
  // The response and action are captured by value so a delayed delivery still has them after
  // respond returns; a spill failure is answered as an error under the same id.
  auto deliver = [this, alive = alive_, response, action]() mutable {
    if (!*alive) return;
    try {
      sendResponse(std::move(response), action == "spillInside", action == "spillOutside",
                   action == "spillList");
    } catch (const CoreError& e) {
      respondError(response.value("id", std::string()), e);
    }
  };
  // "late" defers delivery by "ms" milliseconds (1000 by default) on the Qt event loop; every
  // other action delivers at once.
  if (action == "late") {
    QTimer::singleShot(static_cast<int>(fault.value("ms", 1000)), deliver);
  } else {
    deliver();
  }
}

void CoreEngine::respondError(const std::string& id, const CoreError& error) {
  Json err = {{"code", error.code}, {"message", error.what()}};
  // details is included only when the error carries some; otherwise the error object has code and
  // message alone.
  if (!error.details.is_null()) err["details"] = error.details;
  Json response = {{"id", id}, {"result", nullptr}, {"error", err}};
  send_(response.dump());
}

std::string CoreEngine::spillFolder() const {
  // homeDir_ is set only by core.init, so every spill before init fails with core_not_initialized.
  if (homeDir_.empty()) throw CoreError("core_not_initialized", "core.init has not run");
  return (fs::path(homeDir_) / std::string(protocol::kSpillFolderName)).string();
}

// Returns the path written. The mkdir result is ignored so an existing folder is fine; an
// unwritable folder shows up as the stream failure checked after close.
std::string CoreEngine::writeSpill(const std::string& folder, const std::string& stem,
                                   const std::string& content) {
  ::mkdir(folder.c_str(), 0700);
  // The name is stem-pid-counter, for example "answer-4312-7"; the counter makes names unique
  // within the process and the pid keeps processes sharing a folder apart.
  const std::string path = (fs::path(folder) / (stem + "-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(++spillCounter_)))
                               .string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  // Checking after close catches failures on opening, writing and flushing alike.
  if (!out) throw CoreError("spill_failed", "cannot write " + path);
  return path;
}

// Sends the frame inline unless a spill is forced or it reaches the spill threshold; an oversized
// answer before core.init is still sent inline, since there is no folder to spill into.
void CoreEngine::sendResponse(Json response, bool forceSpill, bool spillOutside, bool spillList) {
  std::string text = response.dump();
  const bool tooLarge = static_cast<long long>(text.size()) >= faults_.spillThreshold();
  if (!(forceSpill || spillOutside || spillList || (tooLarge && !homeDir_.empty()))) {
    send_(text);
    return;
  }
  // spillOutside writes into the home directory itself rather than the spill subfolder; the empty
  // check guards that path, because homeDir_ is used directly there.
  const std::string folder = spillOutside ? homeDir_ : spillFolder();
  if (folder.empty()) throw CoreError("core_not_initialized", "core.init has not run");
  const std::string id = response.value("id", std::string());
  // spillList wraps the response in a one-element array; otherwise the file holds exactly the
  // frame that would have been sent.
  const std::string path =
      writeSpill(folder, "answer", spillList ? Json::array({response}).dump() : text);
  // The stub keeps the request id and a null result, and "file" tells the client where the real
  // answer is.
  Json stub = {{"id", id}, {"result", nullptr}, {"file", path}};
  send_(stub.dump());
}

// Every event uses the same envelope: method "message" with a type and a data payload.
void CoreEngine::emitEvent(const char* type, Json data) {
  Json frame = {{"method", "message"}, {"arguments", {{"type", type}, {"data", std::move(data)}}}};
  send_(frame.dump());
}

// Logs are sent only between log.start and log.stop, and only at or above the current level; the
// level "silent" suppresses all of them.
void CoreEngine::log(const std::string& level, const std::string& text) {
  if (!logStreaming_) return;
  const std::string threshold = logLevel_;
  if (threshold == "silent" || levelRank(level) < levelRank(threshold)) return;
  emitEvent("log", Json{{"LogLevel", level}, {"Payload", text}});
}

// Merges the file at path with overlay text into one document. An empty path starts from an empty
// mapping, and a file whose YAML is empty also becomes an empty mapping. Every read or parse
// failure is raised as ConfigRejected.
Json CoreEngine::buildDocument(const std::string& path, const std::string& overlay) const {
  Json doc = Json::object();
  if (!path.empty()) {
    std::string text;
    try {
      text = readFile(path);
    } catch (const CoreError& e) {
      throw ConfigRejected(e.what());
    }
    try {
      doc = parseYaml(text);
    } catch (const YamlError& e) {
      throw ConfigRejected(std::string("invalid YAML: ") + e.what());
    }
    if (doc.is_null()) doc = Json::object();
  }
  if (!overlay.empty()) {
    Json over;
    try {
      over = parseYaml(overlay);
    } catch (const YamlError& e) {
      throw ConfigRejected(std::string("invalid overlay: ") + e.what());
    }
    // The overlay may be empty (null) but otherwise must be a mapping, and the base must be a
    // mapping to receive it.
    if (!over.is_null() && !over.is_object()) throw ConfigRejected("overlay is not a mapping");
    if (!doc.is_object()) throw ConfigRejected("configuration is not a mapping");
    if (over.is_object()) {
      // Shallow merge: each top-level overlay key replaces the base value whole, so an overlay
      // "proxies" list of [c] over a base list of [a, b] leaves only [c].
      for (auto& [k, v] : over.items()) doc[k] = v;
    }
  }
  return doc;
}

// Used by config.validate; the document is read from "path" with no overlay.
CoreConfig CoreEngine::loadConfigFile(const Json& args) const {
  return CoreConfig::fromDocument(buildDocument(textArg(args, "path"), ""));
}

// "base" swaps in a whole new configuration, "selected-map" restores group choices, and "options"
// replaces the options object whole. Each part is applied only when present with the right JSON
// type.
void CoreEngine::applySetup(const Json& args) {
  if (!args.is_object()) throw CoreError("bad_arguments", "config.setup needs an object");
  // Taken before anything changes, so a port change from the new base can be detected; -1 means
  // the listener was not running and will not be started here.
  const int oldPort = listener_->running() ? listener_->port() : -1;
  if (auto base = args.find("base"); base != args.end() && base->is_object()) {
    // fromDocument runs before assignment, so a rejected base leaves config_ and all related state
    // untouched.
    CoreConfig next = CoreConfig::fromDocument(
        buildDocument(textArg(*base, "path"), textArg(*base, "overlay", false)));
    config_ = std::move(next);
    // A new base drops the earlier port and mode overrides, group selections and log level, and
    // bumps coreEpoch_ so clients can tell a reload from a routing change.
    portOverride_ = -1;
    modeOverride_.clear();
    logLevel_ = config_.logLevel;
    selected_.clear();
    ++coreEpoch_;
  }
  // Only choices for existing select groups whose member list holds the named proxy are kept;
  // every other entry is skipped without error.
  if (auto sel = args.find("selected-map"); sel != args.end() && sel->is_object()) {
    for (auto& [group, proxy] : sel->items()) {
      const GroupDef* g = config_.group(group);
      if (g == nullptr || !proxy.is_string() || g->type != "select") continue;
      const std::string name = proxy.get<std::string>();
      if (std::find(g->members.begin(), g->members.end(), name) != g->members.end()) {
        selected_[group] = name;
      }
    }
  }
  if (auto opt = args.find("options"); opt != args.end() && opt->is_object()) options_ = *opt;
  ++routeVersion_;
  log("info", "configuration applied: " + std::to_string(config_.proxies.size()) + " proxies, " +
                  std::to_string(config_.groups.size()) + " groups, " +
                  std::to_string(config_.rules.size()) + " rules");
  for (const auto& p : config_.providers) emitEvent("loaded", p.name);
  // The listener is moved only if it was already running and the effective port differs; a stopped
  // listener stays stopped until listener.start.
  const int port = portOverride_ >= 0 ? portOverride_ : config_.mixedPort;
  if (oldPort >= 0 && oldPort != port) {
    std::string error;
    if (!listener_->start(port, &error)) {
      throw CoreError("listener_failed", "cannot listen on 127.0.0.1:" + std::to_string(port) +
                                             ": " + error);
    }
  }
  routeChanged();
}

// Changes run-time settings on top of the loaded configuration without reloading it; each call
// bumps routeVersion_ even when no recognised key was given.
void CoreEngine::applyUpdate(const Json& args) {
  if (!args.is_object()) throw CoreError("bad_arguments", "config.update needs an object");
  // The override is stored even when the listener is stopped, so a later listener.start uses it;
  // port 0 passes the range check.
  if (auto p = args.find("mixed-port"); p != args.end() && p->is_number_integer()) {
    const int port = p->get<int>();
    if (port < 0 || port > 65535) throw CoreError("bad_arguments", "mixed-port out of range");
    portOverride_ = port;
    if (listener_->running() && listener_->port() != port) {
      std::string error;
      if (!listener_->start(port, &error)) {
        throw CoreError("listener_failed",
                        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
      }
    }
  }
  if (auto m = args.find("mode"); m != args.end() && m->is_string()) {
    const std::string mode = *m;
    if (mode != "rule" && mode != "global" && mode != "direct") {
      throw CoreError("bad_arguments", "unknown mode " + mode);
    }
    modeOverride_ = mode;
  }
  // The log level is taken as given; an unknown name ranks as in levelRank.
  if (auto l = args.find("log-level"); l != args.end() && l->is_string()) logLevel_ = *l;
  // Replaces the listener's credential list; entries that are not strings are dropped.
  if (auto a = args.find("authentication"); a != args.end() && a->is_array()) {
    std::vector<std::string> creds;
    for (const auto& c : *a) {
      if (c.is_string()) creds.push_back(c.get<std::string>());
    }
    listener_->setCredentials(std::move(creds));
  }
  if (auto opt = args.find("options"); opt != args.end() && opt->is_object()) options_ = *opt;
  ++routeVersion_;
  routeChanged();
}

// Chooses a group's current member from selections and delays_ only. An empty group yields DIRECT,
// and types with no case of their own, such as load-balance, use the first member.
std::string CoreEngine::pick(const GroupDef& g) const {
  if (g.members.empty()) return "DIRECT";
  if (g.type == "select") {
    auto it = selected_.find(g.name);
    return it != selected_.end() ? it->second : g.members.front();
  }
  // Lowest positive recorded delay wins, and ties keep the earlier member. With a at 120, b at 80
  // and c never measured, b is chosen; if nothing has a delay, the first member is used.
  if (g.type == "url-test") {
    std::string best = g.members.front();
    long long bestMs = -1;
    for (const auto& m : g.members) {
      auto d = delays_.find(m);
      if (d != delays_.end() && d->second && *d->second > 0 && (bestMs < 0 || *d->second < bestMs)) {
        best = m;
        bestMs = *d->second;
      }
    }
    return best;
  }
  if (g.type == "fallback") {
    // The first member whose last delay test succeeded is chosen; a failed test is stored as
    // nullopt and is skipped like an untested member.
    for (const auto& m : g.members) {
      auto d = delays_.find(m);
      if (d != delays_.end() && d->second) return m;
    }
  }
  return g.members.front();
}

// Follows target through GLOBAL and groups to a final outbound, recording every name passed.
// chains is the walk reversed, so front() is the final outbound: target group Auto picking proxy
// HK gives chains [HK, Auto].
RouteDecision CoreEngine::resolve(const std::string& target, RouteDecision d) const {
  std::string name = target;
  std::vector<std::string> walked;
  // The 32-step limit stops cycles such as group A picking B while B picks A; such a walk ends as
  // unsupported with the "too deep" detail.
  for (int depth = 0; depth < 32; ++depth) {
    walked.push_back(name);
    if (name == "GLOBAL") {
      auto it = selected_.find("GLOBAL");
      name = it != selected_.end() ? it->second : "DIRECT";
      continue;
    }
    if (const GroupDef* g = config_.group(name)) {
      // A relay group stops the walk where it stands; its own detail is kept, because the too-deep
      // text is written only when detail is still empty.
      if (g->type == "relay") {
        d.kind = RouteDecision::Kind::unsupported;
        d.detail = "relay groups are not available in this core";
        break;
      }
      name = pick(*g);
      continue;
    }
    if (name == "DIRECT" || name == "PASS" || name == "COMPATIBLE") {
      d.kind = RouteDecision::Kind::direct;
    } else if (name == "REJECT" || name == "REJECT-DROP") {
      d.kind = RouteDecision::Kind::reject;
    } else if (const ProxyDef* p = config_.proxy(name)) {
      d.viaProxy = true;
      if (p->type == "direct") d.kind = RouteDecision::Kind::direct;
      else if (p->type == "reject") d.kind = RouteDecision::Kind::reject;
      else {
        d.kind = RouteDecision::Kind::unsupported;
        d.detail = "outbound type " + p->type + " is not available in this core";
      }
    } else {
      // A name that is neither built-in, group nor proxy is rejected, so a rule pointing at a
      // missing target drops traffic instead of sending it direct.
      d.kind = RouteDecision::Kind::reject;
      d.detail = "unknown outbound " + name;
    }
    d.chains.assign(walked.rbegin(), walked.rend());
    return d;
  }
  if (d.detail.empty()) {
    d.kind = RouteDecision::Kind::unsupported;
    d.detail = "outbound chain of " + target + " is too deep";
  }
  d.chains.assign(walked.rbegin(), walked.rend());
  return d;
}

// Called by the listener for every new connection. The mode override wins over the configured
// mode; in rule mode the first matching rule decides, and a connection no rule matches goes DIRECT
// under the label "Match".
RouteDecision CoreEngine::route(const std::string& host, int port) const {
  const std::string mode = modeOverride_.empty() ? config_.mode : modeOverride_;
  RouteDecision d;
  if (mode == "direct") {
    d.rule = "Direct";
    return resolve("DIRECT", d);
  }
  if (mode == "global") {
    d.rule = "Global";
    return resolve("GLOBAL", d);
  }
  for (const auto& r : config_.rules) {
    if (hostMatches(r, host, port)) {
      d.rule = r.kind == "MATCH" ? "Match" : r.kind;
      d.rulePayload = r.payload;
      return resolve(r.target, d);
    }
  }
  d.rule = "Match";
  return resolve("DIRECT", d);
}

// DIRECT and REJECT are listed first, then proxies in document order, then groups; "now" for each
// group is what pick would choose at this moment.
Json CoreEngine::proxiesSnapshot() const {
  Json proxies = Json::object();
  Json all = Json::array();
  auto plain = [](const std::string& name, const std::string& type) {
    return Json{{"name", name}, {"type", type}, {"udp", true}, {"history", Json::array()}};
  };
  proxies["DIRECT"] = plain("DIRECT", "Direct");
  proxies["REJECT"] = plain("REJECT", "Reject");
  all.push_back("DIRECT");
  all.push_back("REJECT");
  for (const auto& p : config_.proxies) {
    proxies[p.name] = plain(p.name, coreTypeName(p.type));
    all.push_back(p.name);
  }
  // GLOBAL is built here rather than read from the configuration: it lists DIRECT, REJECT, all
  // groups and then all proxies, and shows DIRECT until something is selected for it.
  Json globalAll = Json::array({"DIRECT", "REJECT"});
  for (const auto& g : config_.groups) {
    Json obj = {{"name", g.name},     {"type", coreTypeName(g.type)}, {"all", g.members},
                {"now", pick(g)},     {"hidden", g.hidden},           {"testUrl", g.testUrl},
                {"icon", g.icon},     {"udp", true}};
    proxies[g.name] = obj;
    all.push_back(g.name);
    globalAll.push_back(g.name);
  }
  for (const auto& p : config_.proxies) globalAll.push_back(p.name);
  auto gsel = selected_.find("GLOBAL");
  proxies["GLOBAL"] = {{"name", "GLOBAL"}, {"type", "Selector"}, {"all", globalAll},
                       {"now", gsel != selected_.end() ? gsel->second : "DIRECT"},
                       {"hidden", false}, {"testUrl", ""}, {"icon", ""}, {"udp", true}};
  all.push_back("GLOBAL");
  return Json{{"proxies", proxies}, {"all", all}};
}

// Counts side-loaded data when present (its "payload" list for rule providers, "proxies" for proxy
// providers); side-loaded text that no longer parses counts 0. Otherwise only an inline "payload"
// list is counted.
Json CoreEngine::providerJson(const ProviderDef& p) const {
  long long count = 0;
  if (auto it = sideLoaded_.find(p.name); it != sideLoaded_.end()) {
    try {
      Json data = parseYaml(it->second);
      if (data.is_object() && data.contains(p.isRule ? "payload" : "proxies") &&
          data[p.isRule ? "payload" : "proxies"].is_array()) {
        count = static_cast<long long>(data[p.isRule ? "payload" : "proxies"].size());
      }
    } catch (const std::exception&) {
    }
  } else if (p.raw.contains("payload") && p.raw["payload"].is_array()) {
    count = static_cast<long long>(p.raw["payload"].size());
  }
  auto updated = providerUpdated_.find(p.name);
  // Any vehicle other than http or file is shown as Inline.
  std::string vehicle = p.vehicle == "http" ? "HTTP" : p.vehicle == "file" ? "File" : "Inline";
  return Json{{"name", p.name},
              {"type", p.isRule ? "Rule" : "Proxy"},
              {"path", p.path.empty() ? Json() : Json(p.path)},
              {"count", count},
              {"subscription-info", nullptr},
              {"vehicle-type", vehicle},
              {"update-at", updated != providerUpdated_.end() ? updated->second : isoNow()}};
}

Json CoreEngine::routeSnapshot() const {
  return Json{{"core-epoch", coreEpoch_},
              {"route-version", routeVersion_},
              {"running", listener_->running()}};
}

// Events are sent only after route.watch turned watching on; the snapshot carries the same
// counters route.check compares against.
void CoreEngine::routeChanged() {
  if (watchingRoutes_) emitEvent("routeChanged", routeSnapshot());
}

void CoreEngine::sampleTraffic() {
  const TrafficTotals& t = listener_->totals();
  // Subtracts the previous sample; a total below it, as after traffic.reset, yields zero instead
  // of a negative or wrapped delta.
  current_ = {{"up", t.up - std::min(t.up, lastSample_.up)},
              {"down", t.down - std::min(t.down, lastSample_.down)}};
  currentProxy_ = {{"up", t.proxyUp - std::min(t.proxyUp, lastSample_.proxyUp)},
                   {"down", t.proxyDown - std::min(t.proxyDown, lastSample_.proxyDown)}};
  lastSample_ = t;
  Json list = Json::array();
  // Per-connection upload and download are sent as the listener reports them, and no event is sent
  // when there are no connections.
  for (const auto& c : listener_->connections()) {
    list.push_back({{"id", c["id"]}, {"upload", c["upload"]}, {"download", c["download"]}});
  }
  if (!list.empty()) emitEvent("requestTraffic", list);
}

// Measures, or stands in for, the delay to url through the named outbound and answers through
// reply, possibly after this method returns. Each result, success or nullopt, is stored in
// delays_, where url-test and fallback groups read it.
void CoreEngine::testDelay(const Json& args, Reply reply) {
  const std::string name = textArg(args, "proxy-name");
  std::string url = textArg(args, "test-url", false);
  if (url.empty()) url = options_.value("test-url", std::string("https://www.gstatic.com/generate_204"));
  // The timeout is at least 1 ms; 5000 ms unless given.
  const long long timeout = std::max<long long>(1, intArg(args, "timeout", 5000));
  if (!config_.knows(name)) throw CoreError("proxy_not_found", "no proxy named " + name);
  RouteDecision d = resolve(name, {});
  auto finish = [this, name, url, reply](std::optional<long long> value) {
    delays_[name] = value;
    reply(Json{{"name", name}, {"url", url}, {"value", value ? Json(*value) : Json()}});
  };
  // Only routes ending in reject get an immediate null; unsupported outbounds are still measured,
  // through the same offline or loopback paths as direct ones.
  if (d.kind != RouteDecision::Kind::direct && d.kind != RouteDecision::Kind::unsupported) {
    finish(std::nullopt);
    return;
  }
  QUrl parsed(QString::fromStdString(url));
  const std::string host = parsed.host().toStdString();
  if (!parsed.isValid() || host.empty()) {
    finish(std::nullopt);
    return;
  }
  // Off loopback no connection is made: the hashed delay is reported, or null when it exceeds the
  // timeout, so a 100 ms timeout turns a computed 350 into null.
  if (!isLoopbackHost(host)) {
    const long long ms = syntheticDelay(name, url);
    finish(ms <= timeout ? std::optional<long long>(ms) : std::nullopt);
    return;
  }
  // A real connect on loopback, so tests can see refused ports fail.
  auto* socket = new QTcpSocket();
  auto* timer = new QTimer(socket);
  auto elapsed = std::make_shared<QElapsedTimer>();
  auto done = std::make_shared<bool>(false);
  auto settle = [socket, done, finish, alive = alive_](std::optional<long long> v) {
    if (*done) return;
    *done = true;
    socket->abort();
    socket->deleteLater();
    if (*alive) finish(v);
  };
  QObject::connect(socket, &QTcpSocket::connected, socket,
                   [settle, elapsed] { settle(std::max<long long>(1, elapsed->elapsed())); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                   [settle](QAbstractSocket::SocketError) { settle(std::nullopt); });
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, socket, [settle] { settle(std::nullopt); });
  // Capped at ten minutes so the value always fits QTimer's int milliseconds.
  timer->start(static_cast<int>(std::min<long long>(timeout, 600000)));
  elapsed->start();
  // Without an explicit port, https uses 443 and any other scheme 80.
  const int port = parsed.port(parsed.scheme() == "https" ? 443 : 80);
  socket->connectToHost(host == "localhost" ? QHostAddress(QHostAddress::LocalHost)
                                            : QHostAddress(QString::fromStdString(host)),
                        static_cast<quint16>(port));
}

// One branch per protocol method; each either returns its result, returns nullopt after arranging
// its own reply, or throws a CoreError or ConfigRejected that onFrame turns into an error answer.
std::optional<Json> CoreEngine::dispatch(const std::string& method, const Json& args, Reply reply,
                                         ReplyError fail) {
  (void)fail;
  // core
  if (method == "core.init") {
    const std::string home = textArg(args, "home-dir");
    // Only an absolute home directory is taken; it is created with parents if needed, and the
    // spill subfolder is created owner-only, its mkdir result ignored when it already exists.
    if (!fs::path(home).is_absolute()) throw CoreError("bad_arguments", "home-dir must be absolute");
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec) throw CoreError("file_error", "cannot create " + home + ": " + ec.message());
    homeDir_ = home;
    const std::string spill = spillFolder();
    ::mkdir(spill.c_str(), 0700);
    initialized_ = true;
    return Json();
  }
  if (method == "core.initialized") return Json(initialized_);
  if (method == "core.gc") {
    ::malloc_trim(0);
    return Json();
  }
  // statm's second field is resident pages, multiplied by the page size to get bytes; the heap
  // figures come from glibc's mallinfo2, and stack-inuse is always 0.
  if (method == "core.memory") {
    long long rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      long long size = 0, resident = 0;
      if (std::fscanf(f, "%lld %lld", &size, &resident) == 2) rss = resident * ::sysconf(_SC_PAGESIZE);
      std::fclose(f);
    }
    struct mallinfo2 mi = ::mallinfo2();
    return Json{{"rss", rss},
                {"heap-inuse", static_cast<long long>(mi.uordblks)},
                {"heap-idle", static_cast<long long>(mi.fordblks)},
                {"stack-inuse", 0},
                {"runtime-other", static_cast<long long>(mi.hblkhd)}};
  }
  if (method == "core.crash") {
    std::fflush(nullptr);
    std::abort();
  }
  // config
  if (method == "config.setup") {
    applySetup(args);
    return Json();
  }
  if (method == "config.update") {
    applyUpdate(args);
    return Json();
  }
  // Validation failures are an answer, not an error: the rejection text is returned, or null when
  // the file is accepted.
  if (method == "config.validate") {
    try {
      loadConfigFile(args);
      return Json();
    } catch (const ConfigRejected& e) {
      return Json(e.what());
    }
  }
  if (method == "config.decrypt") {
    // The path argument is still required, so a call without it fails as bad_arguments before the
    // unsupported error.
    textArg(args, "path");
    throw CoreError("decrypt_unsupported", "this core cannot decrypt age files");
  }
  // Returns the merged document without validating it, with "rules" renamed to "rule".
  if (method == "config.read") return renameRules(buildDocument(textArg(args, "path"), ""));
  // profile
  if (method == "profile.base") {
    const std::string path = textArg(args, "path");
    // The digest is an MD5 hex of the file's bytes as read here; buildDocument reads the same file
    // again to parse it.
    const std::string bytes = readFile(path);
    CoreConfig cfg = CoreConfig::fromDocument(buildDocument(path, ""));
    Json match = Json::array();
    for (const auto& r : cfg.rules) {
      // The original text of every MATCH rule is returned, in rule order.
      if (r.kind == "MATCH") match.push_back(r.line);
    }
    return Json{{"config", renameRules(cfg.document)},
                {"digest", QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                                    QCryptographicHash::Md5)
                               .toHex()
                               .toStdString()},
                {"match-rules", match},
                {"proxies", cfg.proxies.size()},
                {"proxy-groups", cfg.groups.size()},
                {"rules", cfg.rules.size()}};
  }
  if (method == "profile.outbounds") {
    // Returns the three lists as written, with no validation beyond the document being a mapping;
    // a missing list comes back empty.
    Json doc = buildDocument(textArg(args, "path"), "");
    if (!doc.is_object()) throw ConfigRejected("configuration is not a mapping");
    return Json{{"proxies", doc.value("proxies", Json::array())},
                {"proxy-groups", doc.value("proxy-groups", Json::array())},
                {"rules", doc.value("rules", Json::array())}};
  }
  if (method == "profile.build") {
    // The merged document must pass validation before anything is written; the answer is the path
    // of a pretty-printed spill file, not the profile itself.
    Json doc = buildDocument(textArg(args, "path"), textArg(args, "overlay", false));
    CoreConfig::fromDocument(doc);
    // JSON is YAML, so the built profile needs no writer of its own.
    return Json(writeSpill(spillFolder(), "profile", doc.dump(2) + "\n"));
  }
  if (method == "profile.clearEffect") {
    // The id is read but nothing is kept per profile, so this always succeeds.
    intArg(args, "profile-id", 0);
    return Json();
  }
  // proxy
  if (method == "proxy.list") return proxiesSnapshot();
  if (method == "proxy.select") {
    const std::string group = textArg(args, "group-name");
    const std::string proxy = textArg(args, "proxy-name");
    // GLOBAL accepts any known proxy, group or built-in except itself; other groups must be select
    // groups that list the proxy. Refusals come back as a message with changed false, not as
    // errors.
    if (group == "GLOBAL") {
      if (!config_.knows(proxy) || proxy == "GLOBAL") {
        return Json{{"message", "proxy " + proxy + " is not in group GLOBAL"}, {"changed", false}};
      }
    } else {
      const GroupDef* g = config_.group(group);
      if (g == nullptr) return Json{{"message", "no group named " + group}, {"changed", false}};
      if (g->type != "select") {
        return Json{{"message", "group " + group + " does not take a selection"}, {"changed", false}};
      }
      if (std::find(g->members.begin(), g->members.end(), proxy) == g->members.end()) {
        return Json{{"message", "proxy " + proxy + " is not in group " + group}, {"changed", false}};
      }
    }
    auto it = selected_.find(group);
    const GroupDef* g = config_.group(group);
    // The current choice is the stored selection, else what pick would choose; selecting it again
    // reports unchanged and does not bump routeVersion_.
    const std::string before = it != selected_.end() ? it->second
                               : g != nullptr        ? pick(*g)
                                                     : "DIRECT";
    if (before == proxy) return Json{{"message", ""}, {"changed", false}};
    selected_[group] = proxy;
    ++routeVersion_;
    routeChanged();
    return Json{{"message", ""}, {"changed", true}};
  }
  if (method == "proxy.definition") {
    const std::string name = textArg(args, "name");
    if (const ProxyDef* p = config_.proxy(name)) return p->raw;
    return Json();
  }
  if (method == "proxy.testDelay") {
    testDelay(args, reply);
    return std::nullopt;
  }
  if (method == "proxy.validate") {
    // Accepts the proxy under "proxy" or as the whole argument object, and checks it by building a
    // configuration holding only that proxy.
    Json proxy = args.is_object() && args.contains("proxy") ? args["proxy"] : args;
    try {
      CoreConfig::fromDocument(Json{{"proxies", Json::array({proxy})}});
      return Json();
    } catch (const ConfigRejected& e) {
      return Json(e.what());
    }
  }
  if (method == "proxy.convert") {
    // A YAML document with a "proxies" list yields its mapping entries; anything else, including
    // text that fails to parse as YAML, is read line by line as share links.
    const std::string text = readFile(textArg(args, "path"));
    Json doc;
    try {
      doc = parseYaml(text);
    } catch (const YamlError&) {
    }
    if (doc.is_object() && doc.contains("proxies") && doc["proxies"].is_array()) {
      Json out = Json::array();
      for (const auto& p : doc["proxies"]) {
        if (p.is_object()) out.push_back(p);
      }
      return out;
    }
    Json out = Json::array();
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      for (const auto& p : decodeShareLine(line)) out.push_back(p);
    }
    return out;
  }
  // shareLink
  if (method == "shareLink.decode") {
    Json out = Json::array();
    if (args.is_object() && args.contains("lines") && args["lines"].is_array()) {
      for (const auto& line : args["lines"]) {
        // One result per input line, in order, so indexes line up; a non-text line gives an empty
        // list.
        out.push_back(line.is_string() ? decodeShareLine(line.get<std::string>()) : Json::array());
      }
    }
    return out;
  }
  if (method == "shareLink.encode") {
    Json proxy = args.is_object() && args.contains("proxy") ? args["proxy"] : args;
    std::string link = encodeShareLink(proxy);
    // An empty link from encodeShareLink is answered as null.
    return link.empty() ? Json() : Json(link);
  }
  // filter
  if (method == "filter.validate") {
    // Only failing filters appear in the answer, each with its position in the input; an empty
    // answer means every filter compiled.
    Json out = Json::array();
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
      int index = 0;
      for (const auto& f : args["filters"]) {
        QRegularExpression re(QString::fromStdString(f.is_string() ? f.get<std::string>() : ""));
        if (!f.is_string()) {
          out.push_back({{"index", index}, {"message", "filter is not text"}});
        } else if (!re.isValid()) {
          out.push_back({{"index", index}, {"message", re.errorString().toStdString()}});
        }
        ++index;
      }
    }
    return out;
  }
  // provider
  if (method == "provider.list") {
    Json out = Json::array();
    for (const auto& p : config_.providers) out.push_back(providerJson(p));
    return out;
  }
  if (method == "provider.get") {
    const ProviderDef* p = config_.provider(textArg(args, "name"));
    return p != nullptr ? providerJson(*p) : Json();
  }
  // Both need a configured provider. sideLoad also requires data that parses as YAML and keeps the
  // text for providerJson to count; both stamp the update time and send a "loaded" event.
  if (method == "provider.update" || method == "provider.sideLoad") {
    const std::string name = textArg(args, "name");
    const ProviderDef* p = config_.provider(name);
    if (p == nullptr) throw CoreError("provider_not_found", "no provider named " + name);
    if (method == "provider.sideLoad") {
      const std::string data = textArg(args, "data");
      try {
        parseYaml(data);
      } catch (const YamlError& e) {
        throw CoreError("provider_invalid", std::string("provider data is not valid: ") + e.what());
      }
      sideLoaded_[name] = data;
    }
    providerUpdated_[name] = isoNow();
    emitEvent("loaded", name);
    return Json();
  }
  // ruleSet
  if (method == "ruleSet.dump") {
    const std::string path = textArg(args, "path");
    // Refused by extension alone; the name must be longer than ".mrs" itself to be checked.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mrs") == 0) {
      throw CoreError("rule_set_invalid", "binary rule sets cannot be shown");
    }
    const std::string text = readFile(path);
    try {
      Json doc = parseYaml(text);
      // A YAML rule set with a payload list is shown as its text entries one per line; anything
      // else is returned as the file's raw text.
      if (doc.is_object() && doc.contains("payload") && doc["payload"].is_array()) {
        std::string out;
        for (const auto& line : doc["payload"]) {
          if (line.is_string()) out += line.get<std::string>() + "\n";
        }
        return Json(out);
      }
    } catch (const YamlError&) {
    }
    return Json(text);
  }
  if (method == "ruleSet.compile") {
    const std::string name = textArg(args, "name");
    const ProviderDef* p = config_.provider(name);
    if (p == nullptr || !p->isRule) throw CoreError("rule_set_invalid", "no rule set named " + name);
    if (p->vehicle == "inline") {
      // Only inline rule sets are checked for content here: one with no payload, or an empty one,
      // is refused.
      if (!p->raw.contains("payload") || !p->raw["payload"].is_array() || p->raw["payload"].empty()) {
        throw CoreError("rule_set_empty", "rule set " + name + " has no rules");
      }
    }
    return Json{{"behavior", p->behavior}, {"format", p->format}};
  }
  // geo
  if (method == "geo.update") {
    // Each data type gets a start event followed at once by a skipped end event; no data is
    // downloaded.
    for (const char* type : {"GeoIp", "GeoSite", "MMDB", "ASN"}) {
      emitEvent("geoUpdate", Json{{"type", type}, {"updating", true}});
      emitEvent("geoUpdate", Json{{"type", type}, {"updating", false}, {"skipped", true}});
    }
    return Json();
  }
  // traffic
  if (method == "traffic.current") {
    return boolArg(args, "only-proxy", false) ? currentProxy_ : current_;
  }
  if (method == "traffic.total") {
    const TrafficTotals& t = listener_->totals();
    return boolArg(args, "only-proxy", false) ? Json{{"up", t.proxyUp}, {"down", t.proxyDown}}
                                              : Json{{"up", t.up}, {"down", t.down}};
  }
  // lastSample_ is cleared with the totals, so the next one-second sample measures from zero.
  if (method == "traffic.reset") {
    listener_->resetTotals();
    lastSample_ = {};
    return Json();
  }
  // connection
  if (method == "connection.list") {
    const TrafficTotals& t = listener_->totals();
    return Json{{"downloadTotal", t.down},
                {"uploadTotal", t.up},
                {"connections", listener_->connections()}};
  }
  if (method == "connection.count") return Json(listener_->connectionCount());
  if (method == "connection.close") {
    listener_->close(textArg(args, "id"));
    return Json();
  }
  // connection.reset closes all connections exactly as closeAll does.
  if (method == "connection.closeAll" || method == "connection.reset") {
    listener_->closeAll();
    return Json();
  }
  if (method == "dns.clearCache") {
    dnsCache_.clear();
    return Json();
  }
  if (method == "network.changed") {
    log("info", "network changed");
    ++routeVersion_;
    routeChanged();
    return Json();
  }
  // log
  if (method == "log.start") {
    logStreaming_ = true;
    return Json();
  }
  if (method == "log.stop") {
    logStreaming_ = false;
    return Json();
  }
  // listener
  if (method == "listener.start") {
    // Uses the port override from config.update when set, else the configured mixed-port; the
    // logged port is read back from the listener after it starts.
    const int port = portOverride_ >= 0 ? portOverride_ : config_.mixedPort;
    std::string error;
    if (!listener_->start(port, &error)) {
      throw CoreError("listener_failed",
                      "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
    }
    log("info", "mixed listener on 127.0.0.1:" + std::to_string(listener_->port()));
    routeChanged();
    return Json();
  }
  if (method == "listener.stop") {
    listener_->stop();
    routeChanged();
    return Json();
  }
  // route
  if (method == "route.watch") {
    // A missing or non-boolean "watch" turns watching off; the current snapshot is returned either
    // way.
    watchingRoutes_ = boolArg(args, "watch", false);
    return routeSnapshot();
  }
  // Each route is a list of hits, and a route holds only if every hit's proxy is known and still
  // resolves to the recorded exit. An empty list holds; a non-list does not.
  if (method == "route.check") {
    Json held = Json::array();
    if (args.is_object() && args.contains("routes") && args["routes"].is_array()) {
      for (const auto& r : args["routes"]) {
        bool ok = r.is_array();
        if (ok) {
          for (const auto& hit : r) {
            const std::string proxy = hit.value("proxy", std::string());
            const std::string exit = hit.value("exit", std::string());
            RouteDecision d = resolve(proxy, {});
            if (!config_.knows(proxy) || d.chains.empty() || d.chains.front() != exit) ok = false;
          }
        }
        held.push_back(ok);
      }
    }
    return Json{{"core-epoch", coreEpoch_}, {"route-version", routeVersion_}, {"held", held}};
  }
  // probe
  if (method == "probe.outboundIp" || method == "probe.services") {
    // Routing is resolved but no traffic is sent, so every probe reports a failure along with the
    // chain the proxy would use now.
    const std::string proxy = textArg(args, "proxy-name");
    RouteDecision d = resolve(proxy, {});
    Json hits = Json::array({{{"host", ""}, {"proxy", proxy},
                              {"exit", d.chains.empty() ? "" : d.chains.front()}}});
    if (method == "probe.outboundIp") {
      std::string url;
      // Only the first URL is echoed back, and only when it is text.
      if (args.contains("urls") && args["urls"].is_array() && !args["urls"].empty() &&
          args["urls"][0].is_string()) {
        url = args["urls"][0].get<std::string>();
      }
      return Json{{"url", url},          {"body", ""},
                  {"delay", 0},          {"chains", d.chains},
                  {"error", "no outside network in this core"},
                  {"core-epoch", coreEpoch_}, {"route-version", routeVersion_},
                  {"hits", hits},        {"node-hits", Json::array()}};
    }
    Json out = Json::array();
    if (args.contains("names") && args["names"].is_array()) {
      for (const auto& n : args["names"]) {
        if (!n.is_string()) continue;
        out.push_back({{"name", n},
                       {"status", "failed"},
                       {"region", ""},
                       {"delay", 0},
                       {"chains", d.chains},
                       {"checked-at", QDateTime::currentMSecsSinceEpoch()},
                       {"core-epoch", coreEpoch_},
                       {"route-version", routeVersion_},
                       {"hits", hits}});
      }
    }
    return out;
  }
  // mitm
  if (method == "mitm.exchanges") {
    // Reports only whether capture is switched on in options; the exchange list is always empty.
    return Json{{"capturing", options_.value("mitm-capture", false)},
                {"since", nullptr},
                {"exchanges", Json::array()},
                {"closed", false}};
  }
  if (method == "mitm.exchange" || method == "mitm.body") return Json();
  // The two lookups above answer null; every other mitm method is refused as unsupported rather
  // than unknown.
  if (method.rfind("mitm.", 0) == 0) {
    throw CoreError("mitm_unsupported", method + " is not available in this core");
  }
  // Reached by any method in the protocol table with no branch above.
  throw CoreError("unknown_method", "unknown method " + method);
}

}  // namespace corvane
