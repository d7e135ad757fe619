// The helper program's entry: its four command forms (service, install,
// uninstall, and the errors for anything else), the installation for one
// owner account, and how failures are printed. Single-threaded.
//
//   return runCommandLine({"install", "--owner-pid", "4242"}, std::cerr);
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

// `args` without the program name. Returns the exit status; failures are
// written to `err` as "Error: " and the error's report.
int runCommandLine(const std::vector<std::string>& args, std::ostream& err);

// "S-1-" and 1 to 16 dash-separated runs of ASCII digits.
bool isValidSid(std::string_view text);
// Decimal 1..4294967295 with an optional leading "+".
std::optional<std::uint32_t> parseProcessId(std::string_view text);

void install(std::uint32_t ownerPid);
void uninstall();

}  // namespace helper
