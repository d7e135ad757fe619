// Wipes the stored state when the client cannot start: the application's
// preference keys, the database file with SQLite's journal files, and the
// profiles folder. Scripts, caches, modules and the lock file stay.
//
//   co_await clearAppData(prefs, db, appPath());
#pragma once

#include "app/database/database.h"
#include "app/database/path.h"
#include "app/database/preferences.h"

namespace zorvik {

rt::Future<void> clearAppData(Preferences& preferences, Database& database, AppPath& paths);

}  // namespace zorvik
