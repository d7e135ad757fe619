// Writes a whole set of records from outside the database (the legacy data
// of the settings migration) in one transaction with foreign-key checks
// deferred to the commit, then removes every row that belongs to nothing.
// Nothing to restore issues no statement. A failure leaves nothing behind.
//
//   co_await restore(db, data);
#pragma once

#include <vector>

#include "app/database/lists_store.h"
#include "app/database/profiles_dao.h"
#include "app/database/proxy_groups_dao.h"
#include "app/database/rules_dao.h"

namespace zorvik {

struct RestoreData {
  std::vector<ProfileRow> profiles;
  std::vector<ScriptRow> scripts;
  std::vector<RuleRow> rules;
  std::vector<DisabledRuleRow> disabledRules;
  std::vector<ProxyGroupRow> proxyGroups;
  std::vector<ClashProviderRow> providers;
  bool empty() const {
    return profiles.empty() && scripts.empty() && rules.empty() && disabledRules.empty() && proxyGroups.empty() &&
           providers.empty();
  }
};

rt::Future<void> restore(Database& db, ProfilesDao& profiles, RestoreData data,
                         std::function<std::vector<std::string>(std::size_t)> generateNKeys);

// The four orphan deletes, inside the caller's transaction.
void purgeOrphans(sql::Connection& c);

}  // namespace zorvik
