/*
 * Checks the escapes, the replacement of bad bytes and the cut, which must count characters.
 */
#include "agent/util/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace pelm::agent::util {
namespace {

TEST(Quoted, EscapesAndCuts) {
  struct Case {
    std::string in, out;
  };
  // The explicit length 5 keeps the bytes after the embedded NUL. 200 characters pass whole; 201
  // are cut.
  const Case cases[] = {
      {"read", "\"read\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("x\0y\n\x01", 5), "\"x\\0y\\n\\u{1}\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {std::string(200, 'n'), "\"" + std::string(200, 'n') + "\""},
      {std::string(201, 'n'), "\"" + std::string(200, 'n') + "\xE2\x80\xA6\""},
  };
  for (const Case& c : cases) EXPECT_EQ(util::quoted(c.in), c.out) << c.in;
}

TEST(Quoted, CountsCharactersNotBytes) {
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  const std::string out = util::quoted(accents);
  // Two quotes, 200 two-byte characters and the three-byte ellipsis make 405 bytes.
  EXPECT_EQ(out.size(), 1 + 400 + 3 + 1);
}

}  // namespace
}  // namespace pelm::agent::util
