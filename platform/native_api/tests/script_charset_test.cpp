/*
 * Checks the configuration script runner and charset conversion. Script tests run inside a single
 * QCoreApplication made once per suite, and cover an identity script, each kind of failure by its
 * message prefix, and interruption of an endless script. The charset test covers label trimming,
 * unknown labels, and strict versus replacing UTF-8 handling.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/native_api/charset.h"
#include "platform/native_api/internal/dispatch.h"
#include "platform/native_api/script_eval.h"

namespace nativeapi {
namespace {

// The script engine needs the process's Qt application, as in the client.
class ScriptTest : public ::testing::Test {
 protected:
  // QCoreApplication keeps references to argc and argv, so both are static and outlive the object.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "native_api_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);  // never torn down at exit
    (void)app;
  }
};

TEST_F(ScriptTest, IdentityTemplateReturnsItsInput) {
  const std::string config = R"({"mixed-port":7890,"proxy-providers":{}})";
  // An identity main returns the configuration unchanged, byte for byte.
  EXPECT_EQ(evaluateConfigScript("const main = (config) => {\n  return config;\n}", config), config);
}

TEST_F(ScriptTest, Failures) {
  struct Case {
    const char* name;
    std::string script;
    std::string expectedStart;
  };
  // Each case gives only the start of the expected message; the rest may vary.
  const Case cases[] = {
      {"throws", "function main(c) { throw new Error('boom'); }", "script failed: Error: boom"},
      {"syntax", "const main = (c) => {", "script failed: SyntaxError"},
      {"no main", "const x = 1;", "script does not define a function main"},
      {"not an object", "const main = () => 42;", "script did not return a configuration object"},
      {"array", "const main = () => [];", "script did not return a configuration object"},
      {"no host objects", "const main = (c) => { print('x'); return c; }", "script failed: ReferenceError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      evaluateConfigScript(c.script, "{}");
      ADD_FAILURE() << "no failure";
    } catch (const OpFailure& e) {
      // rfind with position 0 makes this a prefix check on the message.
      EXPECT_EQ(std::string(e.what()).rfind(c.expectedStart, 0), 0u) << e.what();
    }
  }
}

TEST_F(ScriptTest, EndlessScriptIsInterrupted) {
  try {
    evaluateConfigScript("const main = (c) => { for (;;) {} };", "{}", std::chrono::milliseconds(200));
    ADD_FAILURE() << "no failure";
  } catch (const OpFailure& e) {
    // The message names the limit that was passed in, here 200 ms.
    EXPECT_EQ(std::string(e.what()), "script stopped: it ran longer than 200 ms");
  }
}

TEST(CharsetTest, Conversions) {
  EXPECT_EQ(transcodeToUtf8("\xC4\xE3\xBA\xC3", "gbk", false), std::optional<std::string>("\xE4\xBD\xA0\xE5\xA5\xBD"));
  // Surrounding spaces and quotes around the charset label are ignored.
  EXPECT_EQ(transcodeToUtf8("caf\xE9", " \"ISO-8859-1\" ", false), std::optional<std::string>("caf\xC3\xA9"));
  EXPECT_EQ(transcodeToUtf8("abc", "no-such-charset", false), std::nullopt);
  // Invalid UTF-8 is rejected when the third argument is false.
  EXPECT_EQ(transcodeToUtf8("a\xFF", "utf-8", false), std::nullopt);
  // With the third argument true, the invalid byte becomes U+FFFD instead.
  EXPECT_EQ(transcodeToUtf8("a\xFF", "utf-8", true), std::optional<std::string>("a\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace nativeapi
