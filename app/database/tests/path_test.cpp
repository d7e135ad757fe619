/*
 * Tests for AppPath, which builds the app's file locations from platform folder providers.
 * FakeDirs supplies those providers under a chosen root and counts how often the support folder is
 * resolved, and it can make that step fail or report no downloads folder. The tests check several
 * things: concurrent requests share one resolution, each derived path joins the right folder, and
 * unsafe names are refused. A failed home lookup stays failed without being retried, and
 * ensureProviderDirs and ensurePrivateDir create real folders on disk.
 */
#include <gtest/gtest.h>

#include "app/database/path.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;

struct FakeDirs {
  std::string root;
  int supportRuns = 0;
  bool failSupport = false;
  bool downloads = true;

  PlatformDirs dirs() {
    PlatformDirs d;
    // Counts runs and waits one millisecond before answering, so two requests made back to back
    // are both still open, and a shared resolution shows up as supportRuns == 1.
    d.support = [this]() -> rt::Future<std::string> {
      ++supportRuns;
      co_await rt::delay(std::chrono::milliseconds(1));
      if (failSupport) throw std::runtime_error("no support folder");
      co_return root + "/home";
    };
    d.temporary = [this]() -> rt::Future<std::string> { co_return root + "/tmp"; };
    d.cache = [this]() -> rt::Future<std::string> { co_return root + "/cache"; };
    // Returns no folder when downloads is false, which lets a test check what happens with no
    // downloads folder.
    d.downloads = [this]() -> rt::Future<std::optional<std::string>> {
      if (downloads) co_return root + "/dl";
      co_return std::nullopt;
    };
    d.executableDir = root + "/bin";
    return d;
  }
};

TEST(AppPath, ConcurrentRequestsShareOneResolutionAndPathsCompose) {
  rt::TestLoop loop;
  FakeDirs fake{"/r"};
  AppPath paths(fake.dirs());
  // The executable paths depend only on executableDir, so they are ready before any folder has
  // been resolved.
  EXPECT_EQ(paths.corePath(), "/r/bin/CorvaneCore");  // before any folder is known
  EXPECT_EQ(paths.helperPath(), "/r/bin/CorvaneHelperService");
  auto a = paths.homeDirPath();
  auto b = paths.databasePath();
  EXPECT_EQ(await(loop, a), "/r/home");
  EXPECT_EQ(await(loop, b), "/r/home/database.sqlite");
  EXPECT_EQ(fake.supportRuns, 1);

  struct Case {
    rt::Future<std::string> got;
    std::string expected;
  };
  std::vector<Case> cases = {
      {paths.getProviderDirPath(12, "rules"), "/r/home/profiles/providers/12/rules"},
      {paths.getProfilePath(7), "/r/home/profiles/7.yaml"},
      {paths.getScriptPath(3), "/r/home/scripts/3.js"},
      {paths.sharedPreferencesPath(), "/r/home/shared_preferences.json"},
      {paths.lockFilePath(), "/r/home/Corvane.lock"},
      {paths.getProviderCachePath("abc"), "/r/home/providers/rules/abc"},
      {paths.mitmModulesDirPath(), "/r/home/mitm/modules"},
      {paths.updateDirPath(), "/r/cache/update"},
      {paths.downloadDirPath(), "/r/dl"},
  };
  for (auto& c : cases) EXPECT_EQ(await(loop, c.got), c.expected);
  // A cache name that climbs out of its folder is refused with invalid_argument.
  EXPECT_THROW(await(loop, paths.getProviderCachePath("../x")), std::invalid_argument);

  auto t1 = await(loop, paths.tempFilePath());
  auto t2 = await(loop, paths.tempFilePath());
  EXPECT_NE(t1, t2);
  // The temp file sits straight in /r/tmp with a name starting with temp: "/r/tmp/" is seven
  // characters, so no slash may appear at index 7 or later.
  EXPECT_EQ(t1.rfind("/r/tmp/temp", 0), 0u);
  EXPECT_EQ(t1.find('/', 7), std::string::npos);
}

TEST(AppPath, NoDownloadsFolderMeansHomeAndAFailedHomeStaysFailed) {
  rt::TestLoop loop;
  FakeDirs noDownloads{"/r"};
  noDownloads.downloads = false;
  AppPath paths(noDownloads.dirs());
  // With no downloads folder, downloadDirPath falls back to the home folder.
  EXPECT_EQ(await(loop, paths.downloadDirPath()), "/r/home");

  FakeDirs broken{"/r"};
  broken.failSupport = true;
  AppPath failing(broken.dirs());
  EXPECT_THROW(await(loop, failing.databasePath()), std::runtime_error);
  EXPECT_THROW(await(loop, failing.profilesPath()), std::runtime_error);
  // Both failing calls see the same stored failure, so the support provider ran only once.
  EXPECT_EQ(broken.supportRuns, 1);
}

TEST(AppPath, EnsureProviderDirsCreatesBothFolders) {
  rt::TestLoop loop;
  sql::testing::TempDir dir;
  FakeDirs fake{dir.path().string()};
  AppPath paths(fake.dirs());
  await(loop, paths.ensureProviderDirs(12));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "home/profiles/providers/12/proxies"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "home/profiles/providers/12/rules"));
}

TEST(AppPath, PrivateDirIsMadePrivate) {
  sql::testing::TempDir dir;
  std::string target = dir.file("data/zorvik");
  ensurePrivateDir(target);
  // Only the owner's read, write and execute bits may be set on the new folder.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(target, dir.file("link"));
  // A symlink given as the target is refused rather than followed.
  EXPECT_THROW(ensurePrivateDir(dir.file("link")), std::runtime_error);
}

}  // namespace
}  // namespace zorvik
