// Round trips of a small call to the real stand-in core over the pipe,
// beside a plain echo over the same socket framing.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/tests/pipe_peer.h"
#include "platform/pipe/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts in place; with an even count the upper middle is taken, so 4 samples report the third
// smallest.
void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
  // No samples, as when the first round is skipped, leaves both counters unset.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // kIsRate divides the count by elapsed time, giving round trips per second.
  state.counters["round_trips"] =
      benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

void BM_CoreSmallCall(benchmark::State& state) {
  corvane::testing::PipePeer peer;
  peer.launch();
  // Without a connection nothing is measured and the benchmark is marked as failed.
  if (!peer.accept()) {
    state.SkipWithError("core did not connect");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Each round is one full request and response: send core.initialized with null arguments, then
    // wait up to 5 seconds for the answer with that id.
    auto id = peer.send("core.initialized", nullptr);
    auto answer = peer.awaitResponse(id, std::chrono::seconds(5));
    if (!answer) {
      state.SkipWithError("no answer");
      // Stops the loop; the samples gathered so far are still reported.
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  reportLatencies(state, micros);
}
BENCHMARK(BM_CoreSmallCall)->UseRealTime();

// The same request frame echoed by a thread on the other end of a socket.
void BM_FramedEcho(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  // Decodes whatever bytes arrive and sends each complete payload back as a new frame; a recv
  // result of 0 or less ends the thread.
  std::thread echo([fd = fds[1]] {
    pipes::FrameDecoder in;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      while (auto payload = in.next()) {
        std::string out = pipes::encodeFrame(*payload);
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  });
  const std::string request = R"({"id":"1","method":"core.initialized","arguments":null})";
  pipes::FrameDecoder in;
  std::vector<double> micros;
  char buf[65536];
  for (auto _ : state) {
    const auto start = Clock::now();
    std::string frame = pipes::encodeFrame(request);
    ::send(fds[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    std::optional<std::string> reply;
    // A reply may come in several pieces, so bytes are fed until the decoder yields a whole frame;
    // if recv fails the reply stays empty.
    while (!(reply = in.next())) {
      ssize_t n = ::recv(fds[0], buf, sizeof buf, 0);
      if (n <= 0) break;
      in.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    benchmark::DoNotOptimize(reply);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ::shutdown(fds[0], SHUT_RDWR);
  ::close(fds[0]);
  // The shutdown above makes the echo thread's recv return, so this join does not hang.
  echo.join();
  reportLatencies(state, micros);
}
BENCHMARK(BM_FramedEcho)->UseRealTime();

}  // namespace
