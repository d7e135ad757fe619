/*
 * Unit tests for the configuration reader, the YAML-to-JSON parser and share-link decoding. A
 * valid profile must come out as proxies, groups and rules, each broken document must throw
 * ConfigRejected with an exact message, YAML scalars and merge keys must get their JSON types, and
 * known link schemes must decode while others yield an empty list.
 */
#include "platform/core/config.h"
#include "platform/core/share_link.h"
#include "platform/core/yaml_json.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Covers inline and block proxy entries, a select and a url-test group that name the built-in
// DIRECT, and rules ending in MATCH, with no-resolve on the second rule.
const char* kValid = R"(
mixed-port: 7890
mode: rule
proxies:
  - {name: hop, type: ss, server: 1.2.3.4, port: 8388, cipher: aes-128-gcm, password: pw}
  - name: plain
    type: direct
proxy-groups:
  - name: Proxy
    type: select
    proxies: [DIRECT, hop, plain]
  - name: Auto
    type: url-test
    proxies: [hop, plain]
    url: http://127.0.0.1/generate_204
rules:
  - DOMAIN-SUFFIX,blocked.test,REJECT
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - MATCH,Proxy
)";

TEST(CoreConfigTest, ReadsProxiesGroupsAndRules) {
  CoreConfig cfg = CoreConfig::fromDocument(parseYaml(kValid));
  EXPECT_EQ(cfg.mixedPort, 7890);
  ASSERT_EQ(cfg.proxies.size(), 2u);
  ASSERT_EQ(cfg.groups.size(), 2u);
  EXPECT_EQ(cfg.groups[1].testUrl, "http://127.0.0.1/generate_204");
  ASSERT_EQ(cfg.rules.size(), 3u);
  EXPECT_TRUE(cfg.rules[1].noResolve);
  EXPECT_EQ(cfg.rules[2].kind, "MATCH");
  EXPECT_EQ(cfg.rules[2].target, "Proxy");
}

TEST(CoreConfigTest, RefusesBrokenDocuments) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* message;
  };
  // Each case isolates one refusal and the message is compared verbatim, so wording changes in the
  // reader must be matched here; rule numbers in messages count from 1.
  const Case cases[] = {
      {"not a mapping", "- a\n- b\n", "configuration is not a mapping"},
      {"bad port", "mixed-port: 70000\n", "\"mixed-port\" must be a port number"},
      {"bad mode", "mode: sideways\n", "\"mode\" must be rule, global or direct"},
      {"proxy without type", "proxies: [{name: a, server: x, port: 1}]\n",
       "proxy a needs a text \"type\""},
      {"duplicate", "proxies: [{name: a, type: direct}, {name: a, type: direct}]\n",
       "duplicate proxy name a"},
      {"unknown member", "proxy-groups: [{name: G, type: select, proxies: [nobody]}]\n",
       "proxy group G: unknown member nobody"},
      {"empty group", "proxy-groups: [{name: G, type: select}]\n", "proxy group G has no members"},
      {"unknown target", "rules: ['MATCH,Nowhere']\n", "rule 1: unknown target Nowhere"},
      {"malformed rule", "rules: ['DOMAIN,only-two']\n", "rule 1 is malformed: DOMAIN,only-two"},
      {"unknown rule set", "rules: ['RULE-SET,ads,REJECT']\n", "rule 1: unknown rule set ads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CoreConfig::fromDocument(parseYaml(c.yaml));
      // Reached only when nothing was thrown; an exception of another type escapes the loop and
      // fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const ConfigRejected& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Quoted "1" stays text while bare 1 becomes a number, ~ becomes null, and the merge key copies x
// and y from the anchor before the local y: 3 overrides y.
TEST(YamlJsonTest, TypesPlainScalarsAndFollowsAliases) {
  auto doc = parseYaml(R"(
a: 1
b: "1"
c: true
d: ~
e: 1.5
base: &b {x: 1, y: 2}
merged:
  <<: *b
  y: 3
)");
  EXPECT_EQ(doc["a"], 1);
  EXPECT_EQ(doc["b"], "1");
  EXPECT_EQ(doc["c"], true);
  EXPECT_TRUE(doc["d"].is_null());
  EXPECT_DOUBLE_EQ(doc["e"].get<double>(), 1.5);
  EXPECT_EQ(doc["merged"]["x"], 1);
  EXPECT_EQ(doc["merged"]["y"], 3);
  // An unclosed flow sequence must raise YamlError rather than return partial data.
  EXPECT_THROW(parseYaml("a: [1, 2\n"), YamlError);
}

TEST(ShareLinkTest, DecodesKnownSchemesAndSkipsOthers) {
  struct Case {
    const char* link;
    const char* type;
    const char* name;
  };
  // The trojan case checks that %20 in the fragment is decoded to a space in the name.
  const Case cases[] = {
      {"ss://YWVzLTEyOC1nY206cHc@1.2.3.4:8388#Tokyo", "ss", "Tokyo"},
      {"trojan://secret@example.com:443?sni=a.example#T%20one", "trojan", "T one"},
      {"vless://uuid-1@example.com:443?security=tls&type=ws#V", "vless", "V"},
      {"socks5://u:p@127.0.0.1:1080#S", "socks5", "S"},
      {"hysteria2://pw@example.com:8443#H", "hysteria2", "H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto list = decodeShareLine(c.link);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["type"], c.type);
    EXPECT_EQ(list[0]["name"], c.name);
  }
  // Text with spaces and no scheme, and an unsupported scheme, both give an empty list rather than
  // an error.
  EXPECT_TRUE(decodeShareLine("not a link").empty());
  EXPECT_TRUE(decodeShareLine("ftp://example.com:21").empty());
  auto ss = decodeShareLine("ss://YWVzLTEyOC1nY206cHc@1.2.3.4:8388#Tokyo")[0];
  EXPECT_EQ(ss["cipher"], "aes-128-gcm");
  EXPECT_EQ(ss["password"], "pw");
  // Round trip: encoding the decoded ss mapping and decoding it again must give an equal mapping.
  EXPECT_EQ(decodeShareLine(encodeShareLink(ss))[0], ss);
}

}  // namespace
}  // namespace corvane
