// The desktop core stack, assembled once per run: pipe transport, launchers
// (helper first when it is ready, else direct), lifecycle and RPC client.
// Implements CoreHandlerInterface over the pipe, starts, restarts and closes
// the core, and turns a lost core session into one crash event on the bus.
// UI thread only; lives for the whole run.
//
//   configureCoreService(CoreServiceConfig::forExecutable(dir, homeDir));
//   co_await coreService().start();
//   auto groups = co_await coreService().getProxies();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/desktop/helper_client.h"
#include "app/core/desktop/pipe_server.h"
#include "app/core/desktop/launcher.h"
#include "app/core/desktop/lifecycle.h"
#include "app/core/desktop/rpc_client.h"
#include "app/core/desktop/transport.h"
#include "app/core/event.h"
#include "app/core/interface.h"

namespace zorvik {

struct CoreServiceConfig {
  std::string pipeName;
  std::string corePath;
  std::string homeDir;
  std::string geoAssetsDir;  // "assets/data" of the application
  PipeServerBind bind;
  HelperClient::Options helper;
  CoreEventManager* bus = nullptr;
  // The user-facing text of a lost session; the current catalogue's by default.
  std::function<std::string(std::exception_ptr cause)> sessionLostMessage;

  static CoreServiceConfig forExecutable(const std::string& executableDir, const std::string& homeDir);
};

// The catalogue's lost-connection text, with the cause's user-facing text.
std::string defaultSessionLostMessage(std::exception_ptr cause);

class CoreService final : public CoreHandlerInterface {
 public:
  explicit CoreService(CoreServiceConfig config);
  ~CoreService() override;

  rt::Future<CoreLifecycleResult> start() { return lifecycle_.start(); }
  rt::Future<CoreLifecycleResult> restart() { return lifecycle_.restart(); }
  rt::Future<CoreLifecycleResult> close();

  rt::Future<Json> call(CoreMethod method, Json arguments = nullptr, ResultModel model = nullptr,
                        std::optional<rt::Duration> timeout = std::nullopt) override;

  const CoreServiceConfig& config() const { return config_; }
  DesktopCoreLifecycle& lifecycle() { return lifecycle_; }
  CoreRpcClient& rpc() { return rpc_; }

 private:
  rt::Future<CoreLifecycleResult> doClose();

  CoreServiceConfig config_;
  IpcCoreTransport transport_;
  DirectCoreLauncher direct_;
  HelperClient helperClient_;
  HelperLauncher helper_;
  HelperLauncherResolver resolver_;
  DesktopCoreLifecycle lifecycle_;
  CoreRpcClient rpc_;
  rt::StreamSubscription failures_;
  std::optional<rt::Future<CoreLifecycleResult>> closing_;
};

// Sets what the process-wide service is built from; before its first use.
void configureCoreService(CoreServiceConfig config);
// The process-wide service, built on first use.
CoreService& coreService();

// The profile file of a profile id in the data directory.
std::string profilePath(const std::string& homeDir, long long profileId);

class AgeSecretKeyRequiredException : public std::runtime_error, public NamedError {
 public:
  AgeSecretKeyRequiredException() : std::runtime_error("An age secret key is required to read this profile") {}
  std::string_view errorName() const noexcept override { return "AgeSecretKeyRequiredException"; }
};

// Higher-level operations that combine core calls with files of the data
// directory; works on any CoreHandlerInterface.
class CoreController {
 public:
  CoreController(CoreHandlerInterface& core, std::string homeDir, std::string geoAssetsDir = {})
      : core_(core), homeDir_(std::move(homeDir)), geoAssetsDir_(std::move(geoAssetsDir)) {}

  rt::Future<void> init(long long version);
  void ensureHomeDir();
  void initGeo();
  rt::Future<void> setupConfig(const Json& params, std::function<rt::Future<void>()> preload = nullptr);
  rt::Future<std::optional<std::string>> validateProfile(std::string path, std::string ageSecretKey);
  rt::Future<std::optional<std::string>> validateConfigWithData(std::string bytes);
  rt::Future<Json> readConfig(long long profileId);
  rt::Future<std::pair<Json, std::string>> getProfileBase(long long profileId);
  rt::Future<Json> getProfileOutbounds(long long profileId);
  rt::Future<std::optional<std::string>> getProfileMatchTarget(long long profileId);
  rt::Future<std::vector<std::vector<Json>>> decodeShareLinks(std::vector<std::string> lines);
  rt::Future<std::map<long long, std::string>> validateFilters(std::vector<std::string> filters);
  rt::Future<std::string> buildProfile(Json setupBase);

 private:
  CoreHandlerInterface& core_;
  std::string homeDir_;
  std::string geoAssetsDir_;
};

// Writes through a temporary file, flushed and renamed; throws on failure.
void safeWriteFile(const std::string& path, const std::string& content);

}  // namespace zorvik
