// Every fixture piece reads and prints to its expected text, which reads back to an equal value;
// the refused pieces do not read.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "doc/bl/piece_check.h"

namespace pelm::doc::bl {
namespace {

using testing::check_piece;
using testing::piece_kind;

TEST(BlPieces, EveryFixturePiece) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/bl/testdata/pieces.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const auto kind = piece_kind(line.substr(0, tab));
    ASSERT_TRUE(kind) << line;
    // The piece, and what it must print to: itself unless a third column says otherwise ("!":
    // the reader refuses it).
    std::string text = line.substr(tab + 1);
    std::optional<std::string> expected;
    if (const size_t second = text.find('\t'); second != std::string::npos) {
      if (text.substr(second + 1) != "!") expected = text.substr(second + 1);
      text.resize(second);
    } else {
      expected = text;
    }
    const auto r = check_piece(*kind, text);
    EXPECT_EQ(r.read, expected.has_value()) << line;
    if (expected) {
      EXPECT_EQ(r.printed, *expected) << line;
      EXPECT_EQ(r.fault, std::nullopt) << line;
    }
    ++count;
  }
  EXPECT_GT(count, 80);
}

// Numbers read from text are finite: NaN and the infinities in number slots print in the one
// number form, but that text does not read back as the value, so a page file cannot inject them.
TEST(BlPieces, NonFiniteNumbersDoNotReadBack) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  const Paint lin = Paint::Linear{
      INF, Shear{NaN, -INF}, {Stop{ColorSpec::Hex{Color{}}, Bound<double>{NaN, {}}, NaN}}};
  EXPECT_NE(parse_paint(fmt_paint(lin)), lin) << fmt_paint(lin);
  const Paint blur = Paint::BackgroundBlur{-INF};
  EXPECT_NE(parse_paint(fmt_paint(blur)), blur);
  const VectorNetwork net{.nodes = {VNode{0, NaN, INF}},
                          .edges = {VEdge{0, 0, 0, {NaN, 0}, {0, -INF}}}};
  EXPECT_NE(parse_vector(paren_call(fmt_vector(net))->inner), net) << fmt_vector(net);
  for (const LineSpec& l :
       {LineSpec(LineSpec::Box{INF, NaN}), LineSpec(LineSpec::Vector{NaN, -INF}),
        LineSpec(
            LineSpec::Connector{Connector{Endpoint::Point{NaN, 1}, Endpoint::Point{0, INF}}})}) {
    EXPECT_NE(parse_line(paren_call(fmt_line(l))->inner), l) << fmt_line(l);
  }
  TextStyle t{.content = "x", .size = Bound<double>{NaN, std::nullopt}, .paragraph_spacing = INF};
  EXPECT_NE(parse_text(paren_call(fmt_text(t, true))->inner), t) << fmt_text(t, true);
  const Effect e = Effect::Shadow{EffectParams{.x = NaN, .blur = INF}};
  EXPECT_NE(parse_effect(fmt_effect(e)), e) << fmt_effect(e);
  EXPECT_NE(parse_dim(fmt_dim(Dim::Hug{NaN})), Dim(Dim::Hug{NaN}));
}

std::string repeat(std::string_view unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// A row of an agent may be a megabyte long: every reader handles such texts, and deep brackets, in
// time linear in their size and without recursion. (Most cases use a quarter of that to keep the
// sanitizer run short.)
TEST(BlPieces, LargeInputs) {
  constexpr size_t MIB = 1 << 20;
  constexpr size_t QUARTER = MIB / 4;
  const std::string stops = "linear(" + repeat("#000000,", MIB) + "#FFFFFF)";
  EXPECT_TRUE(parse_paint(stops).is<Paint::Linear>());
  const std::string deep = std::string(MIB / 2, '(') + std::string(MIB / 2, ')');
  EXPECT_TRUE(parse_paint(deep).is<Paint::Other>());
  EXPECT_TRUE(parse_fill_stack(deep));  // one layer holding an `Other` paint
  EXPECT_FALSE(parse_text(deep));
  const auto fills = parse_fill_stack(repeat("(#000000,off),", QUARTER) + "(#FFFFFF)");
  ASSERT_TRUE(fills);
  EXPECT_GT(fmt_fills(std::get<0>(*fills)).size(), QUARTER);
  const auto text =
      parse_text("\"" + repeat("x", QUARTER) + "\",Inter,16," + repeat("zz,", QUARTER));
  ASSERT_TRUE(text);
  EXPECT_GT(fmt_text(*text, true).size(), 2 * QUARTER);
  EXPECT_TRUE(parse_spans_row("spans[" + repeat("(\"a\",b,1,2),", QUARTER) + "(1,2)]"));
  EXPECT_TRUE(parse_vector("nodes[" + repeat("(0,1),", QUARTER) + "(2,3)]"));
  EXPECT_TRUE(parse_axes(repeat("a[b,c] ", QUARTER)));
  EXPECT_TRUE(parse_effect("shadow(" + repeat("x(1),", QUARTER) + "y(2))"));
  EXPECT_TRUE(parse_instance("#a,emb," + repeat("x,", QUARTER)));
  EXPECT_TRUE(unquote(quote(repeat("\\uD800\"\n", QUARTER))));
  EXPECT_EQ(parse_target(repeat("\xff", QUARTER))->index(), 3u);  // invalid UTF-8 is a bare word
}

// Texts the fuzz target found that did not round-trip, kept so they never come back.
TEST(BlPieces, FuzzFindings) {
  using testing::PieceKind;
  struct Finding {
    PieceKind kind;
    std::string_view text;
  };
  const Finding findings[] = {
      // Removing a value whose name begins with ">" printed as "->name", a rename.
      {PieceKind::Axes, "tone[-\">b\",+c]"},
  };
  for (const auto& f : findings) {
    const auto r = check_piece(f.kind, f.text);
    EXPECT_TRUE(r.read) << f.text;
    EXPECT_EQ(r.fault, std::nullopt) << f.text;
  }
}

}  // namespace
}  // namespace pelm::doc::bl
