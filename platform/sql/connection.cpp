/*
 * Wraps one SQLite handle. open sets up extended result codes, a busy timeout and three callbacks
 * bound to the Connection, and every prepare or execute passes through an authorizer that records
 * which non-internal tables a statement reads or writes. Changed tables reach pending_ from the
 * authorizer after execute, from the update hook for row changes in main, and from markChanged.
 * flushChanges hands them to listeners only once no transaction is open, and the rollback hook
 * discards them. Transaction nests through depth_, using BEGIN IMMEDIATE at depth 1 and numbered
 * savepoints below it, so commits must happen innermost first.
 */
#include "platform/sql/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/sql/error.h"

namespace sql {
namespace {

// A missing name, or any name starting with the seven characters "sqlite_", counts as an engine
// table and never enters a change set; e.g. "sqlite_sequence" is internal, while "sqlite" is not,
// because it differs at the seventh character.
bool isInternal(const char* table) {
  return table == nullptr || std::strncmp(table, "sqlite_", 7) == 0;
}

// The database holds a user's secrets: a new file is private to its owner
// before the engine writes anything; the engine gives its journals the same mode.
void createPrivateFile(const std::string& path) {
  // O_EXCL makes this do nothing when the file already exists, so an existing file's mode is never
  // touched, and O_NOFOLLOW makes it fail rather than follow a symlink; a failed open is ignored
  // here and sqlite3_open_v2 reports any real problem.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& path, const OpenOptions& options) {
  std::unique_ptr<Connection> conn(new Connection());
  conn->path_ = path;
  // FULLMUTEX serializes calls on the handle inside the engine; readOnly takes precedence over
  // create, so a read-only open never creates the file.
  int flags = SQLITE_OPEN_FULLMUTEX;
  if (options.readOnly) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (options.create) {
      flags |= SQLITE_OPEN_CREATE;
      // ":memory:" and the empty path have no file at that path to pre-create.
      if (path != ":memory:" && !path.empty()) {
        createPrivateFile(path);
      }
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags,
                           options.vfs.empty() ? nullptr : options.vfs.c_str());
  if (rc != SQLITE_OK) {
    // When the engine could not allocate a handle, db stays null and only rc can describe the
    // failure; otherwise the handle's own message and extended code are more specific.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must still be
    // closed.
    sqlite3_close_v2(db);
    throw Error(code, "cannot open database " + path + ": " + message);
  }
  conn->db_ = db;
  // Extended codes let Error::code tell apart, e.g., a foreign-key constraint failure from other
  // constraint failures.
  sqlite3_extended_result_codes(db, 1);
  // A locked database is retried for up to 5000 ms before SQLITE_BUSY surfaces.
  sqlite3_busy_timeout(db, 5000);
  // The callbacks receive the raw Connection pointer, which stays valid because the destructor
  // closes db_ before the object goes away.
  sqlite3_set_authorizer(db, &Connection::authorize, conn.get());
  sqlite3_update_hook(db, &Connection::onUpdate, conn.get());
  sqlite3_rollback_hook(db, &Connection::onRollback, conn.get());
  return conn;
}

// sqlite3_close_v2 defers the real close until outstanding statements are finalized, so
// destruction does not fail while Statements still exist.
Connection::~Connection() {
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
  }
}

// Unlike the destructor, sqlite3_close fails while a statement is still unfinalized; db_ then
// stays set and the connection remains usable.
void Connection::close() {
  if (db_ == nullptr) {
    return;
  }
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    throw Error(rc, std::string("cannot close database: ") + sqlite3_errmsg(db_));
  }
  db_ = nullptr;
}

// The error is built from the handle's last error rather than from rc, so its code and message
// describe the failing call; with the handle closed it reports misuse instead.
void Connection::fail(int rc) const {
  if (db_ == nullptr) {
    throw Error(SQLITE_MISUSE, "database connection is closed");
  }
  throw Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

// SQLITE_ROW and SQLITE_DONE are the normal results of stepping, so only other codes throw.
void Connection::check(int rc) const {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    fail(rc);
  }
}

void Connection::execute(std::string_view sqlText) {
  if (db_ == nullptr) {
    fail(SQLITE_MISUSE);
  }
  // The authorizer fills these sets during each prepare inside sqlite3_exec; clearing them first
  // keeps tables from an earlier prepare out of this run, and with several statements their writes
  // accumulate.
  preparingReads_.clear();
  preparingWrites_.clear();
  std::string text(sqlText);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // sqlite3_exec allocates the message with the engine's allocator, so it is copied before
    // sqlite3_free; without a message, the generic text for rc is used.
    std::string what = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(sqlite3_extended_errcode(db_), what);
  }
  // Tables the statements were authorized to write join pending_, which covers writes the update
  // hook does not report, such as DROP TABLE or ALTER TABLE; the flush then notifies listeners
  // unless a transaction is still open.
  pending_.insert(preparingWrites_.begin(), preparingWrites_.end());
  flushChanges();
}

Statement Connection::prepare(std::string_view sqlText) {
  if (db_ == nullptr) {
    fail(SQLITE_MISUSE);
  }
  preparingReads_.clear();
  preparingWrites_.clear();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Passing the byte length lets text without a terminating NUL be compiled; tail then points just
  // past the first statement.
  int rc = sqlite3_prepare_v2(db_, sqlText.data(), static_cast<int>(sqlText.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    std::string what = sqlite3_errmsg(db_);
    throw Error(sqlite3_extended_errcode(db_), what + " in: " + std::string(sqlText));
  }
  // Text holding only whitespace or comments compiles to no statement while still returning
  // SQLITE_OK.
  if (stmt == nullptr) {
    throw Error(SQLITE_MISUSE, "no statement in: " + std::string(sqlText));
  }
  const char* end = sqlText.data() + sqlText.size();
  // Anything after the first statement other than spaces, tabs, line breaks and semicolons counts
  // as a second statement; e.g. "SELECT 1;  " passes, while "SELECT 1; SELECT 2" throws.
  for (const char* p = tail; p != nullptr && p < end; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(stmt);
      throw Error(SQLITE_MISUSE, "more than one statement in: " + std::string(sqlText));
    }
  }
  // The Statement takes the read and write sets gathered for it; the next prepare clears both sets
  // before it uses them again.
  return Statement(this, stmt, std::move(preparingReads_), std::move(preparingWrites_));
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

// Autocommit being off means a BEGIN is open, whether a Transaction started it or raw SQL did.
bool Connection::inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

int Connection::userVersion() {
  auto st = prepare("PRAGMA user_version");
  st.step();
  return static_cast<int>(st.columnInt64(0));
}

void Connection::setUserVersion(int version) {
  execute("PRAGMA user_version = " + std::to_string(version));
}

void Connection::setForeignKeys(bool on) { execute(on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF"); }

bool Connection::foreignKeys() {
  auto st = prepare("PRAGMA foreign_keys");
  st.step();
  return st.columnInt64(0) != 0;
}

std::vector<std::string> Connection::columnsOf(std::string_view table) {
  // Binding the name as a table-valued function argument avoids quoting it; an unknown table
  // yields no rows and so an empty vector.
  auto st = prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
  st.bind(1, table);
  std::vector<std::string> names;
  while (st.step()) {
    names.push_back(st.columnText(0));
  }
  return names;
}

bool Connection::hasTable(std::string_view table) {
  // Only entries of type 'table' match, so a view or index with that name answers false.
  auto st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, table);
  return st.step();
}

int Connection::addChangeListener(ChangeListener listener) {
  // Ids start at 1 and only grow, so a removed id is not handed out again.
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void Connection::removeChangeListener(int id) { listeners_.erase(id); }

// Outside a transaction this notifies at once; inside one, the table waits in pending_ until the
// outermost commit.
void Connection::markChanged(const std::string& table) {
  pending_.insert(table);
  flushChanges();
}

void Connection::flushChanges() {
  if (pending_.empty() || inTransaction()) {
    return;
  }
  TableSet changed;
  // Swapping empties pending_ before any listener runs, so a listener that writes again starts a
  // fresh set instead of seeing these tables twice.
  changed.swap(pending_);
  // Copy: a listener may add or remove listeners.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) {
    listener(changed);
  }
}

int Connection::authorize(void* self, int action, const char* a, const char* b, const char* db,
                          const char* trigger) {
  // Runs while each statement is compiled, not while it executes, so the sets name tables a
  // statement may touch even if it changes no rows; returning SQLITE_OK for every action means
  // nothing is refused.
  auto* conn = static_cast<Connection*>(self);
  // Temp tables are private to this connection and are left out of change tracking.
  if (db != nullptr && std::strcmp(db, "temp") == 0) {
    return SQLITE_OK;
  }
  switch (action) {
    case SQLITE_READ:
      if (!isInternal(a)) conn->preparingReads_.insert(a);
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (!isInternal(a)) conn->preparingWrites_.insert(a);
      break;
    case SQLITE_DROP_TABLE:
    case SQLITE_ALTER_TABLE:
      // ALTER reports the database as a and the table as b.
      if (action == SQLITE_DROP_TABLE && !isInternal(a)) conn->preparingWrites_.insert(a);
      if (action == SQLITE_ALTER_TABLE && !isInternal(b)) conn->preparingWrites_.insert(b);
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

void Connection::onUpdate(void* self, int op, const char* db, const char* table, long long rowid) {
  // Fires for each changed row, including rows removed by foreign-key cascades, and tables of any
  // database other than main are ignored.
  if (db != nullptr && std::strcmp(db, "main") != 0) {
    return;
  }
  if (!isInternal(table)) {
    static_cast<Connection*>(self)->pending_.insert(table);
  }
}

// An engine rollback of the whole transaction, explicit or forced by an error, drops the collected
// tables so the undone writes are not reported.
void Connection::onRollback(void* self) { static_cast<Connection*>(self)->pending_.clear(); }

// ---- Transaction ----

Transaction::Transaction(Connection& connection) : connection_(connection), level_(connection.depth_ + 1) {
  // Level 1 opens the real transaction, and IMMEDIATE takes the write lock now, so a lock conflict
  // surfaces here rather than at the first write; deeper levels get a savepoint named after their
  // level, e.g. zorvik_3 for the third.
  if (level_ == 1) {
    connection_.execute("BEGIN IMMEDIATE");
  } else {
    connection_.execute("SAVEPOINT zorvik_" + std::to_string(level_));
  }
  // depth_ rises only after the statement succeeded, so a failed BEGIN leaves the depth unchanged.
  connection_.depth_ = level_;
}

void Transaction::commit() {
  if (done_) {
    throw Error(SQLITE_MISUSE, "transaction already finished");
  }
  // Only the innermost open Transaction may commit; e.g. with levels 1 and 2 open, committing
  // level 1 throws until level 2 has finished.
  if (connection_.depth_ != level_) {
    throw Error(SQLITE_MISUSE, "inner transaction still open");
  }
  if (level_ == 1) {
    connection_.execute("COMMIT");
  } else {
    // RELEASE folds the savepoint into the enclosing transaction; nothing is durable until level 1
    // commits.
    connection_.execute("RELEASE zorvik_" + std::to_string(level_));
  }
  // If COMMIT throws, done_ and depth_ stay unchanged, so the destructor's rollback still runs.
  done_ = true;
  connection_.depth_ = level_ - 1;
  connection_.flushChanges();
}

void Transaction::rollback() {
  if (done_) {
    return;
  }
  // Finishing the object and lowering the depth before any SQL runs keeps the depth consistent
  // even if a rollback statement throws.
  done_ = true;
  connection_.depth_ = level_ - 1;
  if (connection_.db_ == nullptr) {
    return;
  }
  // After some I/O errors the engine has already rolled the whole transaction back.
  if (!connection_.inTransaction()) {
    connection_.pending_.clear();
    return;
  }
  if (level_ == 1) {
    connection_.execute("ROLLBACK");
  } else {
    const std::string name = "zorvik_" + std::to_string(level_);
    // ROLLBACK TO undoes the savepoint's work but keeps the savepoint open, so RELEASE is also
    // needed to pop it.
    connection_.execute("ROLLBACK TO " + name);
    connection_.execute("RELEASE " + name);
  }
}

Transaction::~Transaction() {
  // rollback does nothing after a commit or an earlier rollback, so this only acts on an
  // unfinished Transaction.
  try {
    rollback();
  } catch (...) {
    // Nothing sensible is left to do: the engine rolls back when the handle closes.
  }
}

}  // namespace sql
