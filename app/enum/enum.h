// The application's enumerations with their names and, where a value travels
// under another text, its wire text. See enum_traits.h for the lookups.
//
//   enumWireName(DnsMode::fakeIp) == "fake-ip"
//   enumText(DnsMode::fakeIp) == "DnsMode.fakeIp"
#pragma once

#include <string_view>

#include "app/enum/enum_traits.h"

namespace zorvik {

// Core configuration.
ZORVIK_ENUM(Mode, rule, global, direct)
ZORVIK_ENUM(LogLevel, debug, info, warning, error, silent)
ZORVIK_ENUM(FindProcessMode, always, strict)
ZORVIK_ENUM(InterfaceNameMode, clear, follow, custom)
ZORVIK_ENUM(GeodataLoader, standard, memconservative)
ZORVIK_ENUM(ExternalControllerStatus, close, open)
ZORVIK_ENUM_WIRE(ExternalControllerStatus, "", "127.0.0.1:9090")
ZORVIK_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
ZORVIK_ENUM_WIRE(DnsMode, "normal", "fake-ip", "redir-host", "hosts")
ZORVIK_ENUM(GeoResource, MMDB, ASN, GEOIP, GEOSITE)
ZORVIK_ENUM_WIRE(GeoResource, "mmdb", "asn", "geoip", "geosite")

// Reads a geo resource, also from the older spellings "geo-ip" and
// "geo-site"; throws ArgumentError("value", "Invalid geo resource") otherwise.
GeoResource geoResourceFromJson(std::string_view text);

}  // namespace zorvik
