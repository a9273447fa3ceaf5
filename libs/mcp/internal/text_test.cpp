/*
 * Pins down how malformed UTF-8 is replaced or refused, and that trimming handles multi-byte
 * spaces and all-blank text.
 */
#include "mcp/internal/text.h"

#include <gtest/gtest.h>

namespace pelm::mcp::internal {
namespace {

TEST(Text, ReplacesInvalidUtf8) {
  EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  // The lead byte lacks its continuation, so it alone is replaced and the space after it survives.
  EXPECT_EQ(lossy_utf8("caf\xc3 x"), "caf\xef\xbf\xbd x");
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // a surrogate
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));                                          // overlong
}

TEST(Text, TrimsUnicodeSpace) {
  EXPECT_EQ(trim_unicode_space(" \t ab \n"), "ab");
  EXPECT_EQ(trim_unicode_space("\xe3\x80\x80" "ab" "\xc2\xa0"), "ab");  // ideographic and no-break spaces
  EXPECT_EQ(trim_unicode_space("   "), "");
}

}  // namespace
}  // namespace pelm::mcp::internal
