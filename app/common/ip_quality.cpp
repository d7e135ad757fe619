/*
 * Asks IP-information services about one address in timed waves and turns the first answer that
 * states a network type into an IpQuality. lookupIpQuality creates a shared Lookup and calls
 * launch. launch sends one wave's queries, arms a timer for the next wave, and starts the next
 * wave early whenever no request is left in flight. query builds the request from the endpoint and
 * pathFor, and readAnswer maps the decoded reply to an Answer or a SourceFailure. onAnswer and
 * onFailure update the shared inFlight count, fallback and failures, and settle finally completes
 * with the fallback or an IpQualityLookupException.
 */
#include "app/common/ip_quality.h"

#include <algorithm>
#include <array>
#include <memory>

#include "app/common/format_error.h"
#include "platform/runtime/timer.h"

namespace zorvik {

using ip_quality_detail::Answer;
using ip_quality_detail::SourceFailure;

namespace {

// The next wave starts after this delay even while earlier requests are still pending.
constexpr rt::Duration kWaveGap = std::chrono::seconds(1);
// Per-request timeout; statusOf turns a timed-out request into the timeout status.
constexpr rt::Duration kQueryLimit = std::chrono::seconds(8);

// The waves in launch order, indexed by Lookup::nextWave; every source of one wave is queried at
// once, and each of the six sources appears in exactly one wave.
const std::array<std::vector<IpQualitySource>, 4>& waves() {
  static const std::array<std::vector<IpQualitySource>, 4> all = {{
      {IpQualitySource::asnEcho, IpQualitySource::flagLookup, IpQualitySource::riskLookup},
      {IpQualitySource::privacyLookup},
      {IpQualitySource::companyLookup},
      {IpQualitySource::detectionLookup},
  }};
  return all;
}

// Returned by objectAt so callers can chain member lookups on a missing or non-object value.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// Returns a static null for non-objects and missing keys, so nested lookups need no checks; either
// result outlives the call.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

const Json& objectAt(const Json& object, const char* key) {
  const Json& value = member(object, key);
  return value.is_object() ? value : emptyObject();
}

// Non-strings and empty strings both count as absent, so an empty first choice falls through to
// firstText's second.
std::optional<std::string> text(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

// Only a JSON true counts; the string "true" or the number 1 reads false.
bool flag(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Accepts an integer, or a string with digits anywhere, reading only the first run of digits:
// "AS64500 Example" gives 64500, and "none" gives no value.
std::optional<std::int64_t> asnOf(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  const auto start = s.find_first_of("0123456789");
  if (start == std::string::npos) return std::nullopt;
  std::int64_t out = 0;
  for (auto i = start; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Checks before multiplying that out * 10 + digit cannot pass INT64_MAX; an overlong run gives
    // no value instead of a wrapped number.
    if (out > (INT64_MAX - 9) / 10) return std::nullopt;
    out = out * 10 + (s[i] - '0');
  }
  return out;
}

// The match is case-sensitive, and any other text gives no value, which leaves the choice to the
// caller's next source of a type.
std::optional<IpType> declaredType(const Json& value) {
  const auto t = text(value);
  if (!t) return std::nullopt;
  if (*t == "isp") return IpType::residential;
  if (*t == "business" || *t == "education" || *t == "government" || *t == "banking") return IpType::business;
  if (*t == "hosting") return IpType::hosting;
  return std::nullopt;
}

std::optional<std::string> firstText(const Json& a, const Json& b) {
  if (auto t = text(a)) return t;
  return text(b);
}

// Builds an Answer only when a type was found; otherwise readAnswer returns no value and query
// reports noType.
std::optional<Answer> answer(const std::string& address, IpQualitySource source, std::optional<IpType> type,
                             bool inferred, std::optional<std::string> organization, std::optional<std::int64_t> asn,
                             bool isProxy = false, bool isVpn = false, bool isTor = false, bool isAbuser = false) {
  if (!type) return std::nullopt;
  return Answer{inferred, IpQuality{address, source, *type, std::move(organization), asn, isProxy, isVpn, isTor, isAbuser}};
}

// Throws FormatError with message for anything but a string; unlike text(), an empty string is
// accepted.
std::string requiredText(const Json& value, const char* message) {
  if (!value.is_string()) throw FormatError(message);
  return value.get<std::string>();
}

// SourceFailure keeps its own status, the three HTTP timeout kinds become timeout, and every other
// error becomes failed.
IpQualitySourceStatus statusOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SourceFailure& failure) {
    return failure.status();
  } catch (const HttpClientError& http) {
    switch (http.kind()) {
      case HttpErrorKind::connectionTimeout:
      case HttpErrorKind::sendTimeout:
      case HttpErrorKind::receiveTimeout:
        return IpQualitySourceStatus::timeout;
      default:
        return IpQualitySourceStatus::failed;
    }
  } catch (...) {
    return IpQualitySourceStatus::failed;
  }
}

// Message of the exception, e.g. "IpQualityLookupException(flagLookup: timeout, riskLookup:
// rateLimited)", using the enum names.
std::string failureText(const std::vector<IpQualityLookupException::Failure>& failures) {
  std::string out = "IpQualityLookupException(";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i) out += ", ";
    out += std::string(enumName(failures[i].first)) + ": " + std::string(enumName(failures[i].second));
  }
  return out + ")";
}

// One lookup's working state; kept alive by its pending requests and timer.
struct Lookup : std::enable_shared_from_this<Lookup> {
  Lookup(HttpClient& c, std::string a, rt::CancellationSource s, IpQualityEndpoints e)
      : client(c), address(std::move(a)), cancel(std::move(s)), endpoints(std::move(e)) {}

  HttpClient& client;
  std::string address;
  // Cancelled as soon as a direct answer arrives, so the remaining requests fail; their handlers
  // then find done completed and record nothing.
  rt::CancellationSource cancel;
  IpQualityEndpoints endpoints;
  // Completed at most once; every handler checks isCompleted before touching it.
  rt::Completer<IpQuality> done;
  // Filled in arrival order; settle sorts it by source before reporting.
  std::vector<IpQualityLookupException::Failure> failures;
  // First inferred answer; it is used only if no wave produces an answer with a stated type.
  std::optional<IpQuality> fallback;
  // Index into waves() of the wave to send next; it equals waves().size() once every wave has been
  // sent.
  std::size_t nextWave = 0;
  // Counts requests sent but not yet ended across all waves, since the timer can start a wave
  // while the previous one is still running.
  int inFlight = 0;
  rt::Timer waveTimer;

  // Reached from lookupIpQuality, the wave timer and advance. The old timer is cancelled first, so
  // a wave started early through advance is not followed by a second wave when that timer fires.
  void launch() {
    waveTimer.cancel();
    if (done.isCompleted()) return;
    // Every wave has been sent; only settle remains, and it acts once inFlight is zero.
    if (nextWave == waves().size()) {
      settle();
      return;
    }
    const auto& wave = waves()[nextWave++];
    // The whole wave is counted before any query is sent, so a query that reports back during this
    // loop cannot bring inFlight to zero early.
    inFlight += static_cast<int>(wave.size());
    for (auto source : wave) query(source);
    // The last wave arms no timer; settle is reached through advance when its requests end.
    if (nextWave < waves().size()) {
      // The captured pointer keeps the Lookup alive until the timer fires or is cancelled.
      waveTimer = rt::Timer::once(kWaveGap, [self = shared_from_this()] { self->launch(); });
    }
  }

  void query(IpQualitySource source) {
    const auto& base = endpoints.of(source);
    rt::Future<HttpResponse> response;
    // A source without an endpoint still counts toward inFlight and ends up in failures with
    // status failed.
    if (base.empty()) {
      response = rt::Future<HttpResponse>::failed(SourceFailure(IpQualitySourceStatus::failed));
    } else {
      RequestOptions options;
      options.kind = ResponseKind::text;
      options.token = cancel.token();
      options.timeout = kQueryLimit;
      // The client does not reject status codes here, so the continuation can tell a 429
      // (rateLimited) from other errors.
      options.validateStatus = false;
      response = client.get(base + ip_quality_detail::pathFor(source, address), std::move(options));
    }
    auto self = shared_from_this();
    // Captures its own copy of address, so the parsing step does not read the Lookup.
    auto read = response.then([source, address = address](const HttpResponse& r) {
      if (r.statusCode == 429) throw SourceFailure(IpQualitySourceStatus::rateLimited);
      if (r.statusCode != 200) throw SourceFailure(IpQualitySourceStatus::failed);
      Json json;
      try {
        json = Json::parse(r.body);
      } catch (const Json::exception&) {
        throw SourceFailure(IpQualitySourceStatus::failed);
      }
      if (!json.is_object()) throw SourceFailure(IpQualitySourceStatus::failed);
      // readAnswer may itself throw SourceFailure, with status ipMismatch, rateLimited or failed.
      auto got = ip_quality_detail::readAnswer(source, address, json);
      if (!got) throw SourceFailure(IpQualitySourceStatus::noType);
      return *got;
    });
    // self keeps the Lookup alive until every request has ended, even after done has completed.
    read.onComplete([self, read, source] {
      if (read.hasError()) {
        self->onFailure(source, statusOf(read.error()));
      } else {
        self->onAnswer(read.get());
      }
    });
  }

  // An answer with a stated type wins at once: the wave timer stops, the result is delivered and
  // the other requests are cancelled. An inferred answer only lets the lookup move on.
  void onAnswer(const Answer& got) {
    --inFlight;
    if (done.isCompleted()) return;
    if (got.inferred) {
      // The first inferred answer to arrive is kept; later ones never replace it.
      if (!fallback) fallback = got.quality;
      advance();
      return;
    }
    waveTimer.cancel();
    done.complete(got.quality);
    // The cancelled requests still come back through onFailure, which decrements inFlight and
    // returns early.
    cancel.cancel();
  }

  void onFailure(IpQualitySource source, IpQualitySourceStatus status) {
    --inFlight;
    if (done.isCompleted()) return;
    failures.emplace_back(source, status);
    advance();
  }

  // Once nothing is in flight, the next wave starts without waiting for kWaveGap. For example, if
  // wave 0's three requests all fail within 300 ms, wave 1 starts then. After the last wave this
  // leads to settle.
  void advance() {
    if (inFlight == 0) launch();
  }

  void settle() {
    // Waits until every request has ended; an answer that already completed the lookup leaves
    // nothing to do.
    if (inFlight > 0 || done.isCompleted()) return;
    if (fallback) {
      done.complete(*fallback);
      return;
    }
    // Reports failures in source declaration order, independent of arrival order.
    std::stable_sort(failures.begin(), failures.end(),
                     [](const auto& a, const auto& b) { return enumIndex(a.first) < enumIndex(b.first); });
    done.completeError(IpQualityLookupException(failures));
  }
};

}  // namespace

std::string ipQualitySourceLabel(IpQualitySource source) {
  switch (source) {
    case IpQualitySource::asnEcho:
      return "ASN echo";
    case IpQualitySource::flagLookup:
      return "ip-api";
    case IpQualitySource::riskLookup:
      return "ipquery";
    case IpQualitySource::privacyLookup:
      return "Privacy lookup";
    case IpQualitySource::detectionLookup:
      return "proxycheck";
    case IpQualitySource::companyLookup:
      return "ipapi.is";
  }
  // Reached only for a value outside the listed enumerators.
  return std::string(enumName(source));
}

// Strict reader: ip, source and type must be present and valid, organization and asn may be null
// or absent but no other type, and missing flags read false.
IpQuality IpQuality::fromJson(const Json& json) {
  IpQuality q;
  const Json& ip = member(json, "ip");
  if (!ip.is_string()) throw FormatError("IpQuality \"ip\" must be a text");
  q.ip = ip.get<std::string>();
  const Json& source = member(json, "source");
  const Json& type = member(json, "type");
  // A non-string and an unknown name both fail, and the received value is dumped into the message.
  auto sourceValue = source.is_string() ? enumFromName<IpQualitySource>(source.get<std::string>()) : std::nullopt;
  if (!sourceValue) throw FormatError("IpQuality \"source\" is not a known source: " + source.dump());
  auto typeValue = type.is_string() ? enumFromName<IpType>(type.get<std::string>()) : std::nullopt;
  if (!typeValue) throw FormatError("IpQuality \"type\" is not a known type: " + type.dump());
  q.source = *sourceValue;
  q.type = *typeValue;
  const Json& organization = member(json, "organization");
  if (organization.is_string()) {
    q.organization = organization.get<std::string>();
  } else if (!organization.is_null()) {
    throw FormatError("IpQuality \"organization\" must be a text");
  }
  const Json& asn = member(json, "asn");
  // Goes through Number, so a float value is accepted too and converted by Number::toInt.
  if (asn.is_number()) {
    Number n;
    jsonNumber(asn, n);
    q.asn = n.toInt();
  } else if (!asn.is_null()) {
    throw FormatError("IpQuality \"asn\" must be a number");
  }
  auto readFlag = [&](const char* key) {
    const Json& v = member(json, key);
    if (v.is_null()) return false;
    if (!v.is_boolean()) throw FormatError(std::string("IpQuality \"") + key + "\" must be a boolean");
    return v.get<bool>();
  };
  q.isProxy = readFlag("isProxy");
  q.isVpn = readFlag("isVpn");
  q.isTor = readFlag("isTor");
  q.isAbuser = readFlag("isAbuser");
  return q;
}

// Writes every field, with absent optionals as null, under the names and enum names that fromJson
// reads back.
Json IpQuality::toJson() const {
  Json out = Json::object();
  out["ip"] = ip;
  out["source"] = std::string(enumName(source));
  out["type"] = std::string(enumName(type));
  out["organization"] = organization ? Json(*organization) : Json();
  out["asn"] = asn ? Json(*asn) : Json();
  out["isProxy"] = isProxy;
  out["isVpn"] = isVpn;
  out["isTor"] = isTor;
  out["isAbuser"] = isAbuser;
  return out;
}

// failureText reads the vector before the member initializer moves it, because the base class is
// initialized first.
IpQualityLookupException::IpQualityLookupException(std::vector<Failure> failures)
    : std::runtime_error(failureText(failures)), failures_(std::move(failures)) {}

const std::string& IpQualityEndpoints::of(IpQualitySource source) const {
  switch (source) {
    case IpQualitySource::asnEcho:
      return asnEcho;
    case IpQualitySource::flagLookup:
      return flagLookup;
    case IpQualitySource::riskLookup:
      return riskLookup;
    case IpQualitySource::privacyLookup:
      return privacyLookup;
    case IpQualitySource::detectionLookup:
      return detectionLookup;
    case IpQualitySource::companyLookup:
      return companyLookup;
  }
  // Reached only for a value outside the listed enumerators.
  return asnEcho;
}

rt::Future<IpQuality> lookupIpQuality(HttpClient& client, std::string address, rt::CancellationSource cancel,
                                      IpQualityEndpoints endpoints) {
  // The Lookup is kept alive by the shared pointers in its callbacks and timer; the local pointer
  // goes away on return.
  auto lookup = std::make_shared<Lookup>(client, std::move(address), std::move(cancel), std::move(endpoints));
  // Taken before launch, so the future exists even if launch completes the lookup at once.
  auto result = lookup->done.future();
  lookup->launch();
  return result;
}

IpInfo IpInfo::fromCcJson(const Json& json) {
  return {requiredText(member(json, "ip"), "invalid json"), requiredText(member(json, "cc"), "invalid json")};
}

IpInfo IpInfo::fromLocationJson(const Json& json) {
  return {requiredText(member(json, "ip"), "invalid json"),
          requiredText(member(member(json, "location"), "country_code"), "invalid json")};
}

IpInfo IpInfo::fromCountryJson(const Json& json) {
  return {requiredText(member(json, "ip"), "invalid json"), requiredText(member(json, "country"), "invalid json")};
}

IpInfo IpInfo::fromCountryCodeJson(const Json& json) {
  return {requiredText(member(json, "ip"), "invalid json"),
          requiredText(member(json, "country_code"), "invalid json")};
}

IpInfo IpInfo::fromCloudflareTrace(const std::string& text) {
  std::optional<std::string> ip, loc;
  std::size_t at = 0;
  // Using <= also reads a last line that has no newline; empty text yields one empty line and then
  // the error.
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos && eq > 0) {
      const auto key = line.substr(0, eq);
      if (key == "ip") ip = line.substr(eq + 1);
      if (key == "loc") loc = line.substr(eq + 1);
    }
    at = end + 1;
  }
  if (!ip || !loc) throw FormatError("invalid trace");
  return {*ip, *loc};
}

namespace ip_quality_detail {

// Appended to the endpoint base. The asnEcho path carries no address, so readAnswer checks that
// the reply's ip equals the address asked about.
std::string pathFor(IpQualitySource source, const std::string& address) {
  switch (source) {
    case IpQualitySource::asnEcho:
      return "/json";
    case IpQualitySource::flagLookup:
      return "/json/" + address + "?fields=status,isp,org,as,mobile,proxy,hosting";
    case IpQualitySource::riskLookup:
      return "/" + address + "?format=json";
    case IpQualitySource::privacyLookup:
      return "/api/lookup/" + address;
    case IpQualitySource::detectionLookup:
      return "/v3/" + address;
    case IpQualitySource::companyLookup:
      return "/?q=" + address;
  }
  return "/";
}

std::optional<Answer> readAnswer(IpQualitySource source, const std::string& address, const Json& json) {
  switch (source) {
    case IpQualitySource::asnEcho: {
      const Json& ip = member(json, "ip");
      if (!ip.is_string() || ip.get_ref<const std::string&>() != address) {
        throw SourceFailure(IpQualitySourceStatus::ipMismatch);
      }
      return answer(address, source, declaredType(member(json, "type")), false, text(member(json, "aso")),
                    asnOf(member(json, "asn")));
    }
    case IpQualitySource::flagLookup: {
      // Any status other than "success", including a missing one, is failed.
      if (text(member(json, "status")) != "success") throw SourceFailure(IpQualitySourceStatus::failed);
      bool inferred = false;
      IpType type = IpType::residential;
      if (flag(member(json, "hosting"))) {
        type = IpType::hosting;
      } else if (flag(member(json, "mobile"))) {
        type = IpType::mobile;
      } else {
        // Neither hosting nor mobile means residential is only assumed, so this answer can at most
        // become the fallback.
        inferred = true;
      }
      return answer(address, source, type, inferred, firstText(member(json, "org"), member(json, "isp")),
                    asnOf(member(json, "as")), flag(member(json, "proxy")));
    }
    case IpQualitySource::riskLookup: {
      const Json& risk = objectAt(json, "risk");
      const Json& isp = objectAt(json, "isp");
      bool inferred = false;
      IpType type = IpType::residential;
      if (flag(member(risk, "is_datacenter"))) {
        type = IpType::hosting;
      } else if (flag(member(risk, "is_mobile"))) {
        type = IpType::mobile;
      } else {
        inferred = true;
      }
      return answer(address, source, type, inferred, firstText(member(isp, "org"), member(isp, "isp")),
                    asnOf(member(isp, "asn")), flag(member(risk, "is_proxy")), flag(member(risk, "is_vpn")),
                    flag(member(risk, "is_tor")));
    }
    case IpQualitySource::privacyLookup: {
      const Json& privacy = objectAt(json, "privacy");
      const Json& company = objectAt(json, "company");
      const Json& asn = objectAt(json, "asn");
      auto type = declaredType(member(company, "type"));
      // The company's declared type takes precedence over the ASN's, and is_hosting overrides
      // both.
      if (!type) type = declaredType(member(asn, "type"));
      if (flag(member(privacy, "is_hosting"))) type = IpType::hosting;
      return answer(address, source, type, false, firstText(member(company, "name"), member(asn, "name")),
                    asnOf(member(asn, "asn")), flag(member(privacy, "is_proxy")), flag(member(privacy, "is_vpn")),
                    flag(member(privacy, "is_tor")), flag(member(privacy, "is_abuser")));
    }
    case IpQualitySource::detectionLookup: {
      const Json& status = member(json, "status");
      // Compares the JSON value with a string; a missing status is null and fails.
      if (status == "denied") throw SourceFailure(IpQualitySourceStatus::rateLimited);
      if (status != "ok" && status != "warning") throw SourceFailure(IpQualitySourceStatus::failed);
      // The reply keys its record by the queried address itself.
      const Json& entry = objectAt(json, address.c_str());
      const Json& network = objectAt(entry, "network");
      const Json& detections = objectAt(entry, "detections");
      const auto t = text(member(network, "type")).value_or("");
      std::optional<IpType> type;
      // A hosting detection wins over the network type; any other network type gives no type, and
      // query reports noType.
      if (flag(member(detections, "hosting")) || t == "Hosting") {
        type = IpType::hosting;
      } else if (t == "Wireless") {
        type = IpType::mobile;
      } else if (t == "Residential") {
        type = IpType::residential;
      } else if (t == "Business") {
        type = IpType::business;
      }
      return answer(address, source, type, false, text(member(network, "organisation")),
                    asnOf(member(network, "asn")), flag(member(detections, "proxy")),
                    flag(member(detections, "vpn")), flag(member(detections, "tor")));
    }
    case IpQualitySource::companyLookup: {
      const Json& company = objectAt(json, "company");
      const Json& asn = objectAt(json, "asn");
      auto type = declaredType(member(company, "type"));
      if (!type) type = declaredType(member(asn, "type"));
      // is_datacenter, then is_mobile, override any declared type.
      if (flag(member(json, "is_datacenter"))) {
        type = IpType::hosting;
      } else if (flag(member(json, "is_mobile"))) {
        type = IpType::mobile;
      }
      return answer(address, source, type, false, firstText(member(company, "name"), member(asn, "org")),
                    asnOf(member(asn, "asn")), flag(member(json, "is_proxy")), flag(member(json, "is_vpn")),
                    flag(member(json, "is_tor")), flag(member(json, "is_abuser")));
    }
  }
  // Reached only for a value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace ip_quality_detail

}  // namespace zorvik
