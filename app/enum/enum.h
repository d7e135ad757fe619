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
ZORVIK_ENUM(TunStack, gvisor, system, mixed, mips)
ZORVIK_ENUM(DnsCacheAlgorithm, lru, arc)
ZORVIK_ENUM(FakeIpFilterMode, blacklist, whitelist, rule)
ZORVIK_ENUM(IpVersion, dual, ipv4, ipv6, ipv4Prefer, ipv6Prefer)
ZORVIK_ENUM_WIRE(IpVersion, "dual", "ipv4", "ipv6", "ipv4-prefer", "ipv6-prefer")
ZORVIK_ENUM(ProxyField, username, password, uuid, psk, key, privateKey, publicKey, privateKeyPassphrase,
            preSharedKey, authStr, cipher, alterId, protocol, obfs, transport, up, down, network, flow,
            wsPath, wsHost, wsHeaders, wsMaxEarlyData, wsEarlyDataHeaderName, wsHttpUpgrade,
            wsHttpUpgradeFastOpen, httpMethod, httpPath, httpHost, httpHeaders, h2Host, h2Path,
            grpcServiceName, xhttpPath, xhttpHost, mkcpSeed, mkcpHeader, mekyaUrl, headers, tls, sni,
            servername, alpn, skipCertVerify, clientFingerprint, realityPublicKey, realityShortId, plugin,
            pluginMode, pluginHost, pluginPath, pluginUsername, pluginPassword, pluginVersion,
            pluginVersionHint, pluginRestlsScript, pluginKey, pluginCrypt, pluginTls, pluginMux,
            pluginSkipCertVerify, udpOverTcp, protocolParam, obfsParam, obfsPassword, obfsSecret, obfsMode,
            obfsHost, version, ports, hopInterval, congestionController, udpRelayMode, reduceRtt, ip, ipv6,
            allowedIps, dns, remoteDnsResolve, mtu, tfo, mptcp, interfaceName, routingMark, ipVersion)

// Settings and presentation.
ZORVIK_ENUM(AccessControlMode, acceptSelected, rejectSelected)
ZORVIK_ENUM(AccessSortType, none, name, time)
ZORVIK_ENUM(ProxiesType, tab, list)
ZORVIK_ENUM(ProxiesSortType, none, delay, name)
ZORVIK_ENUM(ProxiesLayout, loose, standard, tight)
ZORVIK_ENUM(ProxyCardType, loose, standard, compact)
ZORVIK_ENUM(ProxiesIconStyle, filled, plain, hidden)
ZORVIK_ENUM(EditorFontSize, standard, large, extraLarge)
ZORVIK_ENUM(RestoreStrategy, compatible, override)
ZORVIK_ENUM(TabAnimation, slide, fade)
ZORVIK_ENUM(LiquidGlassMode, none, standard, ultra)
ZORVIK_ENUM(RequestFeed, recent, live)
ZORVIK_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)
ZORVIK_ENUM(HotAction, start, view, mode, proxy, tun, ruleMode, globalMode, directMode, delayTest,
            updateProfiles, copyEnv, exit)
ZORVIK_ENUM(DashboardWidget, currentOutbound, networkSpeed, outboundMode, vpnButton, networkTakeover,
            serviceStatus, profiles, proxyGroups, connectionStats, intranetIp, memoryInfo)
ZORVIK_ENUM(ColorStyle, vivid, tinted, soft, monochrome)
ZORVIK_ENUM(ThemeMode, system, light, dark)
ZORVIK_ENUM(ProxyFieldKind, text, secret, number, toggle, choice, list, map)

// Values the program uses; the failure of an authorisation is at position 2.
ZORVIK_ENUM(TunAuthorizationState, none, unauthorized, authorized)

// Reads a geo resource, also from the older spellings "geo-ip" and
// "geo-site"; throws ArgumentError("value", "Invalid geo resource") otherwise.
GeoResource geoResourceFromJson(std::string_view text);

}  // namespace zorvik
