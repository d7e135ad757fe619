// The account a process runs under, written as the helper compares owners:
// a uid as the text "S-1-22-1-<uid>". Pure reads of /proc; any thread.
//
//   std::string sid = accountSidOfProcess(pid);   // "S-1-22-1-1000"
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace helper {

std::string sidOfUid(uid_t uid);

// The effective account of process `pid`; throws Error with the OS error of
// the step that failed.
std::string accountSidOfProcess(std::uint32_t pid);

// Same length and equal with ASCII letters compared without case.
bool sameSid(std::string_view a, std::string_view b);

}  // namespace helper
