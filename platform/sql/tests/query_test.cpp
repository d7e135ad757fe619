/*
 * Tests the declarative table layer on top of sql::Connection: TableDef and IndexDef generate DDL,
 * and insert, upsert, count, Select, Batch and rebuildTable build their SQL from those
 * definitions. The fixture creates owners and items from kOwners and kItems with foreign keys on,
 * so every items.owner_id must name an existing owner. Tests check both the generated text and
 * what it does: NULL ordering, bound patterns, required-value reads, all-or-nothing batches, and
 * rebuilding an older table layout.
 */
#include <gtest/gtest.h>

#include "platform/sql/connection.h"
#include "platform/sql/error.h"
#include "platform/sql/query.h"
#include "platform/sql/table.h"
#include "platform/sql/testing/temp_dir.h"

namespace {

using sql::Column;
using sql::SqlType;

// The third field makes order nullable; its name is an SQL keyword, so the generated SQL must
// quote it.
const sql::TableDef kOwners{"owners",
                            {{"id", SqlType::Integer},
                             {"name", SqlType::Text},
                             {"order", SqlType::Integer, true}},
                            {"id"}};

// Fields after the type are nullable, default, a 0-or-1 check and a foreign key, as the expected
// CREATE TABLE text below shows; the key generates ON DELETE CASCADE.
const sql::TableDef kItems{"items",
                           {{"id", SqlType::Integer},
                            {"owner_id", SqlType::Integer, false, std::nullopt, false,
                             sql::ForeignKey{"owners", "id"}},
                            {"done", SqlType::Integer, false, "0", true},
                            {"note", SqlType::Text, true}},
                           {"id"}};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = sql::Connection::open(dir.file("q.sqlite"));
    conn->setForeignKeys(true);
    conn->execute(kOwners.createSql());
    conn->execute(kItems.createSql());
  }
  sql::testing::TempDir dir;
  std::unique_ptr<sql::Connection> conn;
};

TEST_F(QueryTest, DeclarationsGiveTheExpectedSql) {
  EXPECT_EQ(kItems.createSql(),
            "CREATE TABLE IF NOT EXISTS \"items\" (\"id\" INTEGER NOT NULL, \"owner_id\" INTEGER NOT NULL "
            "REFERENCES owners (id) ON DELETE CASCADE, \"done\" INTEGER NOT NULL DEFAULT 0 CHECK (\"done\" IN "
            "(0, 1)), \"note\" TEXT NULL, PRIMARY KEY (\"id\"));");
  sql::IndexDef index{"idx_owner_order", "owners", {"name", "order"}};
  // Index columns are quoted where needed: order is a keyword and is quoted, name is not.
  EXPECT_EQ(index.createSql(), "CREATE INDEX idx_owner_order ON owners (name, \"order\")");
  // Looking up an undeclared column throws instead of producing SQL with an unknown name.
  EXPECT_THROW(sql::col(kOwners, "nope"), sql::Error);
}

TEST_F(QueryTest, UpsertUpdatesInPlaceAndKeepsChildRows) {
  sql::upsert(*conn, kOwners, {{"id", std::int64_t{1}}, {"name", std::string("a")}});
  sql::insert(*conn, kItems, {{"id", std::int64_t{10}}, {"owner_id", std::int64_t{1}}});
  // Upserting id 1 again updates the row in place and keeps rowid 1; a delete followed by an
  // insert would have cascaded to item 10.
  std::int64_t rowid = sql::upsert(*conn, kOwners, {{"id", std::int64_t{1}}, {"name", std::string("b")}});
  EXPECT_EQ(rowid, 1);
  EXPECT_EQ(sql::count(*conn, kItems), 1) << "the upsert deleted the child row";
  auto rows = sql::readAll(*conn, sql::Select(kOwners).build());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("name"), "b");
  // order was never set, so it reads back as NULL through optInt64.
  EXPECT_EQ(rows[0].optInt64("order"), std::nullopt);
}

TEST_F(QueryTest, OrderPutsNullsLastAndPatternsStayBound) {
  struct Case {
    std::int64_t id;
    const char* name;
    std::optional<std::int64_t> order;
  };
  // The names include a LIKE wildcard and an apostrophe, and owner 1 has a NULL order.
  for (const Case& c : {Case{1, "x%", std::nullopt}, Case{2, "o'brien", 5}, Case{3, "zed", 1}}) {
    sql::insert(*conn, kOwners,
                {{"id", c.id}, {"name", std::string(c.name)},
                 {"order", c.order ? sql::Value(*c.order) : sql::Value(sql::Null{})}});
  }
  auto ordered = sql::readAll(
      *conn, sql::Select(kOwners).orderBy({sql::asc(kOwners, "order"), sql::asc(kOwners, "id")}).build());
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].int64("id"), 3);
  EXPECT_EQ(ordered[2].int64("id"), 1);

  // The pattern holds a quote; matching only o'brien shows it was bound, not pasted into the SQL.
  auto quoted = sql::readAll(*conn, sql::Select(kOwners).where(sql::col(kOwners, "name").like("%'%")).build());
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].text("name"), "o'brien");
  EXPECT_EQ(sql::count(*conn, kOwners, sql::col(kOwners, "id").in({std::int64_t{1}, std::int64_t{3}})), 2);
  // An empty IN list yields a count of 0.
  EXPECT_EQ(sql::count(*conn, kOwners, sql::col(kOwners, "id").in({})), 0);
}

TEST_F(QueryTest, RowReadsRefuseNullWhereAValueIsRequired) {
  sql::insert(*conn, kOwners, {{"id", std::int64_t{1}}, {"name", std::string("a")}});
  auto row = sql::readAll(*conn, sql::Select(kOwners).build()).at(0);
  // order is NULL in this row and int64 requires a value, so it throws; optInt64 is the nullable
  // read.
  EXPECT_THROW(row.int64("order"), sql::Error);
  // A column the row does not have also throws.
  EXPECT_THROW(row.text("missing"), sql::Error);
}

TEST_F(QueryTest, BatchIsOneTransactionWithOneNotice) {
  int notices = 0;
  // Counts commit notices; the two upserts below must commit together and announce once.
  conn->addChangeListener([&](const sql::TableSet&) { ++notices; });
  sql::Batch ok;
  ok.upsert(kOwners, {{"id", std::int64_t{1}}, {"name", std::string("a")}});
  ok.upsert(kOwners, {{"id", std::int64_t{2}}, {"name", std::string("b")}});
  ok.run(*conn);
  EXPECT_EQ(notices, 1);

  sql::Batch bad;
  bad.remove(kOwners, sql::col(kOwners, "id").eq(std::int64_t{1}));
  // Owner 42 does not exist, so this insert fails on the foreign key after the delete has already
  // run.
  bad.insert(kItems, {{"id", std::int64_t{1}}, {"owner_id", std::int64_t{42}}});  // no such owner
  EXPECT_THROW(bad.run(*conn), sql::Error);
  // Both owners remain, so the whole batch, delete included, was rolled back.
  EXPECT_EQ(sql::count(*conn, kOwners), 2) << "the failed batch left its delete behind";
  // The rolled-back batch announces nothing.
  EXPECT_EQ(notices, 1);
}

TEST_F(QueryTest, RebuildKeepsRowsFillsExpressionsAndIndexes) {
  // Replaces the fixture tables with an older owners layout: an extra legacy column, no order
  // column, and an index on name.
  conn->execute("DROP TABLE items; DROP TABLE owners;");
  conn->execute("CREATE TABLE owners (id INTEGER NOT NULL PRIMARY KEY, name TEXT NOT NULL, legacy TEXT)");
  conn->execute("CREATE INDEX idx_owner_name ON owners (name)");
  conn->execute("INSERT INTO owners VALUES (1, 'a', 'x'), (2, 'b', NULL)");
  // Rebuilds owners to match kOwners: the new column order is filled from the expression id * 10,
  // legacy is dropped, and existing rows and the index are kept.
  sql::rebuildTable(*conn, kOwners, {"order"}, {{"order", "id * 10"}});
  EXPECT_EQ(conn->columnsOf("owners"), (std::vector<std::string>{"id", "name", "order"}));
  auto rows = sql::readAll(*conn, sql::Select(kOwners).orderBy({sql::asc(kOwners, "id")}).build());
  ASSERT_EQ(rows.size(), 2u);
  // Row 2 gets 2 * 10 = 20.
  EXPECT_EQ(rows[1].int64("order"), 20);
  EXPECT_EQ(sql::readInt64(*conn, {"SELECT count(*) FROM sqlite_master WHERE name = 'idx_owner_name'", {}, {}}), 1);
  // No helper table named tmp_for_copy_owners is left behind.
  EXPECT_FALSE(conn->hasTable("tmp_for_copy_owners"));
}

}  // namespace
