/*
 * Turns answers that the core wrote to a file back into response objects. resolveSpilledResponse
 * first checks that the named path lies directly in the spill folder. It then reads and parses the
 * file on a worker with readFileNoFollow, applies the result model, and deletes the file whether
 * reading succeeded or not. Any failure becomes a response with code "spill_error" that keeps the
 * frame's id. readSpilledText does the same check, read and delete for plain text, and the discard
 * helpers delete named files without reading them.
 */
#include "app/core/spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/core/protocol/wire.h"
#include "platform/runtime/worker.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes deletion best effort: a file already gone or not removable raises
// nothing, so cleanup never replaces the real outcome with its own error.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The id is copied only from an object frame that has one, so the caller can still match the error
// to its request.
Json spillError(const Json& response, const std::string& message) {
  Json out = Json::object();
  if (response.is_object() && response.contains("id")) out["id"] = response["id"];
  out["result"] = nullptr;
  out["error"] = {{"code", "spill_error"}, {"message", message}};
  return out;
}

}  // namespace

std::string spillFolderOf(const std::string& homeDir) {
  return (fs::path(homeDir) / std::string(corvane::protocol::kSpillFolderName)).string();
}

bool isSpilled(const std::string& path, const std::string& spillFolder) {
  if (path.empty() || spillFolder.empty()) return false;
  // Normalisation is lexical only: "/h/responses/../x.json" becomes "/h/x.json" and is rejected,
  // but links inside the folder path are not resolved.
  fs::path p = fs::path(path).lexically_normal();
  fs::path folder = fs::path(spillFolder).lexically_normal();
  if (!p.is_absolute() || !p.has_filename()) return false;
  // A folder given with a trailing separator, such as "/h/responses/", has an empty filename; its
  // parent_path is "/h/responses", so the comparison below still matches.
  if (folder.has_filename() == false) folder = folder.parent_path();
  return p.parent_path() == folder;
}

std::string readFileNoFollow(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a link; the stat below is taken
  // on the opened descriptor, so it describes the very file being read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("Cannot read " + path + ": not a regular file");
  }
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The buffer was sized from the stat result, so a file that grew is read only up to that size,
  // and one that shrank keeps only the bytes actually read.
  out.resize(got);
  return out;
}

Json withResultModel(const ResultModel& model, Json object) {
  if (!model) return object;
  if ((object.contains("error") && !object["error"].is_null()) ||
      (object.contains("file") && !object["file"].is_null())) {
    return object;
  }
  // A missing "result" reaches the model as JSON null.
  object["result"] = model(object.contains("result") ? object["result"] : Json());
  return object;
}

rt::Future<Json> resolveSpilledResponse(Json response, ResultModel model, std::string spillFolder) {
  if (!response.is_object() || !response.contains("file") || !response["file"].is_string()) {
    co_return response;
  }
  const std::string path = response["file"].get<std::string>();
  if (!isSpilled(path, spillFolder)) {
    co_return spillError(response, "Core answered with a file outside its spill directory: " + path);
  }
  std::string failure;
  Json resolved;
  try {
    // The worker's future is named first: GCC 12 destroys lambda
    // temporaries of a co_await expression twice.
    auto work = rt::runInWorker([path, model]() -> Json {
      try {
        std::string bytes = readFileNoFollow(path);
        Json object = Json::parse(bytes);
        if (!object.is_object()) throw std::runtime_error("Spilled answer is not an object");
        object = withResultModel(model, std::move(object));
        removeQuietly(path);
        return object;
      } catch (...) {
        removeQuietly(path);
        throw;
      }
    });
    resolved = co_await work;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) co_return spillError(response, failure);
  // The file's id is not trusted over the frame's.
  if (response.contains("id")) resolved["id"] = response["id"];
  // Removing "file" keeps the resolved answer from being taken as spilled again by a later resolve
  // or discard.
  resolved.erase("file");
  co_return resolved;
}

void discardSpilledFile(const Json& value, const std::string& spillFolder) {
  if (!value.is_string()) return;
  const std::string path = value.get<std::string>();
  if (!isSpilled(path, spillFolder)) return;
  removeQuietly(path);
}

void discardSpilledResponse(const Json& response, const std::string& spillFolder) {
  if (!response.is_object()) return;
  if (response.contains("file")) discardSpilledFile(response["file"], spillFolder);
  // A text "result" can itself name a spilled file; discardSpilledFile leaves alone any path
  // outside the folder.
  if (response.contains("result") && response["result"].is_string()) {
    discardSpilledFile(response["result"], spillFolder);
  }
}

rt::Future<std::string> readSpilledText(std::string path, std::string spillFolder) {
  if (!isSpilled(path, spillFolder)) {
    throw CoreMethodException("spill_error", "Core wrote a file outside its spill directory: " + path);
  }
  auto work = rt::runInWorker([path]() -> std::string {
    try {
      std::string text = readFileNoFollow(path);
      removeQuietly(path);
      return text;
    } catch (...) {
      removeQuietly(path);
      throw;
    }
  });
  co_return co_await work;
}

}  // namespace zorvik
