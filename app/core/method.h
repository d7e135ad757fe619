// The core's wire methods. Values in declaration order; each carries the wire
// name pinned in platform/core/protocol/wire.h, shared with the core.
//
//   coreMethodWireName(CoreMethod::configSetup) == "config.setup"
//   coreMethodFromWire("proxy.list") == CoreMethod::proxyList
#pragma once

#include <string_view>

#include "app/enum/enum_traits.h"
#include "platform/core/protocol/wire.h"

namespace zorvik {

// The order here fixes each value's index into the shared wire-name table, so the values must stay
// in that table's order. The static_assert below checks only the count, not the order, so a swap
// still compiles and pairs methods with the wrong names.
ZORVIK_ENUM(CoreMethod,
            coreInit, coreInitialized, coreGc, coreMemory, coreCrash,
            configSetup, configUpdate, configValidate, configDecrypt, configRead,
            profileBase, profileOutbounds, profileBuild, profileClearEffect,
            proxyList, proxySelect, proxyDefinition, proxyTestDelay, proxyValidate, proxyConvert,
            shareLinkEncode, shareLinkDecode,
            filterValidate,
            providerList, providerGet, providerUpdate, providerSideLoad,
            ruleSetDump, ruleSetCompile,
            geoUpdate,
            trafficCurrent, trafficTotal, trafficReset,
            connectionList, connectionCount, connectionClose, connectionCloseAll, connectionReset,
            dnsClearCache,
            networkChanged,
            logStart, logStop,
            listenerStart, listenerStop,
            routeWatch, routeCheck,
            probeOutboundIp, probeServices,
            mitmCertificate, mitmGenerateCertificate, mitmValidate, mitmIssueCertificate,
            mitmRunScript, mitmExchanges, mitmExchange, mitmBody,
            message)

static_assert(enumCount<CoreMethod>() == corvane::protocol::kMethodCount,
              "the method table and the shared wire table must agree");

// Indexes the shared table by the value's position. configSetup is the sixth value, index 5, so it
// reads entry 5, which the header example gives as "config.setup". Being constexpr, it also works
// in constant expressions.
constexpr std::string_view coreMethodWireName(CoreMethod method) {
  return corvane::protocol::kMethodWireNames[static_cast<std::size_t>(method)];
}

// Throws ArgumentError("Unknown Core method") for any other text.
CoreMethod coreMethodFromWire(std::string_view wireName);

}  // namespace zorvik
