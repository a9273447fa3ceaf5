/*
 * Checks the incremental presenter against pixels rendered from scratch. Model builds a small
 * panel, and mutate makes one random edit to it or to the scroll position; after each edit the
 * random test runs a harness frame, paints the resulting display list and compares the bytes with
 * a full render. The remaining tests pin exact outcomes: no damage for an unchanged frame, a full
 * repaint on rescaling, refusal of unusable sizes and scales, and the rectangles that pairing and
 * merging yield for small hand-made input.
 */
#include "gui/present/presenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gui/present/damage.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

using raster::IntRect;
using testing::Harness;

// One element of the random panel.
struct Box {
  // The field order matters: {"Item 0"} sets the label alone and keeps the other defaults, while
  // mutate fills all eight fields by position.
  std::string label;
  float width = 80;
  float height = 24;
  uint32_t rgb = 0x3366cc;
  float radius = 0;
  float border = 0;
  bool shadow = false;
  float opacity = 1;
};

// A random panel: a scrolling column of boxes with labels, and an overlay card that opens and
// closes.
struct Model {
  std::vector<Box> boxes;
  bool overlay = false;
  Point overlay_at{40, 40};
  std::string overlay_text = "Overlay";

  Element build() const {
    Element list = div();
    // The list is 200 points tall in a 260 point window and scrolls, so its clip can cut through
    // boxes.
    list.id(ElementId("list")).flex_col().gap(4).p(6).w_full().h(pt(200)).overflow_y_scroll();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      Element e = div();
      // The id follows the position, not the box, so an insertion or removal gives every later box
      // a new id. The label test looks up "box-3" this way.
      e.id(ElementId("box-" + std::to_string(i)))
          .w(pt(b.width))
          .h(pt(b.height))
          .bg(Hsla::from_rgb(b.rgb))
          .rounded(b.radius)
          .opacity(b.opacity);
      if (b.border > 0) e.border(b.border, Hsla::from_rgb(0x202020));
      if (b.shadow) e.shadow({BoxShadow{{1, 2}, 4, 0, Hsla::from_rgb(0, 0.4f)}});
      e.child(text(b.label));
      list.child(std::move(e));
    }
    Element root = div();
    // The half-transparent background lets the canvas show through the panel, so the blending path
    // of composite_over runs and not just its copy.
    root.size_full().flex_col().bg(Hsla::from_rgb(0xf4f4f4, 0.5f)).child(std::move(list));
    if (overlay) {
      Element card = div();
      card.absolute()
          .left(pt(overlay_at.x))
          .top(pt(overlay_at.y))
          .w(pt(120))
          .h(pt(50))
          .bg(Hsla::white())
          .border(1, Hsla::black())
          .rounded(6)
          .shadow({BoxShadow{{0, 4}, 10, 1, Hsla::from_rgb(0, 0.3f)}})
          .child(text(overlay_text))
          .deferred(1);
      root.child(std::move(card));
    }
    return root;
  }

  void mutate(std::mt19937& rng, Window& window) {
    // n must be at least 1, because n - 1 would wrap around for 0; this is why the cases below
    // test boxes.empty() first.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto real = [&](float lo, float hi) {
      return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    static const char* WORDS[] = {"Fill",   "Stroke", "Layer 12",    "Frame", "Ünïcode",
                                  "日本語", "",       "Auto layout", "W",     "Rounded corners"};
    switch (pick(10)) {
      case 0:
        if (!boxes.empty()) boxes[pick(boxes.size())].label = WORDS[pick(std::size(WORDS))];
        break;
      case 1:
        if (!boxes.empty()) {
          Box& b = boxes[pick(boxes.size())];
          // Rounding to quarters and thirds of a point puts edges between device pixels: a height
          // of 20.2 becomes 61 / 3, about 20.33, which is fractional at all three tested scales.
          b.width = std::round(real(10, 200) * 4) / 4;
          b.height = std::round(real(8, 40) * 3) / 3;
        }
        break;
      case 2:
        if (!boxes.empty()) boxes[pick(boxes.size())].rgb = uint32_t(rng()) & 0xffffff;
        break;
      case 3: {
        // Braced initializers are evaluated left to right, so the random draws happen in a fixed
        // order. One box in three gets a border, one in four a shadow and one in five an opacity
        // group, on average.
        Box b{WORDS[pick(std::size(WORDS))],
              real(20, 150),
              real(10, 30),
              uint32_t(rng()) & 0xffffff,
              real(0, 8),
              pick(3) == 0 ? 1.0f : 0.0f,
              pick(4) == 0,
              pick(5) == 0 ? 0.6f : 1.0f};
        // The + 1 allows insertion after the last box and keeps pick valid when there are no
        // boxes.
        boxes.insert(boxes.begin() + ptrdiff_t(pick(boxes.size() + 1)), b);
        break;
      }
      case 4:
        if (!boxes.empty()) boxes.erase(boxes.begin() + ptrdiff_t(pick(boxes.size())));
        break;
      case 5:
        window.set_scroll_offset({ElementId("list")}, {0, -real(0, 300)});
        break;
      case 6:
        overlay = !overlay;
        overlay_at = {real(0, 150), real(0, 150)};
        break;
      case 7:
        // While the overlay is closed this changes nothing visible, which gives the presenter
        // frames without interface damage.
        overlay_text = WORDS[pick(std::size(WORDS))];
        break;
      case 8:
        // An opacity group appears or goes around items that stay as they were.
        if (!boxes.empty()) {
          Box& b = boxes[pick(boxes.size())];
          b.opacity = b.opacity < 1 ? 1.0f : 0.6f;
        }
        break;
      default:
        if (!boxes.empty()) {
          Box& b = boxes[pick(boxes.size())];
          b.shadow = !b.shadow;
          b.border = b.border > 0 ? 0 : 1;
        }
        break;
    }
  }
};

std::string first_difference(const raster::Pixmap& a, const raster::Pixmap& b) {
  // The sizes must match before the rows are compared, since memcmp takes its length from a alone.
  // An empty result means the pixmaps are equal.
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  for (int32_t y = 0; y < a.height(); ++y) {
    auto ra = a.row(y);
    auto rb = b.row(y);
    if (std::memcmp(ra.data(), rb.data(), ra.size()) != 0) {
      for (int32_t x = 0; x < a.width(); ++x) {
        if (std::memcmp(&ra[size_t(x) * 4], &rb[size_t(x) * 4], 4) != 0) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return "";
}

// A canvas of stripes whose rectangle `r` is painted over with `rgb` (premultiplied, half
// transparent so both layers show).
void paint_canvas(raster::Pixmap& canvas, IntRect r, uint32_t rgb) {
  // Callers pass rectangles that may run past the right or bottom edge.
  r = r.intersect(canvas.bounds());
  for (int32_t y = r.y0; y < r.y1; ++y) {
    auto row = canvas.row(y);
    for (int32_t x = r.x0; x < r.x1; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      // The mask keeps each channel at 127 or less, below the alpha of 128, as premultiplied
      // pixels require. For 0x336699 the bytes are 0x33, 0x66 and 0x19.
      p[0] = uint8_t((rgb >> 16) & 0x7f);
      p[1] = uint8_t((rgb >> 8) & 0x7f);
      p[2] = uint8_t(rgb & 0x7f);
      p[3] = 128;
    }
  }
}

// The heart of the presenter: whatever changes, the damage-tracked pixels equal a full repaint
// of the same display list (and, with a canvas beneath, the full composition).
TEST(PresenterTest, DamageTrackedPixelsEqualAFullRepaintThroughRandomChanges) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Model model;
    for (int i = 0; i < 6; ++i) model.boxes.push_back({"Item " + std::to_string(i)});
    Harness h([&](Window&) { return model.build(); }, {240, 260}, scale);
    // The seed depends only on the scale (1000, 1500 or 2000), so a failing step can be
    // reproduced.
    std::mt19937 rng(uint32_t(scale * 1000));
    Presenter presenter;
    // Rounds up just as paint does, so the canvas covers the window exactly: 360 by 390 pixels at
    // scale 1.5.
    int32_t cw = int32_t(std::ceil(240 * scale)), ch = int32_t(std::ceil(260 * scale));
    auto canvas = std::make_shared<raster::Pixmap>(*raster::Pixmap::create(cw, ch));
    paint_canvas(*canvas, canvas->bounds(), 0x336699);
    size_t partial = 0;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      model.mutate(rng, *h.window);
      if (step % 3 == 0) {
        // The canvas changes one rectangle; it arrives as a new immutable frame.
        auto next = std::make_shared<raster::Pixmap>(*canvas);
        int32_t x = int32_t(rng() % uint32_t(cw)), y = int32_t(rng() % uint32_t(ch));
        IntRect r{x, y, x + 30, y + 20};
        paint_canvas(*next, r, uint32_t(rng()));
        canvas = next;
        // The first call, at step 0, finds no earlier canvas and marks its whole area dirty; later
        // calls, with the size unchanged, rely on r alone.
        if (step < 30) presenter.set_canvas({canvas, {r}});
      }
      if (step == 30) presenter.clear_canvas();
      h.frame();
      auto frame = presenter.paint(h.window->display_list(), h.window->size(), scale, h.app.texts(),
                                   h.app.icon_source().get());
      ASSERT_TRUE(frame.has_value());
      if (!frame->full) ++partial;
      auto full = render_display_list(h.window->display_list(), h.window->size(), scale,
                                      h.app.texts(), h.app.icon_source().get());
      ASSERT_TRUE(full.has_value());
      ASSERT_EQ(first_difference(*presenter.interface_pixels(), *full), "");
      if (step < 30) {
        // The expected frame is composited in one pass over its full area, so a rectangle the
        // presenter failed to refresh shows up as a differing pixel.
        auto expected = *raster::Pixmap::create(full->width(), full->height());
        composite_over(*full, canvas.get(), expected, expected.bounds());
        ASSERT_EQ(first_difference(*frame->pixels, expected), "");
      } else {
        // Compares pointers, not pixels: without a canvas the frame is the interface pixmap
        // itself.
        ASSERT_EQ(frame->pixels, presenter.interface_pixels());
      }
    }
    // Only step 0 (first frame) and step 30 (canvas removed) should be full, which leaves 58
    // partial frames of 60.
    EXPECT_GT(partial, 40u);  // the test exercises damage, not full repaints
  }
}

TEST(PresenterTest, AnUnchangedFrameHasNoDamageAndAChangedLabelOnlyItsOwn) {
  Model model;
  for (int i = 0; i < 5; ++i) model.boxes.push_back({"Item " + std::to_string(i)});
  Harness h([&](Window&) { return model.build(); }, {240, 260}, 2.0f);
  Presenter presenter;
  auto paint = [&] {
    h.frame();
    return *presenter.paint(h.window->display_list(), h.window->size(), 2.0f, h.app.texts(),
                            h.app.icon_source().get());
  };
  EXPECT_TRUE(paint().full);
  EXPECT_TRUE(paint().damage.empty());
  model.boxes[3].label = "Changed";
  PresentedFrame f = paint();
  // The old and the new label are both unpaired, but they lie close enough together for
  // merge_damage to join them.
  ASSERT_EQ(f.damage.size(), 1u);
  auto box = h.window->bounds_of({ElementId("list"), ElementId("box-3")});
  ASSERT_TRUE(box.has_value());
  // The damage stays near the fourth box's row.
  EXPECT_GE(f.damage[0].y1, int32_t(box->y * 2));
  EXPECT_LE(f.damage[0].y0, int32_t(box->bottom() * 2));
  // Glyph bounds reach beyond the text by a multiple of the font size, so the damage may be taller
  // than the box. For a 24 point box the limit is 4 * 48 = 192 pixels, well under the window's
  // 520.
  EXPECT_LT(f.damage[0].height(), 4 * int64_t(box->h * 2));
}

TEST(PresenterTest, ResizingOrRescalingRepaintsEverythingAndHugeWindowsAreRefused) {
  Harness h([](Window&) { return div().size_full().bg(Hsla::white()); }, {100, 80}, 1.0f);
  Presenter presenter;
  h.frame();
  auto& texts = h.app.texts();
  EXPECT_TRUE(presenter.paint(h.window->display_list(), {100, 80}, 1, texts, nullptr)->full);
  EXPECT_FALSE(presenter.paint(h.window->display_list(), {100, 80}, 1, texts, nullptr)->full);
  auto rescaled = presenter.paint(h.window->display_list(), {100, 80}, 2, texts, nullptr);
  EXPECT_TRUE(rescaled->full);
  EXPECT_EQ(rescaled->pixels->width(), 200);
  auto huge = presenter.paint(h.window->display_list(), {100000, 80}, 1, texts, nullptr);
  ASSERT_FALSE(huge.has_value());
  EXPECT_NE(huge.error().message.find("too large"), std::string::npos);
  // NaN fails every comparison, so paint catches it through !(scale > 0).
  EXPECT_FALSE(presenter.paint(h.window->display_list(), {100, 80}, NAN, texts, nullptr));
}

// Items that appear or disappear damage their own pixels only, not everything painted after
// them; a group that appears around unchanged items repaints what it holds.
TEST(DamageTest, ItemsArePairedInPaintOrderSoInsertionsShiftNothing) {
  auto row = [](int i) {
    return Quad{.bounds = {0, float(i) * 10, 100, 10}, .background = Hsla::from_rgb(0x336699)};
  };
  DisplayList base;
  for (int i = 0; i < 50; ++i) base.push(row(i));
  struct Case {
    const char* name;
    std::function<DisplayList()> edit;
    IntRect expected;  // the single merged damage at scale 1
  };
  const Case cases[] = {
      {"a highlight before the first row",
       [&] {
         DisplayList l;
         // The quad spans y 200 to 210, and device_rect grows it by one pixel on each side, hence
         // 199 to 211. Row 0 then pairs one item ahead, so no row is reported as changed.
         l.push(Quad{.bounds = {0, 200, 100, 10}, .background = Hsla::from_rgb(0xff0000, 0.3f)});
         for (const auto& it : base.items()) l.push(it);
         return l;
       },
       {-1, 199, 101, 211}},
      {"row 30 removed",
       [&] {
         DisplayList l;
         for (int i = 0; i < 50; ++i)
           if (i != 30) l.push(row(i));
         return l;
       },
       {-1, 299, 101, 311}},
      {"row 20 drawn in a group",
       [&] {
         DisplayList l;
         for (int i = 0; i < 50; ++i) {
           // Row 20 looks the same but now belongs to an opacity group with no partner, so both
           // its old and new versions are damage. The group item itself has empty bounds, which
           // merge_damage discards.
           if (i == 20) l.push(PushOpacity{0.5f});
           l.push(row(i));
           if (i == 20) l.push(PopOpacity{});
         }
         return l;
       },
       {-1, 199, 101, 211}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayList after = c.edit();
    // Swapping the lists turns each insertion into a removal, and the damage must be the same
    // either way.
    for (const auto& [from, to] : {std::pair{&base, &after}, std::pair{&after, &base}}) {
      auto damage = display_list_damage(*from, *to, 1.0f, {0, 0, 200, 600});
      ASSERT_EQ(damage.size(), 1u);
      EXPECT_EQ(damage[0], c.expected.intersect({0, 0, 200, 600}));
    }
  }
}

TEST(DamageTest, MergingFoldsTouchingRectanglesAndCapsTheCount) {
  // The first two rectangles are 2 pixels apart, within the slack of 8, and become one; the third
  // is too far away and the empty one is dropped.
  auto merged = merge_damage({{0, 0, 10, 10}, {12, 0, 20, 10}, {100, 100, 110, 110}, {}}, 8);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], (IntRect{0, 0, 20, 10}));
  std::vector<IntRect> many;
  // Gaps of 95 pixels prevent any merging, so 50 rectangles exceed the cap of 32 and collapse into
  // one box ending at 49 * 100 + 5 = 4905.
  for (int i = 0; i < 50; ++i) many.push_back({i * 100, 0, i * 100 + 5, 5});
  auto capped = merge_damage(many, 32);
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_EQ(capped[0], (IntRect{0, 0, 4905, 5}));
}

}  // namespace
}  // namespace pelm::gui
