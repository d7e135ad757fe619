// Spilled answers: the core may write a large answer into the "responses"
// folder of the data directory and name the file instead of sending it.
// These helpers accept only files directly in that folder (paths normalised,
// links never followed), read them on a worker, and delete them once used.
// Called on the UI thread; reading runs on short-lived workers.
//
//   Json response = co_await resolveSpilledResponse(frame, model, spillFolderOf(home));
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "app/core/interface.h"
#include "platform/runtime/future.h"

namespace zorvik {

std::string spillFolderOf(const std::string& homeDir);

// Whether the path's parent folder is the spill folder.
bool isSpilled(const std::string& path, const std::string& spillFolder);

// The response itself when it names no file; else the response read from the
// file (deleted afterwards), or an error response with code "spill_error".
rt::Future<Json> resolveSpilledResponse(Json response, ResultModel model, std::string spillFolder);

// The object with its "result" passed through the model, unless it carries
// an "error" or a "file".
Json withResultModel(const ResultModel& model, Json object);

// Deletes the files a response names ("file", and "result" when it is a
// text), each only inside the spill folder.
void discardSpilledResponse(const Json& response, const std::string& spillFolder);
void discardSpilledFile(const Json& value, const std::string& spillFolder);

// The text of a spilled text file, which is deleted after reading.
rt::Future<std::string> readSpilledText(std::string path, std::string spillFolder);

// Reads a regular file without following a link; throws on failure. Plain;
// any thread.
std::string readFileNoFollow(const std::string& path);

}  // namespace zorvik
