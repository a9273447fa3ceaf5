// Key press to repainted text field: a 1512 × 982 point window at scale 2 holding the
// 2,000-element panel (a cached view) beside a focused text field. Each iteration sends a key
// down through the window's dispatch, commits the typed character to the field's text-input
// handler (as the desktop backend does for the text that follows a key), and draws the frame:
// rebuild of the notified field, layout, display list and the damage-only paint, up to the
// hand-over of the changed rectangles for presentation. The shared-memory upload of the same
// changes under the test X server is timed separately.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gui/headless/headless_window.h"
#include "gui/present/presenter.h"
#include "gui/sdl/sdl_window.h"
#include "platform/testing/test_x_server.h"
#include "gui_panel.h"

namespace {

using namespace pelm::gui;
using pelm::gui::bench::Panel;

struct Field {
  std::shared_ptr<PlainTextInput> input = std::make_shared<PlainTextInput>("Layer name");
};

Element render_field(const Field& f) {
  Element box = div();
  box.id("name-field")
      .w(pt(280))
      .h(pt(28))
      .px(8)
      .flex_row()
      .items_center()
      .rounded(6)
      .border(1, Hsla::from_rgb(0x0d99ff))
      .bg(Hsla::white())
      .text_size(12)
      .child(text(f.input->text()));
  return box;
}

// The field renders itself from its text.
struct FieldEntity {
  Field state;
  Element render(Window&, Context<FieldEntity>&) { return render_field(state); }
};

struct Root {
  App* app = nullptr;
  Entity<Panel>* panel = nullptr;
  Entity<FieldEntity>* field = nullptr;
  Element render(Window&, Context<Root>&) {
    Element root = div();
    root.size_full().flex_row().bg(Hsla::from_rgb(0xf5f5f5));
    root.child(div().w(pt(320)).h_full().flex_none().child(cached_view(*app, *panel)));
    root.child(div().flex_1().p(24).child(cached_view(*app, *field)));
    return root;
  }
};

struct KeyFixture {
  App app;
  Entity<Root> root = app.new_entity<Root>();
  Entity<Panel> panel = app.new_entity<Panel>();
  Entity<FieldEntity> field = app.new_entity<FieldEntity>();
  HeadlessWindow* headless = nullptr;
  Window* window = nullptr;
  Presenter presenter;

  KeyFixture() {
    app.set_icon_source(std::make_shared<pelm::gui::bench::Squares>());
    app.update(root, [&](Root& r, Context<Root>&) {
      r.app = &app;
      r.panel = &panel;
      r.field = &field;
    });
    auto platform = std::make_unique<HeadlessWindow>(Size{1512, 982}, 2.0f);
    headless = platform.get();
    window = &app.open_window(std::move(platform), root);
    std::shared_ptr<PlainTextInput> input;
    app.update(field, [&](FieldEntity& f, Context<FieldEntity>&) { input = f.state.input; });
    input->select_range({10, 10});
    input->on_change = [this](const std::string&) { app.notify(field.id()); };
    window->set_text_input(input);
    app.draw_frames();
    (void)present();
  }
  // The damage paint, handed over as the changed rectangles.
  size_t present() {
    auto f = presenter.paint(window->display_list(), window->size(), 2.0f, app.texts(),
                             app.icon_source().get());
    return f ? f->damage.size() : 0;
  }
  // One typed character, from the key down to the frame ready for presentation.
  size_t type(char c) {
    std::string s(1, c);
    headless->send_event(KeyDown{Modifiers{}, s, std::nullopt, false});
    window->text_input()->replace(std::nullopt, s);
    app.draw_frames();
    return present();
  }
};

void BM_KeyPressToRepaintedField(benchmark::State& state) {
  KeyFixture f;
  int n = 0;
  for (auto _ : state) {
    size_t damaged = f.type(char('a' + n++ % 26));
    if (damaged == 0) state.SkipWithError("the field was not repainted");
    benchmark::DoNotOptimize(damaged);
  }
}
BENCHMARK(BM_KeyPressToRepaintedField)->Unit(benchmark::kMillisecond);

// The same typing in a desktop window, including the shared-memory upload of the damage.
void BM_KeyPressPresentedThroughSharedMemory(benchmark::State& state) {
  const auto& x = pelm::platform::testing::TestXServer::get();
  if (!x.ok) {
    state.SkipWithError(x.reason.c_str());
    return;
  }
  App app;
  app.set_icon_source(std::make_shared<pelm::gui::bench::Squares>());
  auto opened = SdlWindow::open(app.texts(), {.title = "bench", .scale = 2.0f});
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  SdlWindow* desktop = opened->get();
  auto root = app.new_entity<Root>();
  auto panel = app.new_entity<Panel>();
  auto field = app.new_entity<FieldEntity>();
  app.update(root, [&](Root& r, Context<Root>&) {
    r.app = &app;
    r.panel = &panel;
    r.field = &field;
  });
  Window& window = app.open_window(std::move(*opened), root);
  std::shared_ptr<PlainTextInput> input;
  app.update(field, [&](FieldEntity& f, Context<FieldEntity>&) { input = f.state.input; });
  input->select_range({10, 10});
  input->on_change = [&](const std::string&) { app.notify(field.id()); };
  window.set_text_input(input);
  app.draw_frames();
  int n = 0;
  for (auto _ : state) {
    std::string s(1, char('a' + n++ % 26));
    window.dispatch(KeyDown{Modifiers{}, s, std::nullopt, false});
    input->replace(std::nullopt, s);
    app.draw_frames();  // presents through the desktop window
  }
  state.SetLabel(desktop->uses_shared_memory() ? "MIT-SHM" : "plain upload");
  app.close_window(window);
}
BENCHMARK(BM_KeyPressPresentedThroughSharedMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
