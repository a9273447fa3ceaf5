// The CPU presenter: keeps the window's pixels between frames and repaints only what changed.
// Each frame's display list is compared with the last one (see "gui/present/damage.h"); the
// changed rectangles of the interface layer are cleared and painted again by the reference
// painter, then composited over the canvas layer beneath. The result equals a full repaint byte
// for byte; the rectangles that changed are handed on for presentation.
//
//   Presenter presenter;
//   presenter.set_canvas(CanvasFrame{canvas_pixels, {{0, 0, 640, 480}}});   // optional
//   const PresentedFrame& f = presenter.paint(window.display_list(), window.size(), 2.0f,
//                                             app.texts(), icons);
//   for (const raster::IntRect& r : f.damage) upload(f.pixels, r);
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element/geometry.h"
#include "gui/paint/display_list.h"
#include "gui/paint/painter.h"
#include "raster/geometry.h"
#include "raster/pixmap.h"

namespace pelm::gui {

class TextSystem;
class IconSource;

// One frame of the canvas layer: premultiplied device pixels at the window's scale (from the
// CPU renderer or a GPU read-back) and the rectangles that changed since the last frame given.
// The canvas lies beneath the interface, which is transparent wherever no element paints.
struct CanvasFrame {
  std::shared_ptr<const raster::Pixmap> pixels;
  std::vector<raster::IntRect> dirty;
};

// The text caret the focused field posts: drawn by the presenter over the interface, and
// blinked by repainting only its rectangle.
struct CaretPost {
  Bounds bounds;  // points
  Hsla color;
  bool visible = true;
  bool operator==(const CaretPost&) const = default;
};

// The frame handed to the window for presentation.
struct PresentedFrame {
  const raster::Pixmap* pixels = nullptr;  // the composited frame, device pixels
  std::vector<raster::IntRect> damage;     // what changed since the last presented frame
  bool full = false;                       // everything changed (first frame, resize, rescale)
};

class Presenter {
 public:
  // Paints `list` for a window of `size` points at `scale`. Fails like the offscreen render
  // when the window is too large; the last frame is kept then.
  std::expected<PresentedFrame, RenderError> paint(const DisplayList& list, Size size, float scale,
                                                   TextSystem& texts, IconSource* icons);
  // The canvas layer beneath the interface; its dirty rectangles are repainted at the next
  // `paint`. A canvas of another size than the window is drawn from the top-left corner.
  void set_canvas(CanvasFrame canvas);
  void clear_canvas();
  // The caret to draw from the next `paint` on (none hides it).
  void set_caret(std::optional<CaretPost> caret) { caret_ = caret; }
  const std::optional<CaretPost>& caret() const { return caret_; }
  // Paints the last list again with the current caret (a blink): only the caret's pixels change.
  std::expected<PresentedFrame, RenderError> repaint(TextSystem& texts, IconSource* icons);
  // Forgets the pixels: the next frame repaints everything.
  void invalidate() { valid_ = false; }

  // The interface layer alone (transparent where nothing paints).
  const raster::Pixmap* interface_pixels() const { return ui_ ? &*ui_ : nullptr; }
  const raster::Pixmap* frame_pixels() const;
  // The rectangles the last frame painted.
  const std::vector<raster::IntRect>& last_damage() const { return last_damage_; }

 private:
  std::optional<raster::Pixmap> ui_;
  std::optional<raster::Pixmap> out_;
  DisplayList last_;             // the last list as drawn
  bool last_has_caret_ = false;  // its last item is the caret
  Size size_;
  std::optional<CaretPost> caret_;
  float scale_ = 0;
  bool valid_ = false;
  std::shared_ptr<const raster::Pixmap> canvas_;
  std::vector<raster::IntRect> canvas_dirty_;
  std::vector<raster::IntRect> last_damage_;
};

// `top` composited over `bottom` (both premultiplied) into `out` inside `rect`; pixels of
// `bottom` outside its size count as transparent.
void composite_over(const raster::Pixmap& top, const raster::Pixmap* bottom, raster::Pixmap& out,
                    raster::IntRect rect);

}  // namespace pelm::gui
