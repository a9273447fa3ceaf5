/*
 * Table-driven checks of the small text helpers: kind words, clipping, id parsing and the error
 * answer. Each table row is one input with its expected result, and the failure message prints the
 * input so that the row can be found.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/util/clip.h"
#include "agent/util/fail.h"
#include "agent/util/ids.h"
#include "agent/util/kind_match.h"

namespace pelm::agent::util {
namespace {

using K = doc::ElementKind;

// kind_word tells an icon from a plain vector by the network's icon name, so the flag decides
// whether one is set.
K vector(bool icon) {
  doc::VectorNetwork network;
  if (icon) network.icon = "star";
  return K::Vector{std::move(network)};
}

TEST(KindMatches, WordsAndAliases) {
  struct Case {
    std::string_view word;
    K kind;
    bool matches;
  };
  // The frame aliases work one way: "frame" also matches an auto-layout, but "al" does not match a
  // plain frame. The row with the accented capital shows that only ASCII case is folded.
  const Case cases[] = {
      {" Frame ", K::Frame{}, true},
      {"Frame", K::AutoLayout{}, true},
      {"fr", K::Group{}, false},
      {"al", K::AutoLayout{}, true},
      {"al", K::Frame{}, false},
      {"auto-layout", K::AutoLayout{}, true},
      {"circle", K::Circle{}, true},
      {"c", K::Circle{}, true},
      {"circle", K::Rect{}, false},
      {"RECTANGLE", K::Rect{}, true},
      {"component", K::Frame{}, false},
      {"comp", K::Instance{}, false},
      {"icon", vector(true), true},
      {"icon", vector(false), false},
      {"v", vector(true), true},
      {"v", vector(false), true},
      {"vector", vector(true), true},
      {"inst", K::Instance{}, true},
      {"instance", K::Instance{}, true},
      {"", K::Frame{}, false},
      {"   ", K::Frame{}, false},
      {"\xC3\x89LLIPSE", K::Circle{}, false},
      {"ellipse", K::Circle{}, true},
      {"text", K::Text{}, true},
      {"t", K::Frame{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_matches(c.word, c.kind), c.matches) << "\"" << c.word << "\" on " << c.kind.name();
  }
}

TEST(Clip, CountsCharacters) {
  struct Case {
    std::string_view text;
    size_t max;
    std::string_view out;
  };
  // A cut text keeps max - 1 characters and adds the ellipsis. The last row has four characters in
  // seven bytes; cut to 3, it keeps the four-byte emoji and "x". A text of exactly max characters
  // comes back unchanged.
  const Case cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 9, "abcdefgh\xE2\x80\xA6"},
      {"abcdefghij", 1, "\xE2\x80\xA6"},
      {"abc", 0, "\xE2\x80\xA6"},
      {"", 0, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xE2\x80\xA6"},
      {"\xF0\x9F\x8E\xA8xyz", 3, "\xF0\x9F\x8E\xA8x\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip(c.text, c.max), c.out) << c.text << " to " << c.max;
}

TEST(ParseId, AcceptsOneHashAndBlanks) {
  const auto id = doc::Id::parse("00a3f1c29b7e4d10");
  // The id is dereferenced at the end, so the test stops here if it did not parse.
  ASSERT_TRUE(id);
  struct Case {
    std::string_view text;
    std::optional<doc::Id> out;
  };
  // Upper-case digits give the same id. A second "#", a blank after the "#" and 15 digits instead
  // of 16 are each refused.
  const Case cases[] = {
      {"00a3f1c29b7e4d10", id},     {"#00a3f1c29b7e4d10", id}, {"  #00a3f1c29b7e4d10\t", id},
      {"00A3F1C29B7E4D10", id},     {"##00a3f1c29b7e4d10", {}}, {"# 00a3f1c29b7e4d10", {}},
      {"frame", {}},                {"", {}},                  {"00a3f1c29b7e4d1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_id(c.text), c.out) << c.text;
  EXPECT_EQ(id_str(*id), "00a3f1c29b7e4d10");
}

TEST(Fail, IsAnErrorAnswerWithTheSentenceTwice) {
  const api::ToolOutput out = fail("no element \"x\"");
  EXPECT_TRUE(out.is_error);
  // Guards the read of the first part below.
  ASSERT_EQ(out.content.size(), 1u);
  EXPECT_EQ(std::get<api::TextContent>(out.content[0]).text, "no element \"x\"");
  EXPECT_EQ(out.structured, (json::Value{{"error", "no element \"x\""}}));
}

}  // namespace
}  // namespace pelm::agent::util
