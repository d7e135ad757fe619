// Labels of enumeration values, read from the current catalogue on every call.
//
// The enumerations belong to the model layers, which call these with the
// value's position or name: pageLabel(static_cast<std::size_t>(PageLabel::dns)),
// modeLabel("global"). A name or position that is not a value of the
// enumeration is a programming error and throws std::invalid_argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/enum/enum.h"

namespace zorvik {

// PageLabel by zero-based position: dashboard, shop, customerService, account,
// proxies, profiles, tools, logs, requests, resources, dns. The three service
// panel pages keep their Chinese labels in every language.
std::string pageLabel(std::size_t position);

// The section title of a RecordFacetKind in the filter menu; only network,
// rule and level have one.
std::optional<std::string> recordFacetKindTitle(std::string_view kind);

// DnsQueryInitiator: app, rule, direct, proxy, other.
std::string dnsQueryInitiatorLabel(std::string_view initiator);

// Mode: rule, global, direct.
std::string modeLabel(std::string_view mode);
std::string modeLabel(Mode mode);

// RecordGrouping: app, host, rule, exit.
std::string recordGroupingLabel(std::string_view grouping);

}  // namespace zorvik
