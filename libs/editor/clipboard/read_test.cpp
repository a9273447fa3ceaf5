/*
 * Checks how pasted text is read, on two levels. parse_bl alone decides whether text is Blueprint
 * and settles its handles, while clip_of runs a whole paste against the page of a session. Both
 * use a Fixture for the session and a Mint with a fixed seed over its index, so the drawn ids
 * repeat from run to run.
 */
#include "editor/clipboard/read.h"

#include <gtest/gtest.h>

#include <string>

#include "doc/bl/print.h"
#include "editor/command/testing/fixture.h"

namespace pelm::editor::clipboard {
namespace {

using command::testing::Fixture;
using command::testing::read;

session::Mint mint_of(const session::Session& s) {
  return session::Mint(11, s.index);
}

// Text that is not Blueprint and text that fails to parse both come back as none, but a failure to
// parse also fails the running test. Rows of the table below that expect false must therefore be
// turned away without an error.
std::optional<doc::Document> blueprint(std::string_view text) {
  Fixture f(doc::Document{});
  session::Mint mint = mint_of(f.s);
  auto r = parse_bl(text, mint);
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : std::nullopt;
}

TEST(ParseBl, RecognisesTheTagLine) {
  // The tag must fill its line, so neither "bp:v10" nor "xbp:v1" counts. Leading white space
  // includes the no-break space and the em space as well as ASCII blanks.
  const std::pair<std::string, bool> cases[] = {
      {"bp:v1\n---\n00000000000000a1 r s(1,1)\n", true},
      {"\n\n \t bp:v1   \r\n---\n00000000000000a1 r s(1,1)\n", true},
      {"\u00a0\u2003bp:v1\n00000000000000a1 r s(1,1)\n", true},
      {"BP:V1\n---\n00000000000000a1 r s(1,1)\n", false},
      {"bp:v10\n", false},
      {"xbp:v1\n", false},
      {"", false},
      {"   \n\t", false},
      {"Hello, world", false},
  };
  for (const auto& [text, is_bp] : cases) EXPECT_EQ(blueprint(text).has_value(), is_bp) << text;
}

TEST(ParseBl, AuthoringRowsGetIdsAndTheirHandlesBecomeIds) {
  // #dot sits one level down, so resolving the connector has to search children as well as roots.
  auto doc = blueprint(
      "bp:v1\n"
      "fr s(100,100) #card\n"
      "  r s(10,10) #dot\n"
      "line(from(#dot),to(#elsewhere))\n");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->roots.size(), 2u);
  const doc::Element& card = doc->roots[0];
  const doc::Id dot = card.children.at(0).id;
  EXPECT_NE(card.id.value, 0u);
  EXPECT_NE(dot, card.id);
  doc->walk([](const doc::Element& e) {
    EXPECT_FALSE(e.rare->handle);
    EXPECT_TRUE(e.edited);
  });
  const auto& line = *doc->roots[1].kind.get_if<doc::ElementKind::Line>()->spec;
  const auto& c = line.get_if<doc::LineSpec::Connector>()->connector;
  EXPECT_EQ(c.from.get_if<doc::Endpoint::Anchor>()->target.get_if<doc::Target::Id>()->id, dot);
  // A handle no pasted row carries stays a handle.
  EXPECT_EQ(c.to.get_if<doc::Endpoint::Anchor>()->target.get_if<doc::Target::Handle>()->handle,
            "elsewhere");
}

TEST(ParseBl, StrictPagesKeepTheirHandles) {
  // The strict reader accepts this text, so the step that turns handles into ids is not reached.
  auto doc = blueprint("bp:v1\n---\n00000000000000a1 r s(1,1) #card\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->roots[0].rare->handle, "card");
}

TEST(ParseBl, FailsWithTheAuthoringReadersError) {
  Fixture f(doc::Document{});
  session::Mint mint = mint_of(f.s);
  auto r = parse_bl("\n  bp:v1\n\tr s(1,1)\n", mint);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2u);  // counted in the text without its leading blank line
}

struct Read {
  Fixture f;
  explicit Read(std::string_view page = "bp:v1\n---\n") : f(read(page)) {}
  session::EditorResult<std::optional<ReadClip>> operator()(std::string_view text,
                                                            std::optional<Box> view = {}) {
    session::Mint mint = mint_of(f.s);
    return clip_of(f.s, text, view, mint);
  }
};

TEST(ClipOf, PlainTextBecomesOneTextElementCentredInTheView) {
  // The test measurer gives 8 units a character and a height of 16. "Hello" starts at ((800 - 40)
  // / 2, (600 - 16) / 2) = (380, 292), and "abc" at (38.5, 17.5), rounded to (39, 18). In the view
  // without size at (-101, -51), half the text size is taken off: (-101 - 12, -51 - 8) = (-113,
  // -59).
  const std::tuple<std::string, std::optional<Box>, double, double> cases[] = {
      {"Hello", Box{0, 0, 800, 600}, 380, 292},  // 40 × 16 by the test measurer
      {"abc", Box{0, 0, 101, 51}, 39, 18},       // halves away from zero
      {"abc", Box{-101, -51, 0, 0}, -113, -59}, {"Hello", std::nullopt, 0, 0},
      {"  \n\t ", std::nullopt, 0, 0},          {"BP:V1\n---\n", std::nullopt, 0, 0},
  };
  for (const auto& [text, view, x, y] : cases) {
    Read r;
    auto got = r(text, view);
    ASSERT_TRUE(got && *got) << text;
    const Clip& clip = (*got)->clip;
    ASSERT_EQ(clip.roots.size(), 1u);
    const doc::Element& e = clip.roots[0];
    const auto* t = e.kind.get_if<doc::ElementKind::Text>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->style->content, text);
    EXPECT_EQ(e.position->x.get_if<doc::Coord::Value>()->value, x) << text;
    EXPECT_EQ(e.position->y.get_if<doc::Coord::Value>()->value, y) << text;
  }
}

TEST(ClipOf, HostileTextsAreRefusedOrRepaired) {
  Read r;
  const std::string huge(MAX_CLIPBOARD_TEXT + 1, 'x');
  auto a = r(huge);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "the clipboard text is too large to paste (67108865 bytes; at most 67108864)");
  const std::string long_text(MAX_PLAIN_TEXT + 1, 'x');
  auto b = r(long_text);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(),
            "the clipboard text is too long for one text element (1048577 bytes; at most 1048576)");
  // Blueprint of the same size is read: only a text element is held to the smaller limit.
  std::string rows = "bp:v1\n---\n";
  // A row adds 129 bytes, so the loop ends after 8129 rows at 1048651 bytes, just past the plain
  // text limit. The rows repeat one id, and the read must still succeed.
  while (rows.size() <= MAX_PLAIN_TEXT)
    rows += "00000000000000a1 r s(1,1) \"" + std::string(100, 'n') + "\"\n";
  auto c = r(rows);
  ASSERT_TRUE(c && *c);

  // 0xC3 opens a two-byte sequence but a space follows, so that byte alone is replaced and the
  // space stays.
  auto d = r("caf\xc3 \xff!");
  ASSERT_TRUE(d && *d);
  const doc::Element& e = (*d)->clip.roots[0];
  EXPECT_EQ(e.kind.get_if<doc::ElementKind::Text>()->style->content, "caf\uFFFD \uFFFD!");
  auto g = r("bp:v1\n---\n00000000000000a1 r \"caf\xc3\"\n");
  ASSERT_TRUE(g && *g);
  EXPECT_EQ(*(*g)->clip.roots[0].name, "caf\uFFFD");
}

TEST(ClipOf, ErrorsAndNothingToPaste) {
  Read r;
  auto bad = r("bp:v1\n---\n\tr s(1,1)\n");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<session::EditorError::Parse>());
  EXPECT_EQ(bad.error().message(), "3:1: indent with two spaces per level, not tabs");
  // Both texts are valid Blueprint that leaves no element to insert, so the answer is a success
  // holding none, not an error.
  for (const std::string_view text :
       {"bp:v1\n---\n", "bp:v1\n---\n0000000000000001 delete(#old)\n"}) {
    auto none = r(text);
    ASSERT_TRUE(none) << text;
    EXPECT_FALSE(*none) << text;
  }
}

TEST(ClipOf, SourcesFreshIdsAndPlacements) {
  Read r("bp:v1\n---\n00000000000000a1 fr s(10,10)\n");
  auto got =
      r("bp:v1\n---\n"
        "00000000000000a1 r s(100,50) p(10,20) rot(90)\n"
        "0000000000000001 delete(#old)\n"
        "00000000000000b2 r s(10,10) p(-5,0) flip(1,0)\n");
  ASSERT_TRUE(got && *got);
  const ReadClip& rc = **got;
  // The delete row yields no root and so has no entry here.
  EXPECT_EQ(rc.sources, (std::vector<doc::Id>{doc::Id{0xa1}, doc::Id{0xb2}}));
  ASSERT_EQ(rc.clip.roots.size(), 2u);
  for (const doc::Element& e : rc.clip.roots) {
    EXPECT_NE(e.id, doc::Id{0xa1});
    EXPECT_NE(e.id, doc::Id{0xb2});
  }
  // The first box has its centre at (60, 45), and the quarter turn swaps its half sizes to 25 and
  // 50. The union runs from (-5, -5) to (85, 95), hence 90 × 100.
  const auto b = rc.clip.bounds();
  ASSERT_TRUE(b);
  // The turned 100 × 50 box spans (35, -5)-(85, 95); the mirrored one (-5, 0)-(5, 10).
  EXPECT_NEAR(b->x, -5, 1e-9);
  EXPECT_NEAR(b->y, -5, 1e-9);
  EXPECT_NEAR(b->w, 90, 1e-9);
  EXPECT_NEAR(b->h, 100, 1e-9);
  // The mirror maps x to 5 - x, so 0 to 10 lands on 5 to -5.
  EXPECT_EQ(rc.clip.placements[1].matrix, (doc::delta::Matrix{-1, 0, 0, 1, 5, 0}));
}

TEST(ClipOf, PastedHandlesThePageOrAnEarlierPastedElementUsesAreDropped) {
  Read r("bp:v1\n---\n00000000000000a1 fr s(10,10) #card\n");
  auto got =
      r("bp:v1\n---\n"
        "00000000000000a1 fr s(10,10) #card\n"
        "00000000000000a2 r s(1,1) #dot\n"
        "00000000000000a3 r s(1,1) #dot\n");
  ASSERT_TRUE(got && *got);
  const auto& roots = (*got)->clip.roots;
  // The first root clashes with the page's #card, and the third repeats the #dot that the second
  // keeps.
  EXPECT_FALSE(roots[0].rare->handle);
  EXPECT_EQ(*roots[1].rare->handle, "dot");
  EXPECT_FALSE(roots[2].rare->handle);
}

}  // namespace
}  // namespace pelm::editor::clipboard
