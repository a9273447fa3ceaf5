/*
 * Copies elements of a small page to text, pastes them back and checks where the copies land:
 * parent, index, world position and selection. A test usually builds a fresh Fixture, gets the
 * clip text through `copied`, sets the selection the paste should see, pastes, and reads the
 * pasted roots from the selection, which a successful paste replaces. `place` and `top_left` then
 * look those ids up in the session's index. The selection is both input and output, so it has to
 * be set after copying and read before the next paste. The later tests cover paste at a point,
 * paste to replace, refusals that must leave the page untouched, and clips with nothing in them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/clipboard/clip.h"
#include "editor/command/testing/fixture.h"
#include "editor/structure/clipboard.h"
#include "editor/tool/space.h"

namespace pelm::editor::structure {
namespace {

using command::testing::Fixture;
using command::testing::read;

// Six elements sit at the top level, so index 6 is the place after the last one. G is 101 units
// wide to give it a centre on a half unit, (1050.5, 1050.5). Row lays its two 40-wide children out
// with a gap of 10, which puts them at x 0 and 50.
const char* const PAGE =
    "bp:v1\n---\n"
    "0000000000000001 fr s(100,100) p(0,0) \"F\"\n"
    "0000000000000002 fr s(101,101) p(1000,1000) \"G\"\n"
    "0000000000000003 gr \"Group\"\n"
    "  0000000000000004 r s(10,10) p(300,300)\n"
    "  0000000000000005 r s(10,10) p(320,300)\n"
    "0000000000000006 r s(20,10) p(5000,5000) \"Far\"\n"
    "0000000000000007 al(h,g(10)) s(hug,hug) p(0,600) \"Row\"\n"
    "  0000000000000008 r s(40,40)\n"
    "  0000000000000009 r s(40,40)\n"
    "000000000000000a r s(10,10) p(10,10) \"Small\"\n";

// Leaves `ids` selected, so a test that needs another selection for the paste has to set it
// afterwards. A failed copy is reported but does not stop the test; the text is then empty.
std::string copied(Fixture& f, std::vector<doc::Id> ids) {
  f.s.selection.set(ids);
  auto text = copy(f.s);
  EXPECT_TRUE(text);
  return text.value_or("");
}

// The parent id (0 for the top level) and index of an element.
std::pair<uint64_t, uint64_t> place(const Fixture& f, doc::Id id) {
  // The look-up is dereferenced unchecked, so `id` must be on the page. The same holds in
  // `top_left`.
  const session::Node& n = *f.s.index.node_of(id);
  return {n.parent ? f.s.index.nodes[*n.parent].id.value : 0, n.slot};
}

// Takes the corner of the box around the element's transformed quad, so it is a world position
// whatever the parent is. An element at (10,10) inside a frame at (1000,1000) gives (1010,1010).
space::Pt top_left(const Fixture& f, doc::Id id) {
  const session::Node& n = *f.s.index.node_of(id);
  const auto b = space::bounding(space::quad(n.world, n.width, n.height));
  return {b->x, b->y};
}

// One paste situation and its expected outcome. The fields are applied in order: copy, remove,
// select, paste with `view`. An empty `at` means the first root must have no position of its own,
// as in an auto-layout frame.
struct Case {
  std::string name;
  std::vector<uint64_t> copy;    // the ids copied
  std::vector<uint64_t> remove;  // deleted after copying
  std::vector<uint64_t> select;  // selected when pasting
  std::optional<command::View> view;
  uint64_t parent = 0;  // where the first pasted root lands
  uint64_t index = 0;
  std::optional<space::Pt> at;  // its world top-left
};

TEST(Paste, GoesWhereTheCopiesBelong) {
  // Its centre is (400, 300). The 20 by 10 element Far lies outside this view, so its copy is
  // centred there with its corner at (390, 295), while Small at (10,10) is inside and keeps its
  // place.
  const command::View screen{0, 0, 800, 600};
  // In the case centred on G, the 10-wide clip would start at 1050.5 - 5 = 1045.5, which becomes
  // 1046 because placement is at whole units.
  const Case cases[] = {
      {"beside the copied frame", {1}, {}, {1}, screen, 0, 1, space::Pt{0, 0}},
      {"into the selected frame at the old place", {0xa}, {}, {1}, screen, 1, 0, space::Pt{10, 10}},
      // The clip's centre (15, 15) lies outside G: centred on G's centre (1050.5, 1050.5).
      {"into the selected frame, centred at whole units",
       {0xa},
       {},
       {2},
       screen,
       2,
       0,
       space::Pt{1046, 1046}},
      {"back into the group of the copied siblings",
       {4, 5},
       {},
       {},
       std::nullopt,
       3,
       2,
       space::Pt{300, 300}},
      {"the group once the siblings are gone",
       {4, 5},
       {4, 5},
       {},
       std::nullopt,
       0,
       6,
       space::Pt{300, 300}},
      {"centred in the view when off screen", {6}, {}, {}, screen, 0, 6, space::Pt{390, 295}},
      {"kept in place when on screen", {0xa}, {}, {}, screen, 0, 6, space::Pt{10, 10}},
      {"into an auto-layout frame", {0xa}, {}, {7}, screen, 7, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f(read(PAGE));
    std::vector<doc::Id> ids;
    for (uint64_t id : c.copy) ids.push_back(doc::Id{id});
    // The text is taken before anything is removed, so it still holds elements that the page has
    // lost by the time of the paste.
    const std::string text = copied(f, ids);
    if (!c.remove.empty()) {
      std::vector<doc::Id> gone;
      for (uint64_t id : c.remove) gone.push_back(doc::Id{id});
      ASSERT_TRUE(f.run(command::Delete{gone})) << c.name;
    }
    std::vector<doc::Id> sel;
    for (uint64_t id : c.select) sel.push_back(doc::Id{id});
    // Set even when the case selects nothing, since `copied` left the copied elements selected and
    // a selected frame changes where the paste goes.
    f.s.selection.set(sel);
    ASSERT_TRUE(paste(f.s, text, c.view)) << c.name;
    // The pasted roots become the selection, one for each copied root, with the first one at the
    // front. The checks below depend on that order.
    ASSERT_EQ(f.s.selection.ids.size(), ids.size()) << c.name;
    const doc::Id first = f.s.selection.ids[0];
    EXPECT_EQ(place(f, first), (std::pair{c.parent, c.index})) << c.name;
    if (c.at) {
      const space::Pt tl = top_left(f, first);
      EXPECT_NEAR(tl.x, c.at->x, 1e-9) << c.name;
      EXPECT_NEAR(tl.y, c.at->y, 1e-9) << c.name;
    } else {
      EXPECT_FALSE(f.find(first)->position) << c.name;  // in the flow
    }
  }
}

// After the first paste the new copy is selected, and a selected frame would normally take a clip
// inside. Pasting the same text again has to go beside that copy instead, so the copies stack up
// at indices 1 and 2 rather than nesting.
TEST(Paste, PastingAgainGoesAboveTheFirstPaste) {
  Fixture f(read(PAGE));
  const std::string text = copied(f, {doc::Id{1}});
  ASSERT_TRUE(paste(f.s, text, std::nullopt));
  const doc::Id first = f.s.selection.ids.at(0);
  ASSERT_TRUE(paste(f.s, text, std::nullopt));
  const doc::Id second = f.s.selection.ids.at(0);
  EXPECT_EQ(place(f, first), (std::pair<uint64_t, uint64_t>{0, 1}));
  EXPECT_EQ(place(f, second), (std::pair<uint64_t, uint64_t>{0, 2}));
  EXPECT_EQ(top_left(f, second).x, 0);
  // Another clipboard text forgets the first one's pastes: the frame then takes it inside.
  const std::string other = copied(f, {doc::Id{0xa}});
  // The frame selected here is itself a pasted copy. With the new text it counts as an ordinary
  // selected frame, so Small goes inside it.
  f.s.selection.set(second);
  ASSERT_TRUE(paste(f.s, other, std::nullopt));
  EXPECT_EQ(place(f, f.s.selection.ids.at(0)).first, second.value);
}

TEST(PasteHere, TheClipsTopLeftLandsOnTheRoundedPoint) {
  // Each row is the point, the expected parent and the expected corner. Halves round away from
  // zero: -3.5 becomes -4 and 50.5 becomes 51. The first point lies above F, which starts at y 0;
  // the second lies within its 100 by 100 area.
  const std::tuple<double, double, uint64_t, double, double> cases[] = {
      {10.4, -3.5, 0, 10, -4},  // over no frame: on top of the top level
      {50.5, 20, 1, 51, 20},    // over frame F: inside it
  };
  for (const auto& [x, y, parent, wx, wy] : cases) {
    Fixture f(read(PAGE));
    const std::string text = copied(f, {doc::Id{4}, doc::Id{5}});
    ASSERT_TRUE(paste_at(f.s, text, x, y));
    const doc::Id first = f.s.selection.ids.at(0);
    EXPECT_EQ(place(f, first).first, parent);
    if (parent == 0) {
      // One past the six existing top-level elements, so the clip lies above them.
      EXPECT_EQ(place(f, first).second, 6u);
    }
    EXPECT_EQ(top_left(f, first).x, wx);
    EXPECT_EQ(top_left(f, first).y, wy);
    // The copied siblings sat at x 300 and 320, and the clip moves as a whole, so the second stays
    // 20 units to the right of the first.
    EXPECT_EQ(top_left(f, f.s.selection.ids.at(1)).x, wx + 20);
  }
}

// The point chooses the slot by the children's centres, at x 20 and 70. With x 55 it is past the
// first and before the second, so the element goes in at index 1. Its own position is dropped
// because the layout now places it.
TEST(PasteHere, AnAutoLayoutFrameTakesTheElementsAtTheSlotUnderThePoint) {
  Fixture f(read(PAGE));
  const std::string text = copied(f, {doc::Id{0xa}});
  // Row: two 40-wide children at x 0 and 50; the point lies before the second one's centre.
  ASSERT_TRUE(paste_at(f.s, text, 55, 620));
  EXPECT_EQ(place(f, f.s.selection.ids.at(0)), (std::pair<uint64_t, uint64_t>{7, 1}));
  EXPECT_FALSE(f.find(f.s.selection.ids.at(0))->position);
}

// Two roots replace each of two elements, so the frame goes from three children to 3 - 2 + 4 = 5,
// with the unreplaced b0 in the middle at index 2.
TEST(PasteReplace, EachReplacedElementGetsACopyInItsPlace) {
  Fixture f(
      read("bp:v1\n---\n"
           "0000000000000001 fr s(500,500)\n"
           "  00000000000000a0 r s(10,10) p(100,100)\n"
           "  00000000000000b0 r s(10,10) p(200,200)\n"
           "  00000000000000c0 r s(30,30) p(300,50)\n"
           "0000000000000002 r s(5,5) p(0,0)\n"
           "0000000000000003 r s(5,5) p(20,0)\n"));
  const std::string text = copied(f, {doc::Id{2}, doc::Id{3}});
  // Selected against the page order on purpose: the result must follow the places of the replaced
  // elements, not the order of selection.
  f.s.selection.set(std::vector<doc::Id>{doc::Id{0xc0}, doc::Id{0xa0}});
  ASSERT_TRUE(paste_replace(f.s, text));
  const doc::Element& frame = *f.find(doc::Id{1});
  ASSERT_EQ(frame.children.size(), 5u);
  EXPECT_EQ(frame.children[2].id, doc::Id{0xb0});
  const std::vector<doc::Id> sel = f.s.selection.ids;
  ASSERT_EQ(sel.size(), 4u);
  for (size_t i : {0u, 1u, 3u, 4u})
    EXPECT_NE(std::ranges::find(sel, frame.children[i].id), sel.end());
  // Each copy of the clip starts at the corner of the element it replaces and keeps its inner
  // offset of 20. For a0 that gives x 100 and 120; for c0 it gives x 300, with y 50.
  EXPECT_EQ(top_left(f, frame.children[0].id).x, 100);
  EXPECT_EQ(top_left(f, frame.children[1].id).x, 120);
  EXPECT_EQ(top_left(f, frame.children[3].id).x, 300);
  EXPECT_EQ(top_left(f, frame.children[4].id).y, 50);
  // The clip is inserted twice, so the second copy needs fresh ids as well; a set of four shows
  // that none is shared.
  EXPECT_EQ(std::set<doc::Id>(sel.begin(), sel.end()).size(), 4u);
}

// Covers a target whose corner cannot be computed. a0 is still removed but gets no copy, and the
// copies for c0 must not shift because of the missing pair.
TEST(PasteReplace, AnElementWithoutAFiniteCornerGetsNoCopyAndTheOthersStayInOrder) {
  Fixture f(
      read("bp:v1\n---\n"
           "00000000000000a0 r s(10,10) p(0,0)\n"
           "00000000000000b0 r s(10,10) p(100,0)\n"
           "00000000000000c0 r s(10,10) p(200,0)\n"
           "00000000000000d0 r s(10,10) p(300,0)\n"
           "0000000000000002 r s(5,5) p(0,0)\n"
           "0000000000000003 r s(5,5) p(9,0)\n"));
  const std::string text = copied(f, {doc::Id{2}, doc::Id{3}});
  // No page lays an element out at a place that is not finite; the index is made to say so.
  for (double& v : f.s.index.nodes[*f.s.index.get(doc::Id{0xa0})].world) v = NAN;
  std::vector<session::Step> steps;
  const std::vector<doc::Id> ids{doc::Id{0xa0}, doc::Id{0xc0}};
  // Calls the inner function with explicit ids, so the altered index is what the replacement reads
  // its corners from.
  ASSERT_TRUE(paste_replace_into(f.s, text, ids, steps));
  const auto& roots = f.s.document.roots;
  // Six elements minus the two replaced plus one clip of two is six again. The copies lie between
  // b0 and d0, where c0 was, at x 200 and 200 + 9.
  ASSERT_EQ(roots.size(), 6u);
  EXPECT_EQ(roots[0].id, doc::Id{0xb0});
  EXPECT_EQ(roots[3].id, doc::Id{0xd0});
  EXPECT_EQ(roots[1].position->x.get_if<doc::Coord::Value>()->value, 200);
  EXPECT_EQ(roots[2].position->x.get_if<doc::Coord::Value>()->value, 209);
}

// Builds a page of `depth` frames, each the only child of the one before, by indenting each line
// two spaces more than the last. `chain(2)` gives frame 0x100 with frame 0x101 inside it.
std::string chain(size_t depth) {
  std::string text = "bp:v1\n---\n";
  for (size_t i = 0; i < depth; ++i) {
    // Sixteen hex digits and the terminating null.
    char id[17];
    std::snprintf(id, sizeof id, "%016zx", i + 0x100);
    text += std::string(2 * i, ' ') + id + " fr s(10,10)\n";
  }
  return text;
}

// Each refusal must return an error and leave the printed page and the undo history as they were.
TEST(Paste, RefusalsChangeNothing) {
  const char* const page =
      "bp:v1\n---\n"
      "0000000000000001 fr s(100,100)\n"
      "0000000000000002 r s(10,10) locked\n"
      "0000000000000003 inst(0000000000000001) s(10,10)\n"
      "  0000000000000004 r s(1,1)\n"
      "0000000000000005 fr s(10,10) hidden\n"
      "  0000000000000006 r s(1,1)\n";
  const std::string row = "bp:v1\n---\n00000000000000aa r s(1,1)\n";
  using Run = std::function<session::EditorResult<session::Update>(session::Session&)>;
  // Each row holds the start of the message, the ids to select and the call. In the nesting case
  // the 1024-deep chain goes into the selected frame 1, which adds one level and makes 1025.
  const std::tuple<std::string, std::vector<uint64_t>, Run> cases[] = {
      {"paste to replace without a selection is not available here",
       {},
       [&](session::Session& s) { return paste_replace(s, row); }},
      {"replacing a locked layer is not available here",
       {2},
       [&](session::Session& s) { return paste_replace(s, row); }},
      {"replacing an instance's layers is not available here",
       {4},
       [&](session::Session& s) { return paste_replace(s, row); }},
      {"element 0000000000000005 cannot hold children",
       {6},
       [&](session::Session& s) { return paste_replace(s, row); }},
      {"no element 0000000000000077",
       {0x77},
       [&](session::Session& s) { return paste_replace(s, row); }},
      {"element nested 1025 levels deep; at most 1024",
       {1},
       [&](session::Session& s) { return paste(s, chain(1024), std::nullopt); }},
      {"3:1: indent with two spaces per level, not tabs",
       {},
       [&](session::Session& s) { return paste(s, "bp:v1\n---\n\tr\n", std::nullopt); }},
      {"view x must be a finite number in range, not ",
       {},
       [&](session::Session& s) {
         // One unit above the limit of 1e9; the next test shows that the limit itself is accepted.
         return paste(s, row, command::View{1e9 + 1, 0, 1, 1});
       }},
      {"view height must be a finite number in range, not ",
       {},
       [&](session::Session& s) {
         return paste(s, row, command::View{0, 0, 1, NAN});
       }},
      {"y must be a finite number in range, not ",
       {},
       [&](session::Session& s) { return paste_at(s, row, 0, INFINITY); }},
  };
  for (const auto& [message, selected, run] : cases) {
    Fixture f(read(page));
    std::vector<doc::Id> sel;
    for (uint64_t id : selected) sel.push_back(doc::Id{id});
    f.s.selection.set(sel);
    const std::string before = f.print();
    auto r = run(f.s);
    ASSERT_FALSE(r) << message;
    // Compared as a prefix because some expected messages stop just before the offending value.
    EXPECT_TRUE(r.error().message().starts_with(message)) << r.error().message();
    EXPECT_EQ(f.print(), before) << message;
    // A refusal that left an undo entry would give the user a step that undoes nothing.
    EXPECT_TRUE(f.s.journal.undo_stack.empty()) << message;
  }
}

TEST(Paste, ViewValuesOfExactlyTheLimitAreAccepted) {
  Fixture f(read(PAGE));
  const std::string text = copied(f, {doc::Id{0xa}});
  f.s.selection.set(std::vector<doc::Id>{});
  EXPECT_TRUE(paste(f.s, text, command::View{-1e9, -1e9, 1e9, 1e9}));
}

// Both texts parse but contain no element to insert: the first is empty after its header and the
// second has only a deletion. Both calls succeed without doing anything. In particular,
// `paste_replace` must not remove the selected element when it has nothing to put in its place.
TEST(Paste, NothingToPasteChangesNothing) {
  Fixture f(read(PAGE));
  f.s.selection.set(doc::Id{0xa});
  const std::string before = f.print();
  for (const std::string text : {"bp:v1\n---\n", "bp:v1\n---\n0000000000000001 delete(#x)\n"}) {
    ASSERT_TRUE(paste(f.s, text, std::nullopt));
    ASSERT_TRUE(paste_replace(f.s, text));
  }
  EXPECT_EQ(f.print(), before);
}

}  // namespace
}  // namespace pelm::editor::structure
