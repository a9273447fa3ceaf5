#include "llm/error/redact.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/splitmix64.h"
#include "json/write.h"
#include "llm/url/base_url.h"

namespace pelm::llm {
namespace {

std::string r(std::string_view text, std::vector<std::string> secrets = {}) { return redact(text, secrets); }

TEST(Redact, TokensItRecognisesAlone) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Bearer abcdefghijklmnop", "Bearer ****"},
      {"Bearer abcde", "Bearer abcde"},
      {"auth: bearer abcdefghijklmnop, next", "auth: bearer ****, next"},
      {"BEARER abcdefghijklmnop", "BEARER ****"},
      {"sk-abcdefgh", "sk-abcdefgh"},             // 11 characters stay
      {"sk-abcdefghi", "sk-abc****"},             // 12 are cut after 6
      {"x sk-ant-api03-0123456789abcdef y", "x sk-ant**** y"},
      {"Bearer sk-ant-api03-0123456789abcdef", "Bearer ****"},  // the bearer match comes first
      {"sk-abcdefghijkl/rest", "sk-abc****/rest"},
      {"sk-abcdefghijkl@sk-abcdefghijkl", "sk-abc****@sk-abc****"},
      {"sk-abcdefghijklé", "sk-abc****é"},
      {"Bearer ", "Bearer "},
      {"no secrets here", "no secrets here"},
      {"", ""},
      // Base64 and JWT tokens go whole, up to a blank, quote or comma.
      {"Bearer dGhpcyBpcyBhIHRlc3Q+/w==", "Bearer ****"},
      {"{\"Authorization\":\"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln+/x\"}",
       "{\"Authorization\":\"Bearer ****\"}"},
      {"Bearer abcdefghijklmnop\tafter", "Bearer ****\tafter"},
      {"Bearer abcdefghijklmnop'x", "Bearer ****'x"},
  };
  for (const Case& c : cases) EXPECT_EQ(r(c.in), c.out) << c.in;
}

TEST(Redact, GivenSecretsInEveryForm) {
  EXPECT_EQ(r("key abc in abc", {"abc"}), "key abc in abc");  // 3 bytes are too short
  EXPECT_EQ(r("pw hunter2 and hunter2", {"  hunter2\n"}), "pw [redacted] and [redacted]");
  EXPECT_EQ(r("GET /v1?key=a%2Bb%2Fc%3D%3D", {"a+b/c=="}), "GET /v1?key=[redacted]");
  EXPECT_EQ(r("GET /v1?key=a%2bb%2fc%3d%3d", {"a+b/c=="}), "GET /v1?key=[redacted]");
  EXPECT_EQ(r(R"({"error":"bad key q\"uo\\te"})", {"q\"uo\\te"}), R"({"error":"bad key [redacted]"})");
  EXPECT_EQ(r("aaaa", {"aa", "aaaa"}), "[redacted]");
}

TEST(Shorten, CountsCharactersNotBytes) {
  EXPECT_EQ(shorten("  héllo  ", 5), "héllo");
  EXPECT_EQ(shorten("héllo", 2), "hé…");
  EXPECT_EQ(shorten("", 3), "");
  EXPECT_EQ(shorten("abc", 0), "…");
}

TEST(ContextOverflow, Phrases) {
  for (const char* yes : {"Prompt is too long: 210000 tokens > 200000 maximum", "exceeds the CONTEXT WINDOW",
                          "This model's maximum context length is 8192", "error code context_length_exceeded",
                          "Requested too many tokens", "Input is too long for requested model",
                          "would exceed context limit"})
    EXPECT_TRUE(looks_like_context_overflow(yes)) << yes;
  for (const char* no : {"", "rate limit exceeded", "contextwindow", "too many requests"})
    EXPECT_FALSE(looks_like_context_overflow(no)) << no;
}

// Plants random keys, as given secrets, in random texts in every form an error text may quote
// them (as written, percent-encoded, JSON-escaped, as a query value of a URL whose secrets are
// added, after "Bearer ") and checks that none survives.
TEST(Redact, NoPlantedSecretSurvives) {
  base::SplitMix64 rng{64};
  // Letters, digits, the base64 and URL punctuation, a quote, a backslash, a blank and é.
  const std::vector<std::string> key_chars = [] {
    std::vector<std::string> out;
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.+/=\"\\:@ %&?#"))
      out.emplace_back(1, c);
    out.emplace_back("é");
    return out;
  }();
  const std::string filler[] = {"error", " ", "\n", "{\"a\":", "}", ",", "GET ", "https://h/x?", "&", "'"};
  auto pick = [&](size_t n) { return size_t(rng.next() % n); };
  auto random_key = [&] {
    std::string key = pick(2) ? std::string(KEY_PREFIX) : "Q";  // never a leading blank
    const size_t len = 4 + pick(197);
    while (key.size() < len) key += key_chars[pick(key_chars.size())];
    while (key.back() == ' ') key.pop_back();
    return key;
  };
  auto percent = [](std::string_view key) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : key) {
      const auto c = static_cast<unsigned char>(ch);
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += ch;
      else out += std::string("%") + HEX[c >> 4] + HEX[c & 15];
    }
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> planted, secrets;
    std::string text;
    for (int k = 0, n = 1 + int(pick(3)); k < n; ++k) {
      const std::string key = random_key();
      planted.push_back(key);
      secrets.push_back(key);
      for (int f = 0; f < 3; ++f) text += filler[pick(std::size(filler))];
      switch (pick(5)) {
        case 0: text += key; break;
        case 1: text += percent(key); break;
        case 2: json::write_string_into(text, key); break;
        case 3:
          if (auto url = parse_url("https://api.example.com/v1?x=" + key)) {
            text += to_string(*url);
            for (std::string& s : url_secrets(*url)) secrets.push_back(s);
          } else {
            text += key;
          }
          break;
        default: text += "Authorization: Bearer " + key; break;
      }
    }
    text += filler[pick(std::size(filler))];
    const std::string out = redact(text, secrets);
    for (const std::string& key : planted)
      ASSERT_EQ(out.find(key), std::string::npos) << "key " << key << "\nin " << text << "\nout " << out;
  }
}

}  // namespace
}  // namespace pelm::llm
