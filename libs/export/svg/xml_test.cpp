/*
 * Pins down the text helpers of the SVG writer by comparing their output with literal strings, so
 * a change of spacing, order or rounding shows up as a failure. The first two tests both exercise
 * `num`, once with chosen values and once against `snprintf` on random ones. The others cover
 * escaping, path and transform text, attribute lists, shared definitions and mapped boxes. Each
 * test builds its own objects, but inside the attribute and definition tests the calls build on
 * each other, so their order matters.
 */
#include "export/svg/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "export/matrix/matrix.h"

namespace pelm::exporter::svg {
namespace {

TEST(SvgXmlTest, Numbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int n;
    const char* want;
  };
  // Rounding follows the exact binary value, with true ties going to the even digit: 2.5 at 0
  // decimals gives 2 and 3.5 gives 4. 0.0005 at 3 decimals gives 0.001 because its double lies
  // just above the half. NaN and infinities become 0.
  const Case cases[] = {
      {std::nan(""), 3, "0"}, {inf, 6, "0"},         {-inf, 0, "0"},          {1e-7, 3, "0"},
      {100, 3, "100"},        {0.5, 6, "0.5"},       {2.0, 3, "2"},           {0.125, 3, "0.125"},
      {1.23456, 3, "1.235"},  {-0.0004, 3, "0"},     {-0.0, 3, "0"},          {0.0005, 3, "0.001"},
      {0.0015, 3, "0.002"},   {2.5, 0, "2"},         {3.5, 0, "4"},           {-1.5, 0, "-2"},
      {1e21, 3, "1000000000000000000000"},           {-12.3456789, 6, "-12.345679"},
      {128.0 / 255, 6, "0.501961"},                  {4503599627370497.0, 3, "4503599627370497"},
      {0.1 + 0.2, 3, "0.3"},  {1.0005, 3, "1"},      {1.0015, 3, "1.002"},
  };
  for (const Case& c : cases) EXPECT_EQ(num(c.x, c.n), c.want) << c.x << " at " << c.n;
}

// The fast path agrees with exact fixed formatting on random values near rounding halves.
TEST(SvgXmlTest, NumbersMatchExactFormatting) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> ints(-2000000, 2000000);
  for (int i = 0; i < 20000; ++i) {
    const int n = static_cast<int>(rng() % 7);
    // One digit more than `n` puts about a tenth of the values on a decimal half: 12345 with n = 2
    // gives 12.345.
    double x = static_cast<double>(ints(rng)) / std::pow(10.0, n + 1);
    // Every third value moves to the neighbouring double, up for odd `i` and down for even, to
    // land just beside the half.
    if (i % 3 == 0) x = std::nextafter(x, (i % 2) ? 1e300 : -1e300);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", n, x);
    std::string want = buf;
    // Zeros are stripped only after a point; with n = 0 the text "100" has none and must keep its
    // zeros.
    if (want.find('.') != std::string::npos) {
      while (want.back() == '0') want.pop_back();
      if (want.back() == '.') want.pop_back();
    }
    // A small negative such as -0.0004 at 3 decimals prints as "-0.000" and is stripped to "-0".
    if (want == "-0") want = "0";
    ASSERT_EQ(num(x, n), want) << x << " at " << n;
  }
}

TEST(SvgXmlTest, EscapingOfContentAndAttributes) {
  struct Case {
    std::string in, content, attr;
  };
  // Attributes also turn newline, tab and carriage return into character references, since an XML
  // parser would otherwise normalize them to spaces. The string with a NUL inside needs its
  // explicit length, or construction would stop at that byte.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"l1\nl2\tx\ry", "l1\nl2\tx\ry", "l1&#10;l2&#9;x&#13;y"},
      {std::string("a\0b\x01\x1f" "c", 6), "abc", "abc"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz", "xyz"},                  // U+FFFE, U+FFFF
      {"\xE2\x80\xAE" "bidi\xE2\x80\xAC", "\xE2\x80\xAE" "bidi\xE2\x80\xAC", "\xE2\x80\xAE" "bidi\xE2\x80\xAC"},
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},  // not UTF-8
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"]]>--", "]]&gt;--", "]]&gt;--"},
      {"\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(esc(c.in), c.content) << c.in;
    EXPECT_EQ(esc_attr(c.in), c.attr) << c.in;
    // `attr_clean` must be true exactly when `esc_attr` would change nothing. A newline therefore
    // makes it false even though content keeps it.
    EXPECT_EQ(attr_clean(c.in), c.attr == c.in) << c.in;
  }
}

TEST(SvgXmlTest, PathDataAndTransforms) {
  geom::Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.quad_to(1.5, 2.25, 3, 4);
  p.cubic_to(1, 2, 3, 4, 5.0004, -6);
  p.close();
  EXPECT_EQ(path_d(p), "M0 0L10 0Q1.5 2.25 3 4C1 2 3 4 5 -6Z");
  struct Case {
    Affine m;
    std::optional<std::string> want;
  };
  // Identity gives no value and a pure shift the short form. In a matrix the linear part keeps up
  // to six decimals and the offsets three, so 12.34567 becomes 12.346.
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, std::nullopt},
      {{1, 0, 0, 1, 5, 0}, "translate(5 0)"},
      {{2, 0, 0, 2, 0, 0}, "matrix(2 0 0 2 0 0)"},
      {{0, 1, -1, 0, 12.34567, 0}, "matrix(0 1 -1 0 12.346 0)"},
      {{0.70710678118, 0.7071067811, 0, 1, 0, 0}, "matrix(0.707107 0.707107 0 1 0 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(transform(c.m), c.want);
}

TEST(SvgXmlTest, AttributesAndStyle) {
  Attrs a;
  // The style text is split into declarations; the empty one and the "x" without a colon are
  // dropped.
  a.set("style", "fill: red; opacity:0.5;;x");
  EXPECT_EQ(a.display(), " style=\"fill:red;opacity:0.5\"");
  a.css("opacity", "1");
  a.set("id", "a<b");
  EXPECT_EQ(a.display(), " style=\"fill:red;opacity:1\" id=\"a&lt;b\"");
  // Setting the style again merges by property: `fill` is replaced in place while `opacity` keeps
  // its 1.
  a.set("style", "fill:\"x\"\n");
  EXPECT_EQ(a.display(), " style=\"fill:&quot;x&quot;;opacity:1\" id=\"a&lt;b\"");

  Attrs base = Attrs{}.with("fill", "#fff").with("d", "M0 0");
  // Merging overwrites `fill` where it stands and appends the new names, so `d` stays second.
  base.merge(Attrs{}.with("fill", "#000").with_css("mix-blend-mode", "multiply").with("filter", "url(#f1)"));
  EXPECT_EQ(base.display(), " fill=\"#000\" d=\"M0 0\" style=\"mix-blend-mode:multiply\" filter=\"url(#f1)\"");
  Attrs empty_style;
  empty_style.set("style", "nothing here");
  EXPECT_EQ(empty_style.display(), "");
}

TEST(SvgXmlTest, DefinitionsAreSharedAndNumbered) {
  Defs d;
  // An identical definition gets the existing id back and is written once. The counter is shared
  // by all prefixes, and `next` uses up 3, which is why the mask becomes m4.
  EXPECT_EQ(d.def("f", "filter", " x=\"1\"", "<feFlood/>"), "f1");
  EXPECT_EQ(d.def("f", "filter", " x=\"1\"", "<feFlood/>"), "f1");
  EXPECT_EQ(d.def("k", "clipPath", "", "<path d=\"M0 0\"/>"), "k2");
  EXPECT_EQ(d.next(), 3u);
  EXPECT_EQ(d.def("m", "mask", "", ""), "m4");
  EXPECT_EQ(d.text(),
            "<filter id=\"f1\" x=\"1\"><feFlood/></filter>\n"
            "<clipPath id=\"k2\"><path d=\"M0 0\"/></clipPath>\n<mask id=\"m4\"></mask>\n");
  EXPECT_EQ(clip_body({{"M0 0Z", false}, {"M1 1Z", true}}),
            "<path d=\"M0 0Z\"/><path d=\"M1 1Z\" clip-rule=\"evenodd\"/>");
  // Alpha is left out, and 8 is padded to two digits.
  EXPECT_EQ(hex(doc::Color{255, 8, 171, 3}), "#ff08ab");
}

TEST(SvgXmlTest, MapBounds) {
  using matrix::map_bounds;
  // The matrix sends (x, y) to (10 - y, x), so x from 0 to 4 and y from 0 to 2 become x from 8 to
  // 10 and y from 0 to 4.
  EXPECT_EQ(map_bounds({0, 1, -1, 0, 10, 0}, {0, 0, 4, 2}), (matrix::Box{8, 0, 10, 4}));
  EXPECT_EQ(map_bounds({1, 0, 0, 1, 0, 0}, {0, 0, std::nan(""), 2}), (matrix::Box{0, 0, 0, 2}));
  // 1e308 times 1e10 overflows to infinity, which gives no box, whereas the swapped edges in the
  // next check are put in order.
  EXPECT_EQ(map_bounds({1e308, 0, 0, 1, 0, 0}, {0, 0, 1e10, 2}), std::nullopt);
  EXPECT_EQ(map_bounds({1, 0, 0, 1, 0, 0}, {5, 0, 1, 2}), (matrix::Box{1, 0, 5, 2}));
  EXPECT_EQ(map_bounds({std::nan(""), 0, 0, 1, 0, 0}, {0, 0, 1, 2}), std::nullopt);
}

}  // namespace
}  // namespace pelm::exporter::svg
