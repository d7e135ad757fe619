/*
 * Turns table and index declarations into SQL text, and rebuilds a live table to match its
 * declaration. In table definitions, column and table names pass through quote; index statements
 * quote only a column named order. rebuildTable runs entirely on the caller's connection and
 * relies on createSql taking another table name for the copy.
 */
#include "platform/sql/table.h"

#include <sqlite3.h>

#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace sql {

// Doubles each double quote inside the name, so a"b becomes "a""b" and the name cannot close the
// quoting early.
std::string quote(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Parts come in a fixed order: name, type, NULL or NOT NULL, DEFAULT, CHECK, REFERENCES. For
// example, a non-null Integer boolean column done with default 0 gives "done" INTEGER NOT NULL
// DEFAULT 0 CHECK ("done" IN (0, 1)).
std::string Column::definitionSql() const {
  std::string out = quote(name);
  switch (type) {
    case SqlType::Integer: out += " INTEGER"; break;
    case SqlType::Text: out += " TEXT"; break;
    case SqlType::Real: out += " REAL"; break;
    case SqlType::Blob: out += " BLOB"; break;
  }
  out += nullable ? " NULL" : " NOT NULL";
  if (defaultSql) {
    out += " DEFAULT " + *defaultSql;
  }
  if (boolean) {
    out += " CHECK (" + quote(name) + " IN (0, 1))";
  }
  if (references) {
    out += " REFERENCES " + references->table + " (" + references->column + ")";
    if (references->cascadeDelete) out += " ON DELETE CASCADE";
  }
  return out;
}

const Column& TableDef::column(std::string_view columnName) const {
  for (const auto& c : columns) {
    if (c.name == columnName) return c;
  }
  // An unknown column name throws sql::Error with SQLITE_MISUSE, and the message names both the
  // table and the column.
  throw Error(SQLITE_MISUSE, "table " + name + " has no column " + std::string(columnName));
}

bool TableDef::hasColumn(std::string_view columnName) const {
  for (const auto& c : columns) {
    if (c.name == columnName) return true;
  }
  return false;
}

std::vector<std::string> TableDef::columnNames() const {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c.name);
  return out;
}

std::string TableDef::createSql(std::string_view as) const {
  // An empty as keeps the declared name; rebuildTable passes its temporary name here to get a copy
  // with the same columns.
  std::string out = "CREATE TABLE IF NOT EXISTS " + quote(as.empty() ? std::string_view(name) : as) + " (";
  bool first = true;
  for (const auto& c : columns) {
    if (!first) out += ", ";
    first = false;
    out += c.definitionSql();
  }
  // The primary key is written as a table constraint after all columns, and only when the
  // declaration names one; several names give a composite key.
  if (!primaryKey.empty()) {
    out += ", PRIMARY KEY (";
    for (size_t i = 0; i < primaryKey.size(); ++i) {
      if (i > 0) out += ", ";
      out += quote(primaryKey[i]);
    }
    out += ")";
  }
  out += ");";
  return out;
}

std::string IndexDef::createSql() const {
  std::string out = "CREATE INDEX " + name + " ON " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    // ORDER is an SQL keyword, so a column called order only works when quoted.
    out += columns[i] == "order" ? quote(columns[i]) : columns[i];
  }
  return out + ")";
}

void rebuildTable(Connection& connection, const TableDef& table, const std::set<std::string>& newColumns,
                  const std::map<std::string, std::string>& expressions) {
  std::vector<std::string> dependents;
  {
    // Gathers the stored SQL of the table's other schema entries, such as indexes and triggers,
    // because DROP TABLE deletes them along with the table. Rows with NULL SQL are indexes SQLite
    // makes itself for keys, and CREATE TABLE brings those back. The enclosing block ends this
    // statement before the schema changes.
    auto st = connection.prepare("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ?;");
    st.bind(1, table.name);
    while (st.step()) {
      if (st.columnText(0) != "table" && !st.isNull(2)) {
        dependents.push_back(st.columnText(2));
      }
    }
  }
  const std::string temp = "tmp_for_copy_" + table.name;
  connection.execute(table.createSql(temp));
  std::string names;
  std::string values;
  for (const auto& c : table.columns) {
    auto expr = expressions.find(c.name);
    // A new column with no expression is left out of both lists, so the copy gets its declared
    // DEFAULT. For columns id, name, flag with newColumns {flag}, this builds INSERT INTO
    // "tmp_for_copy_t" ("id", "name") SELECT "id", "name" FROM "t".
    if (expr == expressions.end() && newColumns.count(c.name) != 0) {
      continue;
    }
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += quote(c.name);
    // An expression is pasted in as SQL text and evaluated against each row of the old table.
    values += expr != expressions.end() ? expr->second : quote(c.name);
  }
  // When every column is new and has no expression, there is nothing to copy and the new table
  // stays empty.
  if (!names.empty()) {
    connection.execute("INSERT INTO " + quote(temp) + " (" + names + ") SELECT " + values + " FROM " +
                       quote(table.name) + ";");
  }
  connection.execute("DROP TABLE " + quote(table.name));
  connection.execute("ALTER TABLE " + quote(temp) + " RENAME TO " + quote(table.name));
  for (const auto& sqlText : dependents) {
    connection.execute(sqlText);
  }
  // Records the table as changed on the connection, because the copy and rename replace every row.
  connection.markChanged(table.name);
}

}  // namespace sql
