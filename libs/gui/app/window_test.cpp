/*
 * Exercises a window end to end on a headless platform: layout, paint, element state, caching,
 * input and offscreen rendering. A closure that builds an element tree serves as the root view;
 * the test draws frames, then reads boxes, kept state, hit results or the display list back from
 * the window, or sends input through the headless platform. Closures run again when their view is
 * rendered, so a captured variable changed between frames changes the next tree. Order matters: a
 * frame has to be drawn before bounds, state or hits can be read, input is resolved against the
 * last drawn frame, and hover styles show only after another one.
 */
#include "gui/app/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/stack_thread.h"
#include "gui/app/element_context.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

using testing::FnView;
using testing::Harness;

const Hsla RED = Hsla::from_rgb(0xE5484D);
const Hsla BLUE = Hsla::from_rgb(0x2E7FF2);
const Hsla GREY = Hsla::from_rgb(0xF2F2F3);

// A small panel built like the inspector's widgets: a card with a header, rows with icons and
// labels cut with an ellipsis, a checkerboard swatch and a bordered badge.
Element example_panel() {
  Element card = div();
  card.id("card")
      .flex_col()
      .w(pt(220))
      .bg(Hsla::white())
      .border(1, Hsla::from_rgb(0, 0.07f))
      .rounded(10)
      .overflow_hidden()
      .text_color(Hsla::from_rgb(0x262626))
      .text_size(12);
  card.shadow(
      {{{0, 1}, 3, 0, Hsla::from_rgb(0, 0.04f)}, {{0, 12}, 32, 0, Hsla::from_rgb(0, 0.06f)}});
  card.child(div()
                 .h(pt(40))
                 .px(12)
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(text("Fill").font_weight(600))
                 .child(icon("square", 12).text_color(BLUE)));
  for (int i = 0; i < 3; ++i) {
    Element row = div();
    row.id(ElementId("row", i)).h(pt(26)).px(8).flex_row().items_center().gap(6).rounded(7);
    // The hover style changes only the background, so it can't alter the row's layout; it takes
    // part in the display list only while the pointer is over the row.
    row.hover([](Style& s) { s.background = Hsla::from_rgb(0, 0.05f); });
    Element swatch = div();
    swatch.size(pt(14)).flex_none().rounded(4).relative().overflow_hidden().checkerboard(
        Hsla::white(), Hsla::from_rgb(0xD9D9DC), 4);
    // Half-transparent red laid over the swatch's own checkerboard, so the pattern shows through.
    // It is absolute and so takes no space in the row, and the swatch has to be relative for
    // inset_0 to refer to it.
    swatch.child(div().absolute().inset_0().size_full().bg(RED.opacity(0.5f)));
    row.child(swatch);
    // A flex item doesn't shrink below its content's minimum width by default. The zero minimum
    // lets this wrapper get narrower than the label, which is what gives truncate() something to
    // cut.
    row.child(div().flex_1().min_w(pt(0)).child(
        text("A rather long layer name that does not fit " + std::to_string(i)).truncate()));
    row.child(div()
                  .px(5)
                  .rounded(4)
                  .border(1, Hsla::from_rgb(0, 0.2f))
                  .child(text(std::to_string(i * 10)).text_size(10)));
    card.child(row);
  }
  return card;
}

// Compares two separate frames of the same tree, first as the text dump of the display list and
// then pixel by pixel at scale 2. Anything that varies between frames, such as a frame counter
// leaking into the dump, would fail here.
TEST(WindowTest, SameStateGivesTheSameDisplayListAndPixels) {
  Harness h([](Window&) { return div().size_full().child(example_panel()); });
  h.frame();
  std::string first = h.window->display_list().dump();
  auto a = h.window->render_offscreen(2);
  h.frame();
  EXPECT_EQ(h.window->display_list().dump(), first);
  auto b = h.window->render_offscreen(2);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(*a == *b);
  // These three lookups keep the comparison from passing on an empty or reduced list: the panel
  // has to have produced text, a checkerboard and a shadow.
  EXPECT_NE(first.find("glyphs"), std::string::npos);
  EXPECT_NE(first.find("checker"), std::string::npos);
  EXPECT_NE(first.find("shadow"), std::string::npos);
}

// Once a frame is drawn the window is no longer due, so the application draws 0 frames; notifying
// the root view makes exactly one window due again.
TEST(WindowTest, NothingNotifiedDrawsNothing) {
  Harness h([](Window&) { return div().size_full(); });
  h.frame();
  EXPECT_EQ(h.app.draw_frames(), 0u);
  h.app.notify(h.root.id());
  EXPECT_EQ(h.app.draw_frames(), 1u);
}

// A cached child view renders once while only the root is notified.
TEST(WindowTest, CachedViewRendersOnlyWhenNotified) {
  App app;
  auto child = app.new_entity<FnView>(FnView{[](Window&) { return text("inspector"); }});
  auto root = app.new_entity<FnView>(FnView{[&](Window&) {
    Element e = div();
    // The same child entity is placed twice, once cached and once plain, so its single render
    // counter adds up both uses. The expected counts below depend on that.
    e.size_full().child(cached_view(app, child).absolute().top(pt(0)).left(pt(0)).size_full());
    e.child(view(app, child));  // a plain view renders with its parent every time
    return e;
  }});
  auto& w = app.open_window(std::make_unique<HeadlessWindow>(Size{200, 100}, 1.0f), root);
  (void)w;
  // Only the root is notified in this loop. The cached placement therefore keeps its first tree
  // for all 100 frames, while the plain one is rendered again with each root render.
  for (int i = 0; i < 100; ++i) {
    app.notify(root.id());
    ASSERT_EQ(app.draw_frames(), 1u);
  }
  EXPECT_EQ(app.render_count(root.id()), 100u);
  // 100 renders as a plain child plus exactly one as the cached one.
  EXPECT_EQ(app.render_count(child.id()), 101u);
  app.notify(child.id());
  app.draw_frames();
  EXPECT_EQ(app.render_count(root.id()), 100u);  // the root's tree is reused
  // Notifying the child makes both of its placements render again: 101 + 1 for the cached one + 1
  // for the plain one = 103.
  EXPECT_EQ(app.render_count(child.id()), 103u);
}

// State is keyed by the whole id path, so the two "field" elements under "left" and "right" have
// separate entries. An entry lasts as long as its path is rendered and is dropped by the first
// frame without it.
TEST(WindowTest, StateSurvivesWhileRenderedAndNeverLeaksAcrossParents) {
  bool show = true;
  Harness h([&](Window&) {
    Element root = div();
    root.size_full().flex_col();
    if (show) root.child(div().id("list").h(pt(50)).overflow_y_scroll().child(div().h(pt(500))));
    root.child(div().id("left").child(div().id("field").h(pt(20)).w(pt(20))));
    root.child(div().id("right").child(div().id("field").h(pt(20)).w(pt(20))));
    return root;
  });
  h.frame();
  // The list is 50 points high with 500 points of content, so offsets up to 450 are valid and 120
  // passes through clamping unchanged.
  h.window->set_scroll_offset({"list"}, {0, 120});
  ElementState* left = h.window->state_of({"left", "field"});
  ElementState* right = h.window->state_of({"left", "field"});
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left, right);
  EXPECT_NE(h.window->state_of({"left", "field"}), h.window->state_of({"right", "field"}));
  // Written straight into the kept state as a marker. After the frames below, the left field must
  // still hold 7 and the right one 0, which would fail if the two paths shared an entry.
  h.window->state_of({"left", "field"})->scroll = {0, 7};
  for (int i = 0; i < 1000; ++i) h.frame();
  ASSERT_NE(h.window->state_of({"list"}), nullptr);
  EXPECT_EQ(h.window->state_of({"list"})->scroll.y, 120);
  EXPECT_EQ(h.window->state_of({"left", "field"})->scroll.y, 7);
  EXPECT_EQ(h.window->state_of({"right", "field"})->scroll.y, 0);
  // A single frame without the list is enough to discard its state. When it is shown again it
  // starts from offset 0, not from the earlier 120.
  show = false;
  h.frame();
  EXPECT_EQ(h.window->state_of({"list"}), nullptr);
  show = true;
  h.frame();
  ASSERT_NE(h.window->state_of({"list"}), nullptr);
  EXPECT_EQ(h.window->state_of({"list"})->scroll.y, 0);
}

TEST(WindowTest, ScrollOffsetMovesChildrenAndIsClampedToTheContent) {
  Harness h([](Window&) {
    return div().size_full().child(
        div().id("list").flex_col().h(pt(50)).w(pt(40)).overflow_y_scroll().child(
            div().id("item").h(pt(100)).w(pt(40))));
  });
  h.frame();
  h.window->set_scroll_offset({"list"}, {0, 30});
  h.frame();
  // Children move opposite to the offset: an item laid out at y = 0 ends up at 0 - 30 = -30. The
  // new offset shows in the bounds only after the next frame.
  EXPECT_EQ(h.window->bounds_of({"list", "item"})->y, -30);
  // Content of 100 points in a 50-point list can scroll by 100 - 50 = 50 at most, so this huge
  // offset is clamped and the item stops at -50.
  h.window->set_scroll_offset({"list"}, {0, 1e9f});
  h.frame();
  EXPECT_EQ(h.window->bounds_of({"list", "item"})->y, -50);
}

#ifdef NDEBUG
// Built only with NDEBUG, because debug builds assert on a repeated id path. Three siblings with
// the same id make two repeats, yet the counter rises by one for the frame: 1 after the first, 2
// after the second.
TEST(WindowTest, DuplicateSiblingIdsGetFreshStateAndOneWarningPerFrame) {
  Harness h([](Window&) {
    return div()
        .size_full()
        .child(div().id("same"))
        .child(div().id("same"))
        .child(div().id("same"));
  });
  h.frame();
  EXPECT_EQ(h.window->duplicate_id_frames(), 1u);
  h.window->state_of({"same"})->scroll = {0, 3};
  h.frame();
  EXPECT_EQ(h.window->duplicate_id_frames(), 2u);
  // The first keeps the state; the others never see it.
  EXPECT_EQ(h.window->state_of({"same"})->scroll.y, 3);
}
#else
// The harness is created inside the death statement, since the assertion fires while drawing and
// has to end the child process that runs the statement. The second argument is matched against
// what that process writes to stderr.
TEST(WindowDeathTest, DuplicateSiblingIdsAssertInDebugBuilds) {
  EXPECT_DEATH(
      {
        Harness h([](Window&) { return div().child(div().id("same")).child(div().id("same")); });
        h.frame();
      },
      "share an id path");
}
#endif

TEST(WindowTest, TitleIsHandedToThePlatformOnlyWhenItChanges) {
  std::string title = "Untitled / Page 1 \u2014 Vyx Design";
  Harness h([&](Window& w) {
    // Runs on every render with the captured title. Two frames with the same text count as one
    // change; the later assignment to the variable brings the second.
    w.set_title(title);
    return div();
  });
  h.frame();
  h.frame();
  EXPECT_EQ(h.headless->title_changes(), 1u);
  EXPECT_EQ(h.headless->title(), title);
  title = "Other";
  h.frame();
  EXPECT_EQ(h.headless->title_changes(), 2u);
}

TEST(WindowTest, SyntheticInputReachesListenersTopFirstAndStops) {
  std::vector<std::string> log;
  Harness h([&](Window&) {
    Element root = div();
    root.size_full().relative();
    // The backdrop is added before the card, so it lies beneath it. It fills the window and gets
    // the presses that the card doesn't stop.
    root.child(div()
                   .id("backdrop")
                   .absolute()
                   .inset_0()
                   .size_full()
                   .on_mouse_down(MouseButton::Left, [&](const MouseDown&, EventContext&) {
                     log.push_back("backdrop");
                   }));
    root.child(div()
                   .id("card")
                   .absolute()
                   .left(pt(10))
                   .top(pt(10))
                   .size(pt(50))
                   .cursor(CursorStyle::PointingHand)
                   .on_mouse_down(MouseButton::Left, [&](const MouseDown& e, EventContext& cx) {
                     log.push_back("card " + std::to_string(e.click_count));
                     // Without this the press at (20, 20) would go on to the backdrop and the log
                     // would gain an extra entry after "card 1".
                     cx.stop_propagation();
                   }));
    return root;
  });
  h.frame();
  h.headless->send(Click{{20, 20}});
  h.headless->send(Click{{100, 100}});
  h.headless->send(Press{{100, 100}});
  EXPECT_EQ(log, (std::vector<std::string>{"card 1", "backdrop", "backdrop"}));
  // The card covers 10 to 60 on both axes, so (20, 20) is over it and (100, 100) is not. The
  // cursor follows pointer movement without a new frame being drawn, and the window's value and
  // the platform's must agree.
  h.headless->send(Hover{{20, 20}});
  EXPECT_EQ(h.headless->cursor(), CursorStyle::PointingHand);
  EXPECT_EQ(h.window->cursor(), CursorStyle::PointingHand);
  h.headless->send(Hover{{100, 100}});
  EXPECT_EQ(h.headless->cursor(), CursorStyle::Arrow);
  EXPECT_EQ(h.window->bounds_of({"card"}), (Bounds{10, 10, 50, 50}));
}

TEST(WindowTest, HoverAndGroupHoverStylesFollowThePointer) {
  Harness h([](Window&) {
    Element row = div();
    row.id("row").group("row").w(pt(100)).h(pt(20)).hover([](Style& s) { s.background = BLUE; });
    row.child(div().id("badge").size(pt(10)).bg(GREY).group_hover(
        "row", [](Style& s) { s.background = RED; }));
    return div().size_full().child(row);
  });
  h.frame();
  EXPECT_EQ(h.window->display_list().dump().find("bg=hsla(0.5961"), std::string::npos);
  // The point (50, 15) is inside the 100 × 20 row but outside the 10 × 10 badge in its corner. The
  // badge can therefore turn red only through the row's group, not through being hovered itself.
  h.headless->send(Hover{{50, 15}});
  EXPECT_TRUE(h.window->needs_draw());
  h.app.draw_frames();
  // The root has no background, so the first two items are the row's quad and the badge's quad,
  // parent before child. Reordering the paint of backgrounds would break these indices.
  const auto& items = h.window->display_list().items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(std::get<Quad>(items[0]).background, BLUE);
  EXPECT_EQ(std::get<Quad>(items[1]).background, RED);
  EXPECT_TRUE(h.window->state_of({"row"})->hovered);
  h.headless->send(Hover{{150, 150}});
  h.app.draw_frames();
  EXPECT_EQ(h.window->display_list().items().size(), 1u);  // the row has no background again
}

// A text line in the style of the application's text field: a custom element that asks for a
// line's height, keeps its state under "text-line" inside the field's id path, registers a
// hitbox with the I-beam and paints inside its bounds.
struct LineState {
  int prepaints = 0;
  float scroll = 0;
};

class TextLine final : public CustomElement {
 public:
  // The height comes from the inherited text size: 12 × 1.25 = 15 points. The width is a
  // percentage, so it resolves against the enclosing field.
  Style request_layout(ElementContext& cx) override {
    Style s;
    s.width = pct(100);
    s.height = pt(std::round(cx.text_style().size * 1.25f));
    return s;
  }
  void prepaint(const Bounds& b, ElementContext& cx) override {
    // The typed state is fetched again in each prepaint from the entry under the element's id
    // path. Holding it in a shared pointer lets the test read the counter after the frame is over.
    state_ = cx.state<LineState>();
    if (state_) ++state_->prepaints;
    hitbox_ = cx.insert_hitbox(b);
  }
  void paint(const Bounds& b, ElementContext& cx) override {
    // Uses the hitbox index that prepaint stored for this same frame, so prepaint must have run
    // first; an index from an earlier frame could refer to something else.
    cx.set_cursor(hitbox_, CursorStyle::IBeam);
    // No matching pop follows; closing this clip is left to the caller. The quad below is 500
    // points wide on purpose, far beyond the 120-point bounds, so that the clip matters.
    cx.push_clip(b);
    cx.paint(Quad{.bounds = {b.x, b.y, 500, b.h}, .background = BLUE});
    painted = b;
  }
  std::shared_ptr<LineState> state_;
  uint32_t hitbox_ = 0;
  Bounds painted;
};

TEST(WindowTest, CustomElementsRunThreePhasesWithStateUnderTheirPath) {
  auto line = std::make_shared<TextLine>();
  Harness h([&](Window&) {
    Element field = div();
    // With a zero basis and a grow factor of 1 the field takes the full 120 points of its parent.
    // Centring the 15-point line in a height of 28 gives y = (28 - 15) / 2 = 6.5, the value
    // expected below.
    field.id("preset-query")
        .flex_row()
        .grow(1)
        .shrink(1)
        .basis(pct(0))
        .min_w(pt(0))
        .overflow_hidden()
        .cursor(CursorStyle::IBeam)
        .items_center()
        .h(pt(28));
    field.child(custom(line).id("text-line"));
    return div().size_full().text_size(12).child(div().w(pt(120)).flex_row().child(field));
  });
  h.frame();
  h.frame();
  EXPECT_EQ(line->painted, (Bounds{0, 6.5f, 120, 15}));
  ElementState* s = h.window->state_of({"preset-query", "text-line"});
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(line->state_);
  // Two frames, two prepaints: the count would be 1 if the state were created anew for the second
  // frame.
  EXPECT_EQ(line->state_->prepaints, 2);
  h.headless->send(Hover{{10, 10}});
  EXPECT_EQ(h.window->cursor(), CursorStyle::IBeam);
  // The element's own clip is closed after it paints.
  std::string dump = h.window->display_list().dump();
  EXPECT_NE(dump.find("clip 0,6.5 120x15\nquad 0,6.5 500x15"), std::string::npos) << dump;
}

TEST(WindowTest, TruncatedLabelsEndWithAnEllipsisAndWrappedTextBreaks) {
  Harness h([](Window&) {
    Element root = div();
    root.size_full().flex_col().text_size(12);
    root.child(div().id("cut").w(pt(80)).flex_row().child(
        text("A very long label that cannot fit").truncate()));
    root.child(div().id("wrap").w(pt(40)).child(text("one two three four five six").wrap_text()));
    return root;
  });
  h.frame();
  const auto& items = h.window->display_list().items();
  std::vector<const GlyphRun*> runs;
  for (const auto& it : items) {
    if (auto* g = std::get_if<GlyphRun>(&it)) runs.push_back(g);
  }
  ASSERT_GE(runs.size(), 3u);
  // The cut label: kept glyphs, then the ellipsis inside 80 points.
  EXPECT_LE(runs[1]->origin.x, 80);
  EXPECT_GT(runs[1]->origin.x, 40);
  EXPECT_EQ(runs[1]->glyphs.size(), 1u);
  // The wrapped text takes several lines of 15 points.
  auto wrap = h.window->bounds_of({"wrap"});
  ASSERT_TRUE(wrap);
  // At least three lines of 12 × 1.25 = 15 points. The remainder check below also requires a whole
  // number of lines.
  EXPECT_GE(wrap->h, 45);
  EXPECT_EQ(std::fmod(wrap->h, 15.0f), 0);
}

// Random trees with clips, hidden overflow and absolute overlays: the hit element equals the
// topmost box of the display list under the point, walking the list with its clips.
TEST(WindowTest, HitTestMatchesABruteForceWalkOfTheDisplayList) {
  std::mt19937 rng(24);
  for (int tree = 0; tree < 5; ++tree) {
    uint32_t seed = rng();
    Harness h(
        [seed](Window&) {
          // The generator is seeded inside the closure, so rendering the view again would build
          // the same tree instead of a new random one.
          std::mt19937 r(seed);
          auto uni = [&](float a, float b) {
            return std::uniform_real_distribution<float>(a, b)(r);
          };
          int next_id = 0;
          Element root = div();
          root.size_full().relative();
          // Build level by level: each parent gets 1-4 children down to depth 4.
          std::vector<std::pair<Element*, int>> open{{&root, 0}};
          std::vector<std::unique_ptr<Element>> holders;
          // Children are built into holders first and moved into parents deepest first.
          struct Pending {
            Element* parent;
            std::unique_ptr<Element> child;
          };
          std::vector<Pending> moves;
          while (!open.empty()) {
            auto [parent, depth] = open.back();
            open.pop_back();
            if (depth >= 4) continue;
            int kids = std::uniform_int_distribution<int>(1, 4)(r);
            for (int k = 0; k < kids; ++k) {
              auto e = std::make_unique<Element>(div());
              // The background gives each generated box a quad for the walk to find. The root has
              // none, so a point over nothing but the root is expected to hit no node.
              e->id(ElementId("n", next_id++)).bg(Hsla::from_rgb(r() & 0xFFFFFF));
              if (r() % 3 == 0) {
                e->absolute()
                    .left(pt(uni(-20, 200)))
                    .top(pt(uni(-20, 200)))
                    .w(pt(uni(5, 150)))
                    .h(pt(uni(5, 150)));
              } else {
                e->w(pt(uni(5, 120))).h(pt(uni(5, 120))).m(uni(0, 6));
              }
              if (r() % 3 == 0) e->overflow_hidden();
              if (r() % 4 == 0) e->flex_col();
              if (r() % 5 == 0) e->flex_wrap();
              // The raw pointer stays valid after the unique_ptr is moved into the list, because
              // the element itself doesn't move until the loop below.
              open.push_back({e.get(), depth + 1});
              moves.push_back({parent, std::move(e)});
            }
          }
          // A parent is recorded before its children, so walking backwards fills each element with
          // its children before it is itself moved into its parent. Going forwards would move
          // parents away first and leave later entries writing to moved-from elements.
          for (size_t k = moves.size(); k-- > 0;)
            moves[k].parent->child(std::move(*moves[k].child));
          // Moving reverses sibling order within a parent; that is fine for a random tree.
          return root;
        },
        Size{300, 300});
    h.frame();
    // Brute force: each quad with the clip in force when it was drawn.
    struct Box {
      Bounds b;
      Bounds clip;
      uint32_t node;
    };
    std::vector<Box> boxes;
    // The huge first rectangle stands for "no clip", so clips.back() is valid before the first
    // PushClip.
    std::vector<Bounds> clips{{-1e9f, -1e9f, 2e9f, 2e9f}};
    for (const auto& item : h.window->display_list().items()) {
      // Only the innermost clip is stored with the box. That is sufficient as long as each
      // PushClip carries bounds already intersected with the clips around it.
      if (auto* q = std::get_if<Quad>(&item)) boxes.push_back({q->bounds, clips.back(), q->node});
      if (auto* c = std::get_if<PushClip>(&item)) clips.push_back(c->bounds);
      if (std::holds_alternative<PopClip>(item)) clips.pop_back();
    }
    // Points reach 10 units beyond each edge of the 300 × 300 window, so misses outside it are
    // compared as well.
    std::uniform_real_distribution<float> coord(-10, 310);
    for (int i = 0; i < 2000; ++i) {
      Point p{coord(rng), coord(rng)};
      std::optional<uint32_t> expect;
      // Later items are painted on top, so the first match from the end is the topmost box. A box
      // counts only where its clip leaves it visible.
      for (size_t k = boxes.size(); k-- > 0;) {
        if (boxes[k].b.contains(p) && boxes[k].clip.contains(p)) {
          expect = boxes[k].node;
          break;
        }
      }
      ASSERT_EQ(h.window->hit_test(p), expect) << "tree " << tree << " at " << p.x << "," << p.y;
    }
  }
}

TEST(WindowTest, ADeepChainWorksOnASmallStack) {
  // The stack is 1 MiB. Recursing through 10,000 levels would leave about 100 bytes per level, so
  // building, drawing, input, rendering and destroying the tree, all of which happen inside this
  // lambda, can't recurse once per level.
  bool ok = base::run_with_stack(size_t{1} << 20, [] {
    Harness h(
        [](Window&) {
          Element e = div();
          e.id("leaf").size(pt(4)).bg(RED);
          for (int i = 0; i < 10000; ++i) {
            Element p = div();
            p.child(std::move(e));
            // Every hundredth wrapper also gets an id, a clip and a background, so id paths and
            // clips nest 100 deep as well. The node count is the 10,000 wrappers plus the leaf.
            if (i % 100 == 0) p.id(ElementId("d", i)).overflow_hidden().bg(GREY);
            e = std::move(p);
          }
          return e;
        },
        Size{64, 64});
    h.frame();
    EXPECT_EQ(h.window->frame().nodes.size(), 10001u);
    EXPECT_TRUE(h.window->hit_test({1, 1}).has_value());
    h.headless->send(Click{{1, 1}});
    auto px = h.window->render_offscreen(1);
    EXPECT_TRUE(px.has_value());
  });
  EXPECT_TRUE(ok);
}

TEST(WindowTest, HostileNumbersAreMadeSafe) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Harness h(
      [&](Window&) {
        Element root = div();
        root.size_full();
        // Each value goes into nearly every numeric style input at once. The text and the absolute
        // child then have to be laid out inside a parent whose own numbers are already unusable.
        for (float v : {nan, inf, -inf, -5.0f, 1e30f}) {
          Element e = div();
          e.w(pt(v))
              .h(pct(v))
              .rounded(v)
              .opacity(v)
              .p(v)
              .m(v)
              .gap(v)
              .border(v, RED)
              .bg(BLUE)
              .text_size(v)
              .line_height(v);
          e.shadow({{{v, v}, v, v, RED}});
          e.checkerboard(RED, BLUE, v);
          e.child(text("x")).child(div().absolute().left(pt(v)).top(pct(v)).w(pct(v)));
          root.child(e);
        }
        return root;
      },
      Size{100, 100});
  h.frame();
  for (const Node& n : h.window->frame().nodes) {
    EXPECT_TRUE(std::isfinite(n.box.x) && std::isfinite(n.box.y));
    // A NaN size fails the >= 0 comparison and an infinite one fails isfinite. Positions may be
    // negative, so they are only required to be finite.
    EXPECT_TRUE(n.box.w >= 0 && n.box.h >= 0 && std::isfinite(n.box.w) && std::isfinite(n.box.h));
  }
  EXPECT_TRUE(h.window->render_offscreen(1).has_value());
}

TEST(WindowTest, OversizedOffscreenRendersAreRefused) {
  Harness h([](Window&) { return div(); }, Size{9000, 9000});
  h.frame();
  // This size exceeds both the side limit and the byte limit; the expected message shows that the
  // side is the one reported.
  auto side = h.window->render_offscreen(2);  // 18,000 pixels on a side
  ASSERT_FALSE(side);
  EXPECT_NE(side.error().message.find("16384"), std::string::npos);
  // Here the side of 9,000 is within 16,384, so only the byte limit can refuse it: 324,000,000
  // bytes against 268,435,456.
  auto bytes = h.window->render_offscreen(1);  // 9,000 × 9,000 × 4 > 256 MiB
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().message.find("256 MiB"), std::string::npos);
  // A NaN scale makes ordinary greater-than limit checks false, so it has to be turned down
  // explicitly rather than slip past them.
  EXPECT_FALSE(h.window->render_offscreen(std::numeric_limits<float>::quiet_NaN()));
}

}  // namespace
}  // namespace pelm::gui
