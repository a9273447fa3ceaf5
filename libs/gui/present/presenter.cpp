/*
 * Turns each display list into finished pixels in two layers. paint diffs the new list against
 * last_, repaints the differing rectangles of ui_, then blends ui_ over the canvas into out_
 * wherever either layer changed. The diff holds only while ui_ shows last_ at scale_, so a new
 * size, a new scale or a cleared valid_ forces a full repaint. set_canvas and clear_canvas merely
 * queue rectangles for the next paint, and repaint runs paint again on the stored list.
 */
#include "gui/present/presenter.h"

#include <cmath>

#include "gui/internal/numbers.h"
#include "gui/present/damage.h"

namespace pelm::gui {

namespace {

// With premultiplied input the top channel is at most its alpha, so the sum cannot pass 255; the
// clamp covers larger values. For top 64 with alpha 128 over bottom 200, inv_alpha is 127 and the
// result is 64 + (25400 + 127) / 255 = 164.
inline uint8_t over_channel(uint8_t top, uint8_t bottom, uint32_t inv_alpha) {
  // top + bottom * (255 - top_alpha) / 255, rounded.
  return static_cast<uint8_t>(std::min<uint32_t>(top + (bottom * inv_alpha + 127) / 255, 255));
}

}  // namespace

void composite_over(const raster::Pixmap& top, const raster::Pixmap* bottom, raster::Pixmap& out,
                    raster::IntRect rect) {
  rect = rect.intersect(top.bounds()).intersect(out.bounds());
  raster::IntRect below = bottom ? bottom->bounds().intersect(rect) : raster::IntRect{};
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    auto t = top.row(y);
    auto o = out.row(y);
    bool row_has_bottom = y >= below.y0 && y < below.y1;
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      size_t i = size_t(x) * 4;
      // The bounds tests come first, so bottom is never read where it is null or too small. An
      // opaque pixel takes the plain copy too, since nothing shows through it.
      if (!row_has_bottom || x < below.x0 || x >= below.x1 || t[i + 3] == 255) {
        for (int c = 0; c < 4; ++c) o[i + c] = t[i + c];
        continue;
      }
      auto b = bottom->row(y);
      uint32_t inv = 255u - t[i + 3];
      for (int c = 0; c < 4; ++c) o[i + c] = over_channel(t[i + c], b[i + c], inv);
    }
  }
}

std::expected<PresentedFrame, RenderError> Presenter::repaint(TextSystem& texts,
                                                              IconSource* icons) {
  DisplayList base;
  const auto& items = last_.items();
  // Leaves out the old caret because paint appends the current one; otherwise each blink would
  // stack another quad. Before a first successful paint scale_ is 0, and paint returns its scale
  // error.
  size_t n = items.size() - (last_has_caret_ && !items.empty() ? 1 : 0);
  for (size_t i = 0; i < n; ++i) base.push(items[i]);
  return paint(base, size_, scale_, texts, icons);
}

const raster::Pixmap* Presenter::frame_pixels() const {
  if (canvas_ && out_) return &*out_;
  return ui_ ? &*ui_ : nullptr;
}

void Presenter::set_canvas(CanvasFrame canvas) {
  bool resized = !canvas_ || !canvas.pixels || canvas_->bounds() != canvas.pixels->bounds();
  if (resized) {
    // Both the old and the new extent count as changed: a canvas shrinking from 640 to 320 pixels
    // wide must also refresh the columns it uncovers.
    if (canvas_) canvas_dirty_.push_back(canvas_->bounds());
    if (canvas.pixels) canvas_dirty_.push_back(canvas.pixels->bounds());
  } else {
    canvas_dirty_.insert(canvas_dirty_.end(), canvas.dirty.begin(), canvas.dirty.end());
  }
  canvas_ = std::move(canvas.pixels);
}

void Presenter::clear_canvas() {
  set_canvas(CanvasFrame{});
}

std::expected<PresentedFrame, RenderError> Presenter::paint(const DisplayList& given, Size size,
                                                            float scale, TextSystem& texts,
                                                            IconSource* icons) {
  size_ = size;
  // The list as drawn (with the caret over it) is kept for the next frame's damage.
  DisplayList list = given;
  bool with_caret = caret_ && caret_->visible;
  if (with_caret) list.push(Quad{.bounds = caret_->bounds, .background = caret_->color});
  if (!(scale > 0) || !std::isfinite(scale)) {
    return std::unexpected(RenderError{"The render scale must be a positive number."});
  }
  double w = std::ceil(double(internal::nonneg(size.w)) * scale);
  double h = std::ceil(double(internal::nonneg(size.h)) * scale);
  // Checked in double, before the casts to int32_t below, which could not hold a huge size.
  if (w > MAX_RENDER_SIDE || h > MAX_RENDER_SIDE || w * h * 4 > double(MAX_RENDER_BYTES)) {
    return std::unexpected(RenderError{"The window is too large to draw: at most " +
                                       std::to_string(MAX_RENDER_SIDE) +
                                       " pixels on a side are allowed."});
  }
  int32_t pw = std::max(int32_t(w), 1), ph = std::max(int32_t(h), 1);
  PresentedFrame frame;
  if (!valid_ || !ui_ || ui_->width() != pw || ui_->height() != ph || scale != scale_) {
    if (!ui_ || ui_->width() != pw || ui_->height() != ph) {
      auto pm = raster::Pixmap::create(pw, ph);
      if (!pm) return std::unexpected(RenderError{"Not enough memory to draw the window."});
      ui_ = std::move(*pm);
    }
    // Dropping out_ makes the canvas step below allocate it anew and composite the whole frame.
    out_.reset();
    scale_ = scale;
    frame.full = true;
    frame.damage.push_back(ui_->bounds());
    repaint_display_list_region(list, *ui_, scale, texts, icons, ui_->bounds());
  } else {
    frame.damage = display_list_damage(last_, list, scale, ui_->bounds());
    for (const raster::IntRect& r : frame.damage) {
      repaint_display_list_region(list, *ui_, scale, texts, icons, r);
    }
  }
  last_ = std::move(list);
  last_has_caret_ = with_caret;
  valid_ = true;
  if (canvas_) {
    if (!out_) {
      auto pm = raster::Pixmap::create(pw, ph);
      if (!pm) return std::unexpected(RenderError{"Not enough memory to draw the window."});
      out_ = std::move(*pm);
      canvas_dirty_.assign(1, out_->bounds());
    }
    for (raster::IntRect& r : canvas_dirty_) frame.damage.push_back(r.intersect(out_->bounds()));
    frame.damage = merge_damage(std::move(frame.damage), 32);
    for (const raster::IntRect& r : frame.damage) composite_over(*ui_, canvas_.get(), *out_, r);
  } else if (out_) {
    // The canvas went away: the frame is the interface alone again.
    out_.reset();
    frame.full = true;
    frame.damage.assign(1, ui_->bounds());
  }
  // Reached only on success, so rectangles queued before a failed paint stay pending.
  canvas_dirty_.clear();
  frame.pixels = frame_pixels();
  last_damage_ = frame.damage;
  return frame;
}

}  // namespace pelm::gui
