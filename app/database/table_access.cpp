/*
 * Holds the non-template table helpers. They log a skipped row, and they queue onto a batch either
 * a replacement of a filtered set of rows or key deletes split into chunks.
 */
#include "app/database/table_access.h"

namespace zorvik {

void logUnreadableRow(const std::string& table, const std::exception& error) {
  commonPrint().log("Skipped unreadable " + table + " row: " + compactError(error), LogLevel::warning);
}

void setAll(sql::Batch& batch, const sql::TableDef& table, const std::vector<sql::ColumnValues>& rows,
            const sql::Condition& where) {
  // The delete is queued before the upserts, so rows that are in the new set survive the clear.
  batch.remove(table, where);
  for (const auto& row : rows) batch.upsert(table, row);
}

void deleteInChunks(sql::Batch& batch, const sql::TableDef& table, const std::vector<sql::Value>& keys,
                    const std::function<sql::Condition(const std::vector<sql::Value>&)>& condition) {
  // With 2000 keys the chunks are 0-899, 900-1799 and 1800-1999, which gives three removes. With
  // no keys, nothing is removed and the table is not marked changed.
  for (std::size_t start = 0; start < keys.size(); start += kDeleteChunk) {
    std::size_t end = std::min(keys.size(), start + kDeleteChunk);
    std::vector<sql::Value> chunk(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                  keys.begin() + static_cast<std::ptrdiff_t>(end));
    batch.markChanged(table.name);
    batch.remove(table, condition(chunk));
  }
}

}  // namespace zorvik
