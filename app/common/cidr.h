// CIDR blocks as exact integer ranges: the TUN route list is the included
// blocks minus the excluded ones, written back as the fewest blocks per
// address family (IPv4 first, then IPv6, each ascending). Pure functions,
// any thread; subtractCidrsTask and TunExt::vpnRouteAddress run the work on a
// background worker and complete on the calling loop.
//
//   subtractCidrs({"0.0.0.0/0"}, {"10.0.0.0/8"})  // 0.0.0.0/5, 8.0.0.0/7, ..., ::/0
//   isCidr("fe80::/10")                           // true
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/future.h"

namespace zorvik {

// Loopback, link-local, private, multicast and broadcast ranges of both
// families, in the order they are appended to the excluded routes.
const std::vector<std::string>& privateRouteRanges();

// Texts that are not blocks are skipped.
std::vector<std::string> subtractCidrs(const std::vector<std::string>& routes,
                                       const std::vector<std::string>& excluded);
rt::Future<std::vector<std::string>> subtractCidrsTask(std::vector<std::string> routes,
                                                       std::vector<std::string> excluded);

// Strict form check for texts users type: dotted decimal without leading
// zeros or an IPv6 address without a zone, then "/" and a prefix in range.
bool isCidr(std::string_view text);

// Route lists derived from the TUN settings' "route-address" and
// "route-exclude-address" and the bypass-private flag.
struct TunExt {
  // The exclusions in order, then the private ranges when bypassing them.
  static std::vector<std::string> excludedRoutes(const std::vector<std::string>& routeExcludeAddress,
                                                 bool bypassPrivateRoute);
  // The routes a VPN tunnel must carry; completes at once with nothing to do.
  static rt::Future<std::vector<std::string>> vpnRouteAddress(const std::vector<std::string>& routeAddress,
                                                              const std::vector<std::string>& routeExcludeAddress,
                                                              bool bypassPrivateRoute);
};

}  // namespace zorvik
