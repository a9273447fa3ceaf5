// The desktop window's drawing: a full frame of the 2,000-element panel (rebuild, layout and a
// full paint at scale 2), the same frame with one label changed (damage only), 2,000 rounded
// bordered boxes painted by our painter and by Cairo (ratio printed), and the shared-memory
// present of a 1512 × 982 frame and of a 200 × 30 rectangle under an X server of our own.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "gui/present/presenter.h"
#include "gui/sdl/sdl_window.h"
#include "platform/clipboard/x11_clipboard.h"
#include "platform/testing/test_x_server.h"
#include "gui_panel.h"

namespace {

using namespace pelm::gui;
using pelm::gui::bench::Panel;

// The panel under one label that the benchmark changes.
struct LabelledPanel {
  Panel panel;
  // Shown in the label, so raising it and notifying the root changes one line of text and leaves
  // the panel's content as it was.
  int counter = 0;
  Element render(Window& w, Context<LabelledPanel>&) {
    Element root = div();
    root.size_full().flex_col().bg(Hsla::white());
    root.child(div().h(pt(20)).flex_none().child(text("Frame " + std::to_string(counter))));
    root.child(render_panel(w));
    return root;
  }
  Element render_panel(Window& w);
  // Both pointers are null until Fixture fills them in, and render_panel dereferences them without
  // a check, so they must be set before the first frame is drawn.
  App* app = nullptr;
  Entity<Panel>* entity = nullptr;
};

// The member order matters: app is built first because root and panel are created through it, and
// it is destroyed last. LabelledPanel keeps pointers to app and panel, so a Fixture must stay
// where it was built.
struct Fixture {
  App app;
  Entity<LabelledPanel> root = app.new_entity<LabelledPanel>();
  Entity<Panel> panel = app.new_entity<Panel>();
  Window* window = nullptr;
  Presenter presenter;
  // Sets the icon source and the panel pointers before the window opens, then draws and paints
  // once, so the timed loops start from a window that already has a frame.
  Fixture() {
    app.set_icon_source(std::make_shared<pelm::gui::bench::Squares>());
    app.update(root, [&](LabelledPanel& p, Context<LabelledPanel>&) {
      p.app = &app;
      p.entity = &panel;
    });
    window = &app.open_window(std::make_unique<HeadlessWindow>(Size{320, 1000}, 2.0f), root);
    app.draw_frames();
    paint();
  }
  // Paints the display list left by the latest draw_frames, so a change shows up only if
  // draw_frames ran first. The 2.0f has to match the scale given to HeadlessWindow.
  void paint() {
    auto f = presenter.paint(window->display_list(), window->size(), 2.0f, app.texts(),
                             app.icon_source().get());
    benchmark::DoNotOptimize(f);
  }
};

// The panel is its own entity behind a cached view, so notifying the root is not the same as
// notifying the panel. The full repaint benchmark therefore notifies both.
Element LabelledPanel::render_panel(Window&) {
  return cached_view(*app, *entity);
}

void BM_PanelFrameFullRepaint(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.app.notify(f.panel.id());
    f.app.notify(f.root.id());
    f.app.draw_frames();
    // Without this the presenter would paint only the damage; after it the whole frame is painted
    // again.
    f.presenter.invalidate();
    f.paint();
  }
}
BENCHMARK(BM_PanelFrameFullRepaint)->Unit(benchmark::kMillisecond);

void BM_PanelFrameOneLabelChanged(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Changing the counter is kept out of the timing; drawing the frame and painting its damage
    // are both measured.
    state.PauseTiming();
    f.app.update(f.root, [](LabelledPanel& p, Context<LabelledPanel>& cx) {
      ++p.counter;
      cx.notify();
    });
    state.ResumeTiming();
    f.app.draw_frames();
    f.paint();
  }
}
BENCHMARK(BM_PanelFrameOneLabelChanged)->Unit(benchmark::kMillisecond);

void BM_PanelDamagePaintOnly(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.app.update(f.root, [](LabelledPanel& p, Context<LabelledPanel>& cx) {
      ++p.counter;
      cx.notify();
    });
    // Drawn while the timer is still paused, so rebuild and layout are left out and only the paint
    // is measured.
    f.app.draw_frames();
    state.ResumeTiming();
    f.paint();
  }
}
BENCHMARK(BM_PanelDamagePaintOnly)->Unit(benchmark::kMillisecond);

// 2,000 rounded, bordered boxes in a 40 × 50 grid of a 1,600 × 1,000 point area at scale 2.
DisplayList boxes() {
  DisplayList list;
  for (int i = 0; i < 2000; ++i) {
    // Box 41 lands in column 1, row 1, at x = 42, y = 22. The last one ends at x = 1562 + 34 =
    // 1596 and y = 982 + 16 = 998, so every box lies inside the area.
    float x = float(i % 40) * 40 + 2, y = float(i / 40) * 20 + 2;
    // The fill colour shifts by 97 per box and stays within 24 bits up to the last one. Its alpha
    // of 0.9 makes the painters blend instead of just copying.
    list.push(Quad{.bounds = {x, y, 34, 16},
                   .radii = Corners::all(4),
                   .background = Hsla::from_rgb(0x3366cc + uint32_t(i) * 97, 0.9f),
                   .border_widths = Edges::all(1),
                   .border_color = Hsla::from_rgb(0x202020)});
  }
  return list;
}

void BM_BoxesOurPainter(benchmark::State& state) {
  App app;
  DisplayList list = boxes();
  for (auto _ : state) {
    // The list holds only quads, so no icon source is passed.
    auto pm = render_display_list(list, {1600, 1000}, 2.0f, app.texts(), nullptr);
    benchmark::DoNotOptimize(pm);
  }
}
BENCHMARK(BM_BoxesOurPainter)->Unit(benchmark::kMillisecond);

// Adds a closed outline to the current path without painting it. Cairo joins consecutive arcs with
// straight lines, which form the four sides.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Starts a separate outline; otherwise the first arc would be joined by a line to the current
  // point of the outline before it.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

void paint_boxes_with_cairo(const DisplayList& list) {
  // 1,600 × 1,000 points at scale 2. The surface is created and destroyed in each call, so that
  // cost is part of the Cairo time.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3200, 2000);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, 2, 2);
  for (const DisplayItem& item : list.items()) {
    // std::get throws for any other kind of item, so this accepts only lists of quads such as the
    // one from boxes().
    const Quad& q = std::get<Quad>(item);
    Rgba bg = q.background.to_rgba(), bd = q.border_color.to_rgba();
    // The radius of 4, like the border width of 1 below, is written out here and not read from the
    // quad, so it must be changed together with boxes().
    rounded(cr, q.bounds.x, q.bounds.y, q.bounds.w, q.bounds.h, 4);
    cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
    cairo_fill(cr);
    // The border ring: the outline minus the inner outline.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Both outlines go into one path. Under the even-odd rule the area between them is inside once
    // and gets filled, while the middle is inside twice and stays untouched. The inner radius is 4
    // - 1 = 3.
    rounded(cr, q.bounds.x, q.bounds.y, q.bounds.w, q.bounds.h, 4);
    rounded(cr, q.bounds.x + 1, q.bounds.y + 1, q.bounds.w - 2, q.bounds.h - 2, 3);
    cairo_set_source_rgba(cr, bd.r, bd.g, bd.b, bd.a);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  // Cairo requires a flush before the pixels of a surface are read directly, as pending drawing
  // may not have reached them yet.
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_BoxesCairo(benchmark::State& state) {
  DisplayList list = boxes();
  for (auto _ : state) paint_boxes_with_cairo(list);
}
BENCHMARK(BM_BoxesCairo)->Unit(benchmark::kMillisecond);

// Median of five timed runs of `fn`, in milliseconds.
template <class F>
double median_ms(F&& fn) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    t.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  // With five sorted values index 2 is the middle one, so a single slow run does not shift the
  // result: 9, 5, 6, 5, 7 gives 6.
  std::sort(t.begin(), t.end());
  return t[2];
}

// Presents frames through the desktop window: the whole frame, or one changed label.
void BM_SharedMemoryPresent(benchmark::State& state) {
  const auto& x = pelm::platform::testing::TestXServer::get();
  if (!x.ok) {
    state.SkipWithError(x.reason.c_str());
    return;
  }
  App app;
  // Opened only after the test X server is known to be running; a failure here skips the benchmark
  // with its message.
  auto opened = SdlWindow::open(app.texts(), {.title = "bench", .scale = 1.0f});
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  SdlWindow& w = **opened;
  bool whole = state.range(0) == 1;
  int n = 0;
  for (auto _ : state) {
    DisplayList list;
    // The same white background every frame. The small rectangle over it steps through 15 greys
    // from 0x000000 to 0xe0e0e0 and then starts again, so two frames in a row never share its
    // colour.
    list.push(Quad{.bounds = {0, 0, 1512, 982}, .background = Hsla::white()});
    // A 200 × 30 rectangle changes each frame; the whole frame is presented when asked.
    list.push(Quad{.bounds = {100, 100, 200, 30},
                   .background = Hsla::from_rgb(uint32_t(0x101010 * (n++ % 15)))});
    // A nearly transparent black layer whose alpha alternates between 0.01 and 0.02, so the entire
    // frame differs from the one before. Without it only the 200 × 30 rectangle differs.
    if (whole)
      list.push(Quad{.bounds = {0, 0, 1512, 982},
                     .background = Hsla::from_rgb(0, n % 2 ? 0.01f : 0.02f)});
    w.present(list);
  }
  // Records which upload path the window used, since times from the two are not comparable.
  state.SetLabel(w.uses_shared_memory() ? "MIT-SHM" : "plain upload");
}
BENCHMARK(BM_SharedMemoryPresent)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A 5 MB PNG written by one client and read back by another (INCR both ways).
void BM_ClipboardFiveMegabyteImage(benchmark::State& state) {
  const auto& x = pelm::platform::testing::TestXServer::get();
  if (!x.ok) {
    state.SkipWithError(x.reason.c_str());
    return;
  }
  // Two separate connections, so the image has to travel from one client to the other through the
  // X server.
  auto a = pelm::platform::X11Clipboard::connect();
  auto b = pelm::platform::X11Clipboard::connect();
  if (!a || !b) {
    state.SkipWithError("no clipboard connection");
    return;
  }
  // 5 << 20 is 5,242,880 bytes. They are one repeated filler value labelled as png, not an encoded
  // picture.
  pelm::platform::ClipboardImage image{"png", std::vector<uint8_t>(5 << 20, 0x5a)};
  for (auto _ : state) {
    (void)(*a)->write(image);
    auto got = (*b)->read();
    // Covers both a read that fails and one that succeeds but finds nothing.
    if (!got || !*got) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ClipboardFiveMegabyteImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The comparison below is separate from the registered benchmarks, so it runs and prints
  // whichever of them were selected.
  benchmark::Shutdown();
  // Our painter against Cairo on the same boxes, in the same run.
  App app;
  DisplayList list = boxes();
  // Both sides paint the same list, built once outside the timing.
  double ours = median_ms([&] {
    auto pm = render_display_list(list, {1600, 1000}, 2.0f, app.texts(), nullptr);
    benchmark::DoNotOptimize(pm);
  });
  double cairo = median_ms([&] { paint_boxes_with_cairo(list); });
  // A ratio above 1 means our painter is slower: 12 ms against 8 ms prints 1.50.
  std::printf("2,000 rounded bordered boxes at scale 2: ours %.2f ms, Cairo %.2f ms, ratio %.2f\n",
              ours, cairo, ours / cairo);
  return 0;
}
