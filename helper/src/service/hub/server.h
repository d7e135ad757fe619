// The running service's body: a loopback HTTP listener whose port is
// published for clients, admitting only connections from the owner's account
// and serving the helper's API on them until the shutdown signal arrives.
// Runs on the service thread, which drives `loop` (accepting and the owner
// check); connections run on `workers`, route bodies on `blocking`.
//
//   runHelperServer(ownerSid, runtime);   // throws Error; returns after shutdown
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include <string>

namespace helper {

struct HelperRuntime {
  boost::asio::io_context& loop;
  boost::asio::thread_pool& workers;
  boost::asio::thread_pool& blocking;
  // Fires on a stop request; created before the server so an early stop is
  // not lost.
  boost::asio::signal_set& shutdown;
};

void runHelperServer(const std::string& ownerSid, HelperRuntime& runtime);

}  // namespace helper
