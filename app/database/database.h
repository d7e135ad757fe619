// The client's one SQLite database (home/database.sqlite). Its connection
// opens at the first statement on the background connection's worker: the
// file is created with every table and index, or brought up to schema 26 by
// the upgrade ladder, and foreign keys are switched on. A file written by a
// newer release is refused with a clear error and left untouched. A failed
// opening fails every statement of the run. Loop thread only.
//
//   Database db(config);
//   co_await db.run([](sql::Connection& c) { return sql::count(c, schema::rules()); });
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/database/ladder.h"
#include "app/database/secret_sealer.h"
#include "platform/runtime/future.h"
#include "platform/sql/background.h"

namespace zorvik {

struct DatabaseConfig {
  // Asked once, at the first statement.
  std::function<rt::Future<std::string>()> path;
  LadderHooks hooks;
  // A registered SQLite VFS for tests that inject I/O failures; empty for the default.
  std::string vfs;
  // When given, secrets still stored in plain text are sealed right after opening.
  std::shared_ptr<SecretSealer> sealer;
};

class Database {
 public:
  explicit Database(DatabaseConfig config);
  ~Database();

  // The background connection; the first use starts the path request.
  sql::BackgroundConnection& connection();

  template <typename F>
  auto run(F fn) {
    return connection().run(std::move(fn));
  }
  template <typename F>
  auto transaction(F fn) {
    return connection().transaction(std::move(fn));
  }

  // Deletes the profile's row; foreign keys take its rules, disabled-rule
  // pairs, proxy groups and dialer rows with it. Answers the rows deleted.
  rt::Future<std::int64_t> deleteProfile(std::int64_t id);

  // Closes the connection; it is not opened again in this run.
  rt::Future<void> close();

 private:
  DatabaseConfig config_;
  std::shared_ptr<std::promise<std::string>> pathPromise_;
  std::unique_ptr<sql::BackgroundConnection> connection_;
  bool pathRequested_ = false;
};

// Opens the file at path and creates or upgrades it (what the worker runs).
std::unique_ptr<sql::Connection> openDatabaseFile(const std::string& path, const LadderHooks& hooks,
                                                  const std::string& vfs = {},
                                                  const std::shared_ptr<SecretSealer>& sealer = nullptr);

}  // namespace zorvik
