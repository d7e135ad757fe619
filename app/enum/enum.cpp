/*
 * Holds the enumeration helpers that need code beyond the name tables: filters for secret proxy
 * fields and for hand-added rule types, description keys for rule actions, and lookups from text
 * for group types and geo resources.
 */
#include "app/enum/enum.h"

#include "app/common/argument_error.h"

namespace zorvik {

// Seven fields count as secret; every other field, publicKey and pluginPassword included, falls to
// the default.
bool isSecretProxyField(ProxyField field) {
  switch (field) {
    case ProxyField::username:
    case ProxyField::password:
    case ProxyField::uuid:
    case ProxyField::psk:
    case ProxyField::key:
    case ProxyField::privateKey:
    case ProxyField::authStr:
      return true;
    default:
      return false;
  }
}

// Built once, on first call, from RuleAction in declaration order with MATCH, RULE_SET and
// SUB_RULE removed.
const std::vector<RuleAction>& addedRuleActions() {
  static const std::vector<RuleAction> actions = [] {
    std::vector<RuleAction> out;
    for (auto action : enumValues<RuleAction>()) {
      if (action != RuleAction::MATCH && action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE) {
        out.push_back(action);
      }
    }
    return out;
  }();
  return actions;
}

std::string_view ruleActionDescKey(RuleAction action) {
  // Indexed by enumIndex, so entries must follow RuleAction's declaration order; the static_assert
  // catches a wrong count but not a swapped pair.
  static constexpr std::string_view kKeys[] = {
      "ruleActionDomainDesc",          "ruleActionDomainSuffixDesc",        "ruleActionDomainKeywordDesc",
      "ruleActionDomainRegexDesc",     "ruleActionDomainWildcardDesc",      "ruleActionGeositeDesc",
      "ruleActionIpCidrDesc",          "ruleActionIpCidr6Desc",             "ruleActionIpSuffixDesc",
      "ruleActionIpAsnDesc",           "ruleActionGeoipDesc",               "ruleActionSrcGeoipDesc",
      "ruleActionSrcIpAsnDesc",        "ruleActionSrcIpCidrDesc",           "ruleActionSrcIpSuffixDesc",
      "ruleActionDstPortDesc",         "ruleActionSrcPortDesc",             "ruleActionInPortDesc",
      "ruleActionInTypeDesc",          "ruleActionInUserDesc",              "ruleActionInNameDesc",
      "ruleActionRematchNameDesc",     "ruleActionProcessPathDesc",         "ruleActionProcessPathRegexDesc",
      "ruleActionProcessPathWildcardDesc", "ruleActionProcessNameDesc",     "ruleActionProcessNameRegexDesc",
      "ruleActionProcessNameWildcardDesc", "ruleActionUidDesc",             "ruleActionNetworkDesc",
      "ruleActionDscpDesc",            "ruleActionRuleSetDesc",             "ruleActionAndDesc",
      "ruleActionOrDesc",              "ruleActionNotDesc",                 "ruleActionSubRuleDesc",
      "ruleActionMatchDesc"};
  static_assert(std::size(kKeys) == enumCount<RuleAction>());
  return kKeys[enumIndex(action)];
}

// Matches value names such as "Selector", not wire texts such as "select".
std::optional<GroupType> getGroupType(std::string_view text) { return enumFromName<GroupType>(text); }

// Accepts the wire texts plus the hyphenated spellings; the match is case-sensitive, so "MMDB"
// throws.
GeoResource geoResourceFromJson(std::string_view text) {
  if (text == "mmdb") return GeoResource::MMDB;
  if (text == "asn") return GeoResource::ASN;
  if (text == "geoip" || text == "geo-ip") return GeoResource::GEOIP;
  if (text == "geosite" || text == "geo-site") return GeoResource::GEOSITE;
  throw ArgumentError("value", "Invalid geo resource", std::string(text));
}

}  // namespace zorvik
