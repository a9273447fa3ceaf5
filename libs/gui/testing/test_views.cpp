/*
 * Drives an App over a headless window, so tests choose when time passes and when frames are
 * drawn.
 */
#include "gui/testing/test_views.h"

namespace pelm::gui::testing {

std::optional<raster::Mask> ShapeIcons::rasterize(std::string_view asset, int32_t w, int32_t h) {
  auto m = raster::Mask::create(w, h);
  if (!m) return std::nullopt;
  if (asset == "square") {
    m->view().fill(255);
  } else if (asset == "tri") {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // Integer form of x / w < (h - y) / h: at 4 × 4 the top row fills 4 pixels and the bottom
        // row 1.
        if (x * h < (h - y) * w) m->view().row(y)[size_t(x)] = 255;
      }
    }
  } else {
    return std::nullopt;
  }
  return m;
}

Harness::Harness(std::function<Element(Window&)> build, Size size, float scale)
    : root(app.new_entity<FnView>(FnView{std::move(build)})) {
  app.set_clock(clock);
  auto platform = std::make_unique<HeadlessWindow>(size, scale);
  // Taken before the move below, which leaves platform empty.
  headless = platform.get();
  window = &app.open_window(std::move(platform), root);
  app.set_icon_source(std::make_shared<ShapeIcons>());
}

void Harness::frame() {
  app.notify(root.id());
  app.draw_frames();
}

void Harness::advance(uint64_t ms) {
  // Unlike frame, this doesn't notify the root, so a test can see whether the due work alone
  // causes a redraw.
  window->executor().advance(ms);
  app.draw_frames();
}

}  // namespace pelm::gui::testing
