/*
 * Works out whether a core start failed because the system refused it by policy, by pulling an OS
 * error code out of the failure, and reads the Smart App Control state. installCoreErrorTexts()
 * hands these readers and the network texts to the localization layer's failure texts.
 */
#include "app/core/desktop/launch_policy.h"

#include <regex>

#include "app/core/desktop/helper_api.h"
#include "app/core/desktop/launcher.h"
#include "app/core/desktop/lifecycle.h"
#include "app/core/network_error.h"
#include "app/l10n/error_texts.h"

namespace zorvik {

// Tests can replace this reader; installCoreErrorTexts() calls it each time a text is built.
std::function<SmartAppControlState()> smartAppControlStateReader = &readSmartAppControlState;

SmartAppControlState smartAppControlStateOf(std::optional<std::uint32_t> value) {
  if (!value) return SmartAppControlState::unknown;
  switch (*value) {
    case 0: return SmartAppControlState::off;
    case 1: return SmartAppControlState::on;
    case 2: return SmartAppControlState::evaluation;
    default: return SmartAppControlState::unknown;
  }
}

// It passes no value, so the state is always unknown.
SmartAppControlState readSmartAppControlState() { return smartAppControlStateOf(std::nullopt); }

std::optional<std::int64_t> launchOsError(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const DesktopCoreFailure& e) {
    return launchOsError(e.cause());
  } catch (const ProcessStartException& e) {
    // Zero is treated as no OS error.
    if (e.osError() != 0) return e.osError();
    return std::nullopt;
  } catch (const HelperException& e) {
    // Only a helper launch failure carries an OS code; any other helper error code gives nothing.
    if (e.code() != "processLaunchFailed") return std::nullopt;
    if (e.details().is_object() && e.details().contains("osError") && e.details()["osError"].is_number_integer()) {
      return e.details()["osError"].get<std::int64_t>();
    }
    // Used when details carry no integer "osError": a message such as "... os error 1260 ..."
    // yields 1260.
    static const std::regex digits("os error ([0-9]+)");
    std::smatch m;
    const std::string message = e.message();
    if (std::regex_search(message, m, digits)) return std::stoll(m[1].str());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool isPolicyBlockedLaunch(const std::exception_ptr& failure) {
  auto code = launchOsError(failure);
  return code && (*code == 225 || *code == 577 || *code == 1260);
}

void installCoreErrorTexts() {
  ErrorTextSources sources;
  sources.networkErrorMessage = [](const std::exception_ptr& e, const AppLocalizations& l10n) {
    return networkErrorMessage(e, l10n);
  };
  sources.launchOsError = [](const std::exception_ptr& e) { return launchOsError(e); };
  // The state is passed as its enum name, e.g. "unknown".
  sources.smartAppControlState = [] { return std::string(enumName(smartAppControlStateReader())); };
  setErrorTextSources(std::move(sources));
}

}  // namespace zorvik
