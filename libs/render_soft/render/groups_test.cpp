#include "render_soft/render/groups.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <numbers>
#include <string>

#include "base/splitmix64.h"
#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
  uint64_t next = 1;
  // An element placed at (x, y) in its parent, of size w × h (world boxes are not read here).
  Element make(ElementKind kind, double x, double y, double w, double h,
               std::vector<doc::FillLayer> fills = {}) {
    Element e(Id{next++}, std::move(kind));
    e.fills = std::move(fills);
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
    return e;
  }
  Surface draw(const Element& root, int32_t side = 64, uint64_t limit = MAX_LIVE_BYTES,
               std::vector<std::string>* warnings = nullptr) {
    Surface s = *Surface::create({0, 0, side, side});
    doc.roots = {root};
    Cx cx{&doc, &layout};
    cx.live_limit = limit;
    Renderer r;
    r.draw_element(cx, s, doc.roots[0], Affine::identity(), nullptr);
    if (warnings) *warnings = r.take_warnings();
    EXPECT_EQ(cx.live_bytes, 0u);
    return s;
  }
};

std::array<uint8_t, 4> at(const Surface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.pixmap.row(y).data() + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

ElementKind mask_kind(std::optional<doc::MaskMode> mode) {
  return ElementKind::Mask{mode};
}

TEST(GroupsTest, LastVisibleChildMasksTheOthers) {
  Page pg;
  Element mask = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  mask.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));   // A
  mask.children.push_back(pg.make(ElementKind::Rect{}, 0, 40, 64, 24, {solid(0, 255, 0)}));  // B
  mask.children.push_back(
      pg.make(ElementKind::Rect{}, 0, 0, 32, 64, {solid(0, 0, 255)}));  // C: the mask
  Element hidden = pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(9, 9, 9)});
  hidden.flags.hidden = true;
  mask.children.push_back(hidden);
  Surface s = pg.draw(mask);
  EXPECT_EQ(at(s, 10, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(s, 10, 50), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(s, 40, 10), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(s, 40, 50), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // With one visible child nothing is drawn, whatever the mode.
  for (std::optional<doc::MaskMode> mode :
       {std::optional<doc::MaskMode>{}, std::optional{doc::MaskMode::Alpha}}) {
    Element one = pg.make(mask_kind(mode), 0, 0, 64, 64);
    one.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
    one.children.push_back(hidden);
    Surface t = pg.draw(one);
    EXPECT_EQ(at(t, 10, 10)[3], 0);
  }
  // A mask child without area draws nothing.
  Element flat = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  flat.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  flat.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 0, 64, {solid(0, 0, 255)}));
  EXPECT_EQ(at(pg.draw(flat), 0, 10)[3], 0);
}

TEST(GroupsTest, AlphaLuminanceOutlineAndOpacity) {
  Page pg;
  // The mask child: 64 columns from white to black (a stepped white-to-black ramp).
  auto ramp = [&](ElementKind kind) {
    Element g = pg.make(std::move(kind), 0, 0, 64, 64);
    for (int i = 0; i < 64; ++i) {
      const auto v = uint8_t(255 - i * 4);
      g.children.push_back(pg.make(ElementKind::Rect{}, i, 0, 1, 64, {solid(v, v, v)}));
    }
    return g;
  };
  Element lum = pg.make(mask_kind(doc::MaskMode::Luminance), 0, 0, 64, 64);
  lum.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  lum.children.push_back(ramp(ElementKind::Group{}));
  Surface s = pg.draw(lum);
  for (int x = 0; x < 64; x += 7) {
    const int want = 255 - x * 4;
    EXPECT_NEAR(at(s, x, 30)[3], want, 1) << x;
  }
  // Alpha mode reads the mask's alpha, not its colour: every column is opaque.
  Element alpha = pg.make(mask_kind(doc::MaskMode::Alpha), 0, 0, 64, 64);
  alpha.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  alpha.children.push_back(ramp(ElementKind::Group{}));
  EXPECT_EQ(at(pg.draw(alpha), 60, 30)[3], 255);
  // An outline mask counts the stroke of a circle without fills.
  Element ring = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  ring.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(0, 255, 0)}));
  Element circle = pg.make(ElementKind::Circle{}, 16, 16, 32, 32);
  doc::StrokeLayer stroke;
  stroke.paint = solid(0, 0, 0).paint;
  stroke.width = doc::StrokeWidth::Uniform{doc::Bound<double>{8, std::nullopt}};
  circle.strokes.push_back(stroke);
  ring.children.push_back(circle);
  Surface r = pg.draw(ring);
  EXPECT_EQ(at(r, 32, 32)[3], 255);  // the disc
  EXPECT_EQ(at(r, 32, 13)[3], 255);  // the stroke's outer half
  EXPECT_EQ(at(r, 32, 8)[3], 0);
  // At opacity 0.5 the masked content shows at half alpha.
  Element half = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  half.opacity = doc::Bound<double>{0.5, std::nullopt};
  half.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  half.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 32, 64, {solid(0, 0, 255)}));
  EXPECT_EQ(at(pg.draw(half), 10, 10)[3], 128);
  // Past the memory limit the group is not drawn, with the one warning.
  std::vector<std::string> warnings;
  Surface none = pg.draw(lum, 64, 64 * 64 * 4 + 10, &warnings);
  EXPECT_EQ(at(none, 1, 30)[3], 0);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "some layers were not drawn: the render reached its memory limit"});
}

TEST(GroupsTest, BooleanSubtractFillsTheDifferenceWithItsOwnPaints) {
  Page pg;
  Element b =
      pg.make(ElementKind::Boolean{doc::BoolOp::Subtract}, 0, 0, 64, 64, {solid(0, 0, 255)});
  b.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 40, 40, {solid(255, 0, 0)}));
  b.children.push_back(pg.make(ElementKind::Rect{}, 20, 20, 40, 40, {solid(0, 255, 0)}));
  Surface s = pg.draw(b);
  EXPECT_EQ(at(s, 10, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(s, 30, 30)[3], 0);
  EXPECT_EQ(at(s, 50, 50)[3], 0);
  // All children hidden: nothing.
  for (Element& c : b.children) c.flags.hidden = true;
  EXPECT_EQ(at(pg.draw(b), 10, 10)[3], 0);
}

double area_of(const geom::Path& p) {
  double a = 0;
  for (const geom::Polyline& pl : p.flatten(0.001)) {
    const size_t n = pl.points.size();
    for (size_t i = 0; i < n; ++i) {
      const geom::Pt& u = pl.points[i];
      const geom::Pt& v = pl.points[(i + 1) % n];
      a += u.x * v.y - v.x * u.y;
    }
  }
  return std::fabs(a) / 2;
}

double lens(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0;
  if (d <= std::fabs(r1 - r2)) return std::numbers::pi * std::min(r1, r2) * std::min(r1, r2);
  const double a = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
  const double b = r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
  return a + b - 0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
}

TEST(GroupsTest, BooleanAreasMatchTheAnalyticAreas) {
  base::SplitMix64 rng{34};
  auto u = [&](double lo, double hi) {
    return lo + (hi - lo) * double(rng.next() >> 11) * 0x1p-53;
  };
  for (int round = 0; round < 24; ++round) {
    Page pg;
    const bool circles = round % 2 == 1;
    const auto op = doc::BoolOp(round % 4);
    double ax = u(0, 40), ay = u(0, 40), aw = u(10, 60), ah = u(10, 60);
    double bx = u(0, 40), by = u(0, 40), bw = u(10, 60), bh = u(10, 60);
    if (circles) ah = aw, bh = bw;
    Element b = pg.make(ElementKind::Boolean{op}, 0, 0, 100, 100, {solid(0, 0, 0)});
    b.children.push_back(
        pg.make(circles ? ElementKind(ElementKind::Circle{}) : ElementKind(ElementKind::Rect{}), ax,
                ay, aw, ah));
    b.children.push_back(
        pg.make(circles ? ElementKind(ElementKind::Circle{}) : ElementKind(ElementKind::Rect{}), bx,
                by, bw, bh));
    pg.doc.roots = {b};
    Cx cx{&pg.doc, &pg.layout};
    Warnings w;
    std::optional<geom::Path> path = boolean_result(cx, w, pg.doc.roots[0]);
    double A, B, I;
    if (circles) {
      A = std::numbers::pi * aw * aw / 4, B = std::numbers::pi * bw * bw / 4;
      I = lens(aw / 2, bw / 2, std::hypot(ax + aw / 2 - bx - bw / 2, ay + aw / 2 - by - bw / 2));
    } else {
      A = aw * ah, B = bw * bh;
      I = std::max(0.0, std::min(ax + aw, bx + bw) - std::max(ax, bx)) *
          std::max(0.0, std::min(ay + ah, by + bh) - std::max(ay, by));
    }
    const double want = op == doc::BoolOp::Union       ? A + B - I
                        : op == doc::BoolOp::Subtract  ? A - I
                        : op == doc::BoolOp::Intersect ? I
                                                       : A + B - 2 * I;
    const double got = path ? area_of(*path) : 0;
    EXPECT_NEAR(got, want, 1.0) << "round " << round;
  }
}

// A chain of `depth` groups alternating Mask and Boolean, each holding the next and a square.
Page deep_nest(int depth) {
  Page pg;
  Element leaf = pg.make(ElementKind::Rect{}, 0, 0, 10, 10);
  for (int i = 0; i < depth; ++i) {
    Element g = pg.make(
        i % 2 ? ElementKind(ElementKind::Boolean{doc::BoolOp::Union}) : mask_kind(std::nullopt), 0,
        0, 10, 10);
    g.children.push_back(std::move(leaf));
    g.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 10, 10));
    leaf = std::move(g);
  }
  pg.doc.roots.push_back(std::move(leaf));
  return pg;
}

TEST(GroupsTest, DeepNestsBuildOnASmallStack) {
  Page pg = deep_nest(10000);
  struct Job {
    Page* pg;
    bool built = false;
    double area = 0;
  } job{&pg};
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    Cx cx{&j->pg->doc, &j->pg->layout};
    Warnings w;
    std::optional<geom::Operand> op = operand(cx, w, j->pg->doc.roots[0], Affine::identity(), true);
    j->built = op.has_value();
    std::optional<geom::Path> p = mask_path(cx, w, j->pg->doc.roots[0]);
    j->area = p ? area_of(*p) : 0;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.built);
  EXPECT_NEAR(job.area, 100, 1e-6);
}

TEST(GroupsTest, ManyOperandsFinish) {
  Page pg;
  Element b = pg.make(ElementKind::Boolean{doc::BoolOp::Union}, 0, 0, 400, 400, {solid(0, 0, 0)});
  for (int i = 0; i < 10000; ++i)
    b.children.push_back(pg.make(ElementKind::Rect{}, i % 100 * 4, i / 100 * 4, 3, 3));
  pg.doc.roots = {b};
  Cx cx{&pg.doc, &pg.layout};
  Warnings w;
  std::optional<geom::Path> p = boolean_result(cx, w, pg.doc.roots[0]);
  ASSERT_TRUE(p);
  EXPECT_NEAR(area_of(*p), 90000, 1e-3);
}

}  // namespace
}  // namespace pelm::soft
