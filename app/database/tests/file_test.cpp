/*
 * Checks atomic file writes and the safe file helpers. A step hook sees each stage of
 * writeAsStringAtomically and can throw to simulate a failure at that stage. TearDown clears the
 * hook so no later test runs with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include "app/database/file.h"
#include "app/database/tests/test_support.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

using testing::await;
using testing::readFile;
using testing::writeFile;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void TearDown() override { setAtomicStepHookForTesting(nullptr); }
  rt::TestLoop loop;
  sql::testing::TempDir dir;
};

TEST_F(AtomicWriteTest, CreatesMissingFolderAndLeavesNoTemporaryFile) {
  const std::string target = dir.file("a/b/config.yaml");
  await(loop, writeAsStringAtomically(target, "mode: rule\n"));
  EXPECT_EQ(readFile(target), "mode: rule\n");
  EXPECT_FALSE(testing::anyTempFileIn(dir.file("a/b")));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Only the owner may read or write the written file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicWriteTest, AFailureAtAnyStepLeavesThePreviousFileWhole) {
  const std::string target = dir.file("prefs.json");
  writeFile(target, "old complete text");
  // Each stage fails in turn. Every time, the old text must remain whole and no temporary file may
  // be left behind.
  for (AtomicStep failing : {AtomicStep::createDir, AtomicStep::open, AtomicStep::write, AtomicStep::flush,
                             AtomicStep::close}) {
    SCOPED_TRACE(static_cast<int>(failing));
    setAtomicStepHookForTesting([failing](AtomicStep s) {
      if (s == failing) throw std::system_error(EIO, std::generic_category(), "injected");
    });
    EXPECT_THROW(await(loop, writeAsStringAtomically(target, "new text")), std::system_error);
    EXPECT_EQ(readFile(target), "old complete text");
    EXPECT_FALSE(testing::anyTempFileIn(dir.path().string()));
  }
}

TEST_F(AtomicWriteTest, RenameIsRetriedTenTimesThenFails) {
  const std::string target = dir.file("held.json");
  writeFile(target, "old");
  std::atomic<int> attempts{0};
  int failFor = 4;
  setAtomicStepHookForTesting([&](AtomicStep s) {
    // The first failFor rename attempts throw EBUSY; later attempts pass.
    if (s == AtomicStep::rename && ++attempts <= failFor) throw std::system_error(EBUSY, std::generic_category(), "held");
  });
  auto start = loop.now();
  await(loop, writeAsStringAtomically(target, "new"));
  EXPECT_EQ(readFile(target), "new");
  // Four failed renames plus the successful one make 5 attempts.
  EXPECT_EQ(attempts, 5);
  // The four retries take 200 ms of loop time in total.
  EXPECT_EQ(loop.now() - start, std::chrono::milliseconds(200));

  attempts = 0;
  failFor = 100;
  EXPECT_THROW(await(loop, writeAsStringAtomically(target, "newer")), std::system_error);
  // With failures that never stop, exactly ten attempts are made before the error surfaces, and
  // the earlier content is kept.
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(readFile(target), "new");
  EXPECT_FALSE(testing::anyTempFileIn(dir.path().string()));
}

TEST(SafeFiles, AgeArmourCopyAndDelete) {
  sql::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    bool expected;
  };
  // The armour header is detected with a CRLF line end. A 10-byte file is rejected, and so is the
  // header when it is not at the start.
  for (const Case& c : {Case{"crlf", "-----BEGIN AGE ENCRYPTED FILE-----\r\nabc", true},
                        Case{"short", "0123456789", false},
                        Case{"plain", "proxies: []\n-----BEGIN AGE ENCRYPTED FILE-----", false}}) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file(c.name), c.content);
    EXPECT_EQ(isAgeEncrypted(dir.file(c.name)), c.expected);
  }
  // A missing file throws instead of answering false.
  EXPECT_ANY_THROW(isAgeEncrypted(dir.file("missing")));

  // Copying from a source that does not exist creates no target.
  safeCopy(dir.file("src/none.yaml"), dir.file("dst/t.yaml"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("src/none.yaml")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("dst/t.yaml")));
  safeWriteAsString(dir.file("src/real.yaml"), "x: 1");
  safeCopy(dir.file("src/real.yaml"), dir.file("dst/t.yaml"));
  EXPECT_EQ(readFile(dir.file("dst/t.yaml")), "x: 1");

  // Deleting a path that does not exist does not throw, and deleting a folder removes it with its
  // contents.
  safeDeletePath(dir.file("nothing-here"));
  safeDeletePath(dir.file("dst"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("dst")));
}

}  // namespace
}  // namespace zorvik
