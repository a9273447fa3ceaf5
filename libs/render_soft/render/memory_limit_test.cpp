#include <gtest/gtest.h>

#include "render_soft/render/cx.h"
#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

doc::FillLayer red() {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}}};
}

TEST(MemoryLimitTest, ChargesSaturateAndRelease) {
  EXPECT_EQ(plane_bytes(10, 20, 4), 800u);
  EXPECT_EQ(plane_bytes(-1, 20, 4), 0u);
  EXPECT_EQ(plane_bytes(INT64_MAX, INT64_MAX, 4), UINT64_MAX);
  EXPECT_EQ(plane_bytes(int64_t{1} << 40, int64_t{1} << 20, 64), UINT64_MAX);
  Cx cx;
  Warnings w;
  {
    auto a = LiveCharge::take(cx, w, MAX_LIVE_BYTES - 10);
    ASSERT_TRUE(a);
    EXPECT_FALSE(LiveCharge::take(cx, w, 11));
    EXPECT_FALSE(LiveCharge::take(cx, w, UINT64_MAX));
    auto b = LiveCharge::take(cx, w, 10);
    EXPECT_TRUE(b);
    EXPECT_EQ(cx.live_bytes, MAX_LIVE_BYTES);
    LiveCharge moved = std::move(*b);
    EXPECT_EQ(cx.live_bytes, MAX_LIVE_BYTES);
  }
  EXPECT_EQ(cx.live_bytes, 0u);
  EXPECT_EQ(w.take(), std::vector<std::string>{MEMORY_LIMIT_WARNING});
}

// A chain of faded groups (each needs a layer while its subtree draws) and rotated clipping
// frames (each keeps a clip mask alive): under a small limit the outer levels draw, the level
// that would pass the limit draws nothing, one warning is added, and every charge is given back.
TEST(MemoryLimitTest, NestedLayersAndClipsStopAtTheLimit) {
  const int depth = 1000;
  doc::Document page;
  doc::layout::Layout layout;
  std::vector<Element> chain;
  for (int i = 0; i < depth; ++i) {
    Element g = i % 2 ? Element(Id{uint64_t(1 + i)}, ElementKind::Frame{})
                      : Element(Id{uint64_t(1 + i)}, ElementKind::Group{});
    g.fills = {red()};
    if (i % 2) {
      g.flags.clip = true;
    } else {
      g.opacity = doc::Bound<double>{0.9};
    }
    layout.placed.insert_or_assign(
        g.id, doc::layout::Placement{{0, 0, 64, 64}, {0, 0, 64, 64}, i % 2 ? 0.5 : 0.0});
    chain.push_back(std::move(g));
  }
  for (int i = depth - 1; i > 0; --i) chain[i - 1].children.push_back(std::move(chain[i]));
  page.roots = {std::move(chain[0])};

  Renderer r;
  auto surface = Surface::create({0, 0, 64, 64});
  ASSERT_TRUE(surface);
  Cx cx{&page, &layout};
  cx.live_limit = 64 * 64 * 4 * 20;  // room for a handful of levels
  r.draw_element(cx, *surface, page.roots[0], Affine{}, nullptr);
  EXPECT_EQ(cx.live_bytes, 0u);
  EXPECT_EQ(r.take_warnings(), std::vector<std::string>{MEMORY_LIMIT_WARNING});
  EXPECT_GT(surface->pixmap.row(32)[4 * 32 + 3], 0);  // the outer levels were drawn

  // With the real limit the same chain draws completely, without the warning.
  Cx full{&page, &layout};
  auto again = Surface::create({0, 0, 64, 64});
  r.draw_element(full, *again, page.roots[0], Affine{}, nullptr);
  EXPECT_EQ(full.live_bytes, 0u);
  EXPECT_TRUE(r.take_warnings().empty());
}

}  // namespace
}  // namespace pelm::soft
