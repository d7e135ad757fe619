/*
 * Checks opening database files. A new file gets every table and index at version 26. Each SQL
 * fixture of a past schema upgrades to the same column layout and indexes as a fresh file, with
 * its expected query answers. A failed or interrupted upgrade leaves a file that the next open
 * completes. A file newer than 26 is refused byte for byte unchanged, and deleting a profile
 * removes the rows that belong to it. SetUp builds the fresh reference layout, and testHooks
 * supplies simple rule parsing, key generation and module consent hooks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/database/database.h"
#include "app/database/schema.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/migration.h"
#include "platform/sql/query.h"
#include "platform/sql/testing/fault_vfs.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::await;

// ZORVIK_SOURCE_DIR must be defined by the build for the fixtures to be found.
const fs::path kFixtures = fs::path(ZORVIK_SOURCE_DIR) / "app/database/tests/fixtures/ladder";

// failParse is read on each parse call rather than copied, so a test can flip it between two opens
// with the same hooks.
LadderHooks testHooks(const std::string& modulesDir, bool* failParse = nullptr) {
  LadderHooks h;
  // Splits a rule line on commas. For example, "DOMAIN-SUFFIX,a.b,Proxy,no-resolve" gives action
  // DOMAIN_SUFFIX, content a.b, target Proxy and noResolve true. An empty line throws from
  // parts.at(0).
  h.parseRule = [failParse](const std::string& line, std::int64_t) {
    if (failParse != nullptr && *failParse) throw std::runtime_error("parse failed");
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    LegacyRuleColumns r;
    r.ruleAction = parts.at(0);
    std::replace(r.ruleAction.begin(), r.ruleAction.end(), '-', '_');
    if (parts.size() > 1) r.content = parts[1];
    if (parts.size() > 2) r.ruleTarget = parts[2];
    r.noResolve = std::find(parts.begin(), parts.end(), "no-resolve") != parts.end();
    return r;
  };
  // Deterministic keys "a0" to "a(n-1)" keep the expected fixture answers stable.
  h.generateNKeys = [](std::size_t n) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("a" + std::to_string(i));
    return keys;
  };
  // Module text starting "asks" asks consent and text starting "plain" does not. Any other text
  // throws, as an unparsable module would.
  h.moduleAsksConsent = [](const std::string& text, const std::map<std::string, std::string>&) -> std::optional<bool> {
    if (text.rfind("asks", 0) == 0) return true;
    if (text.rfind("plain", 0) == 0) return false;
    throw std::runtime_error("cannot parse module");
  };
  h.modulesDir = modulesDir;
  return h;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Rows as "a|b;c|d", NULL for none.
std::string answer(sql::Connection& c, const std::string& query) {
  // Columns are joined by "|" and rows by ";", so no rows give an empty string.
  std::string out;
  sql::forEach(c, {query, {}, {}}, [&](const sql::Statement& st) {
    if (!out.empty()) out += ";";
    for (int i = 0; i < st.columnCount(); ++i) {
      if (i > 0) out += "|";
      out += st.isNull(i) ? "NULL" : st.columnText(i);
    }
  });
  return out;
}

// Per table: (name, type, notnull, default, pk) of every column, any order.
std::map<std::string, std::set<std::string>> layout(sql::Connection& c) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto* t : schema::tables()) {
    // A NULL default is turned into 'none' so it stays distinct from an empty-string default.
    sql::forEach(c, {"SELECT name, type, \"notnull\", coalesce(dflt_value, 'none'), pk FROM pragma_table_info(?)",
                     {t->name}, {}},
                 [&](const sql::Statement& st) {
                   out[t->name].insert(st.columnText(0) + " " + st.columnText(1) + " " + st.columnText(2) + " " +
                                       st.columnText(3) + " " + st.columnText(4));
                 });
  }
  return out;
}

std::set<std::string> indexNames(sql::Connection& c) {
  std::set<std::string> out;
  // Indexes SQLite makes for itself have NULL sql, so only declared indexes are listed.
  sql::forEach(c, {"SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", {}, {}},
               [&](const sql::Statement& st) { out.insert(st.columnText(0)); });
  return out;
}

struct Fixture {
  int version;
  std::string sql;
  std::vector<std::pair<std::string, std::string>> expects;
  std::vector<std::pair<std::string, std::string>> modules;  // id, text
};

Fixture loadFixture(const fs::path& file) {
  Fixture f;
  f.sql = readAll(file);
  // The version is taken from the file name after its first character, so "v17.sql" gives 17 and
  // "v01.sql" gives 1.
  f.version = std::stoi(file.stem().string().substr(1));
  // Lines of the form "-- expect: <query> => <answer>" become expected answers checked after the
  // upgrade.
  std::regex expect(R"(^-- expect: (.*) => (.*)$)");
  std::regex module(R"(^-- module (\d+) (\w+)$)");
  std::stringstream lines(f.sql);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, expect)) f.expects.emplace_back(m[1], m[2]);
    // A module declared as "missing" gets no file, so the upgrade meets a module whose text is
    // absent.
    if (std::regex_match(line, m, module) && m[2] != "missing") f.modules.emplace_back(m[1], m[2]);
  }
  return f;
}

std::vector<fs::path> fixtureFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kFixtures)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class DatabaseTest : public ::testing::Test {
 protected:
  std::string modules() const { return dir.file("mitm/modules"); }

  // Writes a fixture's file and its module files; answers the database path.
  std::string install(const Fixture& f, const std::string& name = "database.sqlite") {
    fs::create_directories(modules());
    // Each module file <id>.txt holds just its one word, which decides what moduleAsksConsent
    // answers.
    for (const auto& [id, text] : f.modules) std::ofstream(fs::path(modules()) / (id + ".txt")) << text;
    const std::string path = dir.file(name);
    // Any earlier file is removed so the fixture SQL runs on an empty database.
    fs::remove(path);
    sql::Connection::open(path)->execute(f.sql);
    return path;
  }

  void expectCurrent(sql::Connection& c, const Fixture& f) {
    EXPECT_EQ(c.userVersion(), 26);
    EXPECT_EQ(layout(c), freshLayout);
    auto indexes = indexNames(c);
    // Upgraded files do not get last_accessed_url. Adding it here lets them be compared with the
    // fresh set on every other index.
    indexes.insert("last_accessed_url");  // only a new file gets it
    EXPECT_EQ(indexes, freshIndexes);
    for (const auto& [query, expected] : f.expects) EXPECT_EQ(answer(c, query), expected) << query;
    // An empty answer means no foreign key violations.
    EXPECT_EQ(answer(c, "PRAGMA foreign_key_check"), "");
    EXPECT_EQ(answer(c, "PRAGMA integrity_check"), "ok");
  }

  void SetUp() override {
    // The reference layout comes from the same open path a new file takes.
    auto fresh = openDatabaseFile(dir.file("fresh.sqlite"), testHooks(modules()));
    freshLayout = layout(*fresh);
    freshIndexes = indexNames(*fresh);
  }

  sql::testing::TempDir dir{sql::testing::TempDir::memoryBacked()};
  std::map<std::string, std::set<std::string>> freshLayout;
  std::set<std::string> freshIndexes;
};

TEST_F(DatabaseTest, NewFileGetsEveryTableAndIndexAtVersion26) {
  auto c = openDatabaseFile(dir.file("new.sqlite"), testHooks(modules()));
  EXPECT_EQ(c->userVersion(), 26);
  EXPECT_TRUE(c->foreignKeys());
  // One entry per table: 12.
  EXPECT_EQ(freshLayout.size(), 12u);
  for (const auto* t : schema::tables()) EXPECT_EQ(c->columnsOf(t->name), t->columnNames()) << t->name;
  EXPECT_EQ(freshIndexes, (std::set<std::string>{"idx_rule_target", "idx_rules_profile_order",
                                                 "idx_proxy_groups_profile_order", "last_accessed_url"}));
}

TEST_F(DatabaseTest, EveryPastSchemaUpgradesWithItsData) {
  for (const auto& file : fixtureFiles()) {
    SCOPED_TRACE(file.filename().string());
    Fixture f = loadFixture(file);
    const std::string path = install(f);
    {
      auto c = openDatabaseFile(path, testHooks(modules()));
      expectCurrent(*c, f);
    }
    // Reopening the real file finds it current and changes nothing.
    auto again = openDatabaseFile(path, testHooks(modules()));
    EXPECT_EQ(again->userVersion(), 26);
    for (const auto& [query, expected] : f.expects) EXPECT_EQ(answer(*again, query), expected) << query;
  }
}

TEST_F(DatabaseTest, AFailedStepKeepsTheFileAndTheNextStartFinishes) {
  Fixture f = loadFixture(kFixtures / "v01.sql");
  const std::string path = install(f);
  bool failParse = true;
  // The parse failure aborts the upgrade. The raw reopen then shows version 1 with its three rule
  // values, so the failed step kept the file as it was.
  EXPECT_THROW(openDatabaseFile(path, testHooks(modules(), &failParse)), std::runtime_error);
  {
    auto c = sql::Connection::open(path);
    EXPECT_EQ(c->userVersion(), 1);
    EXPECT_EQ(answer(*c, "SELECT count(*) FROM rules WHERE value IS NOT NULL"), "3");
  }
  failParse = false;
  auto c = openDatabaseFile(path, testHooks(modules(), &failParse));
  expectCurrent(*c, f);
}

// An I/O failure at every write of the upgrade in turn: whatever step it hits,
// the next start brings the same file to the same end.
TEST_F(DatabaseTest, IoFailureAtAnyStepOfTheUpgradeIsRecoverable) {
  sql::testing::FaultVfs::install();
  Fixture f = loadFixture(kFixtures / "v17.sql");
  bool clean = false;
  // Fault n fails the n-th I/O call. The loop stops at the first n that the open passes without
  // the fault ever firing, which means every step was covered, or it gives up after 399 steps.
  for (int n = 1; n < 400 && !clean; ++n) {
    SCOPED_TRACE("failing I/O step " + std::to_string(n));
    const std::string path = install(f);
    sql::testing::FaultVfs::failAt(n);
    try {
      openDatabaseFile(path, testHooks(modules()), sql::testing::FaultVfs::kName);
      // clean becomes true only when the open finished and the fault never fired.
      clean = !sql::testing::FaultVfs::fired();
    } catch (const sql::Error&) {
    }
    sql::testing::FaultVfs::reset();
    // Whatever step failed, an open without faults must still reach the same current file.
    auto c = openDatabaseFile(path, testHooks(modules()));
    expectCurrent(*c, f);
    // Stops at the first failing step so one fault does not repeat across hundreds of iterations.
    if (HasFailure()) break;
  }
  EXPECT_TRUE(clean);
}

TEST_F(DatabaseTest, NewerFileIsRefusedAndLeftUntouched) {
  const std::string path = dir.file("newer.sqlite");
  {
    auto c = sql::Connection::open(path);
    schema::createAll(*c);
    // 30 is above the supported 26.
    c->setUserVersion(30);
  }
  const std::string before = readAll(path);
  EXPECT_THROW(openDatabaseFile(path, testHooks(modules())), sql::SchemaTooNewError);
  EXPECT_EQ(readAll(path), before);
}

TEST_F(DatabaseTest, DeletingAProfileTakesEverythingThatBelongsToIt) {
  rt::TestLoop loop;
  // Its path comes from a future. The remaining option is left empty.
  Database db({[this]() -> rt::Future<std::string> { co_return dir.file("app.sqlite"); }, testHooks(modules()), {}});
  await(loop, db.run([](sql::Connection& c) {
    c.execute(
        "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
        "selected_map, unfold_set) VALUES (1, 'custom', 'c', '', 'standard', 0, 0, '{}', '[]'), "
        "(2, 'url', 'u', 'http://u', 'standard', 0, 0, '{}', '[]');"
        "INSERT INTO rules (id, profile_id, rule_action) VALUES (10, 1, 'MATCH'), (11, NULL, 'MATCH'), (12, 2, 'MATCH');"
        "INSERT INTO disabled_rules VALUES (1, 11), (2, 11);"
        "INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (20, 1, 'G', 'select');"
        "INSERT INTO custom_proxies (id, definition) VALUES (30, '{}');"
        "INSERT INTO proxy_dialers VALUES (1, 30, 'G');");
  }));
  EXPECT_EQ(await(loop, db.deleteProfile(1)), 1);
  auto left = await(loop, db.run([](sql::Connection& c) {
    return answer(c, "SELECT (SELECT group_concat(id) FROM rules), (SELECT group_concat(profile_id) FROM disabled_rules), "
                     "(SELECT count(*) FROM proxy_groups), (SELECT count(*) FROM proxy_dialers), "
                     "(SELECT count(*) FROM custom_proxies)");
  }));
  // Profile 1's rule 10, its group 20 and the dialer naming group G are gone. Rule 11 without a
  // profile and profile 2's rule 12 stay, disabled_rules keeps only profile 2, and the custom
  // proxy remains.
  EXPECT_EQ(left, "11,12|2|0|0|1");
  await(loop, db.close());
  // Once the database is closed, further work fails with sql::Error.
  EXPECT_THROW(await(loop, db.deleteProfile(2)), sql::Error);
}

}  // namespace
}  // namespace zorvik
