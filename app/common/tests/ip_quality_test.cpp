/*
 * Tests lookupIpQuality, which asks six services about kAddress and returns one IpQuality, and the
 * parsers behind it. The fixture serves all six from one loopback server, picks a canned reply by
 * request path, and drives the loop and its clock by hand. The first wave asks three services, and
 * later ones follow when earlier waves end or a second passes. An answer that states the type ends
 * the race; an inferred one stands only if nothing better comes; otherwise every failure is
 * reported.
 */
#include "app/common/ip_quality.h"

#include <gtest/gtest.h>

#include "app/common/format_error.h"
#include "app/common/tests/loopback_http_server.h"
#include "platform/runtime/qt_loop.h"

// Replies are written with designated initializers; the fields left out
// keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using Source = IpQualitySource;
using Status = IpQualitySourceStatus;
using testing::LoopbackHttpServer;
using testing::ServedReply;
using testing::ServedRequest;

constexpr const char* kAddress = "203.0.113.7";

// The order of checks matters: the exact path /json is one source, /json/ with a suffix is
// another, and any unmatched path counts as riskLookup.
Source sourceOfTarget(const std::string& target) {
  if (target == "/json") return Source::asnEcho;
  if (target.rfind("/json/", 0) == 0) return Source::flagLookup;
  if (target.rfind("/api/lookup/", 0) == 0) return Source::privacyLookup;
  if (target.rfind("/v3/", 0) == 0) return Source::detectionLookup;
  if (target.rfind("/?q=", 0) == 0) return Source::companyLookup;
  return Source::riskLookup;
}

ServedReply json(const std::string& body) { return ServedReply{.body = body}; }

// Six services on one loopback server, told apart by their paths.
class IpQualityTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtApp(); }

  IpQualityEndpoints endpoints() const {
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    return {base, base, base, base, base, base};
  }
  std::vector<Source> asked() const {
    std::vector<Source> out;
    for (const auto& r : server.requests()) out.push_back(sourceOfTarget(r.target));
    return out;
  }
  rt::Future<IpQuality> start() {
    auto f = lookupIpQuality(client, kAddress, cancel, endpoints());
    f.ignore();  // read by the test once complete
    return f;
  }
  bool waitForRequests(std::size_t n) {
    return loop.runUntil([&] { return server.requests().size() >= n; }, 10s);
  }
  bool settle(const rt::Future<IpQuality>& f) { return loop.runUntil([&] { return f.isCompleted(); }, 10s); }

  rt::QtTestLoop loop;
  std::map<Source, ServedReply> replies;
  // Sources without a canned reply get status 500.
  LoopbackHttpServer server{[this](const ServedRequest& r) {
    auto it = replies.find(sourceOfTarget(r.target));
    return it == replies.end() ? ServedReply{.status = 500} : it->second;
  }};
  HttpClient client;
  rt::CancellationSource cancel;
};

TEST_F(IpQualityTest, AStatedAnswerWinsAndCancelsTheRest) {
  replies[Source::asnEcho] = json(R"({"ip":"203.0.113.7","type":"hosting","aso":"Example Cloud","asn":64500})");
  replies[Source::flagLookup] = ServedReply{.stall = true};
  replies[Source::riskLookup] = ServedReply{.stall = true};
  auto result = start();
  ASSERT_TRUE(settle(result));
  // asnEcho states hosting outright, so the result completes while the other two stall, and the
  // cancellation source fires. Advancing five seconds afterwards shows that privacyLookup, which
  // belongs to a later wave, was never asked.
  EXPECT_EQ(result.get(), (IpQuality{kAddress, Source::asnEcho, IpType::hosting, "Example Cloud", 64500}));
  EXPECT_TRUE(cancel.isCancelled());
  loop.advance(5s);
  loop.flush();
  const auto sources = asked();
  EXPECT_EQ(std::count(sources.begin(), sources.end(), Source::privacyLookup), 0);
}

TEST_F(IpQualityTest, AnInferredAnswerIsTheFallbackWhenEveryLaterServiceFails) {
  replies[Source::flagLookup] =
      json(R"({"status":"success","isp":"Home ISP","org":"","as":"AS64501 Home","mobile":false,"hosting":false})");
  // flagLookup gives an answer inferred from mobile and hosting both being false, so it reads as
  // residential, with asn 64501 taken from the as text. The other two services fail, so wave one
  // ends at once.
  replies[Source::asnEcho] = ServedReply{.status = 429};
  replies[Source::riskLookup] = json("[]");
  auto result = start();
  // Wave one ended, so wave two goes out without waiting for the second.
  ASSERT_TRUE(waitForRequests(4));
  EXPECT_EQ(asked().back(), Source::privacyLookup);
  ASSERT_TRUE(settle(result));
  EXPECT_EQ(result.get(), (IpQuality{kAddress, Source::flagLookup, IpType::residential, "Home ISP", 64501}));
  // An inferred answer does not end the race, so all six services are still asked.
  EXPECT_EQ(asked().size(), 6u);
}

TEST_F(IpQualityTest, WhenAllFailTheExceptionListsThemInSourceOrder) {
  // asnEcho answers for a different address, which is recorded as ipMismatch. A denied status
  // counts as rateLimited, like an HTTP 429, and a body that is not JSON counts as failed.
  replies[Source::asnEcho] = json(R"({"ip":"198.51.100.1","type":"isp"})");
  replies[Source::flagLookup] = ServedReply{.status = 429};
  replies[Source::riskLookup] = ServedReply{.stall = true};
  replies[Source::privacyLookup] = json(R"({"company":{"type":"unknown"}})");
  replies[Source::detectionLookup] = json(R"({"status":"denied"})");
  replies[Source::companyLookup] = ServedReply{.body = "not json"};
  auto result = start();
  ASSERT_TRUE(waitForRequests(3));
  // The stalled service holds each wave back for its second.
  for (std::size_t wave = 4; wave <= 6; ++wave) {
    loop.advance(1s);
    ASSERT_TRUE(waitForRequests(wave));
  }
  // After the sixth request the result still waits on the stalled service until the overall
  // deadline.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(result.isCompleted());
  loop.advance(5s);  // eight seconds after the first wave
  ASSERT_TRUE(settle(result));
  try {
    result.get();
    FAIL() << "lookup succeeded";
  } catch (const IpQualityLookupException& e) {
    const std::vector<IpQualityLookupException::Failure> expected = {
        {Source::asnEcho, Status::ipMismatch},       {Source::flagLookup, Status::rateLimited},
        {Source::riskLookup, Status::timeout},       {Source::privacyLookup, Status::noType},
        {Source::detectionLookup, Status::rateLimited}, {Source::companyLookup, Status::failed},
    };
    // Failures are listed in source order, not in the order they happened.
    EXPECT_EQ(e.failures(), expected);
  }
}

TEST_F(IpQualityTest, CancellingFromOutsideSettlesWithFailures) {
  for (auto s : enumValues<Source>()) replies[s] = ServedReply{.stall = true};
  auto result = start();
  ASSERT_TRUE(waitForRequests(3));
  // Cancelling from outside ends the lookup with failures instead of leaving it pending.
  cancel.cancel();
  ASSERT_TRUE(settle(result));
  EXPECT_THROW(result.get(), IpQualityLookupException);
}

TEST(IpQualityReadTest, ServicesAnswersReadAsTheirNetworkType) {
  struct Case {
    const char* name;
    Source source;
    const char* json;
    std::optional<IpType> type;  // none: no answer
    std::optional<std::int64_t> asn;
    bool inferred;
  };
  // Each case feeds one service's JSON to readAnswer. Type words map to an IpType, and hosting or
  // mobile flags override the stated type. The asn is read from a number or a digit string with an
  // optional AS prefix, and is dropped when it is neither. An unknown type gives no answer. A risk
  // or flag answer built only from absent flags is marked inferred.
  const Case cases[] = {
      {"detection wireless", Source::detectionLookup,
       R"({"status":"ok","203.0.113.7":{"network":{"type":"Wireless","asn":"AS13335"}}})", IpType::mobile, 13335,
       false},
      {"detection business but hosting", Source::detectionLookup,
       R"({"status":"warning","203.0.113.7":{"network":{"type":"Business"},"detections":{"hosting":true}}})",
       IpType::hosting, std::nullopt, false},
      {"detection unknown type", Source::detectionLookup,
       R"({"status":"ok","203.0.113.7":{"network":{"type":"Other"}}})", std::nullopt, std::nullopt, false},
      {"asn as a number", Source::companyLookup, R"({"company":{"type":"isp"},"asn":{"asn":13335}})",
       IpType::residential, 13335, false},
      {"asn as true", Source::companyLookup, R"({"company":{"type":"isp"},"asn":{"asn":true}})", IpType::residential,
       std::nullopt, false},
      {"mobile overrides business", Source::companyLookup, R"({"company":{"type":"business"},"is_mobile":true})",
       IpType::mobile, std::nullopt, false},
      {"asn type when company has none", Source::privacyLookup, R"({"asn":{"type":"education","asn":"64502"}})",
       IpType::business, 64502, false},
      {"privacy hosting flag", Source::privacyLookup, R"({"company":{"type":"isp"},"privacy":{"is_hosting":true}})",
       IpType::hosting, std::nullopt, false},
      {"risk datacenter", Source::riskLookup, R"({"risk":{"is_datacenter":true},"isp":"not an object"})",
       IpType::hosting, std::nullopt, false},
      {"risk plain", Source::riskLookup, R"({"isp":{"asn":"AS1"}})", IpType::residential, 1, true},
      {"flag mobile", Source::flagLookup, R"({"status":"success","mobile":true})", IpType::mobile, std::nullopt,
       false},
      {"flag true only when boolean", Source::flagLookup, R"({"status":"success","hosting":"true"})",
       IpType::residential, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ip_quality_detail::readAnswer(c.source, kAddress, Json::parse(c.json));
    ASSERT_EQ(got.has_value(), c.type.has_value());
    if (!got) continue;
    EXPECT_EQ(got->quality.type, *c.type);
    EXPECT_EQ(got->quality.asn, c.asn);
    EXPECT_EQ(got->inferred, c.inferred);
  }
  // An empty company name falls back to the asn org, and is_vpn and is_abuser set the positional
  // flags isVpn and isAbuser.
  const auto flags = ip_quality_detail::readAnswer(
      Source::companyLookup, kAddress,
      Json::parse(R"({"company":{"type":"hosting","name":""},"asn":{"org":"Org"},"is_vpn":true,"is_abuser":true})"));
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->quality, (IpQuality{kAddress, Source::companyLookup, IpType::hosting, "Org", std::nullopt, false,
                                        true, false, true}));
  // A failed status throws instead of giving an empty answer.
  EXPECT_THROW(ip_quality_detail::readAnswer(Source::flagLookup, kAddress, Json::parse(R"({"status":"fail"})")),
               ip_quality_detail::SourceFailure);
}

TEST(IpQualityReadTest, StoredRecordsAndCountryAnswersDecode) {
  // Missing fields take their defaults, and toJson writes them back as nulls and false flags. An
  // asn of 7.9 is truncated to 7, and an unknown source name raises a FormatError.
  const auto stored = IpQuality::fromJson(Json::parse(R"({"ip":"1.1.1.1","source":"riskLookup","type":"hosting"})"));
  EXPECT_EQ(stored, (IpQuality{"1.1.1.1", Source::riskLookup, IpType::hosting}));
  EXPECT_EQ(stored.toJson().dump(),
            R"({"ip":"1.1.1.1","source":"riskLookup","type":"hosting","organization":null,"asn":null,)"
            R"("isProxy":false,"isVpn":false,"isTor":false,"isAbuser":false})");
  const IpQuality full{"1.1.1.1", Source::asnEcho, IpType::business, "Org", 7, true, false, true, false};
  EXPECT_EQ(IpQuality::fromJson(full.toJson()), full);
  EXPECT_EQ(IpQuality::fromJson(Json::parse(R"({"ip":"1","source":"asnEcho","type":"mobile","asn":7.9})")).asn, 7);
  EXPECT_THROW(IpQuality::fromJson(Json::parse(R"({"ip":"1","source":"elsewhere","type":"mobile"})")), FormatError);

  EXPECT_EQ(IpInfo::fromCcJson(Json::parse(R"({"ip":"1.2.3.4","cc":"DE"})")), (IpInfo{"1.2.3.4", "DE"}));
  EXPECT_EQ(IpInfo::fromLocationJson(Json::parse(R"({"ip":"1.2.3.4","location":{"country_code":"FR"}})")),
            (IpInfo{"1.2.3.4", "FR"}));
  EXPECT_EQ(IpInfo::fromCountryJson(Json::parse(R"({"ip":"1.2.3.4","country":"JP"})")).countryCode, "JP");
  EXPECT_EQ(IpInfo::fromCountryCodeJson(Json::parse(R"({"ip":"1.2.3.4","country_code":"KR"})")).countryCode, "KR");
  EXPECT_THROW(IpInfo::fromCcJson(Json::parse(R"({"ip":"1.2.3.4","cc":1})")), FormatError);
  // The trace reader picks out the ip and loc lines and ignores the rest, including a line with no
  // key. Without loc it throws invalid trace.
  EXPECT_EQ(IpInfo::fromCloudflareTrace("fl=1\nh=x\nip=9.9.9.9\nts=1\nloc=NL\n=skip\n"), (IpInfo{"9.9.9.9", "NL"}));
  EXPECT_EQ((IpInfo{"9.9.9.9", "NL"}).toString(), "IpInfo(ip: 9.9.9.9, countryCode: NL)");
  try {
    IpInfo::fromCloudflareTrace("ip=9.9.9.9\n");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "invalid trace");
  }
}

}  // namespace
}  // namespace zorvik
