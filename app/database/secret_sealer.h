// The one way stored secrets are kept: sealed before they are written and
// unsealed after they are read. A sealed value carries the mark "sealed:v1:";
// a value without it is a plain legacy value, read as it is and sealed by
// its next write. This build seals with AES-256-GCM under a random key kept
// in a file only the user can read (created exclusively, mode 0600).
// Thread-safe after construction; used on the database worker.
//
//   FileKeySealer sealer(home + "/secret.key");
//   std::string stored = sealer.seal(key);
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class SecretSealer {
 public:
  static constexpr std::string_view kMark = "sealed:v1:";
  virtual ~SecretSealer() = default;
  virtual std::string seal(std::string_view plain) = 0;
  // The plain value; nothing when a sealed value cannot be opened (another
  // account's key, damaged text). A legacy plain value comes back unchanged.
  virtual std::optional<std::string> unseal(std::string_view stored) = 0;
  static bool isSealed(std::string_view stored) { return stored.substr(0, kMark.size()) == kMark; }
};

class FileKeySealer : public SecretSealer {
 public:
  explicit FileKeySealer(std::string keyPath) : keyPath_(std::move(keyPath)) {}
  std::string seal(std::string_view plain) override;
  std::optional<std::string> unseal(std::string_view stored) override;

 private:
  const std::vector<unsigned char>& key();
  std::string keyPath_;
  std::mutex mutex_;
  std::vector<unsigned char> key_;
};

}  // namespace zorvik
