// Failure texts, the launch policy, and the event bus.
#include <gtest/gtest.h>

#include "app/common/http_client_error.h"
#include "app/core/desktop/launch_policy.h"
#include "app/core/desktop/launcher.h"
#include "app/core/desktop/lifecycle.h"
#include "app/core/event.h"
#include "app/core/exception.h"
#include "app/core/network_error.h"
#include "app/l10n/error_texts.h"
#include "app/l10n/l10n.h"
#include "platform/runtime/loop.h"

namespace zorvik {
namespace {

TEST(NetworkErrorTest, PicksTheTextForEachKindOfFailure) {
  auto l10n = currentAppLocalizations();
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"core 502 in the message",
       std::make_exception_ptr(CoreMethodException("request_bad_response", "502 Bad Gateway")),
       "The server ran into a problem (HTTP 502). Try again later"},
      {"core dns reason",
       std::make_exception_ptr(CoreMethodException("request_error", "lookup failed", {{"reason", "dns"}})),
       "Couldn't resolve the server address. Check that the URL is correct and DNS is working"},
      {"core status detail",
       std::make_exception_ptr(CoreMethodException("request_bad_response", "x", {{"statusCode", 404}})),
       "Nothing was found at this address (HTTP 404). Check that the URL is correct"},
      {"core unknown reason", std::make_exception_ptr(CoreMethodException("request_error", "boom")),
       "Network request failed: boom"},
      {"client host lookup",
       std::make_exception_ptr(HttpClientError(HttpErrorKind::connectionError, "u", "Failed host lookup: 'x'")),
       "Couldn't resolve the server address. Check that the URL is correct and DNS is working"},
      {"client 429", std::make_exception_ptr(HttpClientError(HttpErrorKind::badResponse, "u", "", 429)),
       "Too many requests (HTTP 429). Wait a moment and try again"},
      {"client 407", std::make_exception_ptr(HttpClientError(HttpErrorKind::badResponse, "u", "", 407)),
       "The server denied access (HTTP 407). The link may have expired, or the credentials are wrong"},
      {"client bad response without status",
       std::make_exception_ptr(HttpClientError(HttpErrorKind::badResponse, "u", "")), "Unknown network error"},
      {"client timeout", std::make_exception_ptr(HttpClientError(HttpErrorKind::receiveTimeout, "u", "t")),
       "The request timed out. Check your network or proxy, then try again"},
      {"other core code", std::make_exception_ptr(CoreMethodException("config_rejected", "bad")), std::nullopt},
      {"plain error", std::make_exception_ptr(std::runtime_error("x")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(networkErrorMessage(c.failure, *l10n), c.text);
  }
}

// A DesktopCoreFailure is built whose cause is a ProcessStartException with OS error 1260.
// launchOsError reaches through that cause to 1260. The helper failure carries its number only
// inside the message text, yet it must still count as a policy block. Error 2 must not.
TEST(LaunchPolicyTest, RecognisesPolicyRefusals) {
  installCoreErrorTexts();
  auto l10n = currentAppLocalizations();
  auto refused = std::make_exception_ptr(DesktopCoreFailure(
      "start_failed", DesktopCorePhase::starting, 1, std::nullopt, std::nullopt, std::nullopt,
      std::make_exception_ptr(ProcessStartException("refused", 1260))));
  EXPECT_EQ(launchOsError(refused), 1260);
  EXPECT_TRUE(isPolicyBlockedLaunch(refused));
  auto helperRefused = std::make_exception_ptr(
      HelperException("processLaunchFailed", "CreateProcess failed (os error 577)"));
  EXPECT_TRUE(isPolicyBlockedLaunch(helperRefused));
  EXPECT_FALSE(isPolicyBlockedLaunch(std::make_exception_ptr(ProcessStartException("missing", 2))));

  // The reader is replaced by fixed states so the chosen tip depends only on them. State 1 must
  // give the Smart App Control tip; state 0 must fall back to the generic policy tip, which names
  // the error code 1260.
  smartAppControlStateReader = [] { return smartAppControlStateOf(1); };
  EXPECT_EQ(userFacingErrorMessage(refused, *l10n), l10n->coreBlockedBySmartAppControlTip());
  smartAppControlStateReader = [] { return smartAppControlStateOf(0); };
  EXPECT_EQ(userFacingErrorMessage(refused, *l10n), l10n->coreBlockedByPolicyTip(1260));
  // The real reader is put back before the last check, so later tests see the process's actual
  // state.
  smartAppControlStateReader = &readSmartAppControlState;
  EXPECT_EQ(userFacingErrorMessage(std::make_exception_ptr(CoreMethodException("rule_set_empty", "m")), *l10n),
            l10n->ruleSetEmptyTip());
}

// Records every callback as "name:detail" in one shared vector, so a single list shows the order
// of delivery across listeners. onLoadedHook runs after the entry is recorded, which lets a test
// change the bus in the middle of a dispatch.
class Recorder : public CoreEventListener {
 public:
  explicit Recorder(std::vector<std::string>& seen, std::string name) : seen_(seen), name_(std::move(name)) {}
  void onLoaded(const std::string& provider) override {
    seen_.push_back(name_ + ":" + provider);
    if (onLoadedHook) onLoadedHook();
  }
  void onDelay(const Json& delay) override { seen_.push_back(name_ + ":delay " + delay["name"].get<std::string>()); }
  void onRequestTraffic(const RequestTrafficUpdates& u) override {
    // Each entry prints as download/upload, because dispatchCoreEvent stores each pair with the
    // download first.
    for (const auto& [id, dl] : u) {
      seen_.push_back(name_ + ":traffic " + id + " " + std::to_string(dl.first) + "/" + std::to_string(dl.second));
    }
  }
  std::function<void()> onLoadedHook;

 private:
  std::vector<std::string>& seen_;
  std::string name_;
};

TEST(CoreEventBusTest, DeliversInOrderAfterTheStepAndSurvivesBadData) {
  rt::TestLoop loop;
  CoreEventManager bus;
  std::vector<std::string> seen;
  Recorder a(seen, "a");
  Recorder b(seen, "b");
  bus.addListener(&a);
  bus.addListener(&b);
  // The hook takes b off the bus during a's onLoaded, then clears itself so it runs only once.
  a.onLoadedHook = [&] {
    bus.removeListener(&b);  // b still gets the event being dispatched
    a.onLoadedHook = nullptr;
  };
  // Without "url" this data fails checkDelay at dispatch. The bus logs the failure and drops the
  // event, so nothing is recorded and the later events are still delivered.
  bus.sendEvent(CoreEvent::fromJson({{"type", "delay"}, {"data", {{"name", "x"}}}}));  // no url: does not decode
  bus.sendEvent(CoreEvent{CoreEventType::loaded, "first"});
  // Upload 1.9 is cut to 1 by the integer cast and download stays 7, so this event records as
  // "7/1".
  bus.sendEvent(CoreEvent::fromJson(
      {{"type", "requestTraffic"}, {"data", {{{"id", "c"}, {"upload", 1.9}, {"download", 7}}}}}));
  // sendEvent only queues on the controller; listeners run once the loop is flushed.
  EXPECT_TRUE(seen.empty());  // delivered after the current step
  loop.flush();
  // b still gets "first" because dispatch walks a copy of the listener list taken before a's hook
  // removed b. b gets no traffic entry because it was already removed when that event came.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:first", "b:first", "a:traffic c 7/1"}));
  // An unknown type fails at decoding, not at dispatch. The test expects that error to be
  // catchable as std::invalid_argument.
  EXPECT_THROW(CoreEvent::fromJson({{"type", "nope"}, {"data", 1}}), std::invalid_argument);
  // fromJson keeps data of any shape as it is; the data is only checked when it is dispatched.
  CoreEvent anyData = CoreEvent::fromJson({{"type", "crash"}, {"data", {1, "two"}}});
  EXPECT_EQ(anyData.data, (Json{1, "two"}));
}

}  // namespace
}  // namespace zorvik
