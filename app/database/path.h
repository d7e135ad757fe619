// Where every file and folder of the client lives: the per-user data folder
// (home) and everything under it, the temporary, cache and downloads
// folders, and the programs beside the running executable. Only computes
// paths; apart from ensureProviderDirs it creates nothing but the platform
// folders themselves (home and the temporary folder private to the user,
// mode 0700). Loop thread only.
//
//   std::string db = co_await appPath().databasePath();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/database/resolve_once.h"
#include "platform/runtime/future.h"

namespace zorvik {

// The platform folders AppPath resolves through.
struct PlatformDirs {
  std::function<rt::Future<std::string>()> support;
  std::function<rt::Future<std::string>()> temporary;
  std::function<rt::Future<std::string>()> cache;
  // May resolve to no folder.
  std::function<rt::Future<std::optional<std::string>>()> downloads;
  std::string executableDir;

  // XDG data and cache homes, a private per-user temporary folder, ~/Downloads.
  static PlatformDirs forLinux();
};

class AppPath {
 public:
  explicit AppPath(PlatformDirs dirs);

  rt::Future<std::string> homeDirPath();
  rt::Future<std::string> databasePath();
  rt::Future<std::string> sharedPreferencesPath();
  rt::Future<std::string> configFilePath();
  rt::Future<std::string> lockFilePath();
  rt::Future<std::string> profilesPath();
  rt::Future<std::string> getProfilePath(std::int64_t id);
  rt::Future<std::string> getProvidersRootPath();
  // kind is "proxies" or "rules".
  rt::Future<std::string> getProviderDirPath(std::int64_t profileId, std::string kind);
  rt::Future<void> ensureProviderDirs(std::int64_t profileId);
  rt::Future<std::string> scriptsDirPath();
  rt::Future<std::string> getScriptPath(std::int64_t id);
  static std::string scriptPathIn(const std::string& dir, std::int64_t id);
  rt::Future<std::string> providerCacheRootPath();
  rt::Future<std::string> ruleProviderCacheDirPath();
  rt::Future<std::string> getProviderCachePath(std::string fileName);
  rt::Future<std::string> mitmModulesDirPath();
  rt::Future<std::string> mitmResourcesDirPath();
  // A fresh name directly in the temporary folder, beginning with "temp".
  rt::Future<std::string> tempFilePath();
  rt::Future<std::string> downloadDirPath();
  rt::Future<std::string> updateDirPath();

  const std::string& executableDirPath() const { return executableDir_; }
  std::string corePath() const;
  std::string helperPath() const;
  static std::string executableExtension();

 private:
  ResolveOnce<std::string> dataDir_;
  ResolveOnce<std::optional<std::string>> downloadDir_;
  ResolveOnce<std::string> tempDir_;
  rt::Future<std::string> cacheDir_;
  std::string executableDir_;
};

// The process-wide instance on the platform's folders, made on first use.
AppPath& appPath();

// A fresh text of the current time in microseconds and random lower-case letters.
std::string uniqueId();

// Creates a folder (and parents) private to this user, or checks that an
// existing one is; throws std::runtime_error otherwise.
void ensurePrivateDir(const std::string& path);

}  // namespace zorvik
