/*
 * Database opens its file lazily. The constructor gives the background connection an opener that
 * blocks on a shared future of pathPromise_. The first connection() call asks config_.path() and
 * hands its value or error to that promise. The destructor fails the promise so that a waiting
 * opener is released. openDatabaseFile migrates before resealing secrets, so the tables it touches
 * exist.
 */
#include "app/database/database.h"

#include "app/database/profiles_dao.h"
#include "app/database/schema.h"
#include "platform/sql/migration.h"
#include "platform/sql/query.h"

namespace zorvik {

std::unique_ptr<sql::Connection> openDatabaseFile(const std::string& path, const LadderHooks& hooks,
                                                  const std::string& vfs, const std::shared_ptr<SecretSealer>& sealer) {
  sql::OpenOptions options;
  options.vfs = vfs;
  auto conn = sql::Connection::open(path, options);
  sql::migrate(*conn, databaseSchema(hooks));
  if (sealer) ProfilesDao::resealLegacySecrets(*conn, *sealer);
  return conn;
}

Database::Database(DatabaseConfig config)
    : config_(std::move(config)), pathPromise_(std::make_shared<std::promise<std::string>>()) {
  // get() blocks the worker until the path arrives and rethrows a delivered error, which fails the
  // opening.
  auto path = pathPromise_->get_future().share();
  connection_ = std::make_unique<sql::BackgroundConnection>(
      [path, hooks = config_.hooks, vfs = config_.vfs, sealer = config_.sealer]() {
        return openDatabaseFile(path.get(), hooks, vfs, sealer);
      });
}

Database::~Database() {
  // A worker still waiting for the path must not wait for ever.
  try {
    pathPromise_->set_exception(std::make_exception_ptr(std::runtime_error("database closed before opening")));
  } catch (const std::future_error&) {
    // The path was delivered already.
  }
}

sql::BackgroundConnection& Database::connection() {
  if (!pathRequested_) {
    pathRequested_ = true;
    // The promise is held by shared pointer so the callback stays valid even after the Database is
    // destroyed; a second set throws future_error, which is ignored below.
    auto promise = pathPromise_;
    rt::Future<std::string> path = config_.path();
    path.onComplete([path, promise] {
      try {
        if (path.hasError()) {
          promise->set_exception(path.error());
        } else {
          promise->set_value(path.get());
        }
      } catch (const std::future_error&) {
      }
    });
  }
  return *connection_;
}

rt::Future<std::int64_t> Database::deleteProfile(std::int64_t id) {
  return run([id](sql::Connection& c) {
    return sql::remove(c, schema::profiles(), sql::col(schema::profiles(), "id").eq(id));
  });
}

// Going through connection() means that a close before any statement still starts the path
// request.
rt::Future<void> Database::close() { return connection().close(); }

}  // namespace zorvik
