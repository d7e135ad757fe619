// The application's enumerations with their names and, where a value travels
// under another text, its wire text. See enum_traits.h for the lookups.
//
//   enumWireName(DnsMode::fakeIp) == "fake-ip"
//   enumText(DnsMode::fakeIp) == "DnsMode.fakeIp"
#pragma once

#include <optional>
#include <string_view>
#include <vector>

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
ZORVIK_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)
ZORVIK_ENUM_WIRE(GroupType, "select", "url-test", "fallback", "load-balance", "relay")
ZORVIK_ENUM(LoadBalanceStrategy, consistentHashing, roundRobin, stickySessions)
ZORVIK_ENUM_WIRE(LoadBalanceStrategy, "consistent-hashing", "round-robin", "sticky-sessions")
ZORVIK_ENUM(IpVersion, dual, ipv4, ipv6, ipv4Prefer, ipv6Prefer)
ZORVIK_ENUM_WIRE(IpVersion, "dual", "ipv4", "ipv6", "ipv4-prefer", "ipv6-prefer")
// The built-in rule targets, in this order.
ZORVIK_ENUM(RuleTarget, DIRECT, REJECT, REJECT_DROP, PASS, PASS_RULE, COMPATIBLE)
ZORVIK_ENUM(RuleAction, DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, DOMAIN_WILDCARD, GEOSITE,
            IP_CIDR, IP_CIDR6, IP_SUFFIX, IP_ASN, GEOIP, SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX,
            DST_PORT, SRC_PORT, IN_PORT, IN_TYPE, IN_USER, IN_NAME, REMATCH_NAME, PROCESS_PATH,
            PROCESS_PATH_REGEX, PROCESS_PATH_WILDCARD, PROCESS_NAME, PROCESS_NAME_REGEX,
            PROCESS_NAME_WILDCARD, UID, NETWORK, DSCP, RULE_SET, AND, OR, NOT, SUB_RULE, MATCH)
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
ZORVIK_ENUM(ProfileType, file, url, custom)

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
// Not stored; a value's position is its power of 1024.
ZORVIK_ENUM(TrafficUnit, B, KB, MB, GB, TB)
ZORVIK_ENUM(PageLabel, dashboard, shop, customerService, account, proxies, profiles, tools, logs, requests,
            resources, dns)
ZORVIK_ENUM(NavigationItemMode, mobile, desktop)
// Card spacing is chosen by position: mobile, laptop, desktop.
ZORVIK_ENUM(ViewMode, mobile, laptop, desktop)
ZORVIK_ENUM(SupportPlatform, Windows, Linux, MacOS)
ZORVIK_ENUM(DashboardWidget, currentOutbound, networkSpeed, outboundMode, vpnButton, networkTakeover,
            serviceStatus, profiles, proxyGroups, connectionStats, intranetIp, memoryInfo)
ZORVIK_ENUM(ColorStyle, vivid, tinted, soft, monochrome)
ZORVIK_ENUM(ThemeMode, system, light, dark)
ZORVIK_ENUM(ProxyFieldKind, text, secret, number, toggle, choice, list, map)

// Live data and checks.
ZORVIK_ENUM(DnsQueryInitiator, app, rule, direct, proxy, other)
ZORVIK_ENUM(IpType, residential, mobile, business, hosting)
ZORVIK_ENUM(IpQualitySource, asnEcho, flagLookup, riskLookup, privacyLookup, detectionLookup, companyLookup)
ZORVIK_ENUM(IpQualityLevel, good, normal, risky)
ZORVIK_ENUM(RulePayloadError, network, numberRange, dscpRange)
ZORVIK_ENUM(ChangelogType, breaking, feat, fix, perf, revert, unknown)
ZORVIK_ENUM(ProviderKind, proxy, rule)
ZORVIK_ENUM(RecordTone, neutral, warning, error)

// Values the program uses; the failure of an authorisation is at position 2.
ZORVIK_ENUM(AuthorizeCode, none, success, error)
ZORVIK_ENUM(TunAuthorizationState, none, unauthorized, authorized)
ZORVIK_ENUM(IpQualitySourceStatus, failed, timeout, rateLimited, noType, ipMismatch)
ZORVIK_ENUM(InputIssueKind, invalidUrl, invalidValue, keyTooLong, missingValue, valueTooLong)
ZORVIK_ENUM(DelayTestPhase, queued, running)
ZORVIK_ENUM(FunctionTag, applyProfile, autoLaunch, changeProxy, coreErrorNotifier, dialerLoopNotifier, dnsQueries,
            loadedProvider, networkChange, requests, savePreferences, suspend, updateConfig, updateDelay,
            updateGroups)
ZORVIK_ENUM(LoadingTag, mitm, profiles, proxies, scripts)
ZORVIK_ENUM(QueryTag, proxies)
ZORVIK_ENUM(UpdatingScope, core, local)
ZORVIK_ENUM(ProbePhase, empty, failed, fresh, probing)
ZORVIK_ENUM(CustomImportIssue, entry, ruleType, unreadable)
ZORVIK_ENUM(Language, ini, javaScript, json, text, xml, yaml)

// The proxy fields whose values are secrets.
bool isSecretProxyField(ProxyField field);

// The rule types a user may add by hand: all but MATCH, RULE_SET, SUB_RULE.
const std::vector<RuleAction>& addedRuleActions();

// The message key of a rule type's description, such as
// "ruleActionDomainDesc".
std::string_view ruleActionDescKey(RuleAction action);

// The group type whose value name (not its wire text) is exactly text.
std::optional<GroupType> getGroupType(std::string_view text);

// The platform this build runs as.
constexpr SupportPlatform currentPlatform() { return SupportPlatform::Windows; }

// Reads a geo resource, also from the older spellings "geo-ip" and
// "geo-site"; throws ArgumentError("value", "Invalid geo resource") otherwise.
GeoResource geoResourceFromJson(std::string_view text);

}  // namespace zorvik
