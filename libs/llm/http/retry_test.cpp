#include "llm/http/retry.h"

#include <gtest/gtest.h>

#include "llm/http/client_config.h"
#include "llm/http/http_error.h"

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(RetryAfter, ReadsMillisecondsFirstThenSeconds) {
  struct Case {
    Headers headers;
    std::optional<nanoseconds> want;
  };
  const Case cases[] = {
      {{{"retry-after", "2"}}, 2s},
      {{{"Retry-After-Ms", "1500"}, {"retry-after", "10"}}, 1500ms},  // milliseconds win
      {{{"retry-after-ms", "soon"}, {"retry-after", "3"}}, 3s},
      {{{"retry-after-ms", "250"}}, 250ms},
      {{{"retry-after", " 1.5 "}}, 1500ms},
      {{{"retry-after", "+2e0"}}, 2s},
      {{{"retry-after", "-1"}}, std::nullopt},
      {{{"retry-after", "100000"}}, 86400s},                       // at most a day
      {{{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
      {{{"retry-after", "inf"}}, std::nullopt},
      {{{"retry-after", "nan"}}, std::nullopt},
      {{{"retry-after", "2\x01"}}, std::nullopt},                  // not visible ASCII
      {{{"retry-after", "0"}}, 0s},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.front().name + ": " + c.headers.front().value);
    EXPECT_EQ(retry_after(c.headers), c.want);
  }
}

TEST(ShouldRetry, OnlyExactTrueOrFalse) {
  EXPECT_EQ(should_retry({{"x-should-retry", " true "}}), true);
  EXPECT_EQ(should_retry({{"X-Should-Retry", "false"}}), false);
  EXPECT_EQ(should_retry({{"x-should-retry", "TRUE"}}), std::nullopt);
  EXPECT_EQ(should_retry({{"x-should-retry", "yes"}}), std::nullopt);
  EXPECT_EQ(should_retry({}), std::nullopt);
}

TEST(RequestId, PrefersRequestIdAndShortens) {
  EXPECT_EQ(request_id({{"x-request-id", "b"}, {"request-id", " a "}}), "a");
  EXPECT_EQ(request_id({{"request-id", "caf\xc3\xa9"}, {"x-request-id", "b"}}), "b");  // not ASCII: skipped
  EXPECT_EQ(request_id({{"request-id", ""}}), "");
  EXPECT_EQ(request_id({{"request-id", std::string(150, 'r')}}), std::string(100, 'r') + "\u2026");
  EXPECT_EQ(request_id({}), std::nullopt);
}

TEST(JsonReply, MediaTypeWithoutRegardToCase) {
  struct Case {
    const char* type;
    bool json;
  };
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},  // a labelled error reply must not be read as a stream
      {"text/event-stream", false},
      {"application/jso", false},
      {"text/plain", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_reply({{"Content-Type", c.type}}), c.json) << c.type;
  EXPECT_FALSE(is_json_reply({}));
}

TEST(Backoff, DoublesToTheCapWithinTheJitter) {
  const RetryPolicy p;  // 0.8 s base, 20 s cap
  const double want[] = {0.8, 0.8, 1.6, 3.2, 6.4, 12.8, 20, 20, 20};
  for (uint32_t n = 0; n < 9; ++n) {
    for (int i = 0; i < 200; ++i) {
      const double got = std::chrono::duration<double>(p.backoff(n)).count();
      ASSERT_GE(got, want[n] * 0.75) << n;
      ASSERT_LT(got, want[n] * 1.25) << n;
    }
  }
  // The exponent stops at 16 and the doubling never overflows.
  RetryPolicy huge{.base = nanoseconds(1LL << 62), .cap = nanoseconds::max()};
  EXPECT_GT(huge.backoff(40), nanoseconds(0));
}

TEST(FromHttpError, KeepsTheKeyAndUrlSecretsOut) {
  const std::string key = "sk-ant-api03-abcdefghijklmnopqrstuvwxyz";
  const std::string url = "https://api.example.com/v1/messages?key=" + key + "&token=zq9-secret-value";
  HttpError e{.kind = HttpErrorClass::Transport,
              .message = "Failed to connect to " + url + ": Connection refused: key " + key,
              .url = url};
  LlmError got = from_http_error(e, key);
  EXPECT_EQ(got.kind, ErrorKind::Network);
  ASSERT_TRUE(got.detail);
  EXPECT_EQ(got.detail->find(key), std::string::npos) << *got.detail;
  EXPECT_EQ(got.detail->find("zq9-secret-value"), std::string::npos) << *got.detail;
  EXPECT_NE(got.detail->find("https://api.example.com/v1/messages?key=***&token=***"), std::string::npos)
      << *got.detail;
  EXPECT_EQ(debug_text(got).find(key), std::string::npos);
  EXPECT_EQ(got.provider, std::nullopt);

  EXPECT_EQ(from_http_error({.kind = HttpErrorClass::Timeout, .message = "timed out"}, std::nullopt).kind,
            ErrorKind::Timeout);
  EXPECT_EQ(from_http_error({.kind = HttpErrorClass::Build, .message = "bad header"}, std::nullopt).kind,
            ErrorKind::Config);
}

}  // namespace
}  // namespace pelm::llm
