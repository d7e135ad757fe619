/*
 * Connects the desktop app to its core process. CoreService builds its transport, resolver,
 * lifecycle and RPC members from one CoreServiceConfig, turns lost sessions into localized crash
 * events, and closes only once. CoreController prepares the home folder and geo data, then
 * forwards profile work to the core. It writes files only through safeWriteFile, which writes to a
 * temporary file and renames it. The process-wide CoreService is built on first use from whatever
 * configureCoreService stored before that.
 */
#include "app/core/desktop/core_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/common/constant.h"
#include "app/common/print.h"
#include "app/core/desktop/local_pipe_server.h"
#include "app/core/spill.h"
#include "app/l10n/error_texts.h"
#include "app/l10n/l10n.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Read only when coreService() first runs; setting it afterwards has no effect.
std::optional<CoreServiceConfig>& pendingConfig() {
  static std::optional<CoreServiceConfig> config;
  return config;
}

// A missing or empty file gives an empty first line and so counts as not encrypted.
bool isAgeEncrypted(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  std::getline(in, first);
  return first.rfind("age-encryption.org/", 0) == 0;
}

// Lives in the target's folder, so the rename in safeWriteFile stays on one file system. Two
// random draws make name clashes unlikely, and O_EXCL refuses to reuse an existing file.
std::string tempPath(const std::string& folder) {
  std::random_device rd;
  return (fs::path(folder) / (".zorvik-" + std::to_string(rd()) + std::to_string(rd()) + ".tmp")).string();
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Readers see either the old file or the complete new one. The temporary file is created 0600,
// filled with retries on EINTR and short writes, synced to disk, and then renamed over path. On
// failure the temporary file is removed.
void safeWriteFile(const std::string& path, const std::string& content) {
  const fs::path target(path);
  const std::string tmp = tempPath(target.parent_path().string());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Cannot write " + tmp + ": " + std::strerror(errno));
  std::size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("Cannot write " + tmp + ": " + std::strerror(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("Cannot replace " + path + ": " + std::strerror(errno));
  }
}

std::string defaultSessionLostMessage(std::exception_ptr cause) {
  return coreSessionLostMessage(cause, *currentAppLocalizations());
}

// Every path is relative to the given folder, and the pipe is bound through LocalPipeServer.
CoreServiceConfig CoreServiceConfig::forExecutable(const std::string& executableDir, const std::string& homeDir) {
  CoreServiceConfig c;
  c.pipeName = windowsPipeName();
  c.corePath = executableDir + "/CorvaneCore";
  c.homeDir = homeDir;
  c.geoAssetsDir = executableDir + "/assets/data";
  c.bind = &LocalPipeServer::bind;
  c.helper = HelperClient::Options::forExecutable(executableDir);
  return c;
}

CoreService::CoreService(CoreServiceConfig config)
    : config_(std::move(config)),
      transport_(config_.pipeName, config_.bind ? config_.bind : PipeServerBind(&LocalPipeServer::bind)),
      direct_(config_.corePath),
      helperClient_(config_.helper),
      helper_(helperClient_),
      resolver_(direct_, helper_, helperClient_),
      lifecycle_(
          transport_, [this] { return resolver_.resolve(); }, [] { return randomPipeId(); }),
      rpc_(transport_, [this] { return spillFolderOf(config_.homeDir); },
           config_.bus != nullptr ? *config_.bus : coreEventManager()) {
  // Without a hook of its own, a lost session is described in the current app language.
  if (!config_.sessionLostMessage) config_.sessionLostMessage = &defaultSessionLostMessage;
  // Uses the same bus choice as the RPC member, so crash events reach the same listeners as other
  // core events.
  failures_ = lifecycle_.failures().listen([this](const DesktopCoreFailure& f) {
    commonPrint().log(std::string("Core session lost: ") + f.what(), LogLevel::warning);
    CoreEventManager& bus = config_.bus != nullptr ? *config_.bus : coreEventManager();
    bus.sendEvent(CoreEvent{CoreEventType::crash, config_.sessionLostMessage(f.cause())});
  });
}

// Stops the listener so it cannot run after this object is gone.
CoreService::~CoreService() { failures_.cancel(); }

rt::Future<Json> CoreService::call(CoreMethod method, Json arguments, ResultModel model,
                                   std::optional<rt::Duration> timeout) {
  return rpc_.invoke(std::move(arguments), method, std::move(model), timeout);
}

// The first call starts doClose, and every call returns that same future.
rt::Future<CoreLifecycleResult> CoreService::close() {
  if (!closing_) closing_ = doClose();
  return *closing_;
}

// A lifecycle close failure is held so that the RPC still closes and the listener is still
// cancelled; the failure is rethrown after both.
rt::Future<CoreLifecycleResult> CoreService::doClose() {
  std::exception_ptr failure;
  CoreLifecycleResult result;
  try {
    result = co_await lifecycle_.close();
  } catch (...) {
    failure = std::current_exception();
  }
  co_await rpc_.close();
  failures_.cancel();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

void configureCoreService(CoreServiceConfig config) { pendingConfig() = std::move(config); }

CoreService& coreService() {
  // Allocated once and never freed here, so it lives until the process exits. The default uses the
  // current folder and a "zorvik" folder under the temp directory.
  static CoreService* service = [] {
    auto config = pendingConfig().value_or(CoreServiceConfig::forExecutable(
        fs::current_path().string(), (fs::temp_directory_path() / "zorvik").string()));
    return new CoreService(std::move(config));
  }();
  return *service;
}

// Example: homeDir "/h" and id 7 give "/h/profiles/7.yaml".
std::string profilePath(const std::string& homeDir, long long profileId) {
  return (fs::path(homeDir) / "profiles" / (std::to_string(profileId) + ".yaml")).string();
}

// CoreController

void CoreController::ensureHomeDir() {
  std::error_code ec;
  // An error from exists is treated as absent; create_directories throws if it cannot create the
  // folder.
  if (!fs::exists(homeDir_, ec)) fs::create_directories(homeDir_);
}

// Copies each of the four data files from the assets folder only when it is missing. A failure is
// logged and rethrown, so init stops there.
void CoreController::initGeo() {
  try {
    for (const char* name : {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"}) {
      const fs::path target = fs::path(homeDir_) / name;
      std::error_code ec;
      if (fs::exists(target, ec)) continue;  // never overwritten
      safeWriteFile(target.string(), readText((fs::path(geoAssetsDir_) / name).string()));
    }
  } catch (const std::exception& e) {
    commonPrint().log(std::string("Failed to initialize geo data: ") + e.what(), LogLevel::error);
    throw;
  }
}

// The home folder and geo data must be ready before the core is told to use them.
rt::Future<void> CoreController::init(long long version) {
  ensureHomeDir();
  initGeo();
  Json params = Json::object();
  params["home-dir"] = homeDir_;
  params["version"] = version;
  co_await core_.init(params);
}

// The preload starts after the setup request, so the two run together; the result completes when
// both are done. Both are mapped to int futures only so whenAll can join them.
rt::Future<void> CoreController::setupConfig(const Json& params, std::function<rt::Future<void>()> preload) {
  if (!preload) return core_.setupConfig(params);
  auto setup = core_.setupConfig(params);
  auto pre = preload();
  return rt::whenAll(std::vector<rt::Future<int>>{setup.then([] { return 0; }), pre.then([] { return 0; })})
      .then([](const std::vector<int>&) {});
}

// An encrypted profile is decrypted in place first, and it needs the key to do so. A file that
// fails validation gets one retry: if the core can pull proxies from it, the file is replaced by a
// map holding only those proxies and validated again. Otherwise the first error is returned.
rt::Future<std::optional<std::string>> CoreController::validateProfile(std::string path, std::string ageSecretKey) {
  if (isAgeEncrypted(path)) {
    if (ageSecretKey.empty()) throw AgeSecretKeyRequiredException();
    std::string plain = co_await core_.decryptConfig(path, ageSecretKey);
    safeWriteFile(path, plain);
  }
  std::optional<std::string> error = co_await core_.validateConfig(path);
  if (!error) co_return std::nullopt;
  std::vector<Json> proxies;
  try {
    proxies = co_await core_.convertProxies(path);
  } catch (...) {
    co_return error;
  }
  if (proxies.empty()) co_return error;
  // The user's own file is kept beside the minimal configuration made of it.
  const std::string original = path + ".original";
  std::error_code ec;
  fs::copy_file(path, original, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error("Cannot keep the original of " + path + ": " + ec.message());
  Json doc = Json::object();
  doc["proxies"] = proxies;
  // JSON is YAML, so the minimal configuration needs no YAML writer here.
  safeWriteFile(path, doc.dump(2) + "\n");
  co_return co_await core_.validateConfig(path);
}

// The bytes are checked through a temporary file in the home folder, which is removed whether
// validation succeeds or throws. Any failure is rethrown after the removal.
rt::Future<std::optional<std::string>> CoreController::validateConfigWithData(std::string bytes) {
  ensureHomeDir();
  const std::string path = tempPath(homeDir_);
  safeWriteFile(path, bytes);
  std::exception_ptr failure;
  std::optional<std::string> result;
  try {
    result = co_await core_.validateConfig(path);
  } catch (...) {
    failure = std::current_exception();
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

rt::Future<Json> CoreController::readConfig(long long profileId) {
  Json config = co_await core_.readConfig(profilePath(homeDir_, profileId));
  // The "rule" key is renamed to "rules"; all other keys are copied unchanged.
  if (config.contains("rule")) {
    Json out = Json::object();
    for (auto& [k, v] : config.items()) out[k == "rule" ? "rules" : k] = v;
    config = std::move(out);
  }
  co_return config;
}

rt::Future<std::pair<Json, std::string>> CoreController::getProfileBase(long long profileId) {
  const std::string path = profilePath(homeDir_, profileId);
  Json base = co_await core_.getProfileBase(path);
  base["config"].erase("rule");
  co_return std::pair{base, path};
}

rt::Future<Json> CoreController::getProfileOutbounds(long long profileId) {
  return core_.getProfileOutbounds(profilePath(homeDir_, profileId));
}

// Each line is read as "KIND,target[,more]", and the last MATCH line wins. Example:
// "MATCH,DIRECT,no-resolve" gives "DIRECT".
rt::Future<std::optional<std::string>> CoreController::getProfileMatchTarget(long long profileId) {
  Json base = co_await core_.getProfileBase(profilePath(homeDir_, profileId));
  std::optional<std::string> target;
  if (base.contains("match-rules") && base["match-rules"].is_array()) {
    for (const auto& line : base["match-rules"]) {
      if (!line.is_string()) continue;
      std::string text = line.get<std::string>();
      const auto comma = text.find(',');
      if (comma == std::string::npos) continue;
      std::string kind = text.substr(0, comma);
      std::string rest = text.substr(comma + 1);
      const auto next = rest.find(',');
      std::string t = next == std::string::npos ? rest : rest.substr(0, next);
      if (kind == "MATCH" && !t.empty()) target = t;
    }
  }
  co_return target;
}

rt::Future<std::vector<std::vector<Json>>> CoreController::decodeShareLinks(std::vector<std::string> lines) {
  // Empty input is answered at once, without a call to the core.
  if (lines.empty()) return rt::Future<std::vector<std::vector<Json>>>::value({});
  return core_.decodeShareLinks(lines);
}

rt::Future<std::map<long long, std::string>> CoreController::validateFilters(std::vector<std::string> filters) {
  // Empty input is answered at once, without a call to the core.
  if (filters.empty()) return rt::Future<std::map<long long, std::string>>::value({});
  return core_.validateFilters(filters);
}

rt::Future<std::string> CoreController::buildProfile(Json setupBase) {
  // The core returns the path of a spilled text, which is then read from the spill folder.
  std::string path = co_await core_.buildProfile(setupBase);
  co_return co_await readSpilledText(path, spillFolderOf(homeDir_));
}

}  // namespace zorvik
