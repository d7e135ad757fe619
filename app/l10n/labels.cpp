/*
 * Turns enumeration values, given by position or by name, into text from the current catalogue.
 * Each function fetches a fresh catalogue on every call, so its labels follow the last
 * loadAppLocalizations. Names are matched exactly and case-sensitively. Anything unmatched reaches
 * unknownValue, which throws.
 */
#include "app/l10n/labels.h"

#include <stdexcept>

#include "app/l10n/l10n.h"

namespace zorvik {
namespace {

// Marked noreturn so the functions below can end on this call without a return statement after it.
[[noreturn]] void unknownValue(std::string_view enumeration, std::string_view value) {
  // The message names the enumeration and the rejected value, such as "Mode has no value Rule".
  throw std::invalid_argument(std::string(enumeration) + " has no value " + std::string(value));
}

}  // namespace

std::string pageLabel(std::size_t position) {
  const auto l10n = currentAppLocalizations();
  switch (position) {
    case 0: return l10n->dashboard();
    // Positions 1 to 3 return the same literals whatever the loaded language.
    case 1: return "商店";
    case 2: return "客服";
    case 3: return "我的";
    case 4: return l10n->proxies();
    case 5: return l10n->profiles();
    case 6: return l10n->tools();
    case 7: return l10n->logs();
    case 8: return l10n->requests();
    case 9: return l10n->resources();
    case 10: return l10n->dnsQueries();
    default: unknownValue("PageLabel", std::to_string(position));
  }
}

std::optional<std::string> recordFacetKindTitle(std::string_view kind) {
  const auto l10n = currentAppLocalizations();
  if (kind == "network") return l10n->protocol();
  if (kind == "rule") return l10n->rule();
  if (kind == "level") return l10n->logLevel();
  // These seven kinds are known but have no title. Any other name, such as "host", throws.
  for (std::string_view untitled : {"app", "proxy", "type", "initiator", "rcode", "cache", "mitm"})
    if (kind == untitled) return std::nullopt;
  unknownValue("RecordFacetKind", kind);
}

std::string dnsQueryInitiatorLabel(std::string_view initiator) {
  const auto l10n = currentAppLocalizations();
  if (initiator == "app") return l10n->app();
  if (initiator == "rule") return l10n->rule();
  if (initiator == "direct") return l10n->direct();
  // The proxy initiator reuses the proxies key instead of a key of its own.
  if (initiator == "proxy") return l10n->proxies();
  if (initiator == "other") return l10n->other();
  unknownValue("DnsQueryInitiator", initiator);
}

std::string modeLabel(std::string_view mode) {
  const auto l10n = currentAppLocalizations();
  if (mode == "rule") return l10n->rule();
  if (mode == "global") return l10n->global();
  if (mode == "direct") return l10n->direct();
  unknownValue("Mode", mode);
}

// Goes through the string overload with the value's name, so both overloads give the same text for
// every Mode.
std::string modeLabel(Mode mode) { return modeLabel(enumName(mode)); }

std::string recordGroupingLabel(std::string_view grouping) {
  const auto l10n = currentAppLocalizations();
  if (grouping == "app") return l10n->app();
  if (grouping == "host") return l10n->host();
  if (grouping == "rule") return l10n->rule();
  if (grouping == "exit") return l10n->outboundExit();
  unknownValue("RecordGrouping", grouping);
}

}  // namespace zorvik
