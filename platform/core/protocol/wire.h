// Wire vocabulary shared by the stand-in core and the client: the method
// table in its fixed order, the event type names, and the names both sides
// agree on outside the JSON (spill folder, fault fixture variable). Header
// only, constexpr data; safe from any thread.
//
//   auto name = corvane::protocol::kMethodWireNames[3];  // "core.memory"
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane::protocol {

// Declaration order is the enumeration order on both sides; index 56 is the
// callback name.
inline constexpr std::array<std::string_view, 57> kMethodWireNames = {
    "core.init", "core.initialized", "core.gc", "core.memory", "core.crash",
    "config.setup", "config.update", "config.validate", "config.decrypt", "config.read",
    "profile.base", "profile.outbounds", "profile.build", "profile.clearEffect",
    "proxy.list", "proxy.select", "proxy.definition", "proxy.testDelay", "proxy.validate",
    "proxy.convert",
    "shareLink.encode", "shareLink.decode",
    "filter.validate",
    "provider.list", "provider.get", "provider.update", "provider.sideLoad",
    "ruleSet.dump", "ruleSet.compile",
    "geo.update",
    "traffic.current", "traffic.total", "traffic.reset",
    "connection.list", "connection.count", "connection.close", "connection.closeAll",
    "connection.reset",
    "dns.clearCache",
    "network.changed",
    "log.start", "log.stop",
    "listener.start", "listener.stop",
    "route.watch", "route.check",
    "probe.outboundIp", "probe.services",
    "mitm.certificate", "mitm.generateCertificate", "mitm.validate", "mitm.issueCertificate",
    "mitm.runScript", "mitm.exchanges", "mitm.exchange", "mitm.body",
    "message",
};

inline constexpr std::size_t kMethodCount = kMethodWireNames.size();
inline constexpr std::string_view kCallbackMethod = "message";

// Event types in declaration order; the wire name is the value name.
inline constexpr std::array<std::string_view, 10> kEventTypeNames = {
    "log", "delay", "request", "requestTraffic", "dns",
    "loaded", "crash", "geoUpdate", "routeChanged", "dialerLoop",
};

// Log levels in declaration order.
inline constexpr std::array<std::string_view, 5> kLogLevelNames = {
    "debug", "info", "warning", "error", "silent",
};

// Folder under the data directory where large answers are written.
inline constexpr std::string_view kSpillFolderName = "responses";

// Environment variable naming a JSON file of scripted faults (tests only).
inline constexpr std::string_view kFaultsVariable = "CORVANE_CORE_FAULTS";

inline constexpr std::optional<std::size_t> methodIndex(std::string_view wireName) {
  for (std::size_t i = 0; i < kMethodWireNames.size(); ++i) {
    if (kMethodWireNames[i] == wireName) return i;
  }
  return std::nullopt;
}

}  // namespace corvane::protocol
