/*
 * Tests the catalogue generator as a separate program. The binary's path and the source directory
 * come from the L10N_GEN_PATH and L10N_SOURCE_DIR macros. Each test runs it through popen with its
 * own temporary output directory, collecting the exit status and all printed text. Faulty fixtures
 * must fail with their reason and leave no header. A valid pair must yield the expected
 * declarations, and the shipped seven files must pass together.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct GenRun {
  int status;
  std::string output;
};

// Runs the catalogue generator the way the build does and collects what it prints.
GenRun generate(const fs::path& out, const std::vector<fs::path>& files) {
  // Each path is single-quoted so the shell passes it as one argument.
  std::string command = std::string("'") + L10N_GEN_PATH + "' '" + out.string() + "'";
  for (const auto& f : files) command += " '" + f.string() + "'";
  // stderr is merged into the pipe so that failure reasons appear in the collected output.
  command += " 2>&1";
  // Status -1 stands for a popen that could not start.
  GenRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), pipe)) run.output += buf.data();
  // pclose returns the wait status, which the tests only compare with zero.
  run.status = pclose(pipe);
  return run;
}

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and test name keep directories apart between tests and runs. remove_all clears
    // anything left from an earlier run.
    out_ = fs::temp_directory_path() /
           ("l10n_gen_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(out_);
  }
  void TearDown() override { fs::remove_all(out_); }

  fs::path fixture(const char* name) const { return fs::path(L10N_SOURCE_DIR) / "tests/fixtures/catalogue" / name; }
  fs::path out_;
};

TEST_F(GeneratorTest, FaultyCataloguesFailWithTheirReason) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"missing_key_fr.txt", "missing key deleteTip"},
      {"extra_key_fr.txt", "extra key goodbye"},
      {"placeholder_mismatch_fr.txt", "deleteTip: placeholder mismatch: uses {name}, the reference uses {item}"},
      {"fixed_one_fr.txt", "groupCount.one: in fr this form serves other counts than 1 too"},
      {"unknown_category_fr.txt", "groupCount.few: fr has no plural category few"},
      {"missing_other_fr.txt", "groupCount: the other form is missing"},
      {"redeclared_fr.txt", "deleteTip: arguments are declared in"},
      {"broken_placeholder_fr.txt", "a '{' must open a placeholder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The base catalogue comes first, followed by one faulty file against it.
    const GenRun run = generate(out_, {fixture("base_en.txt"), fixture(c.file)});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    // A failed run must not leave a partial output behind.
    EXPECT_FALSE(fs::exists(out_ / "app_localizations.h"));
  }
}

TEST_F(GeneratorTest, ValidCatalogueCompilesIntoTypedAccessors) {
  const GenRun run = generate(out_, {fixture("base_en.txt"), fixture("valid_fr.txt")});
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream header(out_ / "app_localizations.h");
  std::stringstream h;
  h << header.rdbuf();
  EXPECT_NE(h.str().find("virtual std::string deleteTip(std::string_view item) const = 0;"), std::string::npos);
  EXPECT_NE(h.str().find("virtual std::string groupCount(std::int64_t count) const = 0;"), std::string::npos);
  EXPECT_NE(h.str().find("std::unique_ptr<AppLocalizations> makeAppLocalizationsFr();"), std::string::npos);
  std::ifstream fr(out_ / "l10n_fr.cpp");
  std::stringstream s;
  s << fr.rdbuf();
  // The escape turns into the no-break space itself.
  EXPECT_NE(s.str().find("\u00A0?"), std::string::npos);
}

TEST_F(GeneratorTest, ShippedCataloguesPass) {
  std::vector<fs::path> files;
  for (const char* lang : {"en", "es", "fr", "ja", "ko", "ru", "zh"})
    files.push_back(fs::path(L10N_SOURCE_DIR) / (std::string("l10n_") + lang + ".txt"));
  // All seven shipped catalogues are passed in one run, as the build does.
  const GenRun run = generate(out_, files);
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
