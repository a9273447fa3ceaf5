#include "llm/keys/api_key.h"

#include <gtest/gtest.h>

namespace pelm::llm {
namespace {

TEST(ApiKey, Validation) {
  struct Case {
    std::string typed;
    std::optional<std::string> key;  // absent: refused
  };
  const Case cases[] = {
      {"sk-ant-api03-abc", "sk-ant-api03-abc"},
      {"  sk-ant-api03-abc \n", "sk-ant-api03-abc"},
      {"\u00a0\u3000key-abc\u2028", "key-abc"},  // Unicode white space trims too
      {"key\xc3\xa9-caf\xc3\xa9", "key\xc3\xa9-caf\xc3\xa9"},
      {"", std::nullopt},
      {"   \t\n", std::nullopt},
      {"sk-ant api03", std::nullopt},
      {"sk-ant\tapi03", std::nullopt},
      {"sk-ant\napi03", std::nullopt},
      {"sk-ant\u00a0api03", std::nullopt},
      {"sk-ant\x7f", std::nullopt},
      {"sk-ant\xc2\x85x", std::nullopt},  // NEL, a C1 control and white space
      {"sk-\x01", std::nullopt},
      {"sk-\xff\xfe", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    auto got = ApiKey::create(c.typed);
    if (c.key) {
      ASSERT_TRUE(got) << c.typed;
      EXPECT_EQ(got->text(), *c.key);
    } else {
      ASSERT_FALSE(got) << c.typed;
      EXPECT_EQ(got.error(), "a key is one line of text without spaces");
    }
  }
}

TEST(ApiKey, HintHidesAtLeast24Characters) {
  const auto hint = [](std::string k) { return ApiKey::create(std::move(k))->hint(); };
  EXPECT_EQ(hint("abcdefghijklmnop"), "****");                  // 16: showing 9 would be too many
  EXPECT_EQ(hint(std::string(32, 'k')), "****");
  EXPECT_EQ(hint("sk-ant" + std::string(24, 'x') + "xyz"), "sk-ant\u2026xyz");  // 33
  EXPECT_EQ(hint("short"), "****");
  // Cut by characters, never inside one.
  std::string wide;
  for (int i = 0; i < 33; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(hint(wide), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\u2026\xc3\xa9\xc3\xa9\xc3\xa9");
}

TEST(ApiKey, ZeroingTheTypedText) {
  std::string typed = "sk-typed-0123456789-long-enough-not-to-be-small";
  const char* data = typed.data();
  const size_t n = typed.size();
  std::string kept = std::move(typed);  // same buffer, now owned by `kept`
  ASSERT_EQ(kept.data(), data);
  // What `zero` does before it lets go: the bytes become zeros.
  base::wipe_bytes(kept.data(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(kept[i], 0);
  // And the key's own buffer is zeroed on clear, as on release.
  base::SecretText copy = ApiKey::create("sk-copy-0123")->secret();
  copy.clear();
  for (size_t i = 0; i < copy.capacity(); ++i) ASSERT_EQ(copy.buffer()[i], 0);
}

}  // namespace
}  // namespace pelm::llm
