/*
 * Checks the gradient output at several levels: resolved stops and colours against the CPU
 * renderer, exact text of linear and radial definitions, piece counts and first paths of the
 * stepped gradients, and a whole document export. Most tests draw through the writer of a Fixture
 * and then compare the returned markup, the collected definitions and the warnings. Identifiers
 * are numbered per writer, so a test that expects g1 or m1 depends on what the same fixture has
 * drawn before.
 */
#include "export/svg/gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "export/svg/svg_testing.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using P = doc::Paint;

constexpr Color RED{255, 0, 0, 255};
constexpr Color BLUE{0, 0, 255, 255};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Position comes before opacity here, the reverse of their order in doc::Stop. Leaving the
// position out means unset, which is different from 0.
doc::Stop stop(Color c, std::optional<double> pos, std::optional<double> opacity = std::nullopt) {
  return {doc::ColorSpec::Hex{c}, opacity ? std::optional(doc::Bound<double>{*opacity}) : std::nullopt, pos};
}

// Moves on by one character after a match, so overlapping matches count too. Callers search with a
// trailing space, as in "<path ", to match the whole tag name.
size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

struct Fixture {
  // Must stay declared above w, which is initialised from it and from its layout.
  Source source = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
  W w{source, source.layout, {}, 100, 50};
  std::vector<std::string> warnings() { return w.warnings.take(); }
};

// One table of stop lists for both sides: the writer's stops and colours must be the CPU
// renderer's, up to its table's byte quantisation.
TEST(SvgGradientTest, StopsAndColoursMatchTheCpuRenderer) {
  std::vector<doc::Stop> many;
  // The casts wrap at 256, so stop 300 has red 44 and neighbouring colours jump, which makes a
  // wrong choice of stop show up.
  for (int i = 0; i < 10'000; ++i) many.push_back(stop(Color{uint8_t(i), uint8_t(i * 7), 40, 255}, std::nullopt));
  // Covers positions out of order, one stop, unset positions, NaN and huge or infinite values, two
  // stops at one position, no stops, and a very long list.
  const std::vector<std::vector<doc::Stop>> cases = {
      {stop(RED, 0.8), stop(BLUE, 0.2), stop(Color{0, 255, 0, 255}, 1.0)},
      {stop(RED, std::nullopt)},
      {stop(RED, std::nullopt), stop(BLUE, std::nullopt, 0.5), stop(Color{9, 9, 9, 128}, std::nullopt)},
      {stop(RED, NaN, NaN), stop(BLUE, 1e300, 1e300), stop(RED, -INF, -1)},
      {stop(RED, 0.5), stop(BLUE, 0.5)},
      {},
      many,
  };
  Fixture f;
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<soft::StopIn> in;
    for (const doc::Stop& s : cases[c]) {
      // Repeats the opacity rules of stops(): unresolved and NaN count as 1, the rest is clamped.
      // A change to those rules has to be made here too.
      double o = s.opacity ? f.w.num(*s.opacity, nullptr).value_or(1) : 1;
      if (std::isnan(o)) o = 1;
      in.push_back({s.pos, std::get<doc::ColorSpec::Hex>(s.color.v).color, std::clamp(o, 0.0, 1.0)});
    }
    const std::vector<soft::RStop> want = soft::normalize_stops(in);
    const std::vector<soft::RStop> got = f.w.stops(cases[c], nullptr);
    ASSERT_EQ(got.size(), want.size()) << c;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].pos, want[i].pos) << c << " stop " << i;
      EXPECT_EQ(got[i].a, want[i].a) << c << " stop " << i;
      EXPECT_EQ(got[i].r, want[i].r) << c << " stop " << i;
    }
    // eval() searches by halving, so it relies on positions that do not decrease.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].pos, got[i - 1].pos);
    const soft::GradientLut lut = soft::gradient_lut(want, 1);
    // The long list is compared at every table entry; for short lists each seventh is enough.
    for (size_t i = 0; i < soft::LUT_SIZE; i += got.size() > 100 ? 1 : 7) {
      const std::array<double, 4> e = eval(got, static_cast<double>(i) / (soft::LUT_SIZE - 1));
      for (int k = 0; k < 4; ++k) {
        // eval() returns straight colour while the table holds premultiplied values, so the three
        // colour channels are multiplied by alpha before comparing.
        const double v = k < 3 ? e[k] * e[3] : e[3];
        EXPECT_NEAR(v * 255, lut[i][k], 1.0) << c << " entry " << i << " channel " << k;
      }
    }
  }
  const std::vector<soft::RStop> one = f.w.stops({stop(RED, std::nullopt)}, nullptr);
  EXPECT_EQ(one[0].pos, 0) << "a single stop without a position sits at 0";
  EXPECT_EQ(eval({}, 0.5), (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(eval(one, NaN), (std::array<double, 4>{1, 0, 0, 1}));
}

TEST(SvgGradientTest, LinearAndRadialDefinitions) {
  Fixture f;
  const Shape box(Box{0, 0, 100, 50}, Shape::Box{100, 50, 0});
  std::string out;
  const std::vector<doc::Stop> two = {stop(RED, std::nullopt), stop(BLUE, std::nullopt, 0.5)};
  f.w.fill(out, box, P::Linear{0, std::nullopt, two, std::nullopt}, nullptr, 100, 50, 1);
  f.w.fill(out, box, P::Linear{90, std::nullopt, two, std::nullopt}, nullptr, 100, 50, 1);
  // Differs from the first fill in opacity alone, so it must refer to g1 again and carry the
  // opacity on the rectangle.
  f.w.fill(out, box, P::Linear{0, std::nullopt, two, std::nullopt}, nullptr, 100, 50, 0.5);
  const std::string stops =
      "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\" stop-opacity=\"0.5\"/>";
  EXPECT_EQ(f.w.defs.text(),
            "<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" x1=\"50\" y1=\"50\" x2=\"50\" y2=\"0\">" +
                stops + "</linearGradient>\n" +
                "<linearGradient id=\"g2\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"25\" x2=\"100\" y2=\"25\">" +
                stops + "</linearGradient>\n");
  EXPECT_EQ(out,
            "<rect width=\"100\" height=\"50\" fill=\"url(#g1)\"/>\n"
            "<rect width=\"100\" height=\"50\" fill=\"url(#g2)\"/>\n"
            "<rect width=\"100\" height=\"50\" fill=\"url(#g1)\" fill-opacity=\"0.5\"/>\n")
      << "identical gradients share one definition";
  EXPECT_TRUE(f.warnings().empty());

  // A zero-size box gives the end colour; shear and position warn; no stops or opacity 0: none.
  out.clear();
  const Shape dot(Box{0, 0, 0, 0}, Shape::Box{0, 0, 0});
  // With width and height 0 both ends of the gradient line coincide, so the end colour is drawn:
  // blue, with its stop opacity of 0.5.
  f.w.fill(out, dot, P::Linear{45, doc::Shear{1, 0}, two, doc::GradientPos{-1, 0, 1, 0}}, nullptr, 0, 0, 1);
  EXPECT_EQ(out, "<rect width=\"0\" height=\"0\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>\n");
  EXPECT_EQ(f.warnings(), (std::vector<std::string>{
                              "linear gradient w(...) shear is ignored",
                              "positional linear(x0,y0,x1,y1,...) not rendered yet: drawn at its angle"}));
  out.clear();
  // Three fills, of which one draws: an empty stop list and opacity 0 give nothing, and the NaN
  // angle makes the line length NaN.
  f.w.fill(out, box, P::Linear{0, std::nullopt, {}, std::nullopt}, nullptr, 100, 50, 1);
  f.w.fill(out, box, P::Linear{0, std::nullopt, two, std::nullopt}, nullptr, 100, 50, 0);
  f.w.fill(out, box, P::Linear{NaN, std::nullopt, two, std::nullopt}, nullptr, 100, 50, 1);
  EXPECT_EQ(out, "<rect width=\"100\" height=\"50\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>\n")
      << "a NaN angle falls to the end colour";

  // Radial: no numbers centres an ellipse touching the edges; positions map from −1…1.
  Fixture r;
  // Calls direct() rather than fill(), since just the definitions are compared.
  auto radial = [&](P::Radial p) {
    p.stops = two;
    return r.w.direct(p, box, nullptr, 100, 50, 1);
  };
  radial({});
  P::Radial placed;
  // Centre 0, 0 maps to the middle and the point 1, 0 lies half a box away, which gives matrix(50
  // 0 0 25 50 25), the same as without any numbers.
  placed.pos = doc::GradientPos{0, 0, 1, 0};
  placed.shear = doc::Shear{0, 1};
  radial(placed);
  P::Radial numbers;
  // cx 10 is 10 % of 100, and the infinite cy falls to the middle, 25. rx is unset and takes r, 20
  // % of 100; ry is set, so its NaN gives half the height, 25, instead of falling back to r.
  numbers.cx = 10, numbers.cy = INF, numbers.r = 20, numbers.ry = NaN;
  radial(numbers);
  EXPECT_EQ(r.w.defs.text(),
            "<radialGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" "
            "gradientTransform=\"matrix(50 0 0 25 50 25)\">" + stops + "</radialGradient>\n" +
            "<radialGradient id=\"g2\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" "
            "gradientTransform=\"matrix(20 0 0 25 10 25)\">" + stops + "</radialGradient>\n")
      << "the placed radial gradient is the first one again";
  EXPECT_EQ(r.warnings(), std::vector<std::string>{"radial gradient w(...) shear is ignored"});
}

TEST(SvgGradientTest, AngularAndDiamondAreSteppedPieces) {
  const Shape box(Box{0, 0, 100, 50}, Shape::Box{100, 50, 0});
  const std::vector<doc::Stop> opaque = {stop(RED, std::nullopt), stop(BLUE, std::nullopt)};
  const std::vector<doc::Stop> translucent = {stop(RED, std::nullopt), stop(BLUE, std::nullopt, 0.5)};
  struct Case {
    const char* what;
    P paint;
    double opacity;
    // The base rectangle plus 360 wedges or 256 diamonds makes 361 or 257 paths. With a mask every
    // piece is written a second time in grey, hence 722 and 514.
    size_t paths, masks;
  };
  const Case cases[] = {
      {"opaque angular", P::Angular{opaque, std::nullopt, std::nullopt}, 1, 361, 0},
      {"translucent angular", P::Angular{translucent, std::nullopt, std::nullopt}, 1, 722, 1},
      {"angular at half opacity", P::Angular{opaque, std::nullopt, std::nullopt}, 0.5, 722, 1},
      {"opaque diamond", P::Diamond{{}, {}, {}, {}, opaque, std::nullopt, std::nullopt}, 1, 257, 0},
      {"translucent diamond", P::Diamond{{}, {}, {}, {}, translucent, std::nullopt, std::nullopt}, 1, 514, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string out;
    f.w.fill(out, box, c.paint, nullptr, 100, 50, c.opacity);
    // The grey copies are in the definitions and not in the body, so both are searched.
    const std::string all = out + f.w.defs.text();
    EXPECT_EQ(count(all, "<path "), c.paths) << c.what;
    EXPECT_EQ(count(all, "<mask "), c.masks) << c.what;
    // The clip is k1 without a mask and k2 with one: prefixes share one counter, and the mask is
    // defined before the clip.
    EXPECT_TRUE(out.starts_with("<g clip-path=\"url(#k" + std::to_string(c.masks + 1) + ")\">\n" +
                                (c.masks ? "<g mask=" : "<path d=")))
        << c.what;
  }
  // The first pieces, exactly: the base rectangle, the first wedge, the outermost diamond.
  Fixture f;
  // The wedge starts straight up at 25 − 57.981 = −32.981 and has arc points from 0° to 30° in
  // steps of 6°. Its colour, taken at 0.5 / 360, still rounds to pure red.
  const std::string a = f.w.stepped_paint(P::Angular{opaque, std::nullopt, std::nullopt}, {0, 0, 100, 50},
                                          nullptr, 100, 50, 1);
  EXPECT_TRUE(a.starts_with("<path d=\"M-1 -1H101V51H-1Z\" fill=\"#ff0000\"/>\n"
                            "<path d=\"M50 25L50 -32.981L56.061 -32.664L62.055 -31.714L67.917 -30.143"
                            "L73.583 -27.968L78.991 -25.213Z\" fill=\"#ff0000\"/>\n"))
      << a.substr(0, 300);
  // The second diamond is scaled by 255 / 256, so its half width is 49.805 and its right tip
  // 99.805. Its colour at 254.5 / 256 has red 1.49 and blue 253.51, which round to 01 and fe.
  const std::string d = f.w.stepped_paint(P::Diamond{{}, {}, {}, {}, opaque, std::nullopt, std::nullopt},
                                          {0, 0, 100, 50}, nullptr, 100, 50, 1);
  EXPECT_TRUE(d.starts_with("<path d=\"M-1 -1H101V51H-1Z\" fill=\"#0000ff\"/>\n"
                            "<path d=\"M100 25L50 50L0 25L50 0Z\" fill=\"#0000ff\"/>\n"
                            "<path d=\"M99.805 25L50 49.902L0.195 25L50 0.098Z\" fill=\"#0100fe\"/>\n"))
      << d.substr(0, 300);
  // The grey mask reproduces each piece's alpha.
  const std::string m = f.w.stepped({{"M0 0Z", {1, 0, 0, 0.5}}}, std::nullopt, {0, 0, 10, 10}, 0.5);
  EXPECT_EQ(m, "<g mask=\"url(#m1)\">\n<path d=\"M0 0Z\" fill=\"#ff0000\"/>\n</g>\n");
  EXPECT_NE(f.w.defs.text().find("<path d=\"M0 0Z\" fill=\"#404040\"/>"), std::string::npos);

  // No bounds: nothing drawn, but the warnings are given.
  Fixture nb;
  std::string out;
  // A shape without bounds has no region to cover with pieces, so gradient() returns an empty
  // result after it has warned.
  nb.w.fill(out, Shape(std::nullopt, Shape::Path{"", false}),
            P::Angular{opaque, doc::GradientPos{0, 0, 1, 1}, std::nullopt}, nullptr, 0, 0, 1);
  nb.w.fill(out, Shape(std::nullopt, Shape::Path{"", false}),
            P::Diamond{{}, {}, {}, {}, opaque, std::nullopt, doc::Shear{1, 1}}, nullptr, 0, 0, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(nb.warnings(),
            (std::vector<std::string>{
                "angular gradient placement not rendered yet: drawn centered",
                "angular gradients have no SVG equivalent: approximated with 360 solid 1° wedges",
                "diamond gradient w(...) shear is ignored",
                "diamond gradients have no SVG equivalent: approximated with 256 nested diamonds"}));
}

TEST(SvgGradientTest, DocumentsWithEveryGradientAreWellFormed) {
  // Odd positions and a low opacity together: the file has to stay well formed, and the stepped
  // paints need their mask.
  const std::vector<doc::Stop> stops = {stop(RED, NaN, 0.3), stop(BLUE, 1e300)};
  std::vector<doc::Element> roots;
  // The radial paint has no stops and so draws nothing; the diamond mixes infinite, NaN, huge and
  // negative numbers.
  const P paints[] = {P::Linear{30, std::nullopt, stops, std::nullopt}, P::Radial{},
                      P::Angular{stops, std::nullopt, std::nullopt},
                      P::Diamond{INF, NaN, 1e300, -5, stops, std::nullopt, std::nullopt}};
  uint64_t id = 1;
  // Each paint is used by two elements of the same size, so the two linear fills have to share one
  // definition.
  for (const P& p : paints)
    for (int twice = 0; twice < 2; ++twice) {
      doc::Element e = el(id++, K::Circle{}, 0, 0, 40, 30);
      doc::FillLayer fl;
      fl.paint = p;
      e.fills.push_back(fl);
      roots.push_back(e);
    }
  // The circles take ids 1 to 8, so 100 does not collide with them.
  doc::Element frame = el(100, K::Frame{}, 0, 0, 200, 200);
  frame.children = roots;
  Source s = Source::create(page({frame}), std::nullopt);
  auto d = export_checked(s, ExportTarget::Element{doc::Id{100}});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(count(d->text, "<linearGradient "), 1u);
  // Limits the output size, since each stepped gradient writes hundreds of paths and masks double
  // them.
  EXPECT_LT(d->text.size(), 1'500'000u);
}

}  // namespace
}  // namespace pelm::exporter::svg
