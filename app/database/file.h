// File writes that every part of the client uses instead of raw file calls.
// writeAsStringAtomically never leaves a torn target: the text goes to
// "<target>.<pid>.tmp" beside it (created exclusively, never through a link,
// mode 0600), is flushed to the disk, and is renamed over the target, with
// up to 10 attempts 50 ms apart while the rename fails. The safe helpers
// create missing folders and skip missing entries. Loop thread only.
//
//   co_await writeAsStringAtomically(configPath, yaml);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/future.h"

namespace zorvik {

// The steps of an atomic write, in order, for tests that fail each one.
enum class AtomicStep { createDir, open, write, flush, close, rename, syncDir };

// Called before each step; a test throws from it to inject a failure.
using AtomicStepHook = std::function<void(AtomicStep)>;
void setAtomicStepHookForTesting(AtomicStepHook hook);

// Fails with the error of the first step that failed for good; the target is
// then the old complete file and no temporary file is left.
rt::Future<void> writeAsStringAtomically(std::string path, std::string text);

// Creates missing parent folders, then writes the text (or bytes), replacing any content.
void safeWriteAsString(const std::string& path, const std::string& text);
void safeWriteAsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Copies source over target, creating target's folders; a missing source is
// created empty and nothing is copied.
void safeCopy(const std::string& source, const std::string& target);
// True when the file starts with the age armour line; throws when unreadable.
bool isAgeEncrypted(const std::string& path);
// Deletes the entry if it exists (folders with their contents when recursive).
void safeDelete(const std::string& path, bool recursive = false);
// Deletes a folder with its contents, or a file, if present.
void safeDeletePath(const std::string& path);

}  // namespace zorvik
