/*
 * Tests for the file-backed preferences store and the Preferences wrapper. Each test points an
 * AtomicFilePreferencesStore at a JSON file under a temporary home folder and reads the file back
 * to check what was written. The atomic-step hook watches or breaks single steps of a save, and
 * TearDown removes it so no hook carries over into another test. The tests cover a missing file
 * and a damaged file, unawaited writes kept in order, a write that fails before its rename, and
 * config stored as JSON text.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/database/file.h"
#include "app/database/preferences.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;
using testing::await;
using testing::readFile;
using testing::writeFile;

class PreferencesTest : public ::testing::Test {
 protected:
  void TearDown() override { setAtomicStepHookForTesting(nullptr); }
  std::string path() const { return dir.file("home/shared_preferences.json"); }
  // Parses the file as it stands now, so each call sees the latest completed save.
  Json onDisk() const { return Json::parse(readFile(path())); }
  rt::TestLoop loop;
  sql::testing::TempDir dir;
};

TEST_F(PreferencesTest, NoFileReadsEmptyAndFirstChangeCreatesIt) {
  AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
  Preferences prefs(store);
  // With no file, the version reads as 0 and there is no config map; the first change creates the
  // file.
  EXPECT_EQ(await(loop, prefs.getVersion()), 0);
  EXPECT_FALSE(await(loop, prefs.getConfigMap()).has_value());
  await(loop, prefs.setVersion());
  await(loop, prefs.setUpgradeVersion());
  EXPECT_EQ(onDisk()["zorvik.version"], 1);
  EXPECT_EQ(onDisk()["zorvik.upgradeVersion"], 4);
}

TEST_F(PreferencesTest, EmptyOrNonObjectFilesReadAsNoPreferences) {
  // An empty file, an array or a bare number count as no preferences: the store initialises and
  // the version is 0.
  for (const char* content : {"", "[]", "42"}) {
    SCOPED_TRACE(content);
    writeFile(path(), content);
    AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
    Preferences prefs(store);
    EXPECT_TRUE(await(loop, prefs.isInit()));
    EXPECT_EQ(await(loop, prefs.getVersion()), 0);
  }
}

TEST_F(PreferencesTest, DamagedFileLeavesPreferencesUnavailable) {
  // A key with a null value or text that is not JSON counts as damaged. Init fails, saves are
  // refused, and the file keeps its bytes.
  for (const char* content : {"{\"zorvik.version\": null}", "{not json"}) {
    SCOPED_TRACE(content);
    writeFile(path(), content);
    AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
    Preferences prefs(store);
    EXPECT_FALSE(await(loop, prefs.isInit()));
    EXPECT_FALSE(await(loop, prefs.saveConfig(Json::object())));
    EXPECT_EQ(readFile(path()), content) << "a damaged file was rewritten";
  }
}

TEST_F(PreferencesTest, ChangesWriteInOrderAndNeverTear) {
  writeFile(path(), R"({"other.key": "kept", "zorvik.version": 1})");
  AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
  std::atomic<int> renames{0};
  // Counts rename steps; twenty saves must give exactly twenty renames, one per save.
  setAtomicStepHookForTesting([&](AtomicStep s) {
    if (s == AtomicStep::rename) ++renames;
  });
  // Fired without waiting: each write must still hold every change before it.
  std::vector<rt::Future<bool>> saves;
  for (int i = 0; i < 20; ++i) saves.push_back(store.setValue("zorvik.n" + std::to_string(i), Json(i)));
  for (auto& s : saves) EXPECT_TRUE(await(loop, s));
  EXPECT_EQ(renames, 20);
  Json doc = onDisk();
  // Keys outside the zorvik prefix that were already in the file must survive every rewrite.
  EXPECT_EQ(doc["other.key"], "kept");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(doc["zorvik.n" + std::to_string(i)], i);

  Preferences prefs(store);
  await(loop, prefs.clearPreferences());
  // clearPreferences removes the zorvik keys and leaves other keys in place.
  EXPECT_EQ(onDisk(), Json::parse(R"({"other.key": "kept"})"));
}

TEST_F(PreferencesTest, AWriteInterruptedBeforeTheRenameKeepsThePreviousFile) {
  writeFile(path(), R"({"zorvik.version": 1})");
  AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
  bool fail = true;
  setAtomicStepHookForTesting([&](AtomicStep s) {
    // Throws at the flush step, which comes before the rename, so the existing file must not
    // change.
    if (fail && s == AtomicStep::flush) throw std::system_error(EIO, std::generic_category(), "disk gone");
  });
  EXPECT_FALSE(await(loop, store.setValue("zorvik.config", Json("{}"))));
  EXPECT_EQ(onDisk(), Json::parse(R"({"zorvik.version": 1})"));
  fail = false;
  // The next change writes the earlier one too.
  EXPECT_TRUE(await(loop, store.setValue("zorvik.upgradeVersion", Json(4))));
  // The change from the failed save stayed in memory and is written by this next successful save.
  EXPECT_EQ(onDisk()["zorvik.config"], "{}");
  EXPECT_EQ(onDisk()["zorvik.upgradeVersion"], 4);
}

TEST_F(PreferencesTest, ConfigIsStoredAsJsonText) {
  AtomicFilePreferencesStore store(rt::Future<std::string>::value(path()));
  Preferences prefs(store);
  Json config = {{"currentProfileId", 5}};
  EXPECT_TRUE(await(loop, prefs.saveConfig(config)));
  // The config map is saved as its dump() string, not as a nested object, and a new store reading
  // the same file parses it back.
  EXPECT_EQ(onDisk()["zorvik.config"], config.dump());
  AtomicFilePreferencesStore reopened(rt::Future<std::string>::value(path()));
  Preferences again(reopened);
  EXPECT_EQ(await(loop, again.getConfigMap()), config);
}

}  // namespace
}  // namespace zorvik
