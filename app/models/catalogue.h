// Stored catalogue records (scripts, MITM modules, icon sets) and the
// IP-quality result, with the derived values the screens use. Immutable
// values (see record.h).
//
//   if (module.awaitsConsent()) askUser(module);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct Script {
  std::int64_t id = 0;
  std::string label{};
  DateTime lastUpdateTime{};
  std::optional<std::string> url{};
  std::optional<std::int64_t> order{};
  ZORVIK_RECORD(Script, id, label, lastUpdateTime, url, order)
};

struct MitmModule;

// The fields a copy changes. For order, system and accepted an inner empty
// value clears the field; for the others an empty value keeps it.
struct MitmModuleChanges {
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  std::optional<bool> enabled{};
  std::optional<std::optional<std::int64_t>> order{};
  std::optional<Map<std::string, std::string>> resources{};
  std::optional<std::optional<bool>> system{};
  std::optional<std::int64_t> scripts{};
  std::optional<bool> asksConsent{};
  std::optional<std::optional<bool>> accepted{};
  std::optional<DateTime> lastUpdateTime{};
};

struct MitmModule {
  std::int64_t id = 0;
  std::string name{};
  std::string description{};
  std::optional<std::string> url{};
  bool enabled = false;
  std::optional<std::int64_t> order{};
  Map<std::string, std::string> arguments{};
  Map<std::string, std::string> resources{};
  std::optional<bool> system{};
  std::int64_t scripts = 0;  // how many scripts the module carries
  bool asksConsent = false;
  std::optional<bool> accepted{};  // the user's recorded decision
  DateTime lastUpdateTime{};
  ZORVIK_RECORD(MitmModule, id, name, description, url, enabled, order, arguments, resources, system, scripts,
                asksConsent, accepted, lastUpdateTime)

  // Whether the module must still ask the user before it runs.
  bool awaitsConsent() const;
  // id, url and arguments always stay.
  MitmModule copyWith(const MitmModuleChanges& changes) const;
};

struct IconSetIcon {
  std::string name{};
  std::string url{};
  ZORVIK_RECORD(IconSetIcon, name, url)
};

struct IconSet {
  std::int64_t id = 0;
  std::string name{};
  std::string url{};
  List<IconSetIcon> icons{};
  DateTime lastUpdateTime{};
  std::optional<std::int64_t> order{};
  ZORVIK_RECORD(IconSet, id, name, url, icons, lastUpdateTime, order)
};

struct IpQuality {
  std::string ip{};
  IpQualitySource source = IpQualitySource::asnEcho;
  IpType type = IpType::residential;
  std::optional<std::string> organization{};
  std::optional<std::int64_t> asn{};
  bool isProxy = false;
  bool isVpn = false;
  bool isTor = false;
  bool isAbuser = false;
  ZORVIK_RECORD(IpQuality, ip, source, type, organization, asn, isProxy, isVpn, isTor, isAbuser)

  // Tor exits and abusers are risky; otherwise hosting is normal and the
  // other network types are good.
  IpQualityLevel level() const;
};

// Release notes.
struct ChangelogEntry {
  std::string id{};
  std::string scope{};
  std::string text{};
  ZORVIK_RECORD(ChangelogEntry, id, scope, text)
};

struct ChangelogGroup {
  ChangelogType type = ChangelogType::unknown;
  List<ChangelogEntry> entries{};
  ZORVIK_RECORD(ChangelogGroup, type, entries)
};

struct ChangelogVersion {
  std::string version{};
  std::string tag{};
  std::string date{};
  bool prerelease = false;
  List<ChangelogGroup> groups{};
  ZORVIK_RECORD(ChangelogVersion, version, tag, date, prerelease, groups)
};

struct Changelog {
  std::int64_t schemaVersion = 0;
  List<ChangelogVersion> versions{};
  ZORVIK_RECORD(Changelog, schemaVersion, versions)
};

}  // namespace zorvik
