// Brings a database file to a schema version stored in SQLite's user_version.
// A new file is created in one transaction that also sets the version; an
// older file runs each upgrade step whose bound lies above its version, every
// step in its own transaction together with its version mark, so a crash
// between steps resumes where it stopped; a file newer than this build is
// refused and left untouched. Runs on the connection's thread.
//
//   sql::Schema schema{26, createAll, {{2, step2}, {3, step3}}};
//   sql::migrate(conn, schema);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sql/error.h"

namespace sql {

class Connection;

struct MigrationStep {
  // The step runs when the stored version is below this bound; afterwards the
  // stored version is the bound.
  int below;
  std::function<void(Connection&)> run;
};

struct Schema {
  int version;
  std::function<void(Connection&)> create;
  std::vector<MigrationStep> steps;  // ascending bounds
  // Switched on after migrating (the steps run with foreign keys off).
  bool foreignKeys = true;
};

class SchemaTooNewError : public Error {
 public:
  SchemaTooNewError(int found, int supported);
  int found() const { return found_; }
  int supported() const { return supported_; }

 private:
  int found_;
  int supported_;
};

// Answers the version the file had before.
int migrate(Connection& connection, const Schema& schema);

}  // namespace sql
