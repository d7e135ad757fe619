// The service form: holds one owner account for the process's life, runs the
// loopback server on a multi-threaded runtime until SIGTERM or SIGINT, and
// reports its states to the service manager. The return value is the
// service's exit status (0, or 1 when the server failed).
//
//   setOwnerSid("S-1-22-1-1000");
//   return serviceMain();
#pragma once

#include <optional>
#include <string>

namespace helper {

// The owner given on the command line; a second write is ignored.
void setOwnerSid(std::string sid);
std::optional<std::string> ownerSid();

int serviceMain();

}  // namespace helper
