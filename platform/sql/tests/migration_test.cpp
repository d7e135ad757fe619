/*
 * Tests sql::migrate with a versioned schema built by Ladder: a create callback for new files and
 * upgrade steps bounded at versions 2, 4 and 5. Each step records its bound in ran and inserts it
 * into a log table that the test creates, and throws when its bound equals failAt. Tests use this
 * to check which steps ran, what a failing step leaves committed, how the next run resumes, and
 * that a file newer than the schema is refused without being written.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/sql/connection.h"
#include "platform/sql/migration.h"
#include "platform/sql/query.h"
#include "platform/sql/testing/temp_dir.h"

namespace {

// Reads the whole file as raw bytes so the refusal test can compare it before and after.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Ladder {
  std::vector<int> ran;
  int failAt = 0;
  sql::Schema schema() {
    // Target version 5; the create callback makes only table t, so steps run only on files the
    // test prepared with a log table.
    sql::Schema s{5, [this](sql::Connection& c) { c.execute("CREATE TABLE t (a INTEGER, b INTEGER)"); }, {}};
    for (int bound : {2, 4, 5}) {
      // bound is captured by value so each step keeps its own number.
      s.steps.push_back({bound, [this, bound](sql::Connection& c) {
                           ran.push_back(bound);
                           c.execute("INSERT INTO log VALUES (" + std::to_string(bound) + ")");
                           // Throwing after the insert lets the test check that the failed step's
                           // row is undone with it.
                           if (bound == failAt) throw std::runtime_error("step failed");
                         }});
    }
    return s;
  }
};

TEST(Migration, NewFileIsCreatedAtTheCurrentVersion) {
  sql::testing::TempDir dir;
  auto conn = sql::Connection::open(dir.file("m.sqlite"));
  Ladder ladder;
  // On a new file the create callback runs and no upgrade step does.
  EXPECT_EQ(sql::migrate(*conn, ladder.schema()), 0);
  EXPECT_EQ(conn->userVersion(), 5);
  EXPECT_TRUE(conn->hasTable("t"));
  EXPECT_TRUE(ladder.ran.empty());
  // migrate also leaves foreign keys on.
  EXPECT_TRUE(conn->foreignKeys());
}

TEST(Migration, OlderFileRunsOnlyTheStepsAboveItsVersion) {
  struct Case {
    int from;
    std::vector<int> ran;
  };
  // A step runs when its bound exceeds the file's version: from 3 both 4 and 5 run, from 5 none.
  for (const Case& c : {Case{1, {2, 4, 5}}, Case{2, {4, 5}}, Case{3, {4, 5}}, Case{4, {5}}, Case{5, {}}}) {
    SCOPED_TRACE("from " + std::to_string(c.from));
    sql::testing::TempDir dir;
    auto conn = sql::Connection::open(dir.file("m.sqlite"));
    conn->execute("CREATE TABLE log (bound INTEGER)");
    // The version is set directly so the file looks older than the schema.
    conn->setUserVersion(c.from);
    Ladder ladder;
    sql::migrate(*conn, ladder.schema());
    EXPECT_EQ(ladder.ran, c.ran);
    EXPECT_EQ(conn->userVersion(), 5);
  }
}

TEST(Migration, FailedStepKeepsEarlierStepsAndTheNextStartResumes) {
  sql::testing::TempDir dir;
  const std::string path = dir.file("m.sqlite");
  {
    auto conn = sql::Connection::open(path);
    conn->execute("CREATE TABLE log (bound INTEGER)");
    conn->setUserVersion(1);
    Ladder ladder;
    ladder.failAt = 4;
    // Step 2 succeeds and step 4 throws, so step 5 never runs.
    EXPECT_THROW(sql::migrate(*conn, ladder.schema()), std::runtime_error);
  }
  auto conn = sql::Connection::open(path);
  // Each step commits together with its version mark, so the file stops at 2, neither at 1 nor at
  // 4.
  EXPECT_EQ(conn->userVersion(), 2) << "step 2 and its mark belong together";
  // The one remaining row is step 2's; step 4's insert was undone with it.
  EXPECT_EQ(sql::readInt64(*conn, {"SELECT count(*) FROM log", {}, {}}), 1) << "the failed step left rows";
  Ladder again;
  // A second migrate starts from version 2 and runs only the steps above it.
  sql::migrate(*conn, again.schema());
  EXPECT_EQ(again.ran, (std::vector<int>{4, 5}));
  EXPECT_EQ(conn->userVersion(), 5);
}

TEST(Migration, NewerFileIsRefusedAndLeftUntouched) {
  sql::testing::TempDir dir;
  const std::string path = dir.file("m.sqlite");
  {
    auto conn = sql::Connection::open(path);
    conn->execute("CREATE TABLE log (bound INTEGER)");
    // Version 9 is above the schema's 5.
    conn->setUserVersion(9);
  }
  // The bytes are taken after the writer closes, so any write during the refused migrate would
  // show as a difference.
  const std::string before = bytesOf(path);
  {
    auto conn = sql::Connection::open(path);
    Ladder ladder;
    try {
      sql::migrate(*conn, ladder.schema());
      FAIL() << "a newer file was accepted";
    } catch (const sql::SchemaTooNewError& e) {
      // The error reports the version it found in the file.
      EXPECT_EQ(e.found(), 9);
      EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos);
    }
  }
  EXPECT_EQ(bytesOf(path), before);
}

}  // namespace
