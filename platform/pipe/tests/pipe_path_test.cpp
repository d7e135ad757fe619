/*
 * Tests how a named-pipe name maps to a socket path inside a per-user folder under
 * XDG_RUNTIME_DIR. Each test gets its own temporary directory as XDG_RUNTIME_DIR, and the old
 * value is restored, or the variable is removed, when the test ends. Together the tests check the
 * leaf that is kept, the names that are refused and the 0700 mode the folder must have.
 */
#include "platform/pipe/pipe_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace pipes {
namespace {

class PipePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik-pipe-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The old value is kept only when the variable was set, so TearDown can tell whether to
    // restore it or remove it.
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::optional<std::string> saved_;
};

TEST_F(PipePathTest, UsesTheLeafAfterTheLastBackslashInAPrivateFolder) {
  const std::string path = socketPathForPipe(R"(\\.\pipe\CorvaneCore_0123456789abcdef0123456789abcdef)");
  // Only the text after the last backslash is kept, with ".sock" appended, inside a "zorvik"
  // folder under the runtime directory.
  EXPECT_EQ(path, root_ + "/zorvik/CorvaneCore_0123456789abcdef0123456789abcdef.sock");
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/zorvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PipePathTest, RefusesNamesThatWouldLeaveTheFolder) {
  // The three names give an empty leaf, a leaf holding a slash and a leaf of "..".
  for (const char* bad : {R"(\\.\pipe\)", R"(\\.\pipe\a/b)", R"(\\.\pipe\..)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(socketPathForPipe(bad), std::invalid_argument);
  }
}

TEST_F(PipePathTest, RefusesASharedFolder) {
  // The folder is made beforehand and opened to everyone, so socketFolder finds it already there
  // with a mode other than 0700.
  std::filesystem::create_directory(root_ + "/zorvik");
  ::chmod((root_ + "/zorvik").c_str(), 0777);
  EXPECT_THROW(socketFolder(), std::runtime_error);
}

}  // namespace
}  // namespace pipes
