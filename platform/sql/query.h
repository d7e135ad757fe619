// Statements built from table declarations: conditions and ordering terms
// name columns through the TableDef (so identifiers never come from outside)
// and carry outside values as bound arguments, patterns included.
//
//   auto q = sql::Select(kRules).where(sql::col(kRules, "profile_id").eq(id))
//                .orderBy({sql::asc(kRules, "order")}).build();
//   for (const sql::Row& row : sql::readAll(conn, q)) ...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/connection.h"
#include "platform/sql/table.h"
#include "platform/sql/value.h"

namespace sql {

// A SQL fragment with its bound arguments, in placeholder order.
struct Condition {
  std::string sql;
  std::vector<Value> args;
  // Tables a sub-select inside the condition reads.
  TableSet tables;
};

Condition operator&&(Condition a, Condition b);
Condition operator||(Condition a, Condition b);
Condition operator!(Condition a);

// A full statement ready to prepare.
struct Query {
  std::string sql;
  std::vector<Value> args;
  // Tables the statement reads (for watching) or writes (for change marks).
  TableSet tables;
};

class ColumnRef {
 public:
  ColumnRef(const TableDef& table, std::string_view column, std::string_view qualifier = {});
  std::string sql() const;

  Condition eq(Value v) const;
  Condition ne(Value v) const;
  Condition isNull() const;
  Condition isNotNull() const;
  Condition in(const std::vector<Value>& values) const;
  Condition notIn(const std::vector<Value>& values) const;
  Condition inSelect(const Query& sub) const;
  Condition notInSelect(const Query& sub) const;
  // LIKE with the pattern bound; the caller decides about wildcards in it.
  Condition like(std::string pattern) const;
  Condition between(Value low, Value high) const;

 private:
  const TableDef* table_;
  std::string column_;
  std::string qualifier_;
};

inline ColumnRef col(const TableDef& table, std::string_view column) { return ColumnRef(table, column); }

struct OrderTerm {
  std::string sql;
};
// Ascending with NULL last, the order every stored list uses.
OrderTerm asc(const TableDef& table, std::string_view column);
OrderTerm desc(const TableDef& table, std::string_view column);

class Select {
 public:
  explicit Select(const TableDef& table);
  // Only these columns (default: every declared column, in order).
  Select& columns(std::vector<std::string> names);
  Select& distinct();
  Select& where(Condition condition);
  Select& orderBy(std::vector<OrderTerm> terms);
  Select& limit(std::int64_t n);
  Query build() const;
  // SELECT count(*) over the same table and condition.
  Query count() const;

 private:
  const TableDef* table_;
  std::vector<std::string> columns_;
  bool distinct_ = false;
  std::optional<Condition> where_;
  std::vector<OrderTerm> order_;
  std::optional<std::int64_t> limit_;
};

// One result row, addressed by column name. Typed reads throw sql::Error for a
// missing column or a NULL where a value is required.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values);
  const Value& at(std::string_view column) const;
  bool isNull(std::string_view column) const;
  std::int64_t int64(std::string_view column) const;
  std::optional<std::int64_t> optInt64(std::string_view column) const;
  double real(std::string_view column) const;
  std::string text(std::string_view column) const;
  std::optional<std::string> optText(std::string_view column) const;
  bool boolean(std::string_view column) const;
  std::optional<bool> optBoolean(std::string_view column) const;
  const std::vector<std::string>& names() const { return *names_; }
  const std::vector<Value>& values() const { return values_; }
  // Reads "prefix.column" instead of "column".
  Row withPrefix(std::string_view prefix) const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
  std::string prefix_;
};

Statement prepareQuery(Connection& connection, const Query& query);
std::vector<Row> readAll(Connection& connection, const Query& query);
// Calls fn for every row; fn reads the statement's columns directly.
void forEach(Connection& connection, const Query& query, const std::function<void(const Statement&)>& fn);
std::int64_t readInt64(Connection& connection, const Query& query);
// Runs a write; answers the number of rows changed.
std::int64_t run(Connection& connection, const Query& query);

// Named column values of one row; names are checked against the table.
using ColumnValues = std::vector<std::pair<std::string, Value>>;

Query insertQuery(const TableDef& table, const ColumnValues& values);
// A real upsert: INSERT ... ON CONFLICT (primary key) DO UPDATE SET the given
// non-key columns to the offered values. Never a replace, which would delete
// the row and with it every child row under foreign keys.
Query upsertQuery(const TableDef& table, const ColumnValues& values);
Query updateQuery(const TableDef& table, const ColumnValues& values, const Condition& where);
Query deleteQuery(const TableDef& table, const std::optional<Condition>& where);

std::int64_t insert(Connection& connection, const TableDef& table, const ColumnValues& values);
// Answers the row id of the inserted or updated row.
std::int64_t upsert(Connection& connection, const TableDef& table, const ColumnValues& values);
std::int64_t update(Connection& connection, const TableDef& table, const ColumnValues& values,
                    const Condition& where);
std::int64_t remove(Connection& connection, const TableDef& table, const Condition& where);
std::int64_t count(Connection& connection, const TableDef& table, const std::optional<Condition>& where = {});

// Statements collected to run later in one transaction, with one change
// notification for all of them.
class Batch {
 public:
  void add(Query query);
  void insert(const TableDef& table, const ColumnValues& values) { add(insertQuery(table, values)); }
  void upsert(const TableDef& table, const ColumnValues& values) { add(upsertQuery(table, values)); }
  void update(const TableDef& table, const ColumnValues& values, const Condition& where) {
    add(updateQuery(table, values, where));
  }
  void remove(const TableDef& table, const Condition& where) { add(deleteQuery(table, where)); }
  // Marks a table as changed by a delete so watchers refresh even if no row went.
  void markChanged(const std::string& table) { marks_.insert(table); }
  size_t size() const { return queries_.size(); }
  const std::vector<Query>& queries() const { return queries_; }
  // Runs every statement in one transaction (a savepoint inside an open one).
  void run(Connection& connection) const;

 private:
  std::vector<Query> queries_;
  TableSet marks_;
};

}  // namespace sql
