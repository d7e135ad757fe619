// Reading and writing a large subscription: 20,000 proxies, 500 groups and
// 60,000 rules, beside the bare event parse of the same text.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <string>

#include "app/common/yaml.h"

namespace {

using zorvik::Json;

Json makeSubscription() {
  Json config = Json::object();
  config["mixed-port"] = 7890;
  config["mode"] = "rule";
  config["log-level"] = "info";
  config["dns"] = Json{{"enable", true}, {"enhanced-mode", "fake-ip"}, {"nameserver", {"223.5.5.5", "https://dns.test/dns-query"}}};
  Json proxies = Json::array();
  for (int i = 0; i < 20000; ++i) {
    // Proxy types rotate by i modulo 3, and ports cycle through 10000 to 14999.
    proxies.push_back(Json{{"name", "node " + std::to_string(i) + " HK"},
                           {"type", i % 3 == 0 ? "ss" : i % 3 == 1 ? "vmess" : "trojan"},
                           {"server", "s" + std::to_string(i) + ".example.test"},
                           {"port", 10000 + i % 5000},
                           {"cipher", "aes-128-gcm"},
                           {"password", "p" + std::to_string(i * 7919)},
                           {"udp", true},
                           {"ws-opts", Json{{"path", "/ray"}, {"headers", Json{{"Host", "cdn.test"}}}}}});
  }
  config["proxies"] = std::move(proxies);
  Json groups = Json::array();
  for (int g = 0; g < 500; ++g) {
    Json members = Json::array();
    // g*40+m runs over 0 to 19999, so every proxy is a member of exactly one group.
    for (int m = 0; m < 40; ++m) members.push_back("node " + std::to_string((g * 40 + m) % 20000) + " HK");
    // Odd group numbers are url-test groups, even ones select groups.
    groups.push_back(Json{{"name", "group " + std::to_string(g)},
                          {"type", g % 2 ? "url-test" : "select"},
                          {"url", "http://probe.test/generate_204"},
                          {"interval", 300},
                          {"proxies", std::move(members)}});
  }
  config["proxy-groups"] = std::move(groups);
  Json rules = Json::array();
  for (int r = 0; r < 60000; ++r) {
    rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(r) + ".test,group " + std::to_string(r % 500));
  }
  // The final MATCH rule makes 60,001 rules in all.
  rules.push_back("MATCH,DIRECT");
  config["rules"] = std::move(rules);
  return config;
}

const Json& subscription() {
  // Built once on first use; each benchmark calls this before its loop, so the building is never
  // timed.
  static const Json value = makeSubscription();
  return value;
}

const std::string& subscriptionText() {
  // The load benchmarks read exactly the text the writer produces for the same value.
  static const std::string text = zorvik::yaml().writeYaml(subscription());
  return text;
}

void WriteYaml(benchmark::State& state) {
  const auto& value = subscription();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = zorvik::yaml().writeYaml(value);
    // Every round writes the same value, so the last size serves for all rounds.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void LoadPlainYaml(benchmark::State& state) {
  const auto& text = subscriptionText();
  for (auto _ : state) {
    auto value = zorvik::loadPlainYaml(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void RawLibyamlEvents(benchmark::State& state) {
  const auto& text = subscriptionText();
  for (auto _ : state) {
    yaml_parser_t parser;
    // Parser setup and teardown run inside each round and are part of the timing.
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::size_t events = 0;
    bool done = false;
    while (!done) {
      yaml_event_t event;
      // A parse error ends the round early with the events counted so far.
      if (!yaml_parser_parse(&parser, &event)) break;
      // The stream end event is counted too, and ends the loop.
      done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      ++events;
    }
    yaml_parser_delete(&parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

BENCHMARK(WriteYaml)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPlainYaml)->Unit(benchmark::kMillisecond);
BENCHMARK(RawLibyamlEvents)->Unit(benchmark::kMillisecond);

}  // namespace
