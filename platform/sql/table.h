// Declarations of tables and indexes, from which every identifier in our SQL
// comes. Plain data, built once per table by the code that owns it.
//
//   const sql::TableDef kRules{"rules", {{"id", sql::SqlType::Integer}, ...}, {"id"}};
//   conn.execute(kRules.createSql());
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

class Connection;

enum class SqlType { Integer, Text, Real, Blob };

struct ForeignKey {
  std::string table;
  std::string column;
  bool cascadeDelete = true;
};

struct Column {
  std::string name;
  SqlType type = SqlType::Text;
  bool nullable = false;
  // SQL literal written after DEFAULT; from our own declarations only.
  std::optional<std::string> defaultSql = std::nullopt;
  // Stored as 0 or 1 with a CHECK constraint.
  bool boolean = false;
  std::optional<ForeignKey> references = std::nullopt;

  // The column's definition as CREATE TABLE and ADD COLUMN take it.
  std::string definitionSql() const;
};

struct TableDef {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primaryKey;

  const Column& column(std::string_view columnName) const;
  bool hasColumn(std::string_view columnName) const;
  // "CREATE TABLE IF NOT EXISTS" with this declaration, under the given name or its own.
  std::string createSql(std::string_view as = {}) const;
  std::vector<std::string> columnNames() const;
};

struct IndexDef {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string createSql() const;
};

// Double-quoted SQL identifier.
std::string quote(std::string_view identifier);

// Rebuilds a table to its current declaration: copy into "tmp_for_copy_<name>",
// drop, rename, and re-create its indexes, triggers and views. Columns in
// newColumns without an expression take their declared default; a column with
// an expression is filled from it; all others are copied by name. Run with
// foreign keys off, inside the caller's transaction.
void rebuildTable(Connection& connection, const TableDef& table, const std::set<std::string>& newColumns = {},
                  const std::map<std::string, std::string>& expressions = {});

}  // namespace sql
