// A prepared statement of one Connection. Outside values only ever enter SQL
// through the typed binds below; binds that could narrow or change the sign
// of a value do not compile. Lives on the thread of its connection; must not
// outlive it.
//
//   auto st = conn.prepare("SELECT label FROM profiles WHERE id = ?");
//   st.bind(1, id);
//   while (st.step()) use(st.columnText(0));
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/sql/value.h"

struct sqlite3_stmt;

namespace sql {

class Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds, 1-based. Integers that fit a signed 64-bit value are widened.
  void bind(int index, std::int64_t value);
  void bind(int index, long long value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, unsigned value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, bool value) { bind(index, std::int64_t{value ? 1 : 0}); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, const Blob& value);
  void bind(int index, Null);
  void bind(int index, std::nullopt_t) { bind(index, Null{}); }
  void bind(int index, const Value& value);
  template <typename T>
  void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index, Null{});
    }
  }
  // Unsigned 64-bit values may not fit; long double and char are never what was meant.
  void bind(int index, unsigned long value) = delete;
  void bind(int index, unsigned long long value) = delete;
  void bind(int index, long double value) = delete;
  void bind(int index, char value) = delete;

  // Binds every argument in order, starting at 1.
  template <typename... Args>
  void bindAll(const Args&... args) {
    int i = 1;
    (bind(i++, args), ...);
  }

  // Advances; true when a row is ready. Throws sql::Error on failure.
  bool step();
  // Steps until done, ignoring rows.
  void run();
  // Makes the statement runnable again; binds stay.
  void reset();
  void clearBindings();

  int columnCount() const;
  std::string columnName(int column) const;
  bool isNull(int column) const;
  std::int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  bool columnBool(int column) const { return columnInt64(column) != 0; }
  Value columnValue(int column) const;

  std::string sql() const;
  // Tables the statement reads and writes, as the engine reported them at prepare time.
  const std::set<std::string>& readTables() const { return reads_; }
  const std::set<std::string>& writeTables() const { return writes_; }

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* stmt, std::set<std::string> reads,
            std::set<std::string> writes);
  void check(int rc) const;

  Connection* connection_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::set<std::string> reads_;
  std::set<std::string> writes_;
};

}  // namespace sql
