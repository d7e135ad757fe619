/*
 * Compares the stored user_version with the schema version and then refuses the file, creates the
 * schema, or upgrades it step by step, answering the version it found. Foreign keys are switched
 * off before any change and switched back on afterwards when the schema asks for them.
 */
#include "platform/sql/migration.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/sql/connection.h"

namespace sql {

SchemaTooNewError::SchemaTooNewError(int found, int supported)
    : Error(SQLITE_ERROR, "The database was written by a newer version of this application (schema " +
                              std::to_string(found) + ", this version knows " + std::to_string(supported) +
                              "); it was left unchanged."),
      found_(found),
      supported_(supported) {}

int migrate(Connection& connection, const Schema& schema) {
  const int from = connection.userVersion();
  if (from > schema.version) {
    // Relabelling it would let this build write tables it does not know.
    throw SchemaTooNewError(from, schema.version);
  }
  if (from != schema.version) {
    // Table rebuilds must not cascade or be refused half way.
    connection.setForeignKeys(false);
    // Version 0 is SQLite's value for a file that never set user_version, so the whole schema is
    // created at once and no step runs.
    if (from == 0) {
      Transaction tx(connection);
      schema.create(connection);
      connection.setUserVersion(schema.version);
      tx.commit();
    } else {
      int current = from;
      for (const auto& step : schema.steps) {
        // Steps at or below the current version are skipped; e.g. from version 3 with bounds 2, 3
        // and 5, only the step with bound 5 runs.
        if (current >= step.below) continue;
        Transaction tx(connection);
        step.run(connection);
        // A bound above schema.version is capped, so the stored version never exceeds the schema
        // version.
        current = std::min(step.below, schema.version);
        connection.setUserVersion(current);
        tx.commit();
      }
      // When the last bound lies below schema.version, the version is raised to it in a
      // transaction of its own.
      if (current != schema.version) {
        Transaction tx(connection);
        connection.setUserVersion(schema.version);
        tx.commit();
      }
    }
  }
  if (schema.foreignKeys) {
    connection.setForeignKeys(true);
  }
  return from;
}

}  // namespace sql
