/*
 * Resolves the client's folders and file paths on Linux. `forLinux` builds lambdas for the XDG
 * data and cache homes and a per-user temporary folder, each made private by `ensurePrivateDir`,
 * plus an optional ~/Downloads. `AppPath` holds the data, download and temporary folders in
 * `ResolveOnce` members, but starts resolving the cache folder at construction. Every other path
 * joins a fixed name onto one of these after awaiting the base folder. `uniqueId` builds
 * time-plus-random names for temporary files.
 */
#include "app/database/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace zorvik {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolderName = "zorvik";

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset and yields the fallback.
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string userHome() {
  std::string home = envOr("HOME", "");
  if (home.empty()) throw std::runtime_error("no home folder: HOME is not set");
  return home;
}

std::string runningExecutableDir() {
  std::array<char, 4096> buf{};
  // readlink does not NUL-terminate, so one byte is kept spare and the length n builds the string;
  // on failure the current working folder stands in.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return fs::current_path().string();
  return fs::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path().string();
}

std::string join(const std::string& a, const std::string& b) { return (fs::path(a) / b).string(); }

}  // namespace

void ensurePrivateDir(const std::string& path) {
  fs::path p(path);
  if (p.has_parent_path() && !fs::exists(p.parent_path())) {
    fs::create_directories(p.parent_path());
  }
  // EEXIST is accepted so an existing folder passes on to the ownership and mode checks below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR and is
  // rejected.
  if (::lstat(path.c_str(), &st) != 0) {
    throw std::runtime_error("cannot inspect " + path + ": " + std::strerror(errno));
  }
  // Somebody else's folder, or a link to one, could read or swap our files.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    throw std::runtime_error(path + " is not a folder of this user");
  }
  // Any group or other permission bit set (mode & 077) is cleared by resetting the mode to 0700;
  // an already private folder is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make " + path + " private: " + std::strerror(errno));
  }
}

PlatformDirs PlatformDirs::forLinux() {
  PlatformDirs d;
  // The lambdas read the environment and create the folder only when called, not when forLinux
  // runs.
  d.support = []() -> rt::Future<std::string> {
    std::string dir = join(envOr("XDG_DATA_HOME", join(userHome(), ".local/share")), kFolderName);
    ensurePrivateDir(dir);
    co_return dir;
  };
  d.cache = []() -> rt::Future<std::string> {
    std::string dir = join(envOr("XDG_CACHE_HOME", join(userHome(), ".cache")), kFolderName);
    ensurePrivateDir(dir);
    co_return dir;
  };
  d.temporary = []() -> rt::Future<std::string> {
    // The folder name carries the numeric uid, e.g. uid 1000 under /tmp gives /tmp/zorvik-1000, so
    // users sharing TMPDIR get separate folders.
    std::string dir = join(envOr("TMPDIR", "/tmp"), std::string(kFolderName) + "-" + std::to_string(::getuid()));
    ensurePrivateDir(dir);
    co_return dir;
  };
  d.downloads = []() -> rt::Future<std::optional<std::string>> {
    std::string dir = join(userHome(), "Downloads");
    std::error_code ec;
    // The error_code overload makes an unreadable or missing ~/Downloads give nullopt instead of
    // throwing.
    if (fs::is_directory(dir, ec)) co_return dir;
    co_return std::nullopt;
  };
  d.executableDir = runningExecutableDir();
  return d;
}

// `dirs.cache()` is called here, so the cache folder is created at construction; the other three
// lambdas are handed to `ResolveOnce` members.
AppPath::AppPath(PlatformDirs dirs)
    : dataDir_(dirs.support),
      downloadDir_(dirs.downloads),
      tempDir_(dirs.temporary),
      cacheDir_(dirs.cache()),
      executableDir_(dirs.executableDir) {
  // A failure here is kept for updateDirPath, not reported on its own.
  cacheDir_.ignore();
}

rt::Future<std::string> AppPath::homeDirPath() { return dataDir_.get(); }

rt::Future<std::string> AppPath::databasePath() { std::string base = co_await homeDirPath(); co_return join(base, "database.sqlite"); }
rt::Future<std::string> AppPath::sharedPreferencesPath() {
  std::string base = co_await dataDir_.get(); co_return join(base, "shared_preferences.json");
}
rt::Future<std::string> AppPath::configFilePath() { std::string base = co_await homeDirPath(); co_return join(base, "config.yaml"); }
rt::Future<std::string> AppPath::lockFilePath() { std::string base = co_await homeDirPath(); co_return join(base, "Corvane.lock"); }
rt::Future<std::string> AppPath::profilesPath() { std::string base = co_await dataDir_.get(); co_return join(base, "profiles"); }
rt::Future<std::string> AppPath::getProfilePath(std::int64_t id) {
  std::string base = co_await profilesPath(); co_return join(base, std::to_string(id) + ".yaml");
}
rt::Future<std::string> AppPath::getProvidersRootPath() { std::string base = co_await profilesPath(); co_return join(base, "providers"); }
rt::Future<std::string> AppPath::getProviderDirPath(std::int64_t profileId, std::string kind) {
  // Only the two known kinds are accepted, so the result is always
  // profiles/providers/<profileId>/proxies or …/rules.
  if (kind != "proxies" && kind != "rules") throw std::invalid_argument("unknown provider kind: " + kind);
  std::string root = co_await getProvidersRootPath();
  co_return join(join(root, std::to_string(profileId)), kind);
}
rt::Future<void> AppPath::ensureProviderDirs(std::int64_t profileId) {
  // The two folders are resolved and created one after the other; create_directories also makes
  // the missing parents.
  for (const char* kind : {"proxies", "rules"}) {
    rt::Future<std::string> pending = getProviderDirPath(profileId, kind);
    std::string dir = co_await pending;
    if (!fs::exists(dir)) fs::create_directories(dir);
  }
}
rt::Future<std::string> AppPath::scriptsDirPath() { std::string base = co_await homeDirPath(); co_return join(base, "scripts"); }
rt::Future<std::string> AppPath::getScriptPath(std::int64_t id) { std::string base = co_await scriptsDirPath(); co_return scriptPathIn(base, id); }
std::string AppPath::scriptPathIn(const std::string& dir, std::int64_t id) { return join(dir, std::to_string(id) + ".js"); }
rt::Future<std::string> AppPath::providerCacheRootPath() { std::string base = co_await homeDirPath(); co_return join(base, "providers"); }
rt::Future<std::string> AppPath::ruleProviderCacheDirPath() { std::string base = co_await providerCacheRootPath(); co_return join(base, "rules"); }
rt::Future<std::string> AppPath::getProviderCachePath(std::string fileName) {
  // Rejecting "/", "." and ".." keeps the result a file directly inside the rules cache folder,
  // never a parent or sub-folder.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    throw std::invalid_argument("bad provider cache file name: " + fileName);
  }
  std::string base = co_await ruleProviderCacheDirPath(); co_return join(base, fileName);
}
rt::Future<std::string> AppPath::mitmModulesDirPath() { std::string base = co_await homeDirPath(); co_return join(base, "mitm/modules"); }
rt::Future<std::string> AppPath::mitmResourcesDirPath() { std::string base = co_await homeDirPath(); co_return join(base, "mitm/resources"); }
rt::Future<std::string> AppPath::tempFilePath() { std::string base = co_await tempDir_.get(); co_return join(base, "temp" + uniqueId()); }
// Falls back to the data folder when ~/Downloads does not exist.
rt::Future<std::string> AppPath::downloadDirPath() {
  std::optional<std::string> dir = co_await downloadDir_.get();
  if (dir) co_return *dir;
  std::string home = co_await homeDirPath();
  co_return home;
}
rt::Future<std::string> AppPath::updateDirPath() {
  std::string cache = co_await cacheDir_;
  co_return join(cache, "update");
}

std::string AppPath::corePath() const { return join(executableDir_, "CorvaneCore" + executableExtension()); }
std::string AppPath::helperPath() const { return join(executableDir_, "CorvaneHelperService" + executableExtension()); }
// Linux executables carry no extension, so corePath is just executableDir/CorvaneCore.
std::string AppPath::executableExtension() { return ""; }

AppPath& appPath() {
  // Allocated with new and never deleted, so the instance stays usable during static destruction.
  static AppPath* instance = new AppPath(PlatformDirs::forLinux());
  return *instance;
}

std::string uniqueId() {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // Seeded once per thread from random_device; the eight letters keep two names made in the same
  // microsecond apart.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out = std::to_string(micros);
  std::uniform_int_distribution<int> letter('a', 'z');
  // The result is the decimal microsecond count followed by exactly eight letters a–z.
  for (int i = 0; i < 8; ++i) out += static_cast<char>(letter(rng));
  return out;
}

}  // namespace zorvik
