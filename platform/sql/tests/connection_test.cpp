/*
 * Exercises sql::Connection against a fresh SQLite file per test: compile-time bind checks, typed
 * round trips, single-statement preparation, extended error codes, nested transactions, change
 * listeners, file permissions, closing, and consistency under injected I/O faults. The fixture
 * opens the file, turns foreign keys on, creates a parent and child table with cascading delete,
 * and appends every table set a change listener receives to notices. Tests read notices to see
 * what was announced and when. Tests that close the connection remove that listener first.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "platform/sql/connection.h"
#include "platform/sql/error.h"
#include "platform/sql/query.h"
#include "platform/sql/testing/fault_vfs.h"
#include "platform/sql/testing/temp_dir.h"

namespace {

using sql::Connection;

// Narrowing or sign-changing binds must not compile.
template <typename T>
concept Bindable = requires(sql::Statement& s, T v) { s.bind(1, v); };
// The concept only asks whether bind(1, v) is well-formed, so these asserts pin the overload set:
// unsigned 64-bit values and size_t can exceed the int64 range and long double can lose precision,
// so none of them may match.
static_assert(!Bindable<std::uint64_t>);
static_assert(!Bindable<std::size_t>);
static_assert(!Bindable<long double>);
// Exact-width signed integers, int and an optional text are accepted; an empty optional is stored
// as NULL, as the round-trip test checks.
static_assert(Bindable<std::int64_t>);
static_assert(Bindable<int>);
static_assert(Bindable<std::optional<std::string>>);

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = Connection::open(dir.file("test.sqlite"));
    conn->setForeignKeys(true);
    conn->execute(
        "CREATE TABLE parent (id INTEGER NOT NULL PRIMARY KEY, label TEXT);"
        "CREATE TABLE child (id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT NULL "
        "REFERENCES parent (id) ON DELETE CASCADE);");
    // The returned id is kept so tests that close the connection can remove the listener first.
    listener = conn->addChangeListener([this](const sql::TableSet& t) { notices.push_back(t); });
  }

  sql::testing::TempDir dir;
  std::unique_ptr<Connection> conn;
  std::vector<sql::TableSet> notices;
  int listener = 0;
};

TEST_F(ConnectionTest, TypedBindsRoundTripExactly) {
  conn->execute("CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n TEXT)");
  auto ins = conn->prepare("INSERT INTO v VALUES (?, ?, ?, ?, ?)");
  // The text holds quotes, a semicolon and a comment marker; reading it back unchanged from a
  // table that still exists shows it was bound as data, not spliced into the SQL.
  const std::string text = "it's \"quoted\"; DROP TABLE v; --";
  // INT64_MIN probes the edge of the range, 0.25 is exactly representable so exact equality holds,
  // the blob includes the bytes 0 and 255, and the empty optional becomes NULL.
  ins.bindAll(INT64_MIN, 0.25, text, sql::Blob{{0, 1, 255}}, std::optional<std::string>{});
  ins.run();
  auto sel = conn->prepare("SELECT i, r, t, b, n FROM v");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.columnInt64(0), INT64_MIN);
  EXPECT_EQ(sel.columnDouble(1), 0.25);
  EXPECT_EQ(sel.columnText(2), text);
  EXPECT_EQ(sel.columnValue(3), sql::Value(sql::Blob{{0, 1, 255}}));
  EXPECT_TRUE(sel.isNull(4));
  // Only one row was inserted, so a second step reports the end.
  EXPECT_FALSE(sel.step());
}

TEST_F(ConnectionTest, PrepareRefusesSecondStatement) {
  // A second statement after the first is refused, while whitespace after a final semicolon is
  // accepted.
  EXPECT_THROW(conn->prepare("SELECT 1; SELECT 2"), sql::Error);
  EXPECT_NO_THROW(conn->prepare("SELECT 1;  "));
}

TEST_F(ConnectionTest, FailedStatementCarriesExtendedCode) {
  // Parent 99 does not exist and the fixture enabled foreign keys, so running this insert must
  // fail.
  auto st = conn->prepare("INSERT INTO child (id, parent_id) VALUES (1, 99)");
  try {
    st.run();
    FAIL() << "foreign key not enforced";
  } catch (const sql::Error& e) {
    // The extended code, not just the primary SQLITE_CONSTRAINT, must reach the error.
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  }
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
  {
    sql::Transaction tx(*conn);
    conn->execute("INSERT INTO parent VALUES (1, 'a')");
    {
      sql::Transaction inner(*conn);
      conn->execute("INSERT INTO parent VALUES (2, 'b')");
    }  // inner rolled back alone
    // Committing the outer transaction keeps row 1; the count of 1 below shows the inner rollback
    // undid only row 2.
    tx.commit();
  }
  EXPECT_EQ(sql::readInt64(*conn, {"SELECT count(*) FROM parent", {}, {}}), 1);
  // inTransaction commits only when the callback returns; the exception rolls back row 3 and is
  // passed on to the caller.
  EXPECT_THROW(sql::inTransaction(*conn, [&] {
                 conn->execute("INSERT INTO parent VALUES (3, 'c')");
                 throw std::runtime_error("stop");
               }),
               std::runtime_error);
  EXPECT_EQ(sql::readInt64(*conn, {"SELECT count(*) FROM parent", {}, {}}), 1);
  // No transaction is left open after the exception.
  EXPECT_EQ(conn->transactionDepth(), 0);
}

TEST_F(ConnectionTest, ListenersHearCommittedWritesIncludingCascades) {
  conn->execute("INSERT INTO parent VALUES (1, 'a')");
  conn->execute("INSERT INTO child VALUES (10, 1)");
  // The setup writes were announced; clearing keeps them out of the checks below.
  notices.clear();

  {
    // Dropped without commit, so the insert of row 2 is rolled back.
    sql::Transaction tx(*conn);
    conn->execute("INSERT INTO parent VALUES (2, 'b')");
  }
  EXPECT_TRUE(notices.empty()) << "a rolled back write was announced";

  // Deleting parent 1 cascades to child 10, so one notice names both tables.
  auto del = conn->prepare("DELETE FROM parent WHERE id = ?");
  del.bind(1, std::int64_t{1});
  del.run();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (sql::TableSet{"child", "parent"}));

  notices.clear();
  sql::inTransaction(*conn, [&] {
    conn->execute("INSERT INTO parent VALUES (3, 'c')");
    conn->execute("UPDATE parent SET label = 'd' WHERE id = 3");
    EXPECT_TRUE(notices.empty()) << "announced before the commit";
  });
  // Two writes inside one transaction yield a single notice after its commit.
  EXPECT_EQ(notices.size(), 1u);

  // A DELETE without WHERE takes the truncate path, which reports no rows.
  notices.clear();
  conn->execute("DELETE FROM child");
  ASSERT_EQ(notices.size(), 1u);
  // Only membership of child is checked, not the set's exact contents.
  EXPECT_EQ(notices[0].count("child"), 1u);
}

TEST_F(ConnectionTest, NewFileIsPrivateAndSurvivesReopen) {
  conn->execute("INSERT INTO parent VALUES (7, 'kept')");
  conn->removeChangeListener(listener);
  conn->close();
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("test.sqlite").c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A separate connection reads the row back, so the insert reached the file itself.
  auto again = Connection::open(dir.file("test.sqlite"));
  auto sel = again->prepare("SELECT label FROM parent WHERE id = 7");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.columnText(0), "kept");
}

TEST_F(ConnectionTest, ClosedConnectionRefusesStatements) {
  conn->removeChangeListener(listener);
  conn->close();
  // The connection object still exists after close; only new statements are refused.
  EXPECT_THROW(conn->prepare("SELECT 1"), sql::Error);
}

// Fails every I/O step of one transaction in turn: afterwards the file holds
// either all of it or none of it, and passes the integrity check.
TEST(FaultInjection, TransactionIsAllOrNothingAtEveryFailingStep) {
  // Registers the fault-injecting VFS under kName so the open inside the loop can select it.
  sql::testing::FaultVfs::install();
  sql::testing::TempDir dir;
  const std::string path = dir.file("f.sqlite");
  {
    auto setup = Connection::open(path);
    setup->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    // 50 rows of 500 'o' characters form the known old state: 50 rows, all starting with 'o'.
    for (int i = 0; i < 50; ++i) {
      auto st = setup->prepare("INSERT INTO t (body) VALUES (?)");
      st.bind(1, std::string(500, 'o'));
      st.run();
    }
  }
  bool succeeded = false;
  // Each round makes I/O step n fail, n rising until a round finishes without the fault firing,
  // which means n lies past the transaction's last I/O step; 500 bounds the search.
  for (int n = 1; n < 500 && !succeeded; ++n) {
    SCOPED_TRACE("failing step " + std::to_string(n));
    sql::testing::FaultVfs::failAt(n);
    try {
      auto conn = Connection::open(path, {.vfs = sql::testing::FaultVfs::kName});
      sql::inTransaction(*conn, [&] {
        // The update turns every old row to 'n' and the loop adds 50 'n' rows, so a full commit
        // leaves 100 rows with none starting with 'o'.
        conn->execute("UPDATE t SET body = replace(body, 'o', 'n')");
        for (int i = 0; i < 50; ++i) {
          auto st = conn->prepare("INSERT INTO t (body) VALUES (?)");
          st.bind(1, std::string(500, 'n'));
          st.run();
        }
      });
      // Returning normally with the fault fired means a step after the commit point failed; the
      // round still runs the checks and the search goes on.
      succeeded = !sql::testing::FaultVfs::fired();
      if (!succeeded) {
        // A failed sync after the commit point still leaves a committed file.
      }
    } catch (const sql::Error&) {
      // Any sql::Error here must come from the injected fault, not from the statements themselves.
      EXPECT_TRUE(sql::testing::FaultVfs::fired());
    }
    // Faults are cleared before the check, whose open does not name the fault VFS.
    sql::testing::FaultVfs::reset();
    auto check = Connection::open(path);
    auto ok = check->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(ok.step());
    EXPECT_EQ(ok.columnText(0), "ok");
    std::int64_t rows = sql::readInt64(*check, {"SELECT count(*) FROM t", {}, {}});
    std::int64_t old = sql::readInt64(*check, {"SELECT count(*) FROM t WHERE body LIKE 'o%'", {}, {}});
    // Exactly one of two states is allowed: 50 untouched old rows, or 100 rows all new.
    if (rows == 50) {
      EXPECT_EQ(old, 50) << "torn: some old rows were changed";
    } else {
      EXPECT_EQ(rows, 100);
      EXPECT_EQ(old, 0) << "torn: new rows beside old ones";
      // Put the file back for the next round.
      check->execute("DELETE FROM t WHERE id > 50; UPDATE t SET body = replace(body, 'n', 'o')");
    }
  }
  // The search must have passed the last I/O step, so every failing step was tried.
  EXPECT_TRUE(succeeded);
}

}  // namespace
