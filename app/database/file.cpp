/*
 * Replaces files so that readers see either the old or the new content. writeTemp fills and
 * flushes a temporary file on a worker, the coroutine renames it over the target with retries, and
 * syncParent flushes the folder. A process-wide hook is called before each step so tests can fail
 * any of them. The remaining helpers are plain synchronous wrappers over standard file calls.
 */
#include "app/database/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/runtime/worker.h"

namespace zorvik {
namespace fs = std::filesystem;
namespace {

// One hook serves every write in the process; it is empty by default, which makes step a no-op.
AtomicStepHook& hook() {
  static AtomicStepHook h;
  return h;
}

void step(AtomicStep s) {
  if (hook()) hook()(s);
}

// Reads errno when called, so it must follow the failing call directly.
[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Everything up to the rename; runs on a worker.
void writeTemp(const std::string& temp, const std::string& text) {
  step(AtomicStep::createDir);
  fs::path parent = fs::path(temp).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  step(AtomicStep::open);
  // A stale file of an earlier run with our pid; never write through a link.
  ::unlink(temp.c_str());
  Fd out;
  // O_EXCL fails if anything appeared at the name after the unlink, including a link, so the write
  // cannot land on another file.
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) throwErrno("cannot create " + temp);
  step(AtomicStep::write);
  size_t done = 0;
  // A short write continues from where it stopped, and an interrupted write is retried.
  while (done < text.size()) {
    ssize_t n = ::write(out.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot write " + temp);
    }
    done += static_cast<size_t>(n);
  }
  step(AtomicStep::flush);
  if (::fsync(out.fd) != 0) throwErrno("cannot flush " + temp);
  step(AtomicStep::close);
  int fd = out.fd;
  // Clearing the field first keeps Fd's destructor from closing a second time; close is checked
  // because it can report an earlier write error.
  out.fd = -1;
  if (::close(fd) != 0) throwErrno("cannot close " + temp);
}

void renameOnce(const std::string& temp, const std::string& target) {
  step(AtomicStep::rename);
  if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno("cannot rename " + temp + " to " + target);
}

void syncParent(const std::string& target) {
  step(AtomicStep::syncDir);
  fs::path parent = fs::path(target).parent_path();
  Fd dir;
  dir.fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);  // best effort: the rename itself is done
}

}  // namespace

void setAtomicStepHookForTesting(AtomicStepHook h) { hook() = std::move(h); }

rt::Future<void> writeAsStringAtomically(std::string path, std::string text) {
  // The temp file sits beside the target, so the rename stays within one file system; for
  // "/a/c.yaml" and pid 4242 it is "/a/c.yaml.4242.tmp".
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  // Futures are named before they are awaited: temporaries inside a co_await
  // expression are not reliably destroyed once by this compiler.
  rt::Future<void> written = rt::runInWorker([temp, body = std::move(text)] { writeTemp(temp, body); });
  std::exception_ptr failure;
  try {
    co_await written;
    // Attempts run from 1 to 10 with a 50 ms wait after each failure but the last, so at most 450
    // ms of waiting. Only system_error is retried, so a hook throwing anything else ends the loop
    // at once.
    for (int attempt = 1;; ++attempt) {
      try {
        renameOnce(temp, path);
        break;
      } catch (const std::system_error&) {
        // A target held open elsewhere may free up; other failures do not.
        if (attempt == 10) throw;
      }
      rt::Future<void> wait = rt::delay(std::chrono::milliseconds(50));
      co_await wait;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The temp file is removed after any failure, including one inside writeTemp, so no partial file
  // is left.
  if (failure) {
    ::unlink(temp.c_str());
    std::rethrow_exception(failure);
  }
  // Runs on the calling thread once the worker is done, and only after a successful rename.
  syncParent(path);
}

void safeWriteAsString(const std::string& path, const std::string& text) {
  safeWriteAsBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void safeWriteAsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throwErrno("cannot open " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throwErrno("cannot write " + path);
}

void safeCopy(const std::string& source, const std::string& target) {
  if (!fs::exists(source)) {
    safeWriteAsString(source, "");
    return;
  }
  // Creating the target first also creates its parent folders, which copy_file would not do.
  if (!fs::exists(target)) safeWriteAsString(target, "");
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

bool isAgeEncrypted(const std::string& path) {
  static const std::string kArmour = "-----BEGIN AGE ENCRYPTED FILE-----";
  std::ifstream in(path, std::ios::binary);
  if (!in) throwErrno("cannot read " + path);
  std::string head(kArmour.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Only bad() counts as failure: a file shorter than the armour line sets eof and fail, and then
  // answers false through the count check.
  if (in.bad()) throwErrno("cannot read " + path);
  return static_cast<size_t>(in.gcount()) == kArmour.size() && head == kArmour;
}

void safeDelete(const std::string& path, bool recursive) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a link, even a dangling one, is deleted instead of
  // its target; a missing entry or a status error returns quietly.
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (recursive) {
    fs::remove_all(path);
  } else {
    fs::remove(path);
  }
}

void safeDeletePath(const std::string& path) { safeDelete(path, true); }

}  // namespace zorvik
