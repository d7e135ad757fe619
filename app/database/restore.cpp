/*
 * Restores outside records in one database run. restore queues upserts for profiles, scripts,
 * rules with their disabled pairs, proxy groups and providers into one batch on the loop thread.
 * The batch then runs on the worker inside one transaction with foreign-key checks deferred, and
 * purgeOrphans deletes rows left pointing at nothing before the commit. The key generator supplies
 * fresh order keys for the rules and the proxy groups.
 */
#include "app/database/restore.h"

#include "app/database/proxies_store.h"
#include "app/database/schema.h"

namespace zorvik {

void purgeOrphans(sql::Connection& c) {
  using schema::customProxies;
  using schema::disabledRules;
  using schema::profiles;
  using schema::proxyDialers;
  using schema::proxyGroups;
  using schema::rules;
  auto ids = [](const sql::TableDef& t) { return sql::Select(t).columns({"id"}).build(); };
  // Rules with a NULL profile are global and stay. Rules are purged before disabled_rules so that
  // pairs naming a just-deleted rule go too.
  sql::remove(c, rules(), sql::col(rules(), "profile_id").isNotNull() && sql::col(rules(), "profile_id").notInSelect(ids(profiles())));
  sql::remove(c, disabledRules(),
              sql::col(disabledRules(), "profile_id").notInSelect(ids(profiles())) ||
                  sql::col(disabledRules(), "rule_id").notInSelect(ids(rules())));
  sql::remove(c, proxyGroups(), sql::col(proxyGroups(), "profile_id").notInSelect(ids(profiles())));
  sql::remove(c, proxyDialers(),
              sql::col(proxyDialers(), "profile_id").notInSelect(ids(profiles())) ||
                  sql::col(proxyDialers(), "proxy_id").notInSelect(ids(customProxies())));
}

rt::Future<void> restore(Database& db, ProfilesDao& profiles, RestoreData data,
                         std::function<std::vector<std::string>(std::size_t)> generateNKeys) {
  // Nothing to restore returns a finished future without touching the worker.
  if (data.empty()) return rt::Future<void>::value();
  sql::Batch batch;
  profiles.putAllWithBatch(batch, data.profiles);
  for (const auto& s : data.scripts) batch.upsert(schema::scripts(), scriptColumns(s));
  RulesDao(db, generateNKeys).putAllWithBatch(batch, data.rules, data.disabledRules);
  ProxyGroupsDao::putAllWithBatch(batch, data.proxyGroups, generateNKeys);
  CustomProxiesDao::putAllWithBatch(batch, {});
  ClashProvidersDao::putAllWithBatch(batch, data.providers);
  ProxyDialersDao::putAllWithBatch(batch, {});
  return db.run([batch = std::move(batch)](sql::Connection& c) {
    sql::Transaction tx(c);
    // Rows may name profiles or rules that come later or not at all; the
    // purge removes the latter before the checks run at the commit.
    c.execute("PRAGMA defer_foreign_keys = ON");
    batch.run(c);
    purgeOrphans(c);
    tx.commit();
  });
}

}  // namespace zorvik
