// Writing and reading back one large custom profile: 60,000 rules and
// 20,000 local proxies, through the database's background connection.
#include <benchmark/benchmark.h>

#include "app/database/proxies_store.h"
#include "app/database/rules_dao.h"
#include "app/database/schema.h"
#include "platform/runtime/loop.h"
#include "platform/sql/testing/temp_dir.h"

namespace zorvik {
namespace {

// Row counts written in each iteration and checked on read-back; their sum becomes the rows
// counter.
constexpr std::int64_t kRules = 60000;
constexpr std::int64_t kProxies = 20000;

// Returns n keys made of "a" plus the index padded to eight digits; for example, index 42 gives
// a00000042.
std::vector<std::string> keys(std::size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    out.push_back("a" + std::string(8 - k.size(), '0') + k);
  }
  return out;
}

// Runs the test loop until the future completes, with a five-minute limit, then returns its value;
// for void futures it only waits, and get() still runs.
template <typename T>
T await(rt::TestLoop& loop, rt::Future<T> f) {
  loop.runUntil([&] { return f.isCompleted(); }, std::chrono::minutes(5));
  if constexpr (!std::is_void_v<T>) return f.get();
  else f.get();
}

struct Data {
  std::vector<RuleRow> rules;
  std::vector<CustomProxyRow> proxies;
  // Rule ids start at 1,000,000 and proxy ids at 5,000,000, so the two ranges do not overlap;
  // every third rule (i % 3 == 0) targets DIRECT.
  Data() {
    for (std::int64_t i = 0; i < kRules; ++i) {
      RuleRow r;
      r.id = 1000000 + i;
      r.ruleAction = "DOMAIN_SUFFIX";
      r.content = "host" + std::to_string(i) + ".example.com";
      r.ruleTarget = i % 3 == 0 ? "DIRECT" : "Proxy";
      rules.push_back(std::move(r));
    }
    for (std::int64_t i = 0; i < kProxies; ++i) {
      CustomProxyRow p;
      p.id = 5000000 + i;
      p.definition = {{"name", "node-" + std::to_string(i)}, {"type", "ss"}, {"server", "10.0.0.1"},
                      {"port", 8388}, {"cipher", "aes-128-gcm"}};
      // keys(1)[0] is a00000000, so proxy 12 gets order a0000000012.
      p.order = keys(1)[0] + std::to_string(i);
      proxies.push_back(std::move(p));
    }
  }
};

void BM_WriteAndReadProfile(benchmark::State& state) {
  // Built once, outside the timed region, and reused by every iteration.
  static const Data data;
  for (auto _ : state) {
    // Setup is untimed: each iteration gets a new loop, temporary directory and database, plus the
    // profile row with id 1 that the rules below are written under.
    state.PauseTiming();
    rt::TestLoop loop;
    sql::testing::TempDir dir;
    Database db({[&dir]() -> rt::Future<std::string> { co_return dir.file("database.sqlite"); }, LadderHooks{}, {}});
    RulesDao rules(db, keys);
    await(loop, db.run([](sql::Connection& c) {
      c.execute(
          "INSERT INTO profiles (id, type, label, url, extend_type, auto_update_duration_millis, auto_update, "
          "selected_map, unfold_set) VALUES (1, 'custom', 'big', '', 'standard', 0, 0, '{}', '[]')");
    }));
    state.ResumeTiming();

    // The timed part: all rules and proxies go into one batch that runs in a single connection
    // call, and then both tables are read back.
    sql::Batch batch;
    rules.setProfileRulesWithBatch(1, batch, data.rules);
    CustomProxiesDao::putAllWithBatch(batch, data.proxies);
    await(loop, db.run([batch = std::move(batch)](sql::Connection& c) { batch.run(c); }));
    auto readRules = await(loop, rules.queryProfileRules(1).get(db));
    auto readProxies = await(loop, CustomProxiesDao::query().get(db));
    // A short read-back marks the run as failed instead of reporting a time.
    if (readRules.size() != static_cast<std::size_t>(kRules) || readProxies.size() != static_cast<std::size_t>(kProxies)) {
      state.SkipWithError("rows lost");
    }
    benchmark::DoNotOptimize(readRules.data());
  }
  state.counters["rows"] = static_cast<double>(kRules + kProxies);
}
BENCHMARK(BM_WriteAndReadProfile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zorvik
