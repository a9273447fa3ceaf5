// Random scripts on random pages: a gesture commits what its last step's command does, Escape
// puts everything back, and a modifier change equals holding it from the start.
#include <gtest/gtest.h>

#include "editor/command/testing/geometry_pages.h"
#include "editor/tool/drag.h"
#include "editor/tool/gesture.h"
#include "editor/tool/testing/harness.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using doc::delta::testing::Rng;
using testing::Harness;

// Every draw comes from the caller's generator, so the fixed seed of a test settles its pages and
// its scripts together. An extra or reordered draw here shifts all later trials.
doc::Document random_page(Rng& r) {
  command::testing::GeometryPageOptions o;
  o.pins = false;
  o.groups = true;
  return command::testing::geometry_page(r, 30, o);
}

// The selectable elements: visible, unlocked, with a usable matrix.
std::vector<uint64_t> candidates(const session::Session& s) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < s.index.nodes.size(); ++i) {
    const session::Node& n = s.index.nodes[i];
    if (!n.hidden && !n.locked && n.inverse && n.width > 2 && n.height > 2) out.push_back(i);
  }
  return out;
}

// Maps the local middle (width / 2, height / 2) through the node's world matrix, so it also holds
// for rotated nodes. With world {0, 1, -1, 0, 100, 50}, width 40 and height 20, the local point
// (20, 10) lands at (90, 70).
geom::Pt centre(const session::Node& n) {
  return {n.world[0] * n.width / 2 + n.world[2] * n.height / 2 + n.world[4],
          n.world[1] * n.width / 2 + n.world[3] * n.height / 2 + n.world[5]};
}

enum class Kind { Move, Resize, Rotate, Marquee, CreateDrag, CreateClick };

// One gesture as data, so that a test can replay it on several harnesses. Tool 0 means no tool
// switch, an empty selection means none is set, and `moves` stays empty for a CreateClick.
struct Script {
  Kind kind;
  uint8_t tool = 0;
  std::vector<Id> selection;
  Pointer press;
  std::vector<Pointer> moves;
};

// Draws a kind, then a press point that suits it, then the moves. The session is only read, so the
// script fits any harness built from the same page.
Script make_script(Rng& r, const session::Session& s) {
  Script sc;
  sc.kind = static_cast<Kind>(r.below(6));
  const auto nodes = candidates(s);
  // A random walk: each point builds on the previous one, while the modifiers are drawn afresh at
  // each step. `sc` is captured by reference, so the alt test sees the kind as it stands when the
  // walk is made.
  const auto random_move = [&](Pointer from, int n) {
    Pointer p = from;
    for (int i = 0; i < n; ++i) {
      p.x += static_cast<double>(r.below(161)) - 80 + 0.1 * r.below(10);
      p.y += static_cast<double>(r.below(161)) - 80 + 0.1 * r.below(10);
      p.shift = r.chance(25);
      p.alt = sc.kind == Kind::Move && r.chance(25);
      p.command = r.chance(10);
      sc.moves.push_back(p);
    }
  };
  // Move, Resize and Rotate pick from `nodes`, which must not be empty; a create click needs no
  // element.
  if (nodes.empty()) sc.kind = Kind::CreateClick;
  switch (sc.kind) {
    case Kind::Move: {
      const geom::Pt c = centre(s.index.nodes[nodes[r.below(nodes.size())]]);
      sc.press = {c.x, c.y, 1};
      break;
    }
    case Kind::Resize:
    case Kind::Rotate: {
      const uint64_t n = nodes[r.below(nodes.size())];
      sc.selection = {s.index.nodes[n].id};
      const auto b = session::SelectionBounds::of_nodes(s.index, std::vector<uint64_t>{n}, true);
      // The mask 6 clears the lowest bit, so Rotate gets only even handles (a drawn 5 becomes 4),
      // while Resize keeps the full range 0 to 7.
      const uint8_t handle = static_cast<uint8_t>(r.below(8) & (sc.kind == Kind::Rotate ? 6 : 7));
      const auto [fx, fy] = transform::handle_point(static_cast<transform::Handle>(handle));
      const auto& m = b->matrix;
      // `handle_point` gives fractions of the selection box; they are scaled by its size and then
      // taken through its matrix to reach the page.
      const double x = fx * b->size[0], y = fy * b->size[1];
      geom::Pt at{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
      // Without this step away from the box the press would fall on the very point that a Resize
      // script uses for the same handle.
      if (sc.kind == Kind::Rotate) {
        const auto o = session::outward(*b, handle);
        at.x += o[0] * 10;
        at.y += o[1] * 10;
      }
      sc.press = {at.x, at.y, 1};
      break;
    }
    case Kind::Marquee:
      sc.press = {-3000, -3000, 1};
      break;
    case Kind::CreateDrag:
    case Kind::CreateClick:
      sc.tool = static_cast<uint8_t>(2 + r.below(5));
      sc.press = {static_cast<double>(r.below(600)) - 300, static_cast<double>(r.below(600)) - 300,
                  1};
      break;
  }
  if (sc.kind != Kind::CreateClick) random_move(sc.press, 1 + static_cast<int>(r.below(4)));
  // Four random steps cover little more than 320 units per axis, so from -3000 the walk would stay
  // far from the origin. The fixed last point stretches the box across it. `back()` is valid
  // because a marquee has at least one move.
  if (sc.kind == Kind::Marquee) sc.moves.back() = {400, 400, 1};
  return sc;
}

// The selection has to be in place before the press, since Resize and Rotate scripts press at a
// handle of the selected element.
void start(Harness& h, const Script& sc) {
  if (sc.tool) h.tool(sc.tool);
  if (!sc.selection.empty()) h.select(sc.selection);
  h.down(sc.press);
}

// Checks that previews replace one another and do not add up: after several moves, the page must
// equal the untouched page with only the last step's command run on it.
TEST(GestureProperty, AGestureEqualsItsCommand) {
  Rng r{61};
  int compared = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const doc::Document page = random_page(r);
    Harness h(page);
    const Script sc = make_script(r, h.s());
    start(h, sc);
    const std::string before = h.print();
    for (const Pointer& p : sc.moves) h.move(p);
    const Pointer release = sc.moves.empty() ? sc.press : sc.moves.back();
    h.up(release);
    const std::string after = h.print();
    SCOPED_TRACE("trial " + std::to_string(trial) + " kind " + std::to_string(int(sc.kind)));
    // A marquee never writes to the page, and a gesture without a journal entry must have left it
    // as it was.
    if (sc.kind == Kind::Marquee || h.entries() == 0) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(h.entries(), 0u);
      continue;
    }
    ASSERT_EQ(h.entries(), 1u);
    const std::string label = h.top_label();
    const std::vector<std::string> labels{"Move", "Duplicate", "Resize", "Rotate", "Create"};
    EXPECT_NE(std::ranges::find(labels, label), labels.end()) << label;
    const command::Command* last = h.last_step();
    ASSERT_TRUE(last);
    // The same command once on the page as it was at the press.
    Harness fresh(page);
    auto once = fresh.s().execute(command::wrap(*last));
    if (!once) continue;  // the last step was refused: an earlier preview stands
    fresh.took(*once);
    // The recorded command itself is replayed, with the new ids and seeds it carries, so the two
    // printed pages can be compared as whole strings.
    EXPECT_EQ(after, fresh.print()) << label;
    ++compared;
    h.took(*h.s().undo());
    EXPECT_EQ(h.print(), before);
    h.took(*h.s().redo());
    EXPECT_EQ(h.print(), after);
  }
  // Many trials leave the loop early; this floor keeps the test from passing with hardly anything
  // compared.
  EXPECT_GT(compared, 60);
}

TEST(GestureProperty, EscapeRestoresEverything) {
  Rng r{62};
  for (int trial = 0; trial < 120; ++trial) {
    const doc::Document page = random_page(r);
    Harness h(page);
    const Script sc = make_script(r, h.s());
    // A create click has no moves, and the loop below reads at least `moves[0]`.
    if (sc.kind == Kind::CreateClick) continue;
    if (sc.tool) h.tool(sc.tool);
    if (!sc.selection.empty()) h.select(sc.selection);
    // Selection, page and revision are recorded before the press, which may already change the
    // selection; that is why the steps of `start` are written out here.
    const std::vector<Id> selection = h.s().selection.ids;
    const std::string before = h.print();
    const uint64_t rev = h.s().clock.rev;
    h.down(sc.press);
    // Escape comes after a random part of the script: with 3 moves, `stop` is 1, 2 or 3.
    const size_t stop = r.below(static_cast<uint32_t>(sc.moves.size())) + 1;
    for (size_t i = 0; i < stop; ++i) {
      h.move(sc.moves[i]);
      if (r.chance(40)) h.modifiers(r.chance(50), r.chance(50), r.chance(20));
    }
    // A marquee without shift emptied the selection when it started, and a press that never
    // became a drag keeps the selection its press made.
    const session::GestureKind running = h.s().gesture.kind;
    const bool marquee = running == session::GestureKind::BoxSelecting ||
                         running == session::GestureKind::Pressed;
    h.escape();
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EQ(h.print(), before);
    EXPECT_EQ(h.entries(), 0u);
    EXPECT_TRUE(h.s().journal.redo_stack.empty());
    EXPECT_EQ(h.s().clock.rev, rev);
    EXPECT_FALSE(h.s().txn);
    // The index that was updated along with the previews and their rollback must match one built
    // anew from the restored document.
    EXPECT_TRUE(h.s().index.same_nodes(
        session::SceneIndex::build(h.s().document, h.s().layout)));
    if (!marquee) {
      EXPECT_EQ(h.s().selection.ids, selection);
    }
  }
}

// A step's command without what is drawn at random (new ids, duplicate seeds).
std::string describe(const command::Command& c) {
  // The kind leads, so commands of different types differ even where no branch below adds details.
  // Numbers go through `std::to_string`, whose six decimals hide tiny rounding differences.
  std::string out = std::to_string(c.kind());
  const auto num = [&](double v) { out += " " + std::to_string(v); };
  const auto ids = [&](const std::vector<Id>& v) {
    for (Id id : v) out += " #" + std::to_string(id.value);
  };
  if (const auto* m = std::get_if<command::MoveBy>(&c.v)) {
    ids(m->ids);
    num(m->dx);
    num(m->dy);
  } else if (const auto* r = std::get_if<command::ResizeBy>(&c.v)) {
    ids(r->ids);
    num(r->dx);
    num(r->dy);
    out += r->proportional ? " p" : "";
    out += r->from_center ? " c" : "";
  } else if (const auto* t = std::get_if<command::RotateBy>(&c.v)) {
    ids(t->ids);
    num(t->degrees);
  } else if (const auto* d = std::get_if<command::Duplicate>(&c.v)) {
    ids(d->ids);
    num(d->shift->first);
    num(d->shift->second);
  } else if (const auto* p = std::get_if<command::Reparent>(&c.v)) {
    ids(p->ids);
    out += " in " + std::to_string(p->parent ? p->parent->value : 0);
    num(p->shift->first);
    num(p->shift->second);
  } else if (const auto* k = std::get_if<command::Create>(&c.v)) {
    out += " in " + std::to_string(k->parent ? k->parent->value : 0);
    num(k->x);
    num(k->y);
    num(k->width);
    num(k->height);
  }
  return out;
}

// Runs each script twice, with the modifiers held during all moves and with them set once after
// the last move; both must end in the same step.
TEST(GestureProperty, ModifierChangesRerunTheLastStep) {
  Rng r{63};
  for (int trial = 0; trial < 60; ++trial) {
    const doc::Document page = random_page(r);
    Harness probe(page);
    Script sc = make_script(r, probe.s());
    if (sc.kind == Kind::CreateClick || sc.kind == Kind::Marquee) continue;
    const bool shift = r.chance(50), alt = sc.kind == Kind::Move && r.chance(50),
               cmd = r.chance(30);
    // Clears the drawn modifiers, so that the two runs differ only in when `shift`, `alt` and
    // `cmd` arrive.
    for (Pointer& p : sc.moves) p.shift = p.alt = p.command = false;
    // Held from the start.
    Harness held(page);
    start(held, sc);
    Pointer last = sc.moves.back();
    for (Pointer p : sc.moves) {
      p.shift = shift;
      p.alt = alt;
      p.command = cmd;
      held.move(p);
      last = p;
    }
    // No pointer is passed, so the release brings no modifier flags of its own into either run.
    held.up(std::nullopt);
    // Pressed at the end, without a further move.
    Harness late(page);
    start(late, sc);
    for (const Pointer& p : sc.moves) late.move(p);
    late.modifiers(shift, alt, cmd);
    late.up(std::nullopt);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_EQ(late.last_step() != nullptr, held.last_step() != nullptr);
    if (held.last_step()) {
      // Compares descriptions, not pages, because each run draws its own ids and seeds.
      EXPECT_EQ(describe(*late.last_step()), describe(*held.last_step()));
    }
    EXPECT_EQ(late.top_label(), held.top_label());
  }
}

}  // namespace
}  // namespace pelm::editor::tool
