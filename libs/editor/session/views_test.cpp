/*
 * Checks what a session derives from its page and its passing state: the cached frame and layer
 * rows, content bounds, expansion, the delete key, the full scene and the overlay, and last how
 * dimensions are written. The session tests start from one small page whose ids return in the
 * expected values. Where a hook matters, the test copies the fixture's hooks, replaces a few with
 * stubs that count, record or answer in a fixed way, and installs the copy on the session before
 * the first call. State is then changed one step at a time, so the order of the statements is part
 * of each test.
 */
#include "editor/session/views.h"

#include <gtest/gtest.h>

#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

// 1 frame holding 2 (turned) and 3; 4 hidden at the top level; 5 a text limited to two lines.
doc::Document view_page() {
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.size = doc::Size{doc::Dim::Fixed{100.0}, doc::Dim::Fixed{80.0}};
  frame.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  frame.children.back().size = doc::Size{doc::Dim::Fixed{20.0}, doc::Dim::Fixed{10.0}};
  frame.children.back().rare.mut().rotation = 30;
  frame.children.push_back(Element(Id{3}, ElementKind::Rect{}));
  frame.children.back().size = doc::Size{doc::Dim::Fixed{10.0}, doc::Dim::Fixed{10.0}};
  page.roots.push_back(std::move(frame));
  page.roots.push_back(Element(Id{4}, ElementKind::Rect{}));
  page.roots.back().flags.hidden = true;
  // Larger than the frame in both directions, so counting this box would turn the expected content
  // width of 100 into 500.
  page.roots.back().size = doc::Size{doc::Dim::Fixed{500.0}, doc::Dim::Fixed{500.0}};
  Element text(Id{5}, ElementKind::Text{});
  text.kind.get_if<ElementKind::Text>()->style->clamp = 2;
  text.kind.get_if<ElementKind::Text>()->style->content = "long";
  page.roots.push_back(std::move(text));
  return page;
}

// Counts how often the session really asks for transform targets and layer rows. The counters are
// shared pointers captured by value, so the lambdas and the test see the same number even though
// the hooks live in another object.
struct Counted : Fixture {
  std::shared_ptr<int> frames = std::make_shared<int>(0);
  std::shared_ptr<int> rows = std::make_shared<int>(0);
  Counted() : Fixture(view_page()) {
    // Starts from a copy of the fixture's hooks, so the ones not replaced below keep working.
    auto h = std::make_shared<Hooks>(*hooks);
    h->transform_targets_of = [n = frames](const SceneIndex& i, const std::vector<Id>& ids) {
      ++*n;
      return transform_targets(i, ids);
    };
    h->layer_rows = [n = rows](const Session& s) {
      ++*n;
      std::vector<LayerRow> out;
      for (const Node& node : s.index.nodes) out.push_back(LayerRow{node.id, node.depth});
      return out;
    };
    s.hooks = h;
  }
};

TEST(Views, FrameAndRowsRecomputeExactlyWhenTheirKeysChange) {
  Counted f;
  Session& s = f.s;
  s.selection.set(Id{2});
  const Frame a = s.frame();
  EXPECT_EQ(s.frame(), a);
  s.selection.set(Id{2});  // the same ids again
  std::vector<uint64_t> dirty;
  (void)s.index.refresh(s.document, s.layout, dirty);  // a refresh that changes nothing
  EXPECT_EQ(s.frame(), a);
  // Three calls to frame() have run the hook once: neither setting equal ids nor the empty refresh
  // may count as a change.
  EXPECT_EQ(*f.frames, 1);
  ASSERT_TRUE(a.bounds && a.movable);
  EXPECT_EQ(a.bounds->target, Id{2});  // one rotated element: oriented bounds
  EXPECT_NEAR(a.bounds->angle, 30, 1e-9);
  s.selection.set(std::vector<Id>{Id{2}, Id{3}});
  const Frame both = s.frame();
  EXPECT_EQ(*f.frames, 2);
  EXPECT_FALSE(both.bounds->target);  // two: axis-aligned
  ASSERT_TRUE(s.execute_at(set_rotation(Id{3}, 45), Instant{}));
  (void)s.frame();
  EXPECT_EQ(*f.frames, 3);  // a new index generation
  // An id that is not on the page gives a frame without bounds that cannot be moved, not an error.
  s.selection.set(Id{77});
  const Frame gone = s.frame();
  EXPECT_FALSE(gone.bounds);
  EXPECT_FALSE(gone.movable);

  (void)s.layer_rows();
  (void)s.layer_rows();
  EXPECT_EQ(*f.rows, 1);
  s.set_expanded(Id{1}, true);
  (void)s.layer_rows();
  EXPECT_EQ(*f.rows, 2);
  s.selection.set(Id{3});
  (void)s.layer_rows();
  EXPECT_EQ(*f.rows, 3);
  // The generation is raised by hand, without an edit, to show that it alone makes the rows stale;
  // the second call then reuses them.
  ++s.edit_generation;
  (void)s.layer_rows();
  (void)s.layer_rows();
  EXPECT_EQ(*f.rows, 4);
}

TEST(Views, ContentBoundsAndExpansion) {
  Fixture f(view_page());
  Session& s = f.s;
  const auto b = s.content_bounds();
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[2], 100);  // the hidden 500 × 500 box does not count
  // A page whose only root is hidden must give no bounds at all, not an empty box.
  doc::Document hidden;
  hidden.roots.push_back(Element(Id{9}, ElementKind::Rect{}));
  hidden.roots.back().flags.hidden = true;
  EXPECT_FALSE(Fixture(std::move(hidden)).s.content_bounds());

  EXPECT_TRUE(s.set_expanded(Id{1}, true));
  // The return value tells whether anything changed. Expanding an expanded element returns false
  // and must leave the generation alone, or unchanged rows would look stale.
  const uint64_t g = s.expansion_generation;
  EXPECT_FALSE(s.set_expanded(Id{1}, true));
  EXPECT_EQ(s.expansion_generation, g);
  EXPECT_TRUE(s.set_all_expanded(false));
  EXPECT_FALSE(s.set_all_expanded(false));
  EXPECT_TRUE(s.set_all_expanded(true));
  EXPECT_EQ(s.expanded.size(), 1u);  // only the frame has children
  // Nodes are numbered parent first, then children in order: frame 1 is node 0, element 2 is node
  // 1 and element 3 is node 2.
  EXPECT_EQ(s.node(Id{3}), 2u);
  // The message writes the id as 16 hex digits, so decimal 99 appears as 63.
  EXPECT_EQ(s.node(Id{99}).error().message(), "no element 0000000000000063");
}

TEST(Views, DeleteInEachMode) {
  Fixture f(view_page());
  Session& s = f.s;
  auto h = std::make_shared<Hooks>(*f.hooks);
  // Each stub adds its name here, so one comparison at the end checks both which hook ran and in
  // what order.
  auto calls = std::make_shared<std::vector<std::string>>();
  h->pen_delete = [calls](Session&, Gesture) {
    calls->push_back("pen");
    return Update{};
  };
  h->delete_nodes = [calls](Session&) {
    calls->push_back("nodes");
    return Update{};
  };
  h->delete_selection = [calls](Session&) -> EditorResult<Update> {
    calls->push_back("selection");
    return Update{};
  };
  s.hooks = h;
  s.gesture.kind = GestureKind::Pen;
  ASSERT_TRUE(s.delete_key());
  // The pen hook receives the gesture by value and this stub puts none back, so the session must
  // be left idle.
  EXPECT_TRUE(s.gesture.idle());
  s.node_edit = Id{2};
  ASSERT_TRUE(s.delete_key());
  // Node editing has to end first, otherwise the next key press would still belong to the node
  // hook.
  s.node_edit.reset();
  ASSERT_TRUE(s.delete_key());
  // While a text is edited the key succeeds with an empty update and calls none of the three
  // hooks, so the list stays at three names.
  s.text_element = Id{5};
  auto u = s.delete_key();
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->empty());
  EXPECT_EQ(*calls, (std::vector<std::string>{"pen", "nodes", "selection"}));
}

TEST(Views, FullSceneSendsAnEditedTextWithoutItsLineLimit) {
  Fixture f(view_page());
  Session& s = f.s;
  // Returns the line limit in the first upsert of text 5, or nothing when the text was not sent,
  // so a missing text fails both checks instead of passing as 0.
  auto clamp_of = [&](const std::vector<doc::delta::Delta>& ds) -> std::optional<uint32_t> {
    for (const auto& d : ds)
      if (const auto* up = d.get_if<doc::delta::Delta::Upsert>(); up && up->id == Id{5})
        return up->payload->kind.get_if<ElementKind::Text>()->style->clamp;
    return std::nullopt;
  };
  EXPECT_EQ(clamp_of(s.full_scene()), 2u);
  s.text_element = Id{5};
  EXPECT_EQ(clamp_of(s.full_scene()), 0u);
}

// Which overlay pieces are present in each gesture and editing state.
TEST(Views, OverlayPiecesPerState) {
  Fixture f(view_page());
  Session& s = f.s;
  auto h = std::make_shared<Hooks>(*f.hooks);
  // A shared flag lets the loop switch measuring on for one case without installing new hooks.
  auto measuring = std::make_shared<bool>(false);
  h->measurement = [measuring](const Session&) -> std::optional<Measurement> {
    if (!*measuring) return std::nullopt;
    return Measurement{};
  };
  // Dereferences text_element, so it relies on being called only while a text is edited.
  h->text_edit_overlay = [](const Session& s) {
    return std::optional(TextEditOverlay{*s.text_element});
  };
  // A stand-in for the tools' builder: a frame with handles unless hidden, a size label, the hover.
  h->build_overlay = [](const OverlayInputs& in, const SceneIndex&) {
    Overlay o = build_overlay(in);
    if (in.frame.bounds) {
      o.frame = OverlayFrame{};
      o.frame->show_handles = !in.hide_mark && in.frame.movable;
      // Set whenever there are bounds, whatever the state; the measuring case still expects no
      // label, so the session has to take it off.
      o.size_label = SizeLabel{"label", {}, {}};
    }
    if (in.hovered && !in.hide_mark) o.hover = Outline{{}, *in.hovered};
    return o;
  };
  s.hooks = h;
  s.selection.set(Id{3});
  s.hovered = Id{2};
  // The first two flags are inputs that set up the state, and the last five are the expected
  // results.
  struct Case {
    const char* name;
    GestureKind kind;
    bool text = false;
    bool measure = false;
    bool drawn_frame, handles, size_label, hover, hide_mark;
  };
  const std::vector<Case> cases = {
      {"idle", GestureKind::Idle, false, false, true, true, true, true, false},
      {"dragging", GestureKind::Dragging, false, false, true, false, true, false, true},
      {"resizing", GestureKind::Resizing, false, false, true, true, true, true, false},
      {"rotating", GestureKind::Rotating, false, false, true, true, true, true, false},
      {"box selecting", GestureKind::BoxSelecting, false, false, true, false, true, false, true},
      {"pen", GestureKind::Pen, false, false, true, false, true, false, true},
      {"text editing", GestureKind::Idle, true, false, false, false, false, false, false},
      {"measuring", GestureKind::Idle, false, true, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    // A fresh gesture for each case, so the pen's tool state cannot leak into the next one.
    s.gesture = Gesture{};
    s.gesture.kind = c.kind;
    // Guides and a box are filled in for every kind of gesture. What the overlay shows therefore
    // depends on the kind, not on whether the data happens to be there.
    s.gesture.guides.lines = {GuideLine{{}, {0, 0}, {1, 1}}};
    s.gesture.box = std::array<double, 4>{0, 0, 5, 5};
    if (c.kind == GestureKind::Pen) s.gesture.tool_state = geom::PenBuilder{};
    s.text_element = c.text ? std::optional(Id{5}) : std::nullopt;
    *measuring = c.measure;
    const Overlay o = s.overlay();
    ASSERT_TRUE(o.frame.has_value()) << c.name;
    EXPECT_EQ(o.frame->state != FrameState::None, c.drawn_frame) << c.name;
    EXPECT_EQ(o.frame->show_handles, c.handles) << c.name;
    EXPECT_EQ(o.size_label.has_value(), c.size_label) << c.name;
    EXPECT_EQ(o.hover.has_value(), c.hover) << c.name;
    EXPECT_EQ(o.hide_mark, c.hide_mark) << c.name;
    const bool guides = c.kind == GestureKind::Dragging || c.kind == GestureKind::Resizing;
    EXPECT_EQ(!o.guides.empty(), guides) << c.name;
    EXPECT_EQ(o.marquee.has_value(), c.kind == GestureKind::BoxSelecting) << c.name;
    EXPECT_EQ(o.text_edit.has_value(), c.text) << c.name;
    EXPECT_EQ(o.path.has_value(), c.kind == GestureKind::Pen) << c.name;
    EXPECT_FALSE(o.drop.has_value()) << c.name;  // no flow child is dragged, no drop target
  }
  s.gesture = Gesture{};
  s.gesture.kind = GestureKind::CornerRadius;
  s.gesture.radius = 4.5;
  EXPECT_EQ(s.overlay().radius_label->text, "Radius 4.5");
}

TEST(Views, FmtDim) {
  // 1e300 has 301 digits before the point.
  const std::string big = fmt_dim(1e300);
  EXPECT_EQ(big.size(), 301u);  // every digit, where a fixed buffer cut it short
  EXPECT_EQ(big.substr(0, 4), "1000");
  // The largest double has 309 digits, and the minus sign makes 310.
  EXPECT_EQ(fmt_dim(-1.7976931348623157e308).size(), 310u);
  // At most two decimals, with trailing zeros dropped only after the point: 12.5 loses the zero of
  // 12.50, while 100 keeps both of its own. A negative value that rounds to zero, such as
  // -0.004999, is written without its sign.
  for (const auto& [v, text] : std::vector<std::pair<double, const char*>>{
           {10, "10"}, {100, "100"}, {12.5, "12.5"}, {4.5, "4.5"}, {1.234, "1.23"}, {3.14159, "3.14"},
           {0.004, "0"}, {-0.001, "0"}, {-0.004999, "0"}, {-2.5, "-2.5"}, {1e20, "100000000000000000000"}})
    EXPECT_EQ(fmt_dim(v), text) << v;
}

}  // namespace
}  // namespace pelm::editor::session
