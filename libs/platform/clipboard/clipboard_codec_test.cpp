/*
 * Checks the clipboard's byte formats without an X server by calling the encoders and decoders
 * directly. URI lists and private entries are encoded and decoded again, then the decoders get
 * damaged input. Bad URIs are dropped one by one while good neighbours stay, invalid UTF-8 is
 * replaced byte by byte, and a malformed private entry is refused whole.
 */
#include "platform/clipboard/clipboard_codec.h"

#include <gtest/gtest.h>

namespace pelm::platform {
namespace {

TEST(UriListTest, PathsSurviveEncodingWithSpacesEscapesAndNonAsciiNames) {
  std::vector<std::string> paths{"/tmp/my designs/poster.vyx", "/tmp/100% done#1?.png",
                                 "/home/zoë/日本語 ファイル.svg", "/a\r\nb"};
  // The CR and LF inside the last path must come out escaped, or decoding would split that path at
  // its own line break.
  std::string list = encode_uri_list(paths);
  // The 36 characters are the 35 of the first URI and the CR that ends its line.
  EXPECT_EQ(list.substr(0, 36), "file:///tmp/my%20designs/poster.vyx\r");
  EXPECT_EQ(decode_uri_list(list), paths);
}

TEST(UriListTest, OnlyLocalFileUrisAreTakenAndBadOnesSkipped) {
  struct Case {
    std::string list;
    std::vector<std::string> expected;
  };
  // The explicit length 27 keeps the raw NUL inside its list; without it the string would end
  // after "raw".
  const Case cases[] = {
      {"# comment\nfile:///a%20b\n", {"/a b"}},
      {"https://example.com/x.png\r\nfile:///ok\r\n", {"/ok"}},
      {"file://localhost/ok\nfile://otherhost/no\n", {"/ok"}},
      {"file:///bad%2\nfile:///bad%zz\nfile:///nul%00\n", {}},
      {std::string("file:///raw\0nul\nfile:///ok\n", 27), {"/ok"}},
      {"file:///bad%ff\n", {"/bad\xEF\xBF\xBD"}},
      {"", {}},
      {"file:///last-line-without-newline", {"/last-line-without-newline"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_uri_list(c.list), c.expected) << c.list;
}

TEST(Utf8Test, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each byte of a rejected sequence gives its own U+FFFD, so the three surrogate bytes give three
  // of them.
  const Case cases[] = {
      {"plain", "plain"},
      {"ünï 日本 😀", "ünï 日本 😀"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out);
}

TEST(PrivateEntryTest, MetadataTravelsBesideTheStringAndMalformedBytesAreRefused) {
  ClipboardText t{"frame { }", "pelm/bl-v1"};
  EXPECT_EQ(decode_private(encode_private(t)), t);
  ClipboardText none{"x", std::nullopt};
  EXPECT_EQ(decode_private(encode_private(none)), none);
  EXPECT_EQ(decode_private("ab"), std::nullopt);
  EXPECT_EQ(decode_private(std::string("\xFF\xFF\xFF\x7F"
                                       "abc",
                                       7)),
            std::nullopt);
}

}  // namespace
}  // namespace pelm::platform
