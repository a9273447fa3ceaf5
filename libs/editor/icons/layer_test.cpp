/*
 * Checks icon layers end to end on a small page: inserting, swapping and detaching them, and
 * picking the colour of new ones. The tests run commands on a session and read the results back
 * from the document, the node index, the selection and the undo journal. Refused commands are
 * checked by printing the document before and after, while insert, swap and detach are also undone
 * and compared with the earlier print. The swap, detach and instance tests start from Icons, which
 * puts two inserted icons on the same page and renames one.
 */
#include "editor/icons/layer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "editor/command/testing/fixture.h"
#include "editor/icons/real_library.h"
#include "editor/session/design_systems.h"
#include "editor/tool/space.h"

namespace pelm::editor::icons {
namespace {

using command::testing::Fixture;
using command::testing::read;
using testing::real_source;

// Three top-level frames, so an icon added at the top level lands at index 3. In the row, the
// first child spans x 0 to 40 and the second starts at 50 after the gap of 10, which makes x 45 a
// point between them. Frame 1 already holds a rectangle, so a new last child there gets index 1.
const char* const PAGE =
    "bp:v1\n---\n"
    "0000000000000001 fr s(300,300) p(0,0) \"F\"\n"
    "  0000000000000002 r s(10,10) p(5,5)\n"
    "0000000000000003 al(h,g(10)) s(hug,hug) p(0,600) \"Row\"\n"
    "  0000000000000004 r s(40,40)\n"
    "  0000000000000005 r s(40,40)\n"
    "0000000000000006 fr s(100,100) p(1000,0) locked \"Locked\"\n";

// Must equal the paint that icon_colour falls back to, because the colour test compares against it
// as well.
doc::Paint black() {
  return doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}, std::nullopt};
}

// At 24 × 24 the layer's corner lies 12 from its centre, which the expected centres below depend
// on. Without a stroke the icon keeps its own width.
IconLook look24(std::optional<double> stroke = std::nullopt) {
  return IconLook{stroke, black(), 24, 24};
}

// An empty journal gives an empty label, so a missing undo entry shows up as a failed comparison
// instead of a read past an empty stack.
std::string last_label(const Fixture& f) {
  return f.s.journal.undo_stack.empty() ? "" : f.s.journal.undo_stack.back().label;
}

// Works from the node's world transform, so an icon nested in a frame can be compared in the same
// coordinates as one at the top level. The id must be in the index.
space::Pt centre_of(const Fixture& f, doc::Id id) {
  const session::Node& n = *f.s.index.node_of(id);
  const auto b = space::bounding(space::quad(n.world, n.width, n.height));
  return {b->x + b->w / 2, b->y + b->h / 2};
}

// Each case shows one rule for the place of a new icon, and then that a single undo takes back the
// document, the scene and the selection together.
TEST(InsertIcon, GoesUnderThePointIntoTheSelectedFrameOrToTheView) {
  struct Case {
    std::string name;
    std::optional<XY> at;
    std::optional<View> view;
    std::optional<uint64_t> selected;
    uint64_t parent;  // 0: the top level
    uint64_t index;
    // Left empty for the flow case, where the layout decides the position and just the parent and
    // slot are compared.
    std::optional<space::Pt> centre;
  } cases[] = {
      // The offset 10.5 - 12 rounds away from zero to -2.
      {"on empty canvas", XY{500.4, 10.5}, std::nullopt, std::nullopt, 0, 3, space::Pt{500, 10}},
      {"into a frame, last", XY{100, 100}, std::nullopt, std::nullopt, 1, 1, space::Pt{100, 100}},
      {"into a flow at the point", XY{45, 620}, std::nullopt, std::nullopt, 3, 1, std::nullopt},
      {"into the selected frame, centred", std::nullopt, View{0, 0, 800, 600}, 1, 1, 1,
       space::Pt{150, 150}},
      {"not into a selected locked frame", std::nullopt, View{0, 0, 800, 600}, 6, 0, 3,
       space::Pt{400, 300}},
      {"not into a selected rectangle", std::nullopt, View{0, 0, 800, 600}, 2, 0, 3,
       space::Pt{400, 300}},
      {"where it is drawn without a view", std::nullopt, std::nullopt, std::nullopt, 0, 3,
       space::Pt{12, 12}},
  };
  const IconSource src = real_source("house");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no selection or undo entry carries over to the next.
    Fixture f(read(PAGE));
    if (c.selected) f.s.selection.set({doc::Id{*c.selected}});
    const std::string before = f.print();
    const auto scene = f.s.full_scene();
    auto u = insert_icon(f.s, src, look24(), c.at, c.view);
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(last_label(f), "Insert icon");
    ASSERT_EQ(f.s.selection.ids.size(), 1u);
    const doc::Id id = f.s.selection.ids[0];
    const session::Node& n = *f.s.index.node_of(id);
    // The node's parent is a position in the index's node list, not an id, so it is looked up
    // there; no parent maps to 0, the table's mark for the top level.
    EXPECT_EQ(n.parent ? f.s.index.nodes[*n.parent].id.value : 0, c.parent);
    EXPECT_EQ(n.slot, c.index);
    if (c.centre) {
      EXPECT_EQ(centre_of(f, id).x, c.centre->x);
      EXPECT_EQ(centre_of(f, id).y, c.centre->y);
    }
    // Fresh ids for the layer and its fill.
    const doc::Element* layer = f.find(id);
    ASSERT_EQ(layer->fills.size(), 1u);
    EXPECT_NE(layer->fills[0].id, doc::Id{3});
    EXPECT_EQ(selected_icons(f.s).at(0).icon, src.icon);
    ASSERT_TRUE(f.s.undo());
    EXPECT_EQ(f.print(), before);
    EXPECT_TRUE(f.s.full_scene() == scene);
    // Inserting replaced the selection with the new layer, so undo has to bring back the earlier
    // selection too, including an empty one.
    EXPECT_EQ(f.s.selection.ids,
              c.selected ? std::vector<doc::Id>{doc::Id{*c.selected}} : std::vector<doc::Id>{});
  }
}

// Positions, views and sizes are each refused with their own text. The third case pairs a good
// point with a bad view: the view is checked even though the point alone would place the icon.
TEST(InsertIcon, FailsWithoutChangingAnything) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<XY> at;
    std::optional<View> view;
    IconLook look;
    std::string message;
  } cases[] = {
      {XY{nan, 0}, std::nullopt, look24(), "x must be a finite number in range, not NaN"},
      {XY{0, -2e9}, std::nullopt, look24(), "y must be a finite number in range, not -2000000000"},
      {XY{0, 0}, View{0, 0, 1e10, 1}, look24(),
       "view width must be a finite number in range, not 10000000000"},
      {std::nullopt, View{0, 0, 1, nan}, look24(),
       "view height must be a finite number in range, not NaN"},
      {XY{0, 0}, std::nullopt, IconLook{std::nullopt, black(), 0, 24}, "an icon cannot be 0 × 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Fixture f(read(PAGE));
    // A selection other than the default shows that a refused insert does not clear or replace it.
    f.s.selection.set({doc::Id{2}});
    const std::string before = f.print();
    auto u = insert_icon(f.s, real_source("house"), c.look, c.at, c.view);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message(), c.message);
    EXPECT_EQ(f.print(), before);
    EXPECT_EQ(f.s.selection.ids, std::vector<doc::Id>{doc::Id{2}});
    EXPECT_TRUE(f.s.journal.undo_stack.empty());
  }
}

// A page with a Lucide icon at 48 × 48 and stroke 1.5, a Phosphor icon the user renamed, and a
// rectangle; their ids in that order.
struct Icons {
  // The fixture is declared first because the constructor body works on it; rect is the rectangle
  // already on the page.
  Fixture f{read(PAGE)};
  doc::Id lucide, phosphor, rect{2};
  Icons() {
    // EXPECT is used since ASSERT returns from the function, which GoogleTest does not support in
    // a constructor. The points at x 2000 and 3000 lie clear of the page's frames, so both icons
    // become top-level layers.
    EXPECT_TRUE(insert_icon(f.s, real_source("lucide/regular/house", 1.5),
                            IconLook{1.5, black(), 48, 48}, XY{2000, 0}, std::nullopt));
    lucide = f.s.selection.ids.at(0);
    EXPECT_TRUE(insert_icon(f.s, real_source("house"), look24(), XY{3000, 0}, std::nullopt));
    phosphor = f.s.selection.ids.at(0);
    // The new name differs from the icon's own, which is what lets the swap test tell a user's
    // name from a derived one.
    EXPECT_TRUE(f.run(command::Rename{"Home button", phosphor}));
  }
  // Gives -1 for a layer without strokes, a value no real width has. The id must exist and its
  // first stroke must have a uniform width, as neither is checked here.
  double stroke(doc::Id id) const {
    const doc::Element* e = f.find(id);
    if (e->strokes.empty()) return -1;
    return e->strokes[0].width.get_if<doc::StrokeWidth::Uniform>()->width.value;
  }
};

TEST(SwapIcon, KeepsNamesTheUserGaveAndPassesStrokeWidthsToStrokeIcons) {
  Icons p;
  Fixture& f = p.f;
  const std::string before = f.print();
  const IconSource next = real_source("lucide/regular/star");
  // The rectangle is among the ids on purpose: it is skipped, and does not make the whole swap
  // fail.
  ASSERT_TRUE(f.run(command::SwapIcon{{p.rect, p.lucide, p.phosphor}, next}));
  EXPECT_EQ(last_label(f), "Swap icon");
  const doc::Element* a = f.find(p.lucide);
  const doc::Element* b = f.find(p.phosphor);
  EXPECT_EQ(a->name, "star");  // still named after its icon: takes the new name
  EXPECT_EQ(b->name, "Home button");
  EXPECT_EQ(info_of(*a)->icon, next.icon);
  EXPECT_EQ(info_of(*b)->icon, next.icon);
  EXPECT_EQ(p.stroke(p.lucide), 1.5);  // the stroke icon's width goes on
  EXPECT_EQ(p.stroke(p.phosphor), 2);  // the filled icon had none: the pack's own
  // The layers keep their place and size; the drawing fills the 48 × 48 box.
  EXPECT_EQ(f.s.index.node_of(p.lucide)->width, 48);
  double right = 0;
  // The rightmost node shows the scale. A drawing left 24 wide could not reach past 40, and one
  // scaled too far would pass 48.
  for (const doc::VNode& n : a->kind.get_if<doc::ElementKind::Vector>()->network->nodes)
    right = std::max(right, n.x);
  EXPECT_GT(right, 40);
  EXPECT_LE(right, 48);
  // Fresh layer ids, all distinct.
  EXPECT_NE(a->strokes[0].id, b->strokes[0].id);
  // Compares the rectangle's kind with that in a freshly read page, where it is the first child of
  // the first frame.
  EXPECT_EQ(f.find(p.rect)->kind.index(), read(PAGE).roots[0].children[0].kind.index());

  // A stroke icon swapped for a filled one passes no width.
  ASSERT_TRUE(f.run(command::SwapIcon{{p.lucide}, real_source("house")}));
  EXPECT_EQ(p.stroke(p.lucide), -1);
  EXPECT_EQ(f.find(p.lucide)->fills.size(), 1u);
  // Two undos for two swaps: the first swap changed two layers but is still one step.
  ASSERT_TRUE(f.s.undo());
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.print(), before);
}

TEST(SwapIcon, RefusesAndChangesNothing) {
  // Has a tag and a view box but no body, so it gets as far as being built and fails there for
  // having nothing to draw.
  IconSource empty;
  empty.icon = IconRef::make("test", "regular", "empty");
  empty.view_box = {0, 0, 24, 24};
  Icons p;
  Fixture& f = p.f;
  const std::string before = f.print();
  // Setting up Icons has already filled the journal, so the check is that the count stays the
  // same, not that it is zero.
  const size_t entries = f.s.journal.undo_stack.size();
  // No ids and only a rectangle give the same refusal, since neither leaves an icon to swap. One
  // unknown id fails the command even when a good icon stands before it.
  const std::pair<command::SwapIcon, std::string> cases[] = {
      {{{}, real_source("star")}, "swapping icons without an icon selected is not available here"},
      {{{p.rect}, real_source("star")},
       "swapping icons without an icon selected is not available here"},
      {{{p.lucide, doc::Id{0x404}}, real_source("star")}, "no element 0000000000000404"},
      {{{p.lucide}, empty}, "the icon draws nothing"},
  };
  for (const auto& [c, message] : cases) {
    auto u = f.run(c);
    ASSERT_FALSE(u) << message;
    EXPECT_EQ(u.error().message(), message);
    EXPECT_EQ(f.print(), before);
    EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  }
}

TEST(DetachIcon, ClearsTheTagSoTheLayerIsAnOrdinaryVector) {
  Icons p;
  Fixture& f = p.f;
  const std::string before = f.print();
  // A copy, because the layer is changed by the detach and its earlier drawing is needed for the
  // comparison.
  const doc::Element drawn = *f.find(p.lucide);
  f.s.selection.set(std::vector<doc::Id>{p.rect, p.phosphor, p.lucide});
  EXPECT_EQ(selected_icons(f.s).size(), 2u);
  EXPECT_EQ(selected_icons(f.s)[0].id, p.phosphor);  // selection order; the rectangle skipped
  ASSERT_TRUE(f.run(command::DetachIcon{{p.rect, p.lucide}}));
  EXPECT_EQ(last_label(f), "Detach icon");
  const doc::Element* e = f.find(p.lucide);
  EXPECT_FALSE(info_of(*e));
  EXPECT_EQ(e->kind.get_if<doc::ElementKind::Vector>()->network->nodes,
            drawn.kind.get_if<doc::ElementKind::Vector>()->network->nodes);
  EXPECT_EQ(e->strokes, drawn.strokes);
  ASSERT_EQ(selected_icons(f.s).size(), 1u);
  EXPECT_EQ(selected_icons(f.s)[0].id, p.phosphor);
  // With its tag gone the layer counts as little as a rectangle does, so swapping it alone is
  // refused.
  auto swap = f.run(command::SwapIcon{{p.lucide}, real_source("star")});
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().message(),
            "swapping icons without an icon selected is not available here");
  // Nothing to detach is no error; an unknown id is.
  EXPECT_TRUE(f.run(command::DetachIcon{{}}));
  EXPECT_TRUE(f.run(command::DetachIcon{{p.rect}}));
  EXPECT_EQ(f.run(command::DetachIcon{{doc::Id{0x404}}}).error().message(),
            "no element 0000000000000404");
  // One undo reaches the starting text although more detaches ran after the first, so those that
  // found nothing to detach added no undo step.
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.print(), before);
}

TEST(IconLayers, LayersInsideAnInstanceAreLeftAlone) {
  Icons p;
  // The icon layer's row, moved into an instance's content.
  std::string page = p.f.print();
  // Cuts the layer's row out of the printed page, from its id up to and including the line break.
  // The two spaces put before it below indent it under the instance.
  const std::string id = p.lucide.to_string();
  const size_t at = page.find(id);
  std::string row = page.substr(at, page.find('\n', at) - at + 1);
  Fixture f(read("bp:v1\n---\n"
                 "0000000000000001 fr s(100,100) comp \"Card\"\n"
                 "0000000000000009 inst(0000000000000001) s(100,100) p(200,0)\n  " +
                 row));
  const doc::Id lucide = p.lucide;
  ASSERT_TRUE(f.find(lucide));
  const std::string before = f.print();
  // The two commands differ when no layer qualifies: swapping is an error, while detaching
  // succeeds and changes nothing.
  EXPECT_FALSE(f.run(command::SwapIcon{{lucide}, real_source("star")}));
  EXPECT_TRUE(f.run(command::DetachIcon{{lucide}}));
  EXPECT_EQ(f.print(), before);
}

// The order of preference is that of the names, not of the file: color.text.primary wins whether
// it stands before or after color.text, and color.fg wins over a color.icon listed first. A prefix
// such as color.brand is accepted, but color.textprimary2 is not taken for a text colour.
TEST(IconColour, PrefersTextColourTokensInAFixedOrder) {
  struct Case {
    std::string tokens;
    std::optional<std::string> want;
  } cases[] = {
      {"", std::nullopt},
      {"color.text: #111111\ncolor.text.primary: #222222\n", "color.text.primary"},
      {"color.text.primary: #222222\ncolor.text: #111111\n", "color.text.primary"},
      {"color.icon: #333333\ncolor.fg: #444444\n", "color.fg"},
      {"color.brand.text.primary: #555555\ncolor.bg: #666666\n", "color.brand.text.primary"},
      {"text.default: #555555\n", "text.default"},
      {"color.textprimary2: #555555\nspace.sm: 4\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens);
    Fixture f(read(PAGE));
    auto ds = session::DesignSystems{}.with_files({{"default", c.tokens}});
    ASSERT_TRUE(ds) << ds.error();
    f.s.set_design_systems(std::move(*ds));
    const doc::Paint got = icon_colour(f.s);
    if (!c.want) {
      EXPECT_EQ(got, black());
      continue;
    }
    const auto* solid = got.get_if<doc::Paint::Solid>();
    ASSERT_TRUE(solid);
    const auto* token = solid->color.get_if<doc::ColorSpec::Token>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->token, *c.want);
    // The paint carries a fallback colour beside the token's name.
    EXPECT_TRUE(token->fallback);
    EXPECT_FALSE(solid->opacity);
  }
}

}  // namespace
}  // namespace pelm::editor::icons
