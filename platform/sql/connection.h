// One open SQLite database file. Owns the engine handle, prepares statements,
// tracks which tables committed writes touched (cascaded deletes included)
// and tells its change listeners after each commit. Not thread-safe: use it
// from one thread at a time (BackgroundConnection keeps it on its worker).
//
//   auto conn = sql::Connection::open(dir / "database.sqlite");
//   conn.execute("PRAGMA foreign_keys = ON");
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/sql/statement.h"

struct sqlite3;

namespace sql {

struct OpenOptions {
  bool readOnly = false;
  bool create = true;
  // A registered VFS name (tests use a fault-injecting one); empty for the default.
  std::string vfs;
};

using TableSet = std::set<std::string>;

class Connection {
 public:
  static std::unique_ptr<Connection> open(const std::string& path, const OpenOptions& options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Finalizes the handle; statements must be gone by then. Throws on failure.
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Runs fixed SQL that carries no outside values (may hold several statements).
  void execute(std::string_view sql);
  // Prepares exactly one statement.
  Statement prepare(std::string_view sql);

  std::int64_t changes() const;
  std::int64_t lastInsertRowId() const;
  bool inTransaction() const;

  int userVersion();
  void setUserVersion(int version);
  void setForeignKeys(bool on);
  bool foreignKeys();

  // Column names of a table in declaration order; empty when it does not exist.
  std::vector<std::string> columnsOf(std::string_view table);
  bool hasTable(std::string_view table);

  // Called with the tables that a committed write touched, after the commit.
  using ChangeListener = std::function<void(const TableSet&)>;
  int addChangeListener(ChangeListener listener);
  void removeChangeListener(int id);
  // Marks a table as changed by the current write (for changes the engine does not report).
  void markChanged(const std::string& table);

  // Nesting depth of Transaction objects; 0 outside any.
  int transactionDepth() const { return depth_; }

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  friend class Transaction;
  Connection() = default;
  [[noreturn]] void fail(int rc) const;
  void check(int rc) const;
  void flushChanges();

  static int authorize(void* self, int action, const char* a, const char* b, const char* db,
                       const char* trigger);
  static void onUpdate(void* self, int op, const char* db, const char* table, long long rowid);
  static void onRollback(void* self);

  sqlite3* db_ = nullptr;
  std::string path_;
  int depth_ = 0;
  TableSet pending_;
  // Filled by the authorizer while a statement is being prepared.
  TableSet preparingReads_;
  TableSet preparingWrites_;
  std::map<int, ChangeListener> listeners_;
  int nextListener_ = 1;
};

// Begins a transaction, or a savepoint inside one; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();
  void rollback();

 private:
  Connection& connection_;
  int level_;
  bool done_ = false;
};

// Runs fn inside a transaction; commits when it returns, rolls back when it throws.
template <typename F>
auto inTransaction(Connection& connection, F&& fn) -> decltype(fn()) {
  Transaction tx(connection);
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    tx.commit();
  } else {
    auto result = fn();
    tx.commit();
    return result;
  }
}

}  // namespace sql
