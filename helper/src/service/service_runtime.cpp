#include "helper/src/service/service_runtime.h"

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "helper/src/service/error.h"
#include "helper/src/service/hub/server.h"
#include "helper/src/service/windows/service_status.h"

namespace helper {
namespace {

std::once_flag ownerOnce;
std::optional<std::string> owner;

// Route bodies wait on the core lock and on processes; give them room so a
// long start does not hold up pings.
constexpr unsigned kBlockingThreads = 16;

}  // namespace

void setOwnerSid(std::string sid) {
  std::call_once(ownerOnce, [&] { owner = std::move(sid); });
}

std::optional<std::string> ownerSid() { return owner; }

int serviceMain() {
  const auto sid = ownerSid();
  if (!sid) return 1;  // "the helper service has no owner"

  // Writes to a closed connection or core pipe must fail, not kill us; a lease
  // break on the core file must not either.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGIO, SIG_IGN);

  boost::asio::io_context loop(1);
  boost::asio::signal_set shutdown(loop, SIGTERM, SIGINT);

  try {
    reportServiceStatus(ServiceReport::StartPending);
  } catch (const Error&) {
    return 1;  // "report helper service startup"
  }

  std::unique_ptr<boost::asio::thread_pool> workers, blocking;
  try {
    workers = std::make_unique<boost::asio::thread_pool>(std::max(1u, std::thread::hardware_concurrency()));
    blocking = std::make_unique<boost::asio::thread_pool>(kBlockingThreads);
  } catch (const std::exception&) {
    return 1;  // "create helper runtime"
  }

  bool failed = false;
  try {
    HelperRuntime runtime{loop, *workers, *blocking, shutdown};
    runHelperServer(*sid, runtime);
  } catch (const std::exception&) {
    failed = true;  // "run helper service"; the service writes no log of its own
  }
  workers->join();
  blocking->join();
  return failed ? 1 : 0;
}

}  // namespace helper
