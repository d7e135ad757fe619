/*
 * Starts, stops and watches the single Core process the helper manages, kept in a process-wide
 * slot behind its own lock. startManagedCore, holding that lock, stops any current Core, checks
 * the Core file beside the helper executable against its expected SHA256, spawns it and hands its
 * output descriptor to a detached watchCoreOutput thread before recording it with its session ID.
 * The watcher turns output into capped, lossily decoded log lines, then polls briefly for the exit
 * and clears the slot only if it still holds its own session.
 */
#include "helper/src/service/hub/managed_core.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "helper/src/service/hub/log_ring.h"

namespace helper {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kExitGrace = std::chrono::milliseconds(1500);
constexpr auto kExitPoll = std::chrono::milliseconds(20);

}  // namespace

ManagedCoreSlot& managedCore() {
  // Never destroyed: detached watchers may still look at it during exit.
  static ManagedCoreSlot* slot = new ManagedCoreSlot;
  return *slot;
}

std::filesystem::path helperExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) throw Error::lastOs();
  // readlink writes no terminator and silently truncates, so a result filling the whole buffer is
  // treated as too long.
  if (static_cast<std::size_t>(n) >= sizeof buffer) throw Error::os(ENAMETOOLONG);
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

std::filesystem::path coreExecutablePath() {
  const auto helper = helperExecutablePath();
  if (!helper.has_parent_path()) throw Error("helper executable has no parent directory");
  return helper.parent_path() / kCoreFileName;
}

std::optional<std::string> stopManagedCore(std::optional<ManagedCore>& slot) {
  if (!slot) return std::nullopt;
  slot->process->terminateGroup();
  // Polls every 20 ms for up to 1.5 s; the slot is cleared only once an exit status is seen, so on
  // a timeout or an error the Core stays recorded and the message is returned.
  const auto deadline = Clock::now() + kExitGrace;
  while (true) {
    try {
      if (slot->process->exitStatus()) {
        slot.reset();
        return std::nullopt;
      }
    } catch (const Error& error) {
      return error.message();
    }
    if (Clock::now() >= deadline) return "Core did not exit after termination";
    std::this_thread::sleep_for(kExitPoll);
  }
}

std::uint32_t startManagedCore(const std::string& address, const std::string& sessionId) {
  using Kind = StartFailure::Kind;
  auto& managed = managedCore();
  auto lock = managed.lock();
  auto& slot = managed.core();

  // Only one Core runs at a time: a previous one is terminated first, and failing to do so aborts
  // the start as a Release failure.
  if (auto failure = stopManagedCore(slot)) {
    pushLogLine("Helper could not release the managed Core: " + *failure);
    throw StartFailure(Kind::Release, *failure);
  }

  std::optional<CoreFile> file;
  std::filesystem::path directory;
  try {
    const auto path = coreExecutablePath();
    if (!path.has_parent_path()) throw Error("Core executable has no parent directory");
    directory = path.parent_path();
    // The same opened CoreFile whose hash is compared here is what spawn receives below.
    file.emplace(CoreFile::open(path));
    if (file->sha256Hex() != expectedCoreSha256()) throw Error("Core executable SHA256 mismatch");
  } catch (const Error& error) {
    throw StartFailure(Kind::Verification, error.message());
  }

  int outputFd = -1;
  std::optional<CoreProcess> process;
  try {
    process.emplace(CoreProcess::spawn(*file, address, directory, outputFd));
  } catch (const SpawnError& error) {
    // Confinement failures get their own kind; other spawn failures become Launch and keep the OS
    // code.
    if (error.stage() == SpawnError::Stage::Confine) {
      pushLogLine("Helper could not confine the Core: " + error.message());
      throw StartFailure(Kind::Confinement, "Core confinement failed: " + error.message());
    }
    pushLogLine(error.message());
    throw StartFailure(Kind::Launch, error.message(), error.osCode());
  }
  const auto pid = static_cast<std::uint32_t>(process->pid());

  try {
    std::thread(watchCoreOutput, outputFd, sessionId).detach();
  } catch (...) {
    // Without a watcher nobody would read its output; the core must not
    // linger untracked (the process record kills it on release).
    ::close(outputFd);
    throw;
  }

  // The slot is filled only after the watcher thread exists; the session ID lets that watcher tell
  // its Core from one started later.
  slot.emplace(ManagedCore{std::make_unique<CoreProcess>(std::move(*process)), sessionId});
  return pid;
}

std::string decodeUtf8Lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF get need 0 and are each replaced alone; the narrowed
    // first-continuation ranges for E0, ED, F0 and F4 reject overlong, surrogate and
    // above-U+10FFFF forms.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // A maximal invalid prefix becomes one replacement character.
    std::size_t j = i + 1;
    bool ok = need > 0;
    for (std::size_t k = 0; ok && k < need; ++k, ++j) {
      const unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) ok = false;
      if (!ok) break;
    }
    if (ok) {
      out.append(in.substr(i, need + 1));
      i += need + 1;
    } else {
      out += "\xEF\xBF\xBD";
      // "\xE2\x82" at the end of input becomes one replacement, since j has passed the valid E2 82
      // prefix; "\xE0\x80" becomes two, as 0x80 fails E0's lower bound at once.
      i = std::max(j, i + 1);
    }
  }
  return out;
}

void watchCoreOutput(int fd, std::string sessionId) {
  char buffer[8192];
  std::string line;
  bool truncated = false;
  auto flush = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pushLogLine(decodeUtf8Lossy(line));
    line.clear();
    truncated = false;
  };
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Interrupted reads are retried; end of file or any other read error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto newline = chunk.find('\n');
      const auto piece = chunk.substr(0, newline);
      // After a line overflows, the rest of it up to the next newline is discarded, even across
      // reads.
      if (!truncated) {
        // One byte beyond the cap is kept so a "\r" right before the cap
        // still counts as the line ending.
        const std::size_t room = kMaxOutputLine + 1 - std::min(line.size(), kMaxOutputLine + 1);
        line.append(piece.substr(0, room));
        if (piece.size() > room) truncated = true;
      }
      if (newline == std::string_view::npos) break;
      if (line.size() > kMaxOutputLine) line.resize(kMaxOutputLine);
      flush();
      chunk.remove_prefix(newline + 1);
    }
  }
  // A last line without "\n" is still a line.
  if (!line.empty()) {
    if (line.size() > kMaxOutputLine) line.resize(kMaxOutputLine);
    flush();
  }
  ::close(fd);

  const auto deadline = Clock::now() + kExitGrace;
  auto& managed = managedCore();
  while (true) {
    {
      auto lock = managed.lock();
      auto& slot = managed.core();
      // A missing slot or another session means this Core was already stopped or replaced, so the
      // watcher leaves the newer one alone.
      if (!slot || slot->sessionId != sessionId) return;
      std::optional<int> status;
      try {
        status = slot->process->exitStatus();
      } catch (const Error&) {
        return;
      }
      if (status) {
        pushLogLine("Core exited on its own: " + exitStatusText(*status));
        slot.reset();
        return;
      }
    }
    // The lock is released between polls so a start or stop can proceed while this watcher waits
    // out its 1.5 s.
    if (Clock::now() >= deadline) return;
    std::this_thread::sleep_for(kExitPoll);
  }
}

}  // namespace helper
