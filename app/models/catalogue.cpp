/*
 * Derives the consent check and risk level of catalogue records and builds a MITM module's copy
 * with selected fields changed.
 */
#include "app/models/catalogue.h"

namespace zorvik {

bool MitmModule::awaitsConsent() const {
  if (enabled || accepted.has_value()) return false;
  // An undecided, disabled module with scripts always waits; without scripts its asksConsent flag
  // decides.
  if (scripts == 0) return asksConsent;
  return true;
}

MitmModule MitmModule::copyWith(const MitmModuleChanges& c) const {
  MitmModule copy = *this;
  if (c.name) copy.name = *c.name;
  if (c.description) copy.description = *c.description;
  if (c.enabled) copy.enabled = *c.enabled;
  if (c.order) copy.order = *c.order;
  if (c.resources) copy.resources = *c.resources;
  if (c.system) copy.system = *c.system;
  if (c.scripts) copy.scripts = *c.scripts;
  if (c.asksConsent) copy.asksConsent = *c.asksConsent;
  if (c.accepted) copy.accepted = *c.accepted;
  if (c.lastUpdateTime) copy.lastUpdateTime = *c.lastUpdateTime;
  return copy;
}

IpQualityLevel IpQuality::level() const {
  // isProxy and isVpn never affect the level.
  if (isTor || isAbuser) return IpQualityLevel::risky;
  return type == IpType::hosting ? IpQualityLevel::normal : IpQualityLevel::good;
}

}  // namespace zorvik
