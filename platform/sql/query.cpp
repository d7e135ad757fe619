/*
 * Builds parameterized SQL as Query and Condition values, each carrying its text, its arguments in
 * placeholder order and the tables it reads, then runs them on a Connection. In these builders,
 * column and table names come from TableDef lookups and are quoted, while values travel only as
 * bound arguments. Row gives typed access to values copied out of a statement. The insert, upsert
 * and update builders check column names against the TableDef first, and Batch runs many queries
 * in one transaction, reusing one prepared Statement per distinct SQL text.
 */
#include "platform/sql/query.h"

#include <sqlite3.h>

#include <unordered_map>

#include "platform/sql/error.h"

namespace sql {
namespace {

// e.g. 3 gives "?, ?, ?"; 0 gives an empty string, so callers must handle empty lists themselves.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += i == 0 ? "?" : ", ?";
  }
  return out;
}

void append(std::vector<Value>& to, const std::vector<Value>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Each side is parenthesized so the operands' own operators cannot bind across the join; a's args
// come before b's, matching the placeholders from left to right.
Condition combine(Condition a, std::string_view op, Condition b) {
  Condition out;
  out.sql = "(" + a.sql + ") " + std::string(op) + " (" + b.sql + ")";
  out.args = std::move(a.args);
  append(out.args, b.args);
  out.tables = std::move(a.tables);
  out.tables.insert(b.tables.begin(), b.tables.end());
  return out;
}

void checkColumns(const TableDef& table, const ColumnValues& values) {
  for (const auto& [name, value] : values) {
    // Only lookup failure matters here, so an unknown column aborts before any SQL text is built.
    table.column(name);  // throws for a name the table does not declare
  }
}

bool isKey(const TableDef& table, const std::string& name) {
  for (const auto& k : table.primaryKey) {
    if (k == name) return true;
  }
  return false;
}

}  // namespace

Condition operator&&(Condition a, Condition b) { return combine(std::move(a), "AND", std::move(b)); }
Condition operator||(Condition a, Condition b) { return combine(std::move(a), "OR", std::move(b)); }
// Negation adds no placeholders, so args and tables stay as they are.
Condition operator!(Condition a) {
  a.sql = "NOT (" + a.sql + ")";
  return a;
}

// The name is stored as the TableDef returns it, so an unknown column throws at construction.
ColumnRef::ColumnRef(const TableDef& table, std::string_view column, std::string_view qualifier)
    : table_(&table), column_(table.column(column).name), qualifier_(qualifier) {}

std::string ColumnRef::sql() const {
  return qualifier_.empty() ? quote(column_) : quote(qualifier_) + "." + quote(column_);
}

Condition ColumnRef::eq(Value v) const {
  // A null value becomes IS NULL because "= NULL" never matches in SQL; ne likewise turns into IS
  // NOT NULL.
  if (sql::isNull(v)) return isNull();
  return {sql() + " = ?", {std::move(v)}, {}};
}
Condition ColumnRef::ne(Value v) const {
  if (sql::isNull(v)) return isNotNull();
  return {sql() + " != ?", {std::move(v)}, {}};
}
Condition ColumnRef::isNull() const { return {sql() + " IS NULL", {}, {}}; }
Condition ColumnRef::isNotNull() const { return {sql() + " IS NOT NULL", {}, {}}; }
Condition ColumnRef::in(const std::vector<Value>& values) const {
  // An empty list yields constant false instead of the invalid "IN ()"; notIn yields constant
  // true.
  if (values.empty()) return {"0", {}, {}};
  return {sql() + " IN (" + placeholders(values.size()) + ")", values, {}};
}
Condition ColumnRef::notIn(const std::vector<Value>& values) const {
  if (values.empty()) return {"1", {}, {}};
  return {sql() + " NOT IN (" + placeholders(values.size()) + ")", values, {}};
}
// The subquery's args keep their placeholder order and its tables join the condition's, so readers
// of those tables are tracked too.
Condition ColumnRef::inSelect(const Query& sub) const { return {sql() + " IN (" + sub.sql + ")", sub.args, sub.tables}; }
Condition ColumnRef::notInSelect(const Query& sub) const {
  return {sql() + " NOT IN (" + sub.sql + ")", sub.args, sub.tables};
}
Condition ColumnRef::like(std::string pattern) const { return {sql() + " LIKE ?", {std::move(pattern)}, {}}; }
Condition ColumnRef::between(Value low, Value high) const {
  return {sql() + " BETWEEN ? AND ?", {std::move(low), std::move(high)}, {}};
}

OrderTerm asc(const TableDef& table, std::string_view column) {
  // NULLS LAST keeps nulls at the end in both directions, whereas SQLite sorts them first when
  // ascending.
  return {ColumnRef(table, column).sql() + " ASC NULLS LAST"};
}
OrderTerm desc(const TableDef& table, std::string_view column) {
  return {ColumnRef(table, column).sql() + " DESC NULLS LAST"};
}

// Starts with every declared column, in declaration order.
Select::Select(const TableDef& table) : table_(&table), columns_(table.columnNames()) {}

Select& Select::columns(std::vector<std::string> names) {
  for (const auto& n : names) table_->column(n);
  columns_ = std::move(names);
  return *this;
}
Select& Select::distinct() {
  distinct_ = true;
  return *this;
}
Select& Select::where(Condition condition) {
  // Each call replaces the earlier condition; terms are joined with && before passing them in.
  where_ = std::move(condition);
  return *this;
}
Select& Select::orderBy(std::vector<OrderTerm> terms) {
  order_ = std::move(terms);
  return *this;
}
Select& Select::limit(std::int64_t n) {
  limit_ = n;
  return *this;
}

// Args follow placeholder order: the WHERE args first, then the LIMIT value last; e.g. a condition
// with one argument plus limit(10) gives args {value, 10}.
Query Select::build() const {
  Query q;
  q.sql = distinct_ ? "SELECT DISTINCT " : "SELECT ";
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) q.sql += ", ";
    q.sql += quote(columns_[i]);
  }
  q.sql += " FROM " + quote(table_->name);
  q.tables.insert(table_->name);
  if (where_) {
    q.sql += " WHERE " + where_->sql;
    q.args = where_->args;
    q.tables.insert(where_->tables.begin(), where_->tables.end());
  }
  if (!order_.empty()) {
    q.sql += " ORDER BY ";
    for (size_t i = 0; i < order_.size(); ++i) {
      if (i > 0) q.sql += ", ";
      q.sql += order_[i].sql;
    }
  }
  if (limit_) {
    q.sql += " LIMIT ?";
    q.args.emplace_back(*limit_);
  }
  return q;
}

// Columns, distinct, ordering and limit are ignored; every row matching the condition is counted.
Query Select::count() const {
  Query q;
  q.sql = "SELECT count(*) FROM " + quote(table_->name);
  q.tables.insert(table_->name);
  if (where_) {
    q.sql += " WHERE " + where_->sql;
    q.args = where_->args;
    q.tables.insert(where_->tables.begin(), where_->tables.end());
  }
  return q;
}

// ---- Row ----

Row::Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
    : names_(std::move(names)), values_(std::move(values)) {}

Row Row::withPrefix(std::string_view prefix) const {
  // The copy shares the column-name vector and differs only in prefix, so with prefix "t",
  // at("id") matches the result name "t.id".
  Row copy = *this;
  copy.prefix_ = std::string(prefix) + ".";
  return copy;
}

// A linear scan that answers the first matching name, so among duplicate result names the leftmost
// wins; with a prefix, the name must be exactly the prefix followed by the column.
const Value& Row::at(std::string_view column) const {
  const auto& names = *names_;
  for (size_t i = 0; i < names.size(); ++i) {
    if (prefix_.empty() ? names[i] == column
                        : (names[i].size() == prefix_.size() + column.size() &&
                           names[i].compare(0, prefix_.size(), prefix_) == 0 &&
                           names[i].compare(prefix_.size(), std::string::npos, column) == 0)) {
      return values_[i];
    }
  }
  throw Error(SQLITE_MISMATCH, "no column " + prefix_ + std::string(column) + " in result row");
}

bool Row::isNull(std::string_view column) const { return sql::isNull(at(column)); }

std::int64_t Row::int64(std::string_view column) const {
  const Value& v = at(column);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // A real is truncated toward zero, e.g. 2.9 gives 2; anything other than an integer, a real or
  // NULL throws.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (sql::isNull(v)) throw Error(SQLITE_MISMATCH, "NULL in required column " + std::string(column));
  throw Error(SQLITE_MISMATCH, "column " + std::string(column) + " holds " + describe(v) + ", not an integer");
}

std::optional<std::int64_t> Row::optInt64(std::string_view column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

double Row::real(std::string_view column) const {
  const Value& v = at(column);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  throw Error(SQLITE_MISMATCH, "column " + std::string(column) + " holds " + describe(v) + ", not a number");
}

std::string Row::text(std::string_view column) const {
  const Value& v = at(column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (sql::isNull(v)) throw Error(SQLITE_MISMATCH, "NULL in required column " + std::string(column));
  // An integer is turned into decimal text, e.g. 42 gives "42"; a real is not converted and
  // throws.
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  throw Error(SQLITE_MISMATCH, "column " + std::string(column) + " holds " + describe(v) + ", not text");
}

std::optional<std::string> Row::optText(std::string_view column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

// Any nonzero integer reads as true; a real goes through int64, so 0.5 truncates to 0 and reads
// false.
bool Row::boolean(std::string_view column) const { return int64(column) != 0; }

std::optional<bool> Row::optBoolean(std::string_view column) const {
  if (isNull(column)) return std::nullopt;
  return boolean(column);
}

// ---- running ----

Statement prepareQuery(Connection& connection, const Query& query) {
  Statement st = connection.prepare(query.sql);
  for (size_t i = 0; i < query.args.size(); ++i) {
    // Args bind to 1-based positions in order, so args[0] fills the first placeholder.
    st.bind(static_cast<int>(i + 1), query.args[i]);
  }
  return st;
}

std::vector<Row> readAll(Connection& connection, const Query& query) {
  Statement st = prepareQuery(connection, query);
  // Column names are read once and shared by every Row, so each row stores only its values.
  auto names = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < st.columnCount(); ++i) names->push_back(st.columnName(i));
  std::vector<Row> rows;
  while (st.step()) {
    std::vector<Value> values;
    values.reserve(names->size());
    for (int i = 0; i < st.columnCount(); ++i) values.push_back(st.columnValue(i));
    rows.emplace_back(names, std::move(values));
  }
  return rows;
}

void forEach(Connection& connection, const Query& query, const std::function<void(const Statement&)>& fn) {
  Statement st = prepareQuery(connection, query);
  while (st.step()) fn(st);
}

std::int64_t readInt64(Connection& connection, const Query& query) {
  Statement st = prepareQuery(connection, query);
  // Only the first column of the first row is read; an empty result throws rather than answering
  // 0.
  if (!st.step()) throw Error(SQLITE_MISMATCH, "no row from: " + query.sql);
  return st.columnInt64(0);
}

std::int64_t run(Connection& connection, const Query& query) {
  Statement st = prepareQuery(connection, query);
  st.run();
  // Answers the rows changed by this statement, as counted by the connection right after it ran.
  return connection.changes();
}

Query insertQuery(const TableDef& table, const ColumnValues& values) {
  checkColumns(table, values);
  Query q;
  q.tables.insert(table.name);
  if (values.empty()) {
    // An empty column list inserts a row made entirely of defaults.
    q.sql = "INSERT INTO " + quote(table.name) + " DEFAULT VALUES";
    return q;
  }
  std::string names;
  for (const auto& [name, value] : values) {
    if (!names.empty()) names += ", ";
    names += quote(name);
    q.args.push_back(value);
  }
  q.sql = "INSERT INTO " + quote(table.name) + " (" + names + ") VALUES (" + placeholders(values.size()) + ")";
  return q;
}

Query upsertQuery(const TableDef& table, const ColumnValues& values) {
  // e.g. with key (id) and values id=5, name='x', this gives INSERT INTO "t" ("id", "name") VALUES
  // (?, ?) ON CONFLICT ("id") DO UPDATE SET "name" = excluded."name" RETURNING rowid.
  Query q = insertQuery(table, values);
  size_t keysGiven = 0;
  std::string sets;
  for (const auto& [name, value] : values) {
    if (isKey(table, name)) {
      ++keysGiven;
      continue;
    }
    if (!sets.empty()) sets += ", ";
    sets += quote(name) + " = excluded." + quote(name);
  }
  // A table without a primary key, or values missing any key column, gets the plain insert.
  if (table.primaryKey.empty() || keysGiven != table.primaryKey.size()) {
    // Without the whole key there is nothing to clash with: a plain insert.
    q.sql += " RETURNING rowid";
    return q;
  }
  std::string keys;
  for (const auto& k : table.primaryKey) {
    if (!keys.empty()) keys += ", ";
    keys += quote(k);
  }
  if (sets.empty()) {
    // Only key columns: keep the row as it is, but still answer its row id.
    sets = quote(table.primaryKey.front()) + " = excluded." + quote(table.primaryKey.front());
  }
  q.sql += " ON CONFLICT (" + keys + ") DO UPDATE SET " + sets + " RETURNING rowid";
  return q;
}

Query updateQuery(const TableDef& table, const ColumnValues& values, const Condition& where) {
  checkColumns(table, values);
  // UPDATE needs at least one assignment; the SET args then come before the WHERE args, matching
  // placeholder order.
  if (values.empty()) throw Error(SQLITE_MISUSE, "update of " + table.name + " without columns");
  Query q;
  q.tables.insert(table.name);
  q.sql = "UPDATE " + quote(table.name) + " SET ";
  bool first = true;
  for (const auto& [name, value] : values) {
    if (!first) q.sql += ", ";
    first = false;
    q.sql += quote(name) + " = ?";
    q.args.push_back(value);
  }
  q.sql += " WHERE " + where.sql;
  append(q.args, where.args);
  return q;
}

Query deleteQuery(const TableDef& table, const std::optional<Condition>& where) {
  Query q;
  q.tables.insert(table.name);
  q.sql = "DELETE FROM " + quote(table.name);
  // Without a condition, every row of the table is deleted.
  if (where) {
    q.sql += " WHERE " + where->sql;
    q.args = where->args;
  }
  return q;
}

std::int64_t insert(Connection& connection, const TableDef& table, const ColumnValues& values) {
  run(connection, insertQuery(table, values));
  // Answers the rowid the connection reports for the inserted row.
  return connection.lastInsertRowId();
}

std::int64_t upsert(Connection& connection, const TableDef& table, const ColumnValues& values) {
  Statement st = prepareQuery(connection, upsertQuery(table, values));
  std::int64_t rowid = 0;
  // The RETURNING row arrives from the first step, before the statement has finished; its rowid is
  // read and then run is called on the same statement; when no row comes back the answer is 0.
  if (st.step()) {
    rowid = st.columnInt64(0);
    st.run();
  }
  return rowid;
}

std::int64_t update(Connection& connection, const TableDef& table, const ColumnValues& values,
                    const Condition& where) {
  return run(connection, updateQuery(table, values, where));
}

std::int64_t remove(Connection& connection, const TableDef& table, const Condition& where) {
  return run(connection, deleteQuery(table, where));
}

std::int64_t count(Connection& connection, const TableDef& table, const std::optional<Condition>& where) {
  // Builds the count from a Select so the condition's SQL and args are placed exactly as in other
  // reads.
  Select s(table);
  if (where) s.where(*where);
  return readInt64(connection, s.count());
}

// ---- Batch ----

void Batch::add(Query query) { queries_.push_back(std::move(query)); }

void Batch::run(Connection& connection) const {
  // All queries share one Transaction, so an exception from any of them leaves commit unreached
  // and the destructor rolls the whole batch back.
  Transaction tx(connection);
  std::unordered_map<std::string, Statement> cache;
  for (const auto& q : queries_) {
    auto it = cache.find(q.sql);
    if (it == cache.end()) {
      it = cache.emplace(q.sql, connection.prepare(q.sql)).first;
    }
    Statement& st = it->second;
    // Cached statements are reused by SQL text, so resetting and clearing bindings keeps an
    // earlier query's state and args out of this one.
    st.reset();
    st.clearBindings();
    for (size_t i = 0; i < q.args.size(); ++i) st.bind(static_cast<int>(i + 1), q.args[i]);
    st.run();
    st.reset();
  }
  // Marks are added while the transaction is open, so listeners hear of them together with the
  // batch's own writes after the commit.
  for (const auto& t : marks_) connection.markChanged(t);
  // The cached statements are finalized before COMMIT, so none of them is still open while the
  // commit runs.
  cache.clear();
  tx.commit();
}

}  // namespace sql
