// Floating elements through a headless window: deferred and anchored elements, tooltips on
// hover and callbacks after a frame is presented.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/element_context.h"
#include "gui/exec/one_shot.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

// Where in the display list the quad of the element at `bounds` is; -1 when it is missing.
int quad_index(const DisplayList& list, Bounds bounds) {
  const auto& items = list.items();
  for (size_t k = 0; k < items.size(); ++k) {
    if (const auto* q = std::get_if<Quad>(&items[k]); q && q->bounds == bounds) return int(k);
  }
  return -1;
}

TEST(WindowOverlayTest, DeferredElementsPaintLastByPriorityOutsideClipsAndTakeThePointerFirst) {
  std::vector<std::string> log;
  auto logger = [&](std::string name) {
    return [&log, name](const MouseDown&, EventContext& cx) {
      log.push_back(name);
      cx.stop_propagation();
    };
  };
  testing::Harness h([&](Window&) {
    Element panel = div();
    panel.id("panel").absolute().left(pt(0)).top(pt(0)).w(pt(100)).h(pt(100)).overflow_hidden().bg(
        Hsla::white());
    // Declared first but with the higher priority: painted above "low".
    panel.child(div()
                    .id("high")
                    .deferred(2)
                    .anchored({90, 90}, Corner::TopLeft)
                    .w(pt(60))
                    .h(pt(40))
                    .bg(Hsla::black())
                    .on_mouse_down(MouseButton::Left, logger("high")));
    panel.child(div()
                    .id("low")
                    .deferred(1)
                    .anchored({80, 80}, Corner::TopLeft)
                    .w(pt(60))
                    .h(pt(40))
                    .bg(Hsla::black())
                    .on_mouse_down(MouseButton::Left, logger("low")));
    // Anchored by its bottom-right corner past the window's corner: snapped inside the margin.
    panel.child(div()
                    .id("corner")
                    .anchored({400, 300}, Corner::BottomRight)
                    .w(pt(50))
                    .h(pt(30))
                    .bg(Hsla::black()));
    panel.child(div()
                    .id("sibling")
                    .w(pt(100))
                    .h(pt(100))
                    .bg(Hsla::black())
                    .on_mouse_down(MouseButton::Left, logger("sibling")));
    return div().size_full().child(std::move(panel));
  });
  h.frame();
  Bounds high{90, 90, 60, 40}, low{80, 80, 60, 40}, sibling{0, 0, 100, 100};
  EXPECT_EQ(h.window->bounds_of({"panel", "high"}), high);
  EXPECT_EQ(h.window->bounds_of({"panel", "low"}), low);
  EXPECT_EQ(h.window->bounds_of({"panel", "corner"}), (Bounds{262, 202, 50, 30}));
  const DisplayList& list = h.window->display_list();
  int hi = quad_index(list, high), lo = quad_index(list, low), si = quad_index(list, sibling);
  ASSERT_GE(si, 0);
  EXPECT_GT(lo, si);
  EXPECT_GT(hi, lo);
  // The panel's clip was closed before the deferred quads: they are not cut at 100 points.
  int open = 0;
  for (int k = 0; k < lo; ++k) {
    if (std::holds_alternative<PushClip>(list.items()[size_t(k)])) ++open;
    if (std::holds_alternative<PopClip>(list.items()[size_t(k)])) --open;
  }
  EXPECT_EQ(open, 0);

  h.window->dispatch(MouseDown{.position = {95, 95}});    // all three overlap here
  h.window->dispatch(MouseDown{.position = {85, 85}});    // low and the sibling
  h.window->dispatch(MouseDown{.position = {140, 125}});  // outside the panel's clip
  EXPECT_EQ(log, (std::vector<std::string>{"high", "low", "high"}));
}

TEST(WindowOverlayTest, TooltipsShowAfterTheDelayBelowTheirElementAndSwitchAtOnce) {
  int built = 0;
  testing::Harness h([&](Window&) {
    auto tip = [&built](std::string id) {
      return [&built, id] {
        ++built;
        return div().id(ElementId(id)).w(pt(100)).h(pt(24));
      };
    };
    Element root = div();
    root.size_full();
    root.child(div().id("a").absolute().left(pt(20)).top(pt(20)).w(pt(60)).h(pt(20)).tooltip(
        tip("tip-a")));
    root.child(div().id("b").absolute().left(pt(100)).top(pt(200)).w(pt(60)).h(pt(20)).tooltip(
        tip("tip-b")));
    root.child(div().id("plain").absolute().left(pt(200)).top(pt(20)).w(pt(60)).h(pt(20)));
    return root;
  });
  h.frame();
  h.window->dispatch(MouseMove{.position = {30, 25}});
  h.advance(499);
  EXPECT_FALSE(h.window->bounds_of({"tip-a"}));
  EXPECT_EQ(built, 0);
  h.advance(1);
  // Centred below with a 6-point gap, snapped inside the 8-point margin on the left.
  EXPECT_EQ(h.window->bounds_of({"tip-a"}), (Bounds{8, 46, 100, 24}));
  EXPECT_EQ(h.window->tooltip_key(), std::optional<uint64_t>(path_key({ElementId("a")})));

  // Straight to another element with a tooltip: no new delay; no room below, so above it.
  h.window->dispatch(MouseMove{.position = {110, 205}});
  h.app.draw_frames();
  EXPECT_FALSE(h.window->bounds_of({"tip-a"}));
  EXPECT_EQ(h.window->bounds_of({"tip-b"}), (Bounds{80, 170, 100, 24}));

  // Leaving hides it at once; coming back waits for the delay again.
  h.window->dispatch(MouseMove{.position = {210, 25}});
  h.app.draw_frames();
  EXPECT_FALSE(h.window->bounds_of({"tip-b"}));
  EXPECT_FALSE(h.window->tooltip_key());
  h.window->dispatch(MouseMove{.position = {30, 25}});
  h.advance(100);
  EXPECT_FALSE(h.window->bounds_of({"tip-a"}));
}

class PresentProbe final : public CustomElement {
 public:
  explicit PresentProbe(std::vector<uint64_t>* seen, HeadlessWindow** w) : seen_(seen), w_(w) {}
  Style request_layout(ElementContext&) override { return {}; }
  void prepaint(const Bounds&, ElementContext&) override {}
  void paint(const Bounds&, ElementContext& cx) override {
    cx.on_next_present([this] { seen_->push_back((*w_)->presented()); });
  }

 private:
  std::vector<uint64_t>* seen_;
  HeadlessWindow** w_;
};

// Asks for one more frame while what it was built with differs from what it finds laid out.
class SettleProbe final : public CustomElement {
 public:
  SettleProbe(float built_with, float* live) : built_with_(built_with), live_(live) {}
  Style request_layout(ElementContext&) override { return {}; }
  void prepaint(const Bounds&, ElementContext&) override {}
  void paint(const Bounds&, ElementContext& cx) override {
    if (*live_ != built_with_) cx.request_frame();
  }

 private:
  float built_with_;
  float* live_;
};

TEST(WindowOverlayTest, AnElementMayAskForOneMoreFrameUntilItSettles) {
  float live = 3, seen = 0;
  testing::Harness h([&](Window&) {
    // Each render catches up one step with the live value.
    if (seen < live) seen += 1;
    return div().child(custom(std::make_shared<SettleProbe>(seen, &live)));
  });
  h.frame();
  size_t frames = 1;
  while (h.window->needs_draw() && frames < 10) {
    h.frame();
    ++frames;
  }
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(frames, 3u);
  EXPECT_FALSE(h.window->needs_draw());
}

TEST(WindowOverlayTest, PresentCallbacksRunOnceAfterTheirFrameIsPresented) {
  std::vector<uint64_t> seen;
  bool probe = true;
  HeadlessWindow* headless = nullptr;
  testing::Harness h([&](Window&) {
    Element root = div();
    if (probe) root.child(custom(std::make_shared<PresentProbe>(&seen, &headless)));
    return root;
  });
  headless = h.headless;
  h.frame();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1}));  // after the first frame was handed over
  probe = false;
  h.frame();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1}));

  // A callback may close its window (and the window after it still draws).
  Window& other = h.app.open_window(std::make_unique<HeadlessWindow>(Size{50, 50}, 1), h.root);
  Window* first = h.window;
  first->on_next_present([&] { h.app.close_window(*first); });
  first->request_frame();
  EXPECT_EQ(h.app.draw_frames(), 2u);
  ASSERT_EQ(h.app.windows().size(), 1u);
  EXPECT_EQ(h.app.windows().front().get(), &other);
}

Task await_answer(OneShotReceiver<int> rx, std::vector<int>& answers) {
  std::optional<int> pressed = co_await rx;
  answers.push_back(pressed.value_or(-2));
}

TEST(WindowPromptTest, ASheetBlocksThePointerAndKeysUntilAButtonOrKeyAnswersIt) {
  std::vector<std::string> log;
  testing::Harness h([&](Window&) {
    return div().id("canvas").size_full().on_mouse_down(
        MouseButton::Left, [&](const MouseDown&, EventContext&) { log.push_back("canvas"); });
  });
  h.frame();
  auto save = h.window->prompt({PromptLevel::Warning,
                                "Do you want to save the changes?",
                                "Your changes will be lost if you don't save them.",
                                {"Save", "Don't Save", "Cancel"}});
  auto recover = h.window->prompt(
      {PromptLevel::Warning, "Recover unsaved changes?", "", {"Recover", "Discard"}});
  // A task waits for the second answer through a one-shot channel.
  std::vector<int> answers;
  auto [tx, rx] = one_shot<int>(h.window->executor());
  recover->on_answer = [tx](int pressed) { tx.send(pressed); };
  TaskHandle waiting = h.window->executor().spawn(await_answer(std::move(rx), answers));
  h.app.draw_frames();
  ASSERT_TRUE(h.window->bounds_of({"canvas", "prompt-backdrop", "prompt", "prompt-button-2"}));

  h.window->dispatch(MouseDown{.position = {5, 230}});  // on the backdrop, over the canvas
  EXPECT_TRUE(h.window->dispatch(KeyDown{.modifiers = {.control = true}, .key = "z"}));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(save->index);
  EXPECT_TRUE(h.window->dispatch(KeyDown{.key = "escape"}));  // "Cancel"
  EXPECT_EQ(save->index, 2);

  // The next prompt shows in the next frame; its second button answers it.
  h.app.draw_frames();
  std::optional<Bounds> discard =
      h.window->bounds_of({"canvas", "prompt-backdrop", "prompt", "prompt-button-1"});
  ASSERT_TRUE(discard);
  h.window->dispatch(MouseDown{.position = discard->center()});
  EXPECT_EQ(recover->index, 1);
  h.advance(0);
  EXPECT_EQ(answers, (std::vector<int>{1}));
  // With no prompt left the sheet is gone and the canvas hears presses again.
  EXPECT_FALSE(h.window->bounds_of({"canvas", "prompt-backdrop"}));
  h.window->dispatch(MouseDown{.position = {5, 230}});
  EXPECT_EQ(log, (std::vector<std::string>{"canvas"}));

  // Enter presses the first button; closing the window answers what still waits with -1.
  auto first = h.window->prompt({PromptLevel::Info, "Done", "", {}});
  auto last = h.window->prompt({PromptLevel::Critical, "Quit?", "", {"Quit", "Cancel"}});
  h.app.draw_frames();
  h.window->dispatch(KeyDown{.key = "enter"});
  EXPECT_EQ(first->index, 0);
  h.app.close_window(*h.window);
  EXPECT_EQ(last->index, -1);
}

TEST(OneShotTest, ADroppedSenderWakesTheTaskWithNone) {
  VirtualClock clock;
  Executor ex(clock);
  std::vector<int> answers;
  {
    auto [tx, rx] = one_shot<int>(ex);
    TaskHandle t = ex.spawn(await_answer(std::move(rx), answers));
    t.detach();
    ex.run_ready();  // waiting
    EXPECT_TRUE(answers.empty());
  }  // the sender goes without sending
  ex.run_ready();
  // A value sent before the task waits is there at once; a second send is ignored.
  auto [tx, rx] = one_shot<int>(ex);
  tx.send(7);
  tx.send(8);
  ex.spawn(await_answer(std::move(rx), answers)).detach();
  ex.run_ready();
  EXPECT_EQ(answers, (std::vector<int>{-2, 7}));
}

}  // namespace
}  // namespace pelm::gui
