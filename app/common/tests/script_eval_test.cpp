/*
 * Checks how script evaluation hands a configuration to an engine and turns the engine's answer or
 * failure into a result. FixedEvaluator stands in for the engine: it keeps every script and parsed
 * config it receives and replies with a preset text or failure through an rt::Future. Each test
 * calls handleEvaluate or evaluateOutbounds and drives the fixture's TestLoop until the future
 * completes. It then compares the decoded value, the recorded inputs or the kind of exception.
 */
#include "app/common/script_eval.h"

#include <gtest/gtest.h>

#include "platform/runtime/loop.h"

namespace zorvik {
namespace {

// Stands in for the native script engine: records what it was given and
// answers with a fixed text or failure.
class FixedEvaluator final : public ScriptEvaluator {
 public:
  rt::Future<std::string> evaluateScript(std::string script, std::string config) override {
    scripts.push_back(std::move(script));
    configs.push_back(Json::parse(config));
    // When a failure is set it takes precedence over answer, so the engine-error cases leave
    // answer empty.
    if (failure) return rt::Future<std::string>::failed(std::runtime_error(*failure));
    return rt::Future<std::string>::value(answer);
  }
  std::string answer = "{}";
  std::optional<std::string> failure;
  std::vector<std::string> scripts;
  std::vector<Json> configs;
};

class ScriptEvalTest : public ::testing::Test {
 protected:
  template <class T>
  const T& await(const rt::Future<T>& f) {
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
    return f.get();
  }
  template <class T>
  std::string failureOf(const rt::Future<T>& f, bool& isMessage) {
    f.ignore();  // read below, once complete
    EXPECT_TRUE(loop.runUntil([&] { return f.isCompleted(); }));
    try {
      f.get();
    } catch (const MessageException& e) {
      isMessage = true;
      return e.what();
    } catch (const std::exception& e) {
      isMessage = false;
      return e.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
  }

  rt::TestLoop loop;
  FixedEvaluator evaluator;
};

TEST_F(ScriptEvalTest, HandleEvaluateGivesTheScriptEmptyProvidersAndDecodesItsAnswer) {
  Json config = Json::parse(R"({"mode":"rule","proxy-providers":null})");
  evaluator.answer = R"({"mode":"global"})";
  auto result = handleEvaluate("main", config, evaluator);
  // handleEvaluate edits the caller's config in place: the null providers entry becomes an empty
  // object before the engine sees it.
  EXPECT_EQ(config.dump(), R"({"mode":"rule","proxy-providers":{}})");
  EXPECT_EQ(await(result), Json::parse(R"({"mode":"global"})"));
  ASSERT_EQ(evaluator.configs.size(), 1u);
  EXPECT_EQ(evaluator.scripts[0], "main");
  EXPECT_EQ(evaluator.configs[0].dump(), R"({"mode":"rule","proxy-providers":{}})");
}

TEST_F(ScriptEvalTest, FailuresReadAsTheUserShouldSeeThem) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> failure;
    bool outbounds;
    std::string expected;
    bool isMessage;
  };
  // Any answer that is valid JSON but not an object, such as a list or a string, fails with the
  // same message from both entry points; engine failures keep the engine's own text.
  const Case cases[] = {
      {"list answer", "[1,2]", std::nullopt, false, "script did not return a configuration object", true},
      {"text answer", "\"x\"", std::nullopt, true, "script did not return a configuration object", true},
      {"engine failure", "", "ReferenceError: main is not defined", false, "ReferenceError: main is not defined",
       true},
      {"engine failure for outbounds", "", "SyntaxError", true, "SyntaxError", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    evaluator.answer = c.answer;
    evaluator.failure = c.failure;
    Json config = Json::object();
    bool isMessage = false;
    const auto text = c.outbounds ? failureOf(evaluateOutbounds("s", config, evaluator), isMessage)
                                  : failureOf(handleEvaluate("s", config, evaluator), isMessage);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(isMessage, c.isMessage);
  }
  // Malformed JSON is the decoder's own failure, not a message for the user.
  evaluator.failure.reset();
  evaluator.answer = "{not json";
  Json config = Json::object();
  auto broken = handleEvaluate("s", config, evaluator);
  broken.ignore();
  EXPECT_TRUE(loop.runUntil([&] { return broken.isCompleted(); }));
  EXPECT_THROW(broken.get(), Json::parse_error);
}

TEST_F(ScriptEvalTest, EvaluateOutboundsKeepsNamesTypesAndFallbackRules) {
  // The expected result keeps only name and type of object proxies and turns a non-list
  // proxy-groups into an empty list. It drops dns and keeps only string rules whose first comma
  // field, trimmed and in any case, is MATCH, so "DOMAIN,example.com,MATCH", 7 and "MATCHX,c" go.
  evaluator.answer = R"({
    "proxies": [{"name": "a", "type": "ss", "server": "1.2.3.4"}, "junk", {"name": "b", "type": "vmess"}],
    "proxy-groups": {"not": "a list"},
    "rules": ["match,a", " MATCH ,b", "DOMAIN,example.com,MATCH", 7, "MATCHX,c", "MATCH"],
    "dns": {"enable": true}
  })";
  auto result = evaluateOutbounds("s", Json::parse(R"({"proxies":[]})"), evaluator);
  EXPECT_EQ(await(result).dump(),
            R"({"proxies":[{"name":"a","type":"ss"},{"name":"b","type":"vmess"}],"proxy-groups":[],)"
            R"("rules":["match,a"," MATCH ,b","MATCH"]})");
  EXPECT_EQ(evaluator.configs.at(0).dump(), R"({"proxies":[],"proxy-providers":{}})");
}

TEST_F(ScriptEvalTest, WithoutAnEngineEvaluationFailsPlainly) {
  Json config = Json::object();
  bool isMessage = false;
  // Called without an evaluator, it fails with a message rather than with some other exception.
  EXPECT_EQ(failureOf(handleEvaluate("s", config), isMessage), "script engine is not available");
  EXPECT_TRUE(isMessage);
}

}  // namespace
}  // namespace zorvik
