/*
 * Seals secrets with AES-256-GCM under a 32-byte key that key() loads from keyPath_ once, or
 * creates there, and then caches in key_. A sealed value is kMark followed by base64 of nonce,
 * ciphertext and tag. seal and unseal each hold mutex_ while they use key(), so the load and its
 * cache are shared under that lock. unseal returns an unmarked value unchanged. It returns nothing
 * for bad base64, for data too short to hold a nonce and tag, for a key that cannot be loaded, or
 * for a tag that does not match.
 */
#include "app/database/secret_sealer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace zorvik {
namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

std::string base64(const std::vector<unsigned char>& bytes) {
  // Each 3-byte group becomes 4 characters, rounded up. A 44-byte sealed buffer gives 4 * (46 / 3)
  // = 60 characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> unbase64(std::string_view text) {
  // EVP_DecodeBlock only takes whole 4-character groups, so other lengths are refused before
  // decoding.
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock counts '=' padding as zero bytes in its result, which is why the padding is
  // trimmed below. For example, "QQ==" decodes to n = 3, pad = 2, and 1 real byte.
  std::vector<unsigned char> out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

const std::vector<unsigned char>& FileKeySealer::key() {
  // After the first successful load, later calls reuse the cached key and never touch the file
  // again.
  if (!key_.empty()) return key_;
  std::vector<unsigned char> bytes(kKeySize);
  std::filesystem::path path(keyPath_);
  // The key's folder is created first, so the exclusive create below cannot fail for a missing
  // directory.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link placed at keyPath_ is not
  // followed to another file.
  int fd = ::open(keyPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file leads to a new key. Any other open error reaches the throw below with its
  // errno.
  if (fd < 0 && errno == ENOENT) {
    if (RAND_bytes(bytes.data(), kKeySize) != 1) throw std::runtime_error("no secure random bytes for the secret key");
    // O_EXCL lets exactly one creator make the file, with mode 0600.
    int out = ::open(keyPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      bool ok = ::write(out, bytes.data(), kKeySize) == kKeySize && ::fsync(out) == 0;
      ::close(out);
      // key_ is set only after all 32 bytes were written and synced. Otherwise the call throws and
      // caches nothing.
      if (!ok) throw std::runtime_error("cannot write the secret key file");
      key_ = bytes;
      return key_;
    }
    // EEXIST means another process created the file between the two opens. Its key is read instead
    // of writing a second one.
    if (errno != EEXIST) throw std::runtime_error(std::string("cannot create the secret key file: ") + std::strerror(errno));
    fd = ::open(keyPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another writer won the race
  }
  if (fd < 0) throw std::runtime_error(std::string("cannot read the secret key file: ") + std::strerror(errno));
  struct stat st {};
  // The file is accepted only if it is a regular file owned by this user, has no group or other
  // permission bits, and yields a full 32-byte read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
            ::read(fd, bytes.data(), kKeySize) == kKeySize;
  ::close(fd);
  // A key others could read protects nothing.
  if (!ok) throw std::runtime_error("the secret key file is not a private key file of this user");
  key_ = bytes;
  return key_;
}

std::string FileKeySealer::seal(std::string_view plain) {
  std::lock_guard lock(mutex_);
  const auto& k = key();
  // The layout is nonce | ciphertext | tag, and GCM ciphertext is as long as the plain text. A
  // 5-byte secret gives 12 + 5 + 16 = 33 bytes.
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  // Every seal draws a new random nonce, so sealing the same text twice gives different stored
  // values.
  if (RAND_bytes(out.data(), kNonceSize) != 1) throw std::runtime_error("no secure random bytes");
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    throw std::runtime_error("cannot seal a secret");
  }
  total = len;
  // The tag is written right after the ciphertext, at kNonceSize + plain.size(), which is where
  // unseal reads it from.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size()) != 1) {
    throw std::runtime_error("cannot seal a secret");
  }
  return std::string(kMark) + base64(out);
}

std::optional<std::string> FileKeySealer::unseal(std::string_view stored) {
  // A legacy plain value, one without the mark, is returned as it is.
  if (!isSealed(stored)) return std::string(stored);
  auto bytes = unbase64(stored.substr(kMark.size()));
  // Anything shorter than 28 bytes cannot hold a nonce and a tag.
  if (!bytes || bytes->size() < static_cast<size_t>(kNonceSize + kTagSize)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::vector<unsigned char>* k = nullptr;
  try {
    k = &key();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const size_t size = bytes->size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k->data(), bytes->data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes->data() + kNonceSize,
                        static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes->data() + kNonceSize + size) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace zorvik
