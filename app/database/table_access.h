// The generic reads and writes every data-access object uses. Reading is
// tolerant: a row that cannot become its record is skipped and logged
// ("Skipped unreadable <table> row: ..."), so one damaged row never hides a
// list. Writes are real upserts (never a replace, which would cascade to
// child rows). Deletes by key go in chunks of at most 900 keys.
//
//   auto q = readable<Script>(schema::scripts(), toScript, {}, {sql::asc(schema::scripts(), "order")});
//   rt::Future<std::vector<Script>> all = q.get(db);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/common/print.h"
#include "app/database/database.h"
#include "platform/sql/query.h"

namespace zorvik {

inline constexpr std::size_t kDeleteChunk = 900;

// Logs the row's failure and answers nothing.
void logUnreadableRow(const std::string& table, const std::exception& error);

// A query whose rows each give a record or nothing; only present records are kept.
template <typename A>
class Selectable {
 public:
  Selectable(std::string table, sql::Query query, std::function<A(const sql::Row&)> convert)
      : table_(std::move(table)), query_(std::move(query)), convert_(std::move(convert)) {}

  // Runs on the connection's thread.
  std::vector<A> read(sql::Connection& c) const {
    std::vector<A> out;
    for (const sql::Row& row : sql::readAll(c, query_)) {
      try {
        out.push_back(convert_(row));
      } catch (const std::exception& e) {
        logUnreadableRow(table_, e);
      }
    }
    return out;
  }

  rt::Future<std::vector<A>> get(Database& db) const {
    Selectable self = *this;
    return db.run([self](sql::Connection& c) { return self.read(c); });
  }

  rt::Stream<std::vector<A>> watch(Database& db) const {
    Selectable self = *this;
    return db.connection().template watch<std::vector<A>>(query_.tables,
                                                          [self](sql::Connection& c) { return self.read(c); });
  }

  const sql::Query& query() const { return query_; }

 private:
  std::string table_;
  sql::Query query_;
  std::function<A(const sql::Row&)> convert_;
};

template <typename A>
Selectable<A> readable(const sql::TableDef& table, std::function<A(const sql::Row&)> convert,
                       std::optional<sql::Condition> where = std::nullopt, std::vector<sql::OrderTerm> orderBy = {}) {
  sql::Select select(table);
  if (where) select.where(std::move(*where));
  select.orderBy(std::move(orderBy));
  return Selectable<A>(table.name, select.build(), std::move(convert));
}

// Insert, or update the row whose key it clashes with; answers the row id.
inline std::int64_t put(sql::Connection& c, const sql::TableDef& table, const sql::ColumnValues& row) {
  return sql::upsert(c, table, row);
}

// Adds to the batch: delete the rows matching where, then upsert each row in order.
void setAll(sql::Batch& batch, const sql::TableDef& table, const std::vector<sql::ColumnValues>& rows,
            const sql::Condition& where);

// Adds one delete per chunk of at most 900 keys, each marking the table changed.
void deleteInChunks(sql::Batch& batch, const sql::TableDef& table, const std::vector<sql::Value>& keys,
                    const std::function<sql::Condition(const std::vector<sql::Value>&)>& condition);

}  // namespace zorvik
