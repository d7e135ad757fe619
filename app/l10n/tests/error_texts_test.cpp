/*
 * Tests how exceptions become user-facing text, and that labels and error texts resolve in every
 * shipped language. Test exceptions implement NamedError through errorName, errorCode and,
 * optionally, errorMessage. Network and core-launch readings are injected with
 * setErrorTextSources. That configuration is shared by the process, like the current locale, so
 * TearDown resets both after each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/l10n/error_texts.h"
#include "app/l10n/l10n.h"
#include "app/l10n/labels.h"

namespace zorvik {
namespace {

// Stand-ins shaped like the model and core-control exceptions.
class CoreMethodError : public std::runtime_error, public NamedError {
 public:
  // Provides name and code but not errorMessage. The cases expect an unmapped code to show this
  // what() text.
  CoreMethodError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  std::string_view errorName() const noexcept override { return "CoreMethodException"; }
  std::string_view errorCode() const noexcept override { return code_; }

 private:
  std::string code_;
};

// A core failure whose text form is not its message.
class FramedCoreError : public std::runtime_error, public NamedError {
 public:
  // what() carries a framed form. The cases expect the bare errorMessage text to be shown instead.
  FramedCoreError() : std::runtime_error("CoreMethodException(bad_config): proxy x missing") {}
  std::string_view errorName() const noexcept override { return "CoreMethodException"; }
  std::string_view errorCode() const noexcept override { return "bad_config"; }
  std::optional<std::string_view> errorMessage() const noexcept override { return "proxy x missing"; }
};

class Named : public std::runtime_error, public NamedError {
 public:
  // name_ keeps the raw pointer. Every caller here passes a string literal, which outlives the
  // object.
  Named(const char* name, const char* text) : std::runtime_error(text), name_(name) {}
  std::string_view errorName() const noexcept override { return name_; }

 private:
  const char* name_;
};

// A failed core start carrying its Windows error code.
struct LaunchError : std::runtime_error {
  explicit LaunchError(int code) : std::runtime_error("launch failed"), code(code) {}
  int code;
};

// Wraps a value in an exception_ptr, the form the error-text functions take.
template <typename E>
std::exception_ptr errorOf(E e) {
  return std::make_exception_ptr(std::move(e));
}

class ErrorTextsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // An empty ErrorTextSources drops any network or launch readers a test installed.
    setErrorTextSources({});
    loadAppLocalizations(Locale{"en", "", ""});
  }
  // Built by lookup, which leaves the current locale untouched.
  std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(Locale{"en", "", ""});
};

TEST_F(ErrorTextsTest, ErrorsReadByTheirKind) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string expected;
  };
  // Codes match exactly, so "RULE_SET_EMPTY" falls back to the message. A thrown int gives
  // "Unknown", and a null pointer gives an empty string.
  const Case cases[] = {
      {"empty rule set, message ignored", errorOf(CoreMethodError("rule_set_empty", "core said so")),
       "The rule set has no usable entries"},
      {"codes compare case and all", errorOf(CoreMethodError("RULE_SET_EMPTY", "core said so")), "core said so"},
      {"mixed rule set", errorOf(CoreMethodError("rule_set_mixed", "x")),
       "The rule set mixes domains and IP ranges, so its type cannot be told"},
      {"unreadable rule set", errorOf(CoreMethodError("rule_set_invalid", "x")), "This mrs file cannot be read"},
      {"other core codes show the message", errorOf(CoreMethodError("bad_config", "proxy x missing")),
       "proxy x missing"},
      {"the core's own message", errorOf(FramedCoreError()), "proxy x missing"},
      {"age key", errorOf(Named("AgeSecretKeyRequiredException", "age")),
       "This profile is encrypted with age and needs an age secret key to decrypt"},
      {"unverified update", errorOf(Named("ReleaseNotVerifiedException", "ReleaseNotVerifiedException: a.zip")),
       "The downloaded update could not be verified."},
      {"unknown named error", errorOf(Named("SomethingElse", "its own text")), "its own text"},
      {"message word for word", errorOf(std::runtime_error("Profile name is taken")), "Profile name is taken"},
      {"not an exception", std::make_exception_ptr(42), "Unknown"},
      {"no error", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE names the failing case, since one loop checks them all.
    EXPECT_EQ(userFacingErrorMessage(c.error, *en), c.expected);
  }
}

TEST_F(ErrorTextsTest, NetworkTextWinsOverTheMessage) {
  ErrorTextSources sources;
  // Rethrowing is the only way to inspect an exception_ptr's type. Returning nullopt hands the
  // error back to the normal reading.
  sources.networkErrorMessage = [](const std::exception_ptr& e, const AppLocalizations& l) -> std::optional<std::string> {
    try {
      std::rethrow_exception(e);
    } catch (const CoreMethodError& c) {
      if (c.errorCode() == "request_error") return l.networkTimeoutError();
    } catch (...) {
    }
    return std::nullopt;
  };
  setErrorTextSources(sources);
  EXPECT_EQ(userFacingErrorMessage(errorOf(CoreMethodError("request_error", "dial tcp: i/o timeout")), *en),
            en->networkTimeoutError());
  // A code this source does not claim still gets its own mapped tip.
  EXPECT_EQ(userFacingErrorMessage(errorOf(CoreMethodError("rule_set_empty", "m")), *en), en->ruleSetEmptyTip());
}

TEST_F(ErrorTextsTest, RefusedCoreStartReadsByPolicyAndSmartAppControl) {
  std::string state = "on";
  ErrorTextSources sources;
  // Only LaunchError yields a code. Any other exception gives nullopt, so the error is read as if
  // no source were set.
  sources.launchOsError = [](const std::exception_ptr& e) -> std::optional<std::int64_t> {
    try {
      std::rethrow_exception(e);
    } catch (const LaunchError& l) {
      return l.code;
    } catch (...) {
    }
    return std::nullopt;
  };
  sources.smartAppControlState = [&state] { return state; };
  setErrorTextSources(sources);
  // The state "on" and code 1260 give the Smart App Control tip.
  EXPECT_EQ(userFacingErrorMessage(errorOf(LaunchError(1260)), *en), en->coreBlockedBySmartAppControlTip());
  state = "evaluation";
  // "evaluation" also counts as active, here with code 225.
  EXPECT_EQ(coreLaunchBlockedMessage(errorOf(LaunchError(225)), *en), en->coreBlockedBySmartAppControlTip());
  for (const char* s : {"off", "unknown"}) {
    SCOPED_TRACE(s);
    state = s;
    const std::string text = userFacingErrorMessage(errorOf(LaunchError(1260)), *en);
    // Any other state gives the policy tip, which carries the code in its text.
    EXPECT_EQ(text, en->coreBlockedByPolicyTip(1260));
    EXPECT_NE(text.find("(error 1260)"), std::string::npos);
  }
  // Code 5 is not read as a refused start. The general reading then falls back to what().
  EXPECT_EQ(coreLaunchBlockedMessage(errorOf(LaunchError(5)), *en), std::nullopt);
  EXPECT_EQ(userFacingErrorMessage(errorOf(LaunchError(5)), *en), "launch failed");
  // The text form takes the code and state directly, without an exception or installed sources.
  EXPECT_EQ(coreLaunchBlockedText(577, "off", *en), en->coreBlockedByPolicyTip(577));
}

TEST_F(ErrorTextsTest, LostSessionAndFailedDelays) {
  // A null error and an empty message both give the bare sentence.
  EXPECT_EQ(coreSessionLostMessage(nullptr, *en), "The app lost its connection to the core");
  EXPECT_EQ(coreSessionLostMessage(errorOf(std::runtime_error("")), *en), "The app lost its connection to the core");
  // A non-empty message is appended after ": " exactly as given, its spaces kept.
  EXPECT_EQ(coreSessionLostMessage(errorOf(std::runtime_error(" pipe closed ")), *en),
            "The app lost its connection to the core:  pipe closed ");
  // Only -1 means a timeout. Zero and other negatives read as a plain failure.
  EXPECT_EQ(delayFailureText(-1, *en), "Timeout");
  EXPECT_EQ(delayFailureText(0, *en), "Failed");
  EXPECT_EQ(delayFailureText(-2, *en), "Failed");
}

TEST_F(ErrorTextsTest, LabelsAndErrorTextsResolveInEveryLanguage) {
  for (const auto& locale : supportedLocales()) {
    SCOPED_TRACE(locale.toString());
    // Loading makes the locale current, which the label functions below read.
    const auto l10n = loadAppLocalizations(locale);
    // Mirrors pageLabel's positions 0 to 10, including the three fixed literals.
    const std::string pages[] = {l10n->dashboard(), "商店", "客服", "我的", l10n->proxies(), l10n->profiles(),
                                 l10n->tools(), l10n->logs(), l10n->requests(), l10n->resources(),
                                 l10n->dnsQueries()};
    for (std::size_t i = 0; i < std::size(pages); ++i) {
      EXPECT_FALSE(pageLabel(i).empty());
      EXPECT_EQ(pageLabel(i), pages[i]);
    }
    EXPECT_EQ(recordFacetKindTitle("network"), l10n->protocol());
    EXPECT_EQ(recordFacetKindTitle("rule"), l10n->rule());
    EXPECT_EQ(recordFacetKindTitle("level"), l10n->logLevel());
    for (const char* kind : {"app", "proxy", "type", "initiator", "rcode", "cache", "mitm"})
      EXPECT_EQ(recordFacetKindTitle(kind), std::nullopt) << kind;
    EXPECT_EQ(dnsQueryInitiatorLabel("app"), l10n->app());
    EXPECT_EQ(dnsQueryInitiatorLabel("rule"), l10n->rule());
    EXPECT_EQ(dnsQueryInitiatorLabel("direct"), l10n->direct());
    EXPECT_EQ(dnsQueryInitiatorLabel("proxy"), l10n->proxies());
    EXPECT_EQ(dnsQueryInitiatorLabel("other"), l10n->other());
    EXPECT_EQ(modeLabel("rule"), l10n->rule());
    EXPECT_EQ(modeLabel("global"), l10n->global());
    EXPECT_EQ(modeLabel("direct"), l10n->direct());
    for (Mode mode : enumValues<Mode>()) EXPECT_EQ(modeLabel(mode), modeLabel(enumName(mode)));
    EXPECT_EQ(recordGroupingLabel("app"), l10n->app());
    EXPECT_EQ(recordGroupingLabel("host"), l10n->host());
    EXPECT_EQ(recordGroupingLabel("rule"), l10n->rule());
    EXPECT_EQ(recordGroupingLabel("exit"), l10n->outboundExit());

    const std::string errors[] = {
        userFacingErrorMessage(errorOf(CoreMethodError("rule_set_empty", "")), *l10n),
        userFacingErrorMessage(errorOf(CoreMethodError("rule_set_mixed", "")), *l10n),
        userFacingErrorMessage(errorOf(CoreMethodError("rule_set_invalid", "")), *l10n),
        userFacingErrorMessage(errorOf(Named("AgeSecretKeyRequiredException", "")), *l10n),
        userFacingErrorMessage(errorOf(Named("ReleaseNotVerifiedException", "")), *l10n),
        *coreLaunchBlockedText(1260, "on", *l10n),
        *coreLaunchBlockedText(1260, "off", *l10n),
        coreSessionLostMessage(nullptr, *l10n),
        coreSessionLostMessage(errorOf(std::runtime_error("x")), *l10n),
        delayFailureText(-1, *l10n),
        delayFailureText(0, *l10n)};
    for (const auto& e : errors) EXPECT_FALSE(e.empty());
    // Index 6 is the policy tip for 1260, which must show the code in every language.
    EXPECT_NE(errors[6].find("1260"), std::string::npos);
  }
}

TEST_F(ErrorTextsTest, ServicePanelPagesKeepChineseLabelsInEnglish) {
  // Sets English explicitly rather than relying on the TearDown of a previous test.
  loadAppLocalizations(Locale{"en", "", ""});
  EXPECT_EQ(pageLabel(0), "Dashboard");
  EXPECT_EQ(pageLabel(1), "商店");
  EXPECT_EQ(pageLabel(10), "DNS queries");
  EXPECT_THROW(pageLabel(11), std::invalid_argument);
  // Names are case-sensitive, and host is not a RecordFacetKind.
  EXPECT_THROW(modeLabel("Rule"), std::invalid_argument);
  EXPECT_THROW(recordFacetKindTitle("host"), std::invalid_argument);
}

}  // namespace
}  // namespace zorvik
