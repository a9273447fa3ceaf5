// Test helpers shared by the framework's tests: a view that renders whatever a function builds,
// an icon source of plain shapes, and a headless window set-up.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/headless/headless_window.h"
#include "gui/paint/icon_source.h"

namespace pelm::gui::testing {

// A view whose render calls `build` and counts itself.
struct FnView {
  std::function<Element(Window&)> build;
  int renders = 0;
  Element render(Window& w, Context<FnView>&) {
    ++renders;
    return build(w);
  }
};

// Icons as shapes: "square" fills the box, "tri" a right triangle on the left edge (so turns
// show); anything else is unknown.
class ShapeIcons final : public IconSource {
 public:
  std::optional<raster::Mask> rasterize(std::string_view asset, int32_t w, int32_t h) override;
};

// A headless window on a virtual clock that the test moves.
struct Harness {
  VirtualClock clock;
  App app;
  Entity<FnView> root;
  HeadlessWindow* headless = nullptr;
  Window* window = nullptr;

  explicit Harness(std::function<Element(Window&)> build, Size size = {320, 240},
                   float scale = 1.0f);
  // Draws one frame (marking the root notified first).
  void frame();
  // Moves the clock on, running the window's timers and tasks, then draws what became due.
  void advance(uint64_t ms);
};

}  // namespace pelm::gui::testing
