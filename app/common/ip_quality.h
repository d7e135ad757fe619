// What kind of network an IP address belongs to. lookupIpQuality asks six
// public IP-information services in four waves, a second apart (sooner when
// a wave has ended): the first answer that states the network type outright
// wins and cancels the rest; an answer that only assumes residential is
// kept as the fallback. IpInfo reads the answers of the country services.
// Loop thread; the requests go through the given client.
//
//   rt::CancellationSource cancel;
//   IpQuality q = co_await lookupIpQuality(request().generalClient(), "203.0.113.7", cancel);
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/common/http_client.h"
#include "app/common/record.h"
#include "platform/runtime/cancellation.h"
#include "platform/runtime/future.h"

namespace zorvik {

ZORVIK_ENUM(IpType, residential, mobile, business, hosting)
// Also the order in which failures are reported.
ZORVIK_ENUM(IpQualitySource, asnEcho, flagLookup, riskLookup, privacyLookup, detectionLookup, companyLookup)
// Why one service gave no usable answer.
ZORVIK_ENUM(IpQualitySourceStatus, failed, timeout, rateLimited, noType, ipMismatch)

// The service's name as the views show it.
std::string ipQualitySourceLabel(IpQualitySource source);

struct IpQuality {
  std::string ip;
  IpQualitySource source = IpQualitySource::asnEcho;
  IpType type = IpType::residential;
  std::optional<std::string> organization;
  std::optional<std::int64_t> asn;
  bool isProxy = false;
  bool isVpn = false;
  bool isTor = false;
  bool isAbuser = false;

  ZORVIK_RECORD(IpQuality, ip, source, type, organization, asn, isProxy, isVpn, isTor, isAbuser)

  // "ip", "source" and "type" are required; missing flags read false.
  static IpQuality fromJson(const Json& json);
  Json toJson() const;
};

class IpQualityLookupException : public std::runtime_error {
 public:
  using Failure = std::pair<IpQualitySource, IpQualitySourceStatus>;
  explicit IpQualityLookupException(std::vector<Failure> failures);
  // Every service that failed, in source order.
  const std::vector<Failure>& failures() const { return failures_; }

 private:
  std::vector<Failure> failures_;
};

// Where each service is asked: scheme, host and port, without a path. An
// empty entry leaves that service out (it counts as failed).
struct IpQualityEndpoints {
  std::string asnEcho;
  std::string flagLookup = "http://ip-api.com";
  std::string riskLookup = "https://api.ipquery.io";
  std::string privacyLookup;
  std::string detectionLookup = "https://proxycheck.io";
  std::string companyLookup = "https://api.ipapi.is";

  const std::string& of(IpQualitySource source) const;
};

// Fails with IpQualityLookupException when no service answered. Cancelling
// cancel from outside makes the pending requests fail; the lookup settles.
rt::Future<IpQuality> lookupIpQuality(HttpClient& client, std::string address, rt::CancellationSource cancel,
                                      IpQualityEndpoints endpoints = {});

struct IpInfo {
  std::string ip;
  std::string countryCode;
  ZORVIK_RECORD(IpInfo, ip, countryCode)

  // Each needs its two fields as texts, else FormatError "invalid json".
  static IpInfo fromCcJson(const Json& json);        // "ip", "cc"
  static IpInfo fromLocationJson(const Json& json);  // "ip", "location"."country_code"
  static IpInfo fromCountryJson(const Json& json);   // "ip", "country"
  static IpInfo fromCountryCodeJson(const Json& json);  // "ip", "country_code"
  // "key=value" lines with "ip" and "loc", else FormatError "invalid trace".
  static IpInfo fromCloudflareTrace(const std::string& text);
};

namespace ip_quality_detail {

// One service's failure to answer usefully.
class SourceFailure : public std::runtime_error {
 public:
  explicit SourceFailure(IpQualitySourceStatus status)
      : std::runtime_error("source failure " + std::string(enumName(status))), status_(status) {}
  IpQualitySourceStatus status() const { return status_; }

 private:
  IpQualitySourceStatus status_;
};

struct Answer {
  bool inferred = false;
  IpQuality quality;
};

// The service's request path for an address.
std::string pathFor(IpQualitySource source, const std::string& address);
// Reads one service's decoded answer; none without a network type. Throws
// SourceFailure where the answer says why.
std::optional<Answer> readAnswer(IpQualitySource source, const std::string& address, const Json& json);

}  // namespace ip_quality_detail

}  // namespace zorvik
