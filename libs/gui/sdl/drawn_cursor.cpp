/*
 * Draws the resize, rotate and hand cursors as vector shapes, without image files. Each drawing
 * function settles the scale, makes two square coverage masks, places its points through a
 * Placement and paints a wider shape into the white mask and a narrower one into the black.
 * Layers::compose then merges the masks into one premultiplied picture. Shapes are given in points
 * about the centre of a 32-point square, so they must stay within 16 of it, rim included.
 */
#include "gui/sdl/drawn_cursor.h"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "raster/fill.h"
#include "raster/path.h"
#include "raster/stroke.h"

namespace pelm::gui {

namespace {

struct Pt {
  float x, y;
};

// Points about the centre, y upward, turned and placed in device pixels.
struct Placement {
  float scale;
  float cos_a, sin_a;
  Pt operator()(Pt p) const {
    float x = p.x * cos_a - p.y * sin_a, y = p.x * sin_a + p.y * cos_a;
    // Moves the centre to (16, 16) and flips y, since pixel rows run downward: unturned at scale
    // 2, the point (9.5, 0) lands on (51, 32).
    return {(16 + x) * scale, (16 - y) * scale};
  }
};

std::optional<raster::Path> polyline(const Placement& at, std::span<const Pt> pts, bool closed) {
  raster::PathBuilder b;
  for (size_t i = 0; i < pts.size(); ++i) {
    Pt p = at(pts[i]);
    if (i == 0) {
      b.move_to(p.x, p.y);
    } else {
      b.line_to(p.x, p.y);
    }
  }
  if (closed) b.close();
  return b.finish();
}

void fill(raster::Mask& m, const std::optional<raster::Path>& p) {
  // A path that couldn't be built leaves the mask as it is.
  if (p) raster::fill_path(m.view(), *p, raster::FillRule::NonZero, raster::Transform::identity());
}

void stroke(raster::Mask& m, const std::optional<raster::Path>& p, float width, float scale) {
  if (!p) return;
  // The path is already in device pixels, so the width in points has to be scaled to match.
  raster::Stroke style{.width = width * scale,
                       .line_cap = raster::LineCap::Round,
                       .line_join = raster::LineJoin::Round};
  fill(m, raster::stroke(*p, style));
}

// A cursor's picture while it is drawn: a white rim and the black shape over it.
struct Layers {
  raster::Mask white;
  raster::Mask black;
  static std::optional<Layers> make(float scale) {
    // Rounded to whole pixels: scale 1.25 gives 40.
    auto n = static_cast<int32_t>(std::lround(32.0 * scale));
    auto white = raster::Mask::create(n, n), black = raster::Mask::create(n, n);
    if (!white || !black) return std::nullopt;
    return Layers{std::move(*white), std::move(*black)};
  }
  std::optional<raster::Pixmap> compose() const;
};

// Black over white, premultiplied.
std::optional<raster::Pixmap> Layers::compose() const {
  auto made = raster::Pixmap::create(white.width(), white.height());
  if (!made) return std::nullopt;
  raster::Pixmap& out = *made;
  for (int32_t y = 0; y < out.height(); ++y) {
    auto row = out.row(y);
    for (int32_t x = 0; x < out.width(); ++x) {
      float w = white.at(x, y) / 255.0f, b = black.at(x, y) / 255.0f;
      // White shows only where black doesn't cover it. With white 255 and black 51, b is 0.2, so
      // the colour is 204 and alpha 255; colour can't exceed alpha, as premultiplied pixels
      // require.
      float a = b + w * (1 - b);
      auto v = static_cast<uint8_t>(std::lround(255 * w * (1 - b)));
      uint8_t* p = &row[size_t(x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = static_cast<uint8_t>(std::lround(255 * a));
    }
  }
  return made;
}

}  // namespace

float custom_cursor_scale(float scale) {
  // NaN compares false with everything, so the finite test is what keeps it from reaching the mask
  // size.
  if (!std::isfinite(scale) || scale < 1) return 2;
  return std::min(scale, 4.0f);
}

std::optional<raster::Pixmap> draw_custom_cursor(CustomCursor cursor, float scale) {
  float s = custom_cursor_scale(scale);
  auto layers = Layers::make(s);
  if (!layers) return std::nullopt;
  raster::Mask* white = &layers->white;
  raster::Mask* black = &layers->black;
  int steps = cursor.kind == CustomCursorKind::Resize ? 12 : 24;
  // Negative with y upward, so higher steps turn clockwise on screen. Resize step 14 wraps to 2,
  // which is 30°.
  double angle = -(cursor.step % steps) * 15.0 * std::numbers::pi / 180.0;
  Placement at{s, float(std::cos(angle)), float(std::sin(angle))};
  if (cursor.kind == CustomCursorKind::Resize) {
    // Every point has its opposite through the centre, so half a turn gives the same arrow and 12
    // steps are enough.
    const Pt outline[] = {{9.5f, 0},  {4.5f, 4.5f},   {4.5f, 1.1f},   {-4.5f, 1.1f}, {-4.5f, 4.5f},
                          {-9.5f, 0}, {-4.5f, -4.5f}, {-4.5f, -1.1f}, {4.5f, -1.1f}, {4.5f, -4.5f}};
    auto path = polyline(at, outline, true);
    fill(*white, path);
    // Half of the stroke falls outside the outline, leaving a rim one point wide.
    stroke(*white, path, 2, s);
    fill(*black, path);
  } else {
    std::vector<Pt> arc;
    const double half = 0.9075712110370514;
    for (int i = 0; i <= 32; ++i) {
      // Thirty-three points along a circle of radius 8.5 about (-3, 0), some 52° to either side; i
      // = 16 gives t = 0, the point (5.5, 0).
      double t = -half + 2 * half * i / 32;
      arc.push_back({float(-3 + 8.5 * std::cos(t)), float(8.5 * std::sin(t))});
    }
    const Pt head[] = {{-1.312925850962153f, 9.4685680446226f},
                       {5.212906113439222f, 9.699905833142541f},
                       {0.041349720703691695f, 3.080615502846075f}};
    Pt mirrored[3];
    // Mirrored before Placement turns it, so the two heads stay symmetric about the arc at every
    // step.
    for (int i = 0; i < 3; ++i) mirrored[i] = {head[i].x, -head[i].y};
    auto arc_path = polyline(at, arc, false);
    auto h1 = polyline(at, head, true), h2 = polyline(at, mirrored, true);
    stroke(*white, arc_path, 4.6f, s);
    for (const auto& h : {h1, h2}) {
      fill(*white, h);
      stroke(*white, h, 2.2f, s);
    }
    stroke(*black, arc_path, 1.8f, s);
    fill(*black, h1);
    fill(*black, h2);
  }
  return layers->compose();
}

std::optional<raster::Pixmap> draw_hand_cursor(bool closed, float scale) {
  float s = custom_cursor_scale(scale);
  auto layers = Layers::make(s);
  if (!layers) return std::nullopt;
  raster::Mask* white = &layers->white;
  raster::Mask* black = &layers->black;
  Placement at{s, 1, 0};
  // The palm, then each finger as a round-capped stroke from the palm's top edge upward: long
  // for the open hand, short knuckles for the closed one; the thumb only on the open hand.
  const Pt palm[] = {{-6, 2}, {6, 2}, {6.5f, -5}, {3.5f, -9.5f}, {-3.5f, -9.5f}, {-6.5f, -4}};
  auto palm_path = polyline(at, palm, true);
  const float fingers[] = {-4.5f, -1.5f, 1.5f, 4.5f};
  const float lengths[] = {8, 10, 9.5f, 7};
  std::vector<std::optional<raster::Path>> strokes;
  for (int i = 0; i < 4; ++i) {
    // Fingers start at y = 1, inside the palm, so no gap opens at its edge. The longest ends at
    // 12, and its white cap adds 2.6, still within 16.
    float top = closed ? 4.5f : 2 + lengths[i];
    const Pt finger[] = {{fingers[i], 1}, {fingers[i], top}};
    strokes.push_back(polyline(at, finger, false));
  }
  if (!closed) {
    const Pt thumb[] = {{-5.5f, -3}, {-9.5f, 1.5f}};
    strokes.push_back(polyline(at, thumb, false));
  }
  fill(*white, palm_path);
  stroke(*white, palm_path, 2.4f, s);
  for (const auto& f : strokes) stroke(*white, f, 5.2f, s);
  fill(*black, palm_path);
  // Fingers stand 3 points apart and are 2.6 wide in black, so a thin white line remains between
  // neighbours.
  for (const auto& f : strokes) stroke(*black, f, 2.6f, s);
  return layers->compose();
}

}  // namespace pelm::gui
