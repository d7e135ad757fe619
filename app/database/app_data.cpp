#include "app/database/app_data.h"

#include "app/common/print.h"
#include "app/database/file.h"

namespace zorvik {

rt::Future<void> clearAppData(Preferences& preferences, Database& database, AppPath& paths) {
  rt::Future<void> cleared = preferences.clearPreferences();
  co_await cleared;
  try {
    rt::Future<void> closed = database.close();
    co_await closed;
  } catch (const std::exception& e) {
    commonPrint().log(std::string("close database failed: ") + e.what(), LogLevel::warning);
  }
  rt::Future<std::string> dbPath = paths.databasePath();
  const std::string db = co_await dbPath;
  // A journal left beside a deleted file would be applied to the next new one.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) safeDelete(db + suffix, true);
  rt::Future<std::string> profiles = paths.profilesPath();
  const std::string dir = co_await profiles;
  safeDelete(dir, true);
}

}  // namespace zorvik
