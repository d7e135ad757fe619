/*
 * Wraps one prepared SQLite statement. Typed binds and column reads map straight onto the C API,
 * and any failing call becomes an sql::Error carrying the extended code and the statement's SQL.
 * When a step finishes, the statement hands its written tables to its Connection. The object owns
 * its sqlite3_stmt and finalizes it on destruction or when a move overwrites it; a moved-from
 * object holds null pointers, which sqlite3_finalize accepts as a no-op.
 */
#include "platform/sql/statement.h"

#include <sqlite3.h>

#include <utility>

#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace sql {

// Renders a Value for messages. Text is put in single quotes without escaping, a double goes
// through std::to_string with six decimals (2.5 gives 2.500000), and a blob shows only its byte
// count, so blob contents never reach a message.
std::string describe(const Value& v) {
  struct Visitor {
    std::string operator()(Null) const { return "NULL"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return std::to_string(d); }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(const Blob& b) const { return "blob(" + std::to_string(b.bytes.size()) + ")"; }
  };
  return std::visit(Visitor{}, v);
}

Statement::Statement(Connection* connection, sqlite3_stmt* stmt, std::set<std::string> reads,
                     std::set<std::string> writes)
    : connection_(connection), stmt_(stmt), reads_(std::move(reads)), writes_(std::move(writes)) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      reads_(std::move(other.reads_)),
      writes_(std::move(other.writes_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizes the handle this object owns before taking over the other one; the self check above
    // stops a self-move from finalizing the handle it is about to keep.
    sqlite3_finalize(stmt_);
    connection_ = std::exchange(other.connection_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    reads_ = std::move(other.reads_);
    writes_ = std::move(other.writes_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// SQLITE_ROW and SQLITE_DONE are normal step results, so only other codes throw. The extended
// code, read from the owning database handle, tells for instance a foreign key failure apart from
// other constraint failures.
void Statement::check(int rc) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
    return;
  }
  sqlite3* db = sqlite3_db_handle(stmt_);
  throw Error(sqlite3_extended_errcode(db), std::string(sqlite3_errmsg(db)) + " in: " + sql());
}

void Statement::bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }

void Statement::bind(int index, double value) { check(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string_view may point at a
  // temporary that dies right after the call; the explicit length also keeps embedded NUL bytes.
  check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind(int index, const Blob& value) {
  check(sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT));
}

void Statement::bind(int index, Null) { check(sqlite3_bind_null(stmt_, index)); }

void Statement::bind(int index, const Value& value) {
  std::visit([&](const auto& v) { bind(index, v); }, value);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    // A finished run is the point where this statement's changes are complete, so its write tables
    // join the connection's pending set; flushChanges is called even when the statement has no
    // write tables.
    if (!writes_.empty()) {
      // Covers writes the row hook never sees (a DELETE without WHERE is a truncate).
      connection_->pending_.insert(writes_.begin(), writes_.end());
    }
    connection_->flushChanges();
    return false;
  }
  // Resets before throwing so the failed statement can be stepped again after the caller catches
  // the error.
  sqlite3_reset(stmt_);
  check(rc);
  return false;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clearBindings() { sqlite3_clear_bindings(stmt_); }

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::columnText(int column) const {
  // A NULL column gives a null pointer and so an empty string. The byte count is read after the
  // text call, because the call may first convert the value to text.
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Value Statement::columnValue(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return columnInt64(column);
    case SQLITE_FLOAT:
      return columnDouble(column);
    case SQLITE_TEXT:
      return columnText(column);
    // A zero-length blob comes back as a null pointer with size 0, which builds an empty Blob.
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
      int size = sqlite3_column_bytes(stmt_, column);
      return Blob{std::vector<std::uint8_t>(data, data + size)};
    }
    // SQLITE_NULL lands here and becomes Null.
    default:
      return Null{};
  }
}

std::string Statement::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text != nullptr ? text : "";
}

}  // namespace sql
