// Work the helper does per accepted connection and per request: reading the
// IPv4 TCP table for the owner check, and reading a request head.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "helper/src/service/hub/http_request.h"
#include "helper/src/service/peer/owner_check.h"

namespace {

// Builds a table in the layout of the kernel's TCP listing: a header line, then one row per entry
// with the local port and inode varying by row.
std::string tcpTable(int rows) {
  std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  char line[256];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line,
                  "%4d: 0100007F:%04X 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 %d 1 "
                  "0000000000000000 20 4 30 10 -1\n",
                  i, 1024 + i % 60000, 100000 + i);
    text += line;
  }
  return text;
}

void BM_ParseTcpTable(benchmark::State& state) {
  const std::string text = tcpTable(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(helper::parseTcpTable(text));
  // Reports rows parsed per second rather than tables.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseTcpTable)->Arg(100)->Arg(10000);

void BM_ParseRequestHead(benchmark::State& state) {
  const std::string head =
      "POST /start HTTP/1.1\r\nHost: 127.0.0.1:47890\r\nContent-Type: application/json\r\n"
      "Content-Length: 97\r\nUser-Agent: Zorvik\r\nAccept: */*\r\n\r\n";
  for (auto _ : state) {
    // A fresh request each round, so headers from earlier rounds do not pile up.
    helper::HttpRequest request;
    // Receives the number of bytes the head used.
    std::size_t used = 0;
    benchmark::DoNotOptimize(helper::parseRequestHead(head, request, used));
  }
}
BENCHMARK(BM_ParseRequestHead);

}  // namespace
