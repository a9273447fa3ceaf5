// Equality and diagnostic text of the model's records.
#include <sys/mman.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "doc/model/authoring.h"
#include "doc/model/auto_layout.h"
#include "doc/model/component.h"
#include "doc/model/paint.h"
#include "doc/model/shape.h"
#include "doc/model/text_style.h"
#include "doc/model/vector.h"

namespace pelm::doc {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Bound<double> plain(double v) { return Bound<double>{v, std::nullopt}; }

TEST(RecordEquality, NumbersCompareByBitPattern) {
  // A token-only value holds NaN and must equal itself, or every comparison reports a change.
  Bound<double> token_only = bound(NaN, "spacing.lg");
  EXPECT_EQ(token_only, token_only);
  Size nan_w{.w = Dim::Fixed{NaN}, .h = Dim::Hug{}};
  EXPECT_EQ(nan_w, Size(nan_w));
  // -0 prints differently from 0, so it is a different value.
  EXPECT_NE(Size{.w = Dim::Fixed{-0.0}}, Size{.w = Dim::Fixed{0.0}});
  Paint p = Paint::Solid{.color = ColorSpec::Hex{Color{}}, .opacity = token_only};
  EXPECT_EQ(p, Paint(p));
}

TEST(RecordEquality, DistinguishesWhatPrintsDifferently) {
  // Each pair below differs in a way that prints or behaves differently: none may compare equal.
  auto dims = [](Dim a, Dim b) { return a == b; };
  const std::pair<const char*, bool> cases[] = {
      {"Hug() vs Hug(0)", dims(Dim::Hug{}, Dim::Hug{0.0})},
      {"Fill() vs Fill(1)", dims(Dim::Fill{}, Dim::Fill{1.0})},
      {"Center vs Value(0)", Position{Coord::Center{}, Coord::Value{0}} == Position{Coord::Value{0}, Coord::Value{0}}},
      {"Padding bound vs plain",
       Padding{bound(8.0, "sp"), plain(8), plain(8), plain(8)} == Padding{plain(8), plain(8), plain(8), plain(8)}},
      {"bound(12, \"\") vs plain 12", bound(12.0, "") == plain(12)},
      {"Hex vs Token with same fallback",
       ColorSpec(ColorSpec::Hex{Color{1, 2, 3}}) == ColorSpec(ColorSpec::Token{"c", Color{1, 2, 3}})},
      {"Uniform 8 vs PerCorner 8s",
       Radii(Radii::Uniform{plain(8)}) == Radii(Radii::PerCorner{{plain(8), plain(8), plain(8), plain(8)}})},
      {"Handle card vs Name card", Target(Target::Handle{"card"}) == Target(Target::Name{"card"})},
      {"ElementBlur 8 vs LayerBlur 8", Effect(Effect::ElementBlur{8}) == Effect(Effect::LayerBlur{8.0, {}})},
      {"axes [] vs absent", ComponentProps{.axes = std::vector<AxisDecl>{}} == ComponentProps{}},
      {"projds false vs absent", ComponentProps{.projds = false} == ComponentProps{}},
      {"embed_extra differs", Instance{.embed_extra = {RawArg{"x"}}} == Instance{}},
      {"rtl false vs absent", TextStyle{.rtl = false} == TextStyle{}},
      {"occurrence 0 vs absent", Span{.text = "a", .occurrence = 0u} == Span{.text = "a"}},
      {"Named $w vs Numeric 700:$w",
       Weight(Weight::Named{"$font.weight.bold"}) == Weight(Weight::Numeric{bound<uint16_t>(700, "font.weight.bold")})},
      {"fills with different ids",
       FillLayer{.id = Id{1}, .paint = Paint::BackgroundBlur{4}} == FillLayer{.id = Id{2}, .paint = Paint::BackgroundBlur{4}}},
      {"region edge flipped",
       VRegion{.edges = {{0, true}, {1, true}}} == VRegion{.edges = {{0, true}, {1, false}}}},
      {"edge short form vs zero handles",
       VEdge{.id = 0, .a = 0, .b = 1, .implicit_handles = true} == VEdge{.id = 0, .a = 0, .b = 1}},
      {"al_written alone", AutoLayoutPatch{.al_written = true} == AutoLayoutPatch{}},
      {"Replace with different new layer",
       StackEdit<FillLayer>(StackEdit<FillLayer>::Replace{FillLayer{}, FillLayer{.off = true}}) ==
           StackEdit<FillLayer>(StackEdit<FillLayer>::Replace{FillLayer{}, FillLayer{}})},
      {"ds modes in other order",
       DsBinding{"", {{"a", "1"}, {"b", "2"}}} == DsBinding{"", {{"b", "2"}, {"a", "1"}}}},
  };
  for (const auto& [what, equal] : cases) EXPECT_FALSE(equal) << what;
  EXPECT_TRUE(dims(Dim::Fixed{10}, Dim::Fixed{10}));
}

TEST(RecordEquality, CopiesAreDeep) {
  std::vector<FillLayer> stack{FillLayer{.paint = Paint::Linear{.stops = {Stop{.color = ColorSpec::Hex{Color{}}}}}}};
  auto copy = stack;
  copy[0].paint.get_if<Paint::Linear>()->stops[0].pos = 0.5;
  EXPECT_FALSE(stack[0].paint.get_if<Paint::Linear>()->stops[0].pos.has_value());
  EXPECT_NE(stack, copy);
}

TEST(AutoLayoutPatch, ReplacesPresentPartsAndCanOnlySwitchWrapOn) {
  AutoLayout al{.direction = Axis::Vertical, .gap = plain(4), .wrap = true};
  AutoLayout before = al;
  AutoLayoutPatch{.wrap = true}.apply_to(al);
  EXPECT_EQ(al, before);
  AutoLayoutPatch{}.apply_to(al);
  EXPECT_TRUE(al.wrap) << "a patch cannot turn wrapping off";
  AutoLayoutPatch{.direction = Axis::Horizontal, .gap = plain(8)}.apply_to(al);
  EXPECT_EQ(al.direction, Axis::Horizontal);
  EXPECT_EQ(al.gap, plain(8));
  EXPECT_EQ(al.padding, std::nullopt);
}

TEST(DiagnosticText, NamesCasesAndFieldsInOrder) {
  EXPECT_EQ(debug_text(Size{.w = Dim::Fixed{120}, .h = Dim::Hug{}}), "Size { w: Fixed(120), h: Hug(None), ext: None }");
  EXPECT_EQ(debug_text(Pin::Scale), "Scale");
  EXPECT_EQ(debug_text(Axis::Horizontal), "Horizontal");
  EXPECT_EQ(debug_text(Coord(Coord::Center{})), "Center");
  EXPECT_EQ(debug_text(ColorSpec(ColorSpec::Hex{Color{37, 99, 235}})), "Hex(#2563EB)");
}

}  // namespace
}  // namespace pelm::doc

namespace pelm::doc {
namespace {

// Cases held out of line behave exactly as cases held in place: reads see the case, copies are
// deep, equality and diagnostic text look through the box.
TEST(OutOfLineCases, ReadCopyCompareAndPrintAsInPlace) {
  static_assert(sizeof(Paint) < sizeof(PaintCases::Image), "the image case is held out of line");
  const Paint radial = Paint::Radial{.cx = 0.5, .stops = {Stop{.color = ColorSpec::Token{"brand", Color{1, 2, 3}}}}};
  ASSERT_TRUE(radial.is<Paint::Radial>());
  EXPECT_FALSE(radial.is<Paint::Linear>());
  EXPECT_EQ(radial.get_if<Paint::Linear>(), nullptr);
  ASSERT_NE(radial.get_if<Paint::Radial>(), nullptr);
  EXPECT_EQ(radial.get_if<Paint::Radial>()->cx, 0.5);
  EXPECT_EQ(radial.visit([](const auto& c) { return std::remove_cvref_t<decltype(c)>::NAME; }), "Radial");
  EXPECT_EQ(debug_text(radial),
            "Radial { cx: Some(0.5), cy: None, r: None, stops: [Stop { color: Token { token: \"brand\", fallback: "
            "Some(#010203) }, opacity: None, pos: None }], rx: None, ry: None, pos: None, shear: None }");

  Paint copy = radial;
  EXPECT_EQ(copy, radial);
  EXPECT_NE(copy.get_if<Paint::Radial>(), radial.get_if<Paint::Radial>()) << "copies are deep";
  copy.get_if<Paint::Radial>()->stops[0].color.get_if<ColorSpec::Token>()->token = "other";
  EXPECT_NE(copy, radial);
  EXPECT_EQ(radial.get_if<Paint::Radial>()->stops[0].color.get_if<ColorSpec::Token>()->token, "brand");

  // Assignment across in-place and out-of-line cases, and onto itself.
  copy = Paint::Solid{};
  EXPECT_TRUE(copy.is<Paint::Solid>());
  copy = radial;
  copy = *&copy;
  EXPECT_EQ(copy, radial);
  Paint moved = std::move(copy);
  EXPECT_EQ(moved, radial);

  // Equal payloads in different cases stay different; NaN compares by bit pattern through the box.
  EXPECT_NE(Paint(Paint::InnerShadow{}), Paint(Paint::InnerGlow{}));
  const StrokeWidth nan_sides = StrokeWidth::PerSide{{bound(NaN, "w"), bound(NaN, "w"), Bound<double>{1}, Bound<double>{2}}};
  EXPECT_EQ(nan_sides, StrokeWidth(nan_sides));
}

// A short text sits in place and a longer one on the heap; both read, copy, move and compare the
// same way.
TEST(OptionalText, ShortTextsInPlaceLongerOnesOnTheHeap) {
  const std::string fifteen(15, 'a'), sixteen = std::string(15, 'b') + "\n", long_text(300, 'c');
  for (const std::string& text : {std::string(), std::string("spacing.md"), fifteen, sixteen, long_text}) {
    SCOPED_TRACE(text.size());
    OptShortText t(text);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, text);
    EXPECT_EQ(t->size(), text.size());
    OptShortText copy = t;
    EXPECT_EQ(copy, t);
    if (text.size() >= 15) {
      EXPECT_NE((*copy).data(), (*t).data()) << "copies of long texts are deep";
    }
    copy = copy;
    EXPECT_EQ(*copy, text);
    OptShortText moved = std::move(copy);
    EXPECT_EQ(*moved, text);
    EXPECT_FALSE(copy) << "a moved-from text is absent";
    moved = OptShortText("x");
    EXPECT_EQ(*moved, "x");
    moved = t;
    moved = std::nullopt;
    EXPECT_FALSE(moved);
    EXPECT_EQ(*t, text) << "the source is untouched";
  }
  EXPECT_NE(OptShortText(""), OptShortText()) << "an empty text is present";
  EXPECT_NE(OptShortText(fifteen), OptShortText(fifteen + "a"));
  EXPECT_EQ(debug_text(OptShortText(sixteen)), "Some(\"bbbbbbbbbbbbbbb\\n\")");
}

// A bound value's token reads like an optional string: absent, empty and present differ, and it
// converts both ways.
TEST(OptionalText, StandsInForAnOptionalString) {
  Bound<double> b{4, std::optional<std::string>("spacing.md")};
  EXPECT_EQ(b.token, "spacing.md");
  EXPECT_EQ(b.token, std::optional<std::string>("spacing.md"));
  EXPECT_EQ(b.token.value_or("none"), "spacing.md");
  std::optional<std::string> back = b.token;
  EXPECT_EQ(back, "spacing.md");
  EXPECT_NE(Bound<double>(4, ""), Bound<double>(4)) << "an empty token is still a token";
  Bound<double> unbound{4, std::optional<std::string>()};
  EXPECT_FALSE(unbound.token);
  EXPECT_EQ(unbound.token, std::nullopt);
  EXPECT_EQ(unbound.token.value_or("none"), "none");
  EXPECT_EQ(debug_text(b), "Bound { value: 4, token: Some(\"spacing.md\") }");
  EXPECT_EQ(debug_text(unbound), "Bound { value: 4, token: None }");
}

// The row text keeps every character of a text of 4 GiB or more (its length no longer fits the
// four-byte header). The source is untouched zero pages, so only the copy takes memory.
TEST(OptionalText, RowTextOfFourGibibytesKeepsItsLength) {
  const size_t size = (size_t{1} << 32) + 3;
  void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (zeros == MAP_FAILED) GTEST_SKIP() << "no address space for the source text";
  {
    const OptText row(std::string_view(static_cast<const char*>(zeros), size));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), size);
    EXPECT_EQ((*row)[size - 1], '\0');
  }
  munmap(zeros, size);
  for (size_t n : {size_t{0}, size_t{1}, size_t{70000}}) {
    const std::string text(n, 'r');
    EXPECT_EQ(*OptText(text), text);
  }
}

// A list that holds nothing has no block, and an emptied list equals a fresh one.
TEST(ListStorage, ReadsAsAVectorAndEmptiedEqualsFresh) {
  List<Effect> fx;
  EXPECT_TRUE(fx.empty());
  EXPECT_EQ(fx.begin(), fx.end());
  EXPECT_EQ(fx.capacity(), 0u);
  fx.push_back(Effect::ElementBlur{4});
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx.capacity(), 1u) << "the first item gets a block of exactly one";
  List<Effect> copy = fx;
  copy.erase(copy.begin());
  EXPECT_EQ(copy, List<Effect>{});
  EXPECT_NE(copy, fx);
  EXPECT_EQ(debug_text(copy), "[]");
  EXPECT_EQ(std::span<const Effect>(fx).size(), 1u);
}

// One block holds the items: growth keeps them in order, copies are deep and exact, moves take
// the block, and the vector-like edits (insert, erase, resize, erase_if) keep their order.
TEST(ListStorage, GrowsCopiesMovesAndEditsLikeAVector) {
  List<std::string> list;
  std::vector<std::string> want;
  for (int i = 0; i < 33; ++i) {
    // Long strings: a move that left them behind, or a missing destructor, would show.
    std::string s = "item number " + std::to_string(i) + " of a list long enough to grow";
    list.push_back(s);
    want.push_back(s);
  }
  EXPECT_EQ(list.to_vector(), want);
  list.push_back(list[0]);  // an item of the list itself, while the block grows
  want.push_back(want[0]);
  list.insert(list.begin() + 2, "two");
  want.insert(want.begin() + 2, "two");
  const std::vector<std::string> more{"a", "b"};
  list.insert(list.end() - 1, more.begin(), more.end());
  want.insert(want.end() - 1, more.begin(), more.end());
  list.erase(list.begin() + 5, list.begin() + 8);
  want.erase(want.begin() + 5, want.begin() + 8);
  EXPECT_EQ(erase_if(list, [](const std::string& s) { return s.size() == 1; }), 2u);
  std::erase_if(want, [](const std::string& s) { return s.size() == 1; });
  EXPECT_EQ(list.to_vector(), want);

  List<std::string> copy = list;
  EXPECT_EQ(copy, list);
  EXPECT_EQ(copy.capacity(), copy.size()) << "a copy holds no spare room";
  EXPECT_NE(copy.data(), list.data());
  copy.back() += "!";
  EXPECT_NE(copy, list);
  copy = list;
  copy = *&copy;
  EXPECT_EQ(copy, list);
  List<std::string> moved = std::move(copy);
  EXPECT_EQ(moved, list);
  EXPECT_TRUE(copy.empty()) << "a moved-from list is empty";
  moved.resize(2);
  EXPECT_EQ(moved.to_vector(), (std::vector<std::string>{want[0], want[1]}));
  moved.resize(3);
  EXPECT_EQ(moved.back(), "");
  moved.clear();
  EXPECT_EQ(moved, List<std::string>{});
  EXPECT_EQ(List<std::string>(std::vector<std::string>{"x"}), List<std::string>{"x"});
}

}  // namespace
}  // namespace pelm::doc
