#include "base/secret_text.h"

#include <gtest/gtest.h>

namespace pelm::base {
namespace {

bool all_zero(const SecretText& s) {
  for (size_t i = 0; i < s.capacity(); ++i)
    if (s.buffer()[i] != 0) return false;
  return true;
}

TEST(SecretText, ClearZeroesEveryByte) {
  SecretText s("sk-ant-0123456789abcdef");
  ASSERT_EQ(s.view(), "sk-ant-0123456789abcdef");
  ASSERT_FALSE(all_zero(s));
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(all_zero(s));
}

TEST(SecretText, CopiesAreTheirOwnAndMovesLeaveNothing) {
  SecretText a("secret-value-1");
  SecretText b = a;
  a.clear();
  EXPECT_EQ(b.view(), "secret-value-1");
  SecretText c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.buffer(), nullptr);
  EXPECT_EQ(c.view(), "secret-value-1");
  EXPECT_STREQ(c.c_str(), "secret-value-1");
  EXPECT_STREQ(SecretText().c_str(), "");
}

}  // namespace
}  // namespace pelm::base
