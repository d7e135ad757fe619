// Test support: the real helper executable run in a temporary folder as
// "CorvaneHelperService" with the fake core beside it as "CorvaneCore", a
// private state folder, and a notify socket to learn when it serves; plus a
// small raw HTTP client for 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace helper::testing {

// A temporary folder removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string fakeCoreSha256();

class HelperProcess {
 public:
  // Starts `--owner-sid <ownerSid>` (the test's own account by default) and
  // waits until it reports that it serves.
  explicit HelperProcess(std::optional<std::string> ownerSid = std::nullopt);
  ~HelperProcess();

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path helperPath() const { return folder() / "CorvaneHelperService"; }
  std::filesystem::path corePath() const { return folder() / "CorvaneCore"; }
  std::filesystem::path portFile() const { return folder() / "state" / "runtime" / "Port"; }

  // What the fake core does on its next start.
  void writeCoreScript(const std::string& script) const;

  // SIGTERM, then the exit status once the helper has ended.
  int terminate();
  // Whether the helper reported that it stops before it ended.
  bool reportedStopping() const { return reportedStopping_; }

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int notify_ = -1;
  bool reportedStopping_ = false;
};

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
};

// Sends `raw` on a new connection and reads one response (or nothing, when
// the server closes the connection without a byte: status 0).
Response httpExchange(std::uint16_t port, const std::string& raw);
Response get(std::uint16_t port, const std::string& target);
Response post(std::uint16_t port, const std::string& path, const std::string& body);

// Every byte the server sends after `raw` until it closes.
std::string rawExchange(std::uint16_t port, const std::string& raw);

std::string logs(std::uint16_t port);
// Retries `logs` until `text` appears or a few seconds pass.
::testing::AssertionResult logsEventuallyContain(std::uint16_t port, const std::string& text);

// Waits until process `pid` (any process) has ended; false after `limit`.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5));
bool processAlive(pid_t pid);

std::string sessionId(char fill);
std::string pipeAddress(char fill);

}  // namespace helper::testing
