// The core's "tun", "sniffer" and "ntp" sections as the client stores them.
// Tun is the client's own TUN switch and device; ProfileTun holds the finer
// keys a user may override, app-wide or per profile. Immutable values with
// kebab-case JSON; strict readers throw FormatError, tolerant readers salvage
// and log.
//
//   Tun tun = Tun::safeFormJson(stored);   // stored may be null
//   tun.coreJson()  // {"enable", "device", "stack", "auto-route": true}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct Tun {
  bool enable = false;
  std::string device = "Zorvik";
  TunStack stack = TunStack::mips;
  List<std::string> routeAddress;
  std::int64_t mtu = 9000;
  std::string congestionController = "cubic";
  List<std::string> routeExcludeAddress;

  ZORVIK_RECORD(Tun, enable, device, stack, routeAddress, mtu, congestionController, routeExcludeAddress)

  // Below 1 gives 9000, otherwise clamped to 1280..65535.
  static std::int64_t clampMtu(std::int64_t mtu);
  static Tun fromJson(const Json& json);
  // Null gives the default at once, without a log line.
  static Tun safeFormJson(const Json& json);
  Json toJson() const;
  // What reaches the core: enable, device, stack and "auto-route" true.
  Json coreJson() const;
};

struct ProfileTun {
  std::int64_t mtu = 9000;
  std::string congestionController = "cubic";
  bool strictRoute = false;
  List<std::string> routeAddress;
  List<std::string> routeExcludeAddress;
  List<std::string> dnsHijack{"any:53"};
  std::int64_t udpTimeout = 300;
  bool disableIcmpForwarding = false;
  bool gso = false;
  List<std::string> includeInterface;
  List<std::string> excludeInterface;
  List<std::int64_t> includeUid;
  List<std::int64_t> excludeUid;
  List<std::int64_t> excludeSrcPort;
  List<std::int64_t> excludeDstPort;

  ZORVIK_RECORD(ProfileTun, mtu, congestionController, strictRoute, routeAddress, routeExcludeAddress, dnsHijack,
                udpTimeout, disableIcmpForwarding, gso, includeInterface, excludeInterface, includeUid,
                excludeUid, excludeSrcPort, excludeDstPort)

  static ProfileTun fromJson(const Json& json);
  static ProfileTun safeFromJson(const Json& json);
  Json toJson() const;
};

struct SnifferConfig {
  List<std::string> ports;
  std::optional<bool> overrideDest;

  ZORVIK_RECORD(SnifferConfig, ports, overrideDest)

  static SnifferConfig fromJson(const Json& json);
  // "override-destination" only when set.
  Json toJson() const;
};

struct Sniffer {
  bool enable = false;
  bool overrideDest = true;
  bool forceDnsMapping = true;
  bool parsePureIp = true;
  List<std::string> forceDomain;
  List<std::string> skipDomain;
  List<std::string> skipSrcAddress;
  List<std::string> skipDstAddress;
  Map<std::string, SnifferConfig> sniff;

  ZORVIK_RECORD(Sniffer, enable, overrideDest, forceDnsMapping, parsePureIp, forceDomain, skipDomain,
                skipSrcAddress, skipDstAddress, sniff)

  static Sniffer fromJson(const Json& json);
  static Sniffer safeSnifferFromJson(const Json& json);
  Json toJson() const;
};

struct Ntp {
  bool enable = false;
  std::string server = "time.apple.com";
  std::int64_t port = 123;
  std::int64_t interval = 30;
  std::string dialerProxy;
  bool writeToSystem = false;

  ZORVIK_RECORD(Ntp, enable, server, port, interval, dialerProxy, writeToSystem)

  static Ntp fromJson(const Json& json);
  static Ntp safeNtpFromJson(const Json& json);
  Json toJson() const;
};

// The sections with every default, shared.
const Tun& defaultTun();
const ProfileTun& defaultProfileTun();
const Sniffer& defaultSniffer();
const Ntp& defaultNtp();

}  // namespace zorvik
