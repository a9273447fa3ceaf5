/*
 * Checks the encoder on every remainder of the length by three, and on appending.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pelm::base {
namespace {

TEST(Base64Test, StandardAlphabetWithPadding) {
  struct Case {
    std::string_view in, out;
  };
  // The RFC 4648 vectors, and bytes that use "+" and "/".
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"}};
  for (const Case& c : cases) {
    // Viewed as unsigned bytes, which the encoder takes; the view borrows the case's characters
    // without copying them.
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(base64(bytes), c.out) << c.in;
  }
  // Starts from a filled string to show that existing text is kept.
  std::string out = "data:";
  base64_into(out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("Man"), 3));
  EXPECT_EQ(out, "data:TWFu");
}

}  // namespace
}  // namespace pelm::base
