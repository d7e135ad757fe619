// The upgrade ladder from any older schema of the application database to
// version 26: each step guarded by a bound, run when the stored version is
// below it, each in its own transaction with its version mark (see
// sql::migrate). Runs on the database connection's thread with foreign keys
// off. The few model operations it needs come in as hooks.
//
//   sql::migrate(conn, databaseSchema(hooks));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/migration.h"

namespace zorvik {

// A version-1 rule line split into columns.
struct LegacyRuleColumns {
  std::string ruleAction;  // the action's stored name, "DOMAIN_SUFFIX"
  std::optional<std::string> content;
  std::optional<std::string> ruleTarget;
  std::optional<std::string> ruleProvider;
  std::optional<std::string> subRule;
  bool noResolve = false;
  bool src = false;
};

struct LadderHooks {
  // Splits a stored rule line (the rule model's parse).
  std::function<LegacyRuleColumns(const std::string& line, std::int64_t id)> parseRule;
  // n ascending fractional order keys from the first key.
  std::function<std::vector<std::string>(std::size_t n)> generateNKeys;
  // Whether a module text, parsed with its stored arguments, asks for consent;
  // nothing when it cannot be parsed.
  std::function<std::optional<bool>(const std::string& text, const std::map<std::string, std::string>& arguments)>
      moduleAsksConsent;
  // The folder of module files (home/mitm/modules).
  std::string modulesDir;
};

// The schema with its creation and every ladder step.
sql::Schema databaseSchema(LadderHooks hooks);

}  // namespace zorvik
