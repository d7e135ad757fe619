// The client side of the helper service's loopback HTTP API: readiness
// (is a helper of the expected protocol, path and core digest there), start
// a core for a session, stop a session's core. The port is read for every
// request from the file the helper publishes; without it the helper counts
// as absent. Never through a proxy. UI thread only (Qt network).
//
//   HelperClient helper(HelperClient::Options::forExecutable(dir));
//   if (co_await helper.readiness() == HelperReadiness::ready) ...
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/desktop/helper_api.h"

class QNetworkAccessManager;

namespace zorvik {

inline constexpr const char* kHelperProtocolHeader = "x-corvane-helper-protocol";
inline constexpr const char* kHelperProtocol = "8";

// The port the helper publishes while it serves (its runtime port file);
// nothing when no helper runs, and then the helper counts as absent.
std::optional<int> readHelperPort();

class HelperClient final : public HelperApi {
 public:
  struct Options {
    std::function<std::optional<int>()> port = &readHelperPort;
    std::string helperPath;                                    // expected path of the helper program
    std::function<std::optional<std::string>()> coreDigest;   // from the manifest
    static Options forExecutable(const std::string& executableDir);
  };

  explicit HelperClient(Options options);
  ~HelperClient() override;

  rt::Future<HelperReadiness> readiness(bool logFailure = true,
                                        std::optional<rt::Duration> timeout = std::nullopt) override;
  rt::Future<HelperStartResponse> start(const std::string& address, const std::string& sessionId) override;
  rt::Future<HelperStopResponse> stop(const std::string& sessionId) override;

  struct Reply {
    int status = 0;
    std::string protocol;
    std::string body;
  };

 private:
  rt::Future<Reply> request(const std::string& method, const std::string& pathAndQuery, const std::string& body,
                            rt::Duration receiveLimit, std::shared_ptr<bool> cancelled);
  std::optional<std::string> expectedDigest();

  Options options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::optional<std::string> digest_;
};

}  // namespace zorvik
