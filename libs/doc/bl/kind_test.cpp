// Element heads and auto-layout arguments: what each head reads as and how it prints back.
#include "doc/bl/kind.h"

#include <gtest/gtest.h>

namespace pelm::doc::bl {
namespace {

// Each row fixes both directions at once: the kind a text reads as, and the form it prints back
// in.
struct HeadCase {
  std::string text;
  std::string kind;     // the case's name
  std::string printed;  // fmt_kind_head with the flag the reader would set
};

// The printed column is the canonical form, so it may differ from the text: "rectangle" prints as
// "r", and "al(pad(4,4,4,4))" as "al(v,pad(4))". "r(40)" prints as plain "r" because its size
// travels in `HeadResult::size`, outside the kind. Rows that read as `Other` must keep their text
// exactly, inner blanks included, as "fr( )" does.
TEST(BlHead, ReadsAndPrintsEveryHead) {
  const std::vector<HeadCase> cases = {
      {"fr", "Frame", "fr"},
      {"frame", "Frame", "fr"},
      {"gr", "Group", "gr"},
      {"group", "Group", "gr"},
      {"r", "Rect", "r"},
      {"rectangle", "Rect", "r"},
      {"c", "Circle", "c"},
      {"circle", "Circle", "c"},
      {"r()", "Rect", "r()"},
      {"fr()", "Frame", "fr()"},
      {"mask()", "Mask", "mask()"},
      {"mask", "Mask", "mask"},
      {"mask(vector)", "Mask", "mask"},
      {"mask(alpha)", "Mask", "mask(alpha)"},
      {"mask( luminance )", "Mask", "mask(luminance)"},
      {"mask(Alpha)", "Other", "mask(Alpha)"},
      {"svg()", "Other", "svg()"},
      {"bool()", "Other", "bool()"},
      {"bool", "Other", "bool"},
      {"bool(u)", "Boolean", "bool(union)"},
      {"bool(s)", "Boolean", "bool(subtract)"},
      {"bool(intersect)", "Boolean", "bool(intersect)"},
      {"bool(x)", "Boolean", "bool(exclude)"},
      {"r(40)", "Rect", "r"},
      {"r(40,20,5)", "Other", "r(40,20,5)"},
      {"r(abc)", "Other", "r(abc)"},
      {"fr( )", "Other", "fr( )"},
      {"rect", "Other", "rect"},
      {"ellipse", "Other", "ellipse"},
      {"foo[1]", "Other", "foo[1]"},
      {"line", "Other", "line"},
      {"svg( icon:x )", "Svg", "svg( icon:x )"},
      {"svg(icon:lucide/regular/bell)", "Svg", "svg(icon:lucide/regular/bell)"},
      {"al()", "AutoLayout", "al(v)"},
      {"al(h,h)", "Other", "al(h,h)"},
      {"al(g(4),g(8))", "Other", "al(g(4),g(8))"},
      {"al(pad(1,2,3))", "Other", "al(pad(1,2,3))"},
      {"al(h,,g(8))", "Other", "al(h,,g(8))"},
      {"al(v,g(8,12),pad(16,24),x(c),y(sb),wrap)", "AutoLayout",
       "al(v,wrap,x(c),y(sb),g(8,12),pad(16,24))"},
      {"al(pad(4,4,4,4))", "AutoLayout", "al(v,pad(4))"},
      {"al(pad(1,2,1,2))", "AutoLayout", "al(v,pad(1,2))"},
      {"al(pad(16:$s,16,16,16))", "AutoLayout", "al(v,pad(16:$s,16,16,16))"},
      {"al(h,g($spacing.md),x(se))", "AutoLayout", "al(h,x(se),g($spacing.md))"},
      {"al(H)", "Other", "al(H)"},
      {"al(x(center))", "Other", "al(x(center))"},
      {"arc(90,68)", "Circle", "c"},
      {"arc(90)", "Other", "arc(90)"},
      {"t(\"Hi\",Inter,16)", "Text", "t(\"Hi\",Inter,16)"},
      {"t(x)", "Other", "t(x)"},
      {"v()", "Vector", "v()"},
      {"line(1,40)", "Line", "line(1,40)"},
      {"line(len(0))", "Other", "line(len(0))"},
      {"inst(#button)", "Instance", "inst(#button)"},
      {"inst()", "Other", "inst()"},
      {"clone(#a)", "Clone", "clone(#a)"},
      {"clone(#a,#b)", "Other", "clone(#a,#b)"},
      {"delete(#a)", "Directive", "delete(#a)"},
      {"ungroup(\"Card\")", "Directive", "ungroup(\"Card\")"},
      {"undo(#a)", "Directive", "undo(#a)"},
      {"redo(00a3f1c29b7e4d10)", "Directive", "redo(00a3f1c29b7e4d10)"},
      {"delete()", "Other", "delete()"},
      {"(x)", "Other", "(x)"},
  };
  // The text is streamed into both expectations, since a failing row doesn't stop the loop and the
  // message has to tell which one it was.
  for (const auto& c : cases) {
    const HeadResult r = parse_head(c.text);
    EXPECT_EQ(r.kind.name(), c.kind) << c.text;
    // The flag is set only when the text had empty parentheses and the printed kind shows no
    // bracket. "fr()" prints as "fr", so the flag is true and the parentheses return; "al()"
    // prints as "al(v)", so it stays false.
    bool parens = false;
    if (has_empty_parens(c.text))
      parens = fmt_kind(r.kind, true).find_first_of("([") == std::string::npos;
    EXPECT_EQ(fmt_kind_head(r.kind, true, parens), c.printed) << c.text;
  }
}

TEST(BlHead, Shorthands) {
  HeadResult r = parse_head("r(40,20)");
  EXPECT_EQ(r.size, (Size{.w = Dim::Fixed{40}, .h = Dim::Fixed{20}}));
  // A single argument gives both sides: 24 becomes 24 x 24.
  r = parse_head("c(24)");
  EXPECT_EQ(r.size, (Size{.w = Dim::Fixed{24}, .h = Dim::Fixed{24}}));
  // Width and height are read independently, and the number after "hug:" is kept inside the hug
  // dimension.
  r = parse_head("fr(fill,hug:48)");
  EXPECT_EQ(r.size, (Size{.w = Dim::Fill{}, .h = Dim::Hug{48.0}}));
  r = parse_head("arc(90,68)");
  EXPECT_EQ(r.arc, (std::pair{90.0, 68.0}));
  // Still the result of "arc(90,68)": an arc fills `arc` alone and leaves the size absent.
  EXPECT_FALSE(r.size.has_value());
  EXPECT_FALSE(parse_head("r").size.has_value());
}

// The name before the parentheses must be an identifier, so an empty name and one starting with a
// digit are both refused.
TEST(BlHead, EmptyParenthesesNeedAnIdentifier) {
  EXPECT_TRUE(has_empty_parens("fr()"));
  EXPECT_TRUE(has_empty_parens("a()"));
  EXPECT_FALSE(has_empty_parens("()"));
  EXPECT_FALSE(has_empty_parens("1()"));
  EXPECT_FALSE(has_empty_parens("fr"));
  EXPECT_EQ(fmt_kind_head(ElementKind::Frame{}, true, true), "fr()");
  // The mode already gives this head a bracket, so asking for empty parentheses adds nothing.
  EXPECT_EQ(fmt_kind_head(ElementKind::Mask{MaskMode::Alpha}, true, true), "mask(alpha)");
}

// The calls share one patch and their order matters: each accepted argument sets a part, and a
// later argument for that part is refused.
TEST(BlAutoLayout, ArgumentsApplyOnlyOnce) {
  AutoLayoutPatch p;
  EXPECT_TRUE(apply_al_arg(p, "g(8)"));
  EXPECT_FALSE(apply_al_arg(p, "g(4)"));
  EXPECT_TRUE(apply_al_arg(p, "wrap"));
  EXPECT_FALSE(apply_al_arg(p, "wrap"));
  EXPECT_TRUE(apply_al_arg(p, "x(e)"));
  EXPECT_TRUE(apply_al_arg(p, "y( c )"));
  EXPECT_FALSE(apply_al_arg(p, "x(s)"));
  // Both malformed paddings come before the valid one, so they are refused for their argument
  // count and not as repeats.
  EXPECT_FALSE(apply_al_arg(p, "pad()"));
  EXPECT_FALSE(apply_al_arg(p, "pad(1,2,3,4,5)"));
  EXPECT_FALSE(apply_al_arg(p, "g()"));
  EXPECT_FALSE(apply_al_arg(p, "Wrap"));
  EXPECT_TRUE(apply_al_arg(p, "pad(1,2)"));
  // Words come out in a fixed order, not the order applied: the gap went in first but prints after
  // wrap, x and y. The gap is still 8, so the refused "g(4)" changed nothing, and no direction
  // prints because none was set.
  EXPECT_EQ(fmt_al_patch_args(p),
            (std::vector<std::string>{"wrap", "x(e)", "y(c)", "g(8)", "pad(1,2)"}));
  // A fresh patch has no gap yet, so "g(1,2,3)" can only be refused for its form, and the patch
  // must stay equal to a default one.
  AutoLayoutPatch empty;
  EXPECT_FALSE(apply_al_arg(empty, "g(1,2,3)"));
  EXPECT_EQ(empty, AutoLayoutPatch{});

  // Empty text means no arguments and gives the defaults, unlike the empty piece in "al(h,,g(8))",
  // which spoils the whole head. The direction is printed even when it is the default.
  auto al = parse_auto_layout("");
  ASSERT_TRUE(al.has_value());
  EXPECT_EQ(*al, AutoLayout{});
  EXPECT_EQ(fmt_auto_layout(*al), "al(v)");
}

TEST(BlAutoLayout, InstancesWithAnEmbeddedHead) {
  Instance plain{.master = Target::Handle{"b"}};
  EXPECT_FALSE(instance_auto_layout(plain).has_value());
  EXPECT_FALSE(instance_parent_kind(plain).has_value());

  // The bare word "al" without brackets is no auto-layout head, even on an embedded instance.
  Instance two_letters{
      .master = Target::Handle{"b"}, .embedded = true, .embed_extra = {RawArg{"al"}}};
  EXPECT_FALSE(instance_auto_layout(two_letters).has_value());

  // The head is the first stored argument; the one after it doesn't disturb the reading.
  Instance flow{.master = Target::Handle{"b"},
                .embedded = true,
                .embed_extra = {RawArg{"al(h,g(8))"}, RawArg{"x"}}};
  auto al = instance_auto_layout(flow);
  ASSERT_TRUE(al.has_value());
  EXPECT_EQ(al->direction, Axis::Horizontal);
  EXPECT_EQ(al->gap, (Bound<double>{8, std::nullopt}));
  EXPECT_EQ(instance_parent_kind(flow)->name(), "AutoLayout");

  // An undefined head gives no parent kind here, where `parse_head` would give `Other`.
  Instance unknown{
      .master = Target::Handle{"b"}, .embedded = true, .embed_extra = {RawArg{"widget(3)"}}};
  EXPECT_FALSE(instance_parent_kind(unknown).has_value());
  Instance frame{.master = Target::Handle{"b"}, .embedded = true, .embed_extra = {RawArg{"fr"}}};
  EXPECT_EQ(instance_parent_kind(frame)->name(), "Frame");

  Element inst(Id{1}, ElementKind::Instance{flow});
  EXPECT_TRUE(lays_out_flow(inst));
  EXPECT_TRUE(lays_out_flow(Element(Id{2}, ElementKind::AutoLayout{})));
  EXPECT_FALSE(lays_out_flow(Element(Id{3}, ElementKind::Frame{})));
  // Having a parent kind isn't enough: this instance reads as a frame, which doesn't lay out a
  // flow.
  EXPECT_FALSE(lays_out_flow(Element(Id{4}, ElementKind::Instance{frame})));
}

}  // namespace
}  // namespace pelm::doc::bl
