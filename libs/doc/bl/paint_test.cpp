/*
 * Tests the paint syntax from text to value and back. A table of inputs goes through parse_paint,
 * and each result is checked for its case, its printed form and whether that form reads back to an
 * equal paint. Further tests look inside parsed paints, build fills directly from awkward source
 * names that no table row could spell plainly, and call the smaller helpers on their own. The
 * tests share no state, so they can run in any order.
 */
#include "doc/bl/paint.h"

#include <gtest/gtest.h>

namespace pelm::doc::bl {
namespace {

// The text, the case it reads as and how it prints; the printed text must read back equal.
struct Case {
  // Also streamed into the failure message, since the loop gives no other hint of which row
  // failed.
  std::string_view text;
  std::string_view kind;
  // Equal to `text` only when the input is already canonical.
  std::string_view printed;
};

// Visits the held case and returns the NAME of its type. The visitor receives a const reference,
// so the reference and const have to be stripped before `::NAME` can be looked up.
std::string_view kind_of(const Paint& p) {
  return p.visit([](const auto& c) { return std::string_view(std::remove_cvref_t<decltype(c)>::NAME); });
}

TEST(BlPaint, ReadAndPrint) {
  // Canonical printing can change the text: "linear(#6366F1)" gains the default angle 180, "conic"
  // becomes "angular", "img(a.png,fill)" drops the default mode, and a "solid" nested in a "stop"
  // folds into "stop(#000000,0.25,o(0.5))". A near miss such as "linear(1,2,#000000)", with
  // neither one leading number nor four, stays Other with its arguments intact.
  const Case cases[] = {
      {"#FFF", "Other", "#FFF"},
      {"#2563eb", "Solid", "#2563EB"},
      {"solid(#2563EB,o(0.4))", "Solid", "solid(#2563EB,o(0.4))"},
      {"solid(#2563EB)", "Solid", "#2563EB"},
      {"solid(#2563EB,0.4)", "Other", "solid(#2563EB,0.4)"},
      {"solid(#000000,o($op))", "Solid", "solid(#000000,o($op))"},
      {"linear(160,#6366F1,#EC4899)", "Linear", "linear(160,#6366F1,#EC4899)"},
      {"linear(#6366F1)", "Linear", "linear(180,#6366F1)"},
      {"linear(0,0,1,1,#000000)", "Linear", "linear(0,0,1,1,#000000)"},
      {"linear(1,2,#000000)", "Other", "linear(1,2,#000000)"},
      {"linear(1,2,3,#000000)", "Other", "linear(1,2,3,#000000)"},
      {"linear(1,2,3,4,5)", "Other", "linear(1,2,3,4,5)"},
      {"radial(1,#000000)", "Other", "radial(1,#000000)"},
      {"conic(#000000,#FFFFFF)", "Angular", "angular(#000000,#FFFFFF)"},
      {"radial(cx(30),cy(30),r(60),#FFFFFF,#000000)", "Radial",
       "radial(cx(30),cy(30),r(60),#FFFFFF,#000000)"},
      {"radial(cx(1),cx(2),#FFFFFF)", "Other", "radial(cx(1),cx(2),#FFFFFF)"},
      {"linear(cx(1),#FFFFFF)", "Other", "linear(cx(1),#FFFFFF)"},
      {"radial(w(1),#FFFFFF)", "Other", "radial(w(1),#FFFFFF)"},
      {"diamond(0,0,1,1,w(0.5,0),ex(2),#000000)", "Diamond",
       "diamond(0,0,1,1,w(0.5,0),ex(2),#000000)"},
      {"linear(stop(solid(#000000,o(0.5)),0.25),#FFFFFF)", "Linear",
       "linear(180,stop(#000000,0.25,o(0.5)),#FFFFFF)"},
      {"linear(solid(#000000,o(0.5)))", "Linear", "linear(180,solid(#000000,o(0.5)))"},
      {"linear(stop(#000000))", "Other", "linear(stop(#000000))"},
      {"img(a.png,fill)", "Image", "img(a.png)"},
      {"img(a.png,fit,o(0.5:$op),crop(0,0,1,1,0,0,1,1),scale(2),src(orig.png))", "Image",
       "img(a.png,fit,o(0.5:$op),crop(0,0,1,1,0,0,1,1),scale(2),src(orig.png))"},
      {"img(a.png,fit,crop)", "Other", "img(a.png,fit,crop)"},
      {"img()", "Other", "img()"},
      {"img(a.png,crop(0,0,1,1,0,0,1))", "Other", "img(a.png,crop(0,0,1,1,0,0,1))"},
      {"img(\"my, image.png\")", "Image", "img(\"my, image.png\")"},
      {"blur(8)", "BackgroundBlur", "blur(8)"},
      {"blur(8,2)", "Other", "blur(8,2)"},
      {"glass", "Glass", "glass"},
      {"glass()", "Glass", "glass()"},
      {"glass(frost(8), tint(#FFFFFF,o(0.1)))", "Glass", "glass(frost(8),tint(#FFFFFF,o(0.1)))"},
      {"Linear(#000000)", "Other", "Linear(#000000)"},
      {"HALFTONE(#000000,dots(4),invert)", "Shader", "HALFTONE(#000000,dots(4),invert)"},
      {"filter(halftone,#000000)", "Shader", "halftone(#000000)"},
      {"filter(blurry)", "Other", "filter(blurry)"},
      {"metal", "Other", "metal"},
      {"dither()", "Shader", "dither()"},
      {"metal(1.5)", "Other", "metal(1.5)"},
      {"motion(a.mp4,paused,start(sec(2)),fit,o(0.5),once)", "Motion",
       "motion(a.mp4,fit,o(0.5),start(sec(2)),paused,once)"},
      {"motion(a.mp4,start(ms(2)))", "Other", "motion(a.mp4,start(ms(2)))"},
      {"motion(a.mp4,paused,paused)", "Other", "motion(a.mp4,paused,paused)"},
      {"inner()", "InnerShadow", "inner()"},
      {"glow()", "InnerGlow", "glow()"},
      {"inner(#000000,x(1),y(2),blur(4))", "InnerShadow", "inner(#000000,x(1),y(2),blur(4))"},
      {"", "Other", ""},
      {"(a)", "Other", "(a)"},
      {"f[1]", "Other", "f[1]"},
      {"x(a)b", "Other", "x(a)b"},
      {"custom( a , b )", "Other", "custom(a,b)"},
      {"$brand.primary", "Solid", "$brand.primary"},
      {"tok(a,#000000)", "Solid", "tok(a,#000000)"},
  };
  for (const auto& c : cases) {
    const Paint p = parse_paint(c.text);
    EXPECT_EQ(kind_of(p), c.kind) << c.text;
    const std::string printed = fmt_paint(p);
    EXPECT_EQ(printed, c.printed) << c.text;
    // Compared with the first paint, not with the input text, so rows whose spelling changes are
    // covered too: "linear(180,#6366F1)" must equal what "linear(#6366F1)" gave.
    EXPECT_EQ(parse_paint(printed), p) << c.text << " -> " << printed;
  }
}

TEST(BlPaint, Fields) {
  const Paint l = parse_paint("linear(160,#6366F1,#EC4899)");
  const auto* lin = l.get_if<Paint::Linear>();
  // ASSERT rather than EXPECT: a null pointer must end the test before the lines below dereference
  // it.
  ASSERT_TRUE(lin);
  EXPECT_EQ(lin->angle, 160);
  EXPECT_EQ(lin->stops.size(), 2u);
  // A stop written without a position keeps it unset; no even spacing is filled in.
  EXPECT_FALSE(lin->stops[0].pos);
  const Paint s = parse_paint("filter(HalfTone, #000000, dots(4), invert)");
  const auto* sh = s.get_if<Paint::Shader>();
  ASSERT_TRUE(sh);
  // The "filter(...)" wrapper is gone, but the name keeps the case it was written in.
  EXPECT_EQ(sh->shader.head, "HalfTone");
  EXPECT_EQ(sh->shader.colors.size(), 1u);
  // A parameter's value stays text, "4" and not a number.
  EXPECT_EQ(sh->shader.params, (std::vector<std::pair<std::string, std::string>>{{"dots", "4"}}));
  EXPECT_EQ(sh->shader.flags, std::vector<std::string>{"invert"});
  const Paint o = parse_paint("blur(8, 2)");
  // Raw arguments are stored trimmed, so the blank before "2" is lost.
  EXPECT_EQ(o, Paint(Paint::Other{"blur", {RawArg{"8"}, RawArg{"2"}}}));
  // The comma inside the quotes does not split the argument, and the quotes are not part of the
  // source.
  EXPECT_EQ(parse_paint("img(\"a,b.png\")").get_if<Paint::Image>()->fill.src, "a,b.png");
}

TEST(BlPaint, FreeTextAlwaysReadsBack) {
  // Image sources and originals that would break the argument list are written quoted.
  for (std::string_view src :
       {"a,b.png", "photo (1).png", "x)", "\"q\".png", " pad.png", "", "new\nline"}) {
    ImageFill fill;
    fill.src = std::string(src);
    // The original travels in a nested "src(...)" argument, so the same text is tried at two
    // depths.
    fill.original = std::string(src);
    const Paint p = Paint::Image{fill};
    EXPECT_EQ(parse_paint(fmt_paint(p)), p) << fmt_paint(p);
    MotionFill m;
    m.src = std::string(src);
    const Paint mp = Paint::Motion{m};
    EXPECT_EQ(parse_paint(fmt_paint(mp)), mp) << fmt_paint(mp);
  }
  // Balanced brackets do not disturb the splitting of arguments, so this name is printed bare.
  EXPECT_EQ(fmt_paint(Paint::Image{ImageFill{.src = "photo (1).png"}}), "img(photo (1).png)");
}

TEST(BlPaint, Helpers) {
  EXPECT_TRUE(looks_like_paint("#0F172A"));
  EXPECT_TRUE(looks_like_paint("glass"));
  EXPECT_TRUE(looks_like_paint("linear(#000000)"));
  // Three digits do not make a colour here, and "#" cannot start an identifier.
  EXPECT_FALSE(looks_like_paint("#FFF"));
  EXPECT_FALSE(looks_like_paint("(a)"));
  EXPECT_FALSE(looks_like_paint("1x"));
  EXPECT_TRUE(is_filter("NoiseGrain"));
  EXPECT_FALSE(is_filter("metal"));
  // Opacity without a position takes the "solid" form, because "stop" requires a position as its
  // second argument.
  EXPECT_EQ(fmt_stop(Stop{ColorSpec::Hex{Color{0, 0, 0}}, Bound<double>{0.5, std::nullopt},
                          std::nullopt}),
            "solid(#000000,o(0.5))");
  std::vector<std::string> out;
  placement(out, GradientPos{0, 0, 1, 1}, Shear{0.5, 0});
  EXPECT_EQ(out, (std::vector<std::string>{"0", "0", "1", "1", "w(0.5,0)"}));
}

}  // namespace
}  // namespace pelm::doc::bl
