// The editing session core on generated pages: building, refreshing and re-placing the scene
// index, taking and putting scattered children, the element state comparisons, the memory
// estimate and id minting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/compute.h"
#include "editor/session/edit.h"
#include "editor/session/ids.h"
#include "editor/session/index.h"
#include "editor/session/journal.h"
#include "editor/session/parked.h"
#include "editor/session/selection.h"
#include "editor/session/session.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"
#include "fixtures/median_reporter.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm::doc;
using namespace pelm::editor::session;

// Text costs the same whatever it says: 7 units per byte, one 18-unit line.
struct ConstantMeasurer : layout::TextMeasurer {
  // The width limit is ignored, so text never wraps: a content of 5 bytes measures 35 by 18
  // whatever room it gets. Elements that are not text measure zero in both directions.
  std::pair<double, double> measure(const Element& el, std::optional<double>) override {
    auto* t = el.kind.get_if<ElementKind::Text>();
    return t ? std::pair{7.0 * static_cast<double>(t->style->content.size()), 18.0}
             : std::pair{0.0, 0.0};
  }
  // Answers with the value held in the bound itself; no token table is consulted.
  std::optional<double> token_number(const Bound<double>& v) override { return v.value; }
  std::optional<uint16_t> token_weight(std::string_view) override { return std::nullopt; }
  std::optional<double> auto_line_height(const Element&) override { return std::nullopt; }
};

// A document together with the layout computed from it. The layout is keyed by element id, so it
// only makes sense with the document beside it.
struct Laid {
  Document doc;
  layout::Layout layout;
};

// Built once, on the first call, by the lambda that initialises the static. Callers fetch it
// before their timed loop, so generating and laying out the page is not measured. It is shared and
// const: a benchmark that changes the document or layout works on its own copy.
const Laid& big_page() {
  static const Laid page = [] {
    Laid l{pelm::bench::generate_page({.elements = 100'000}), {}};
    ConstantMeasurer m;
    l.layout = layout::compute(l.doc, m);
    return l;
  }();
  return page;
}

void BM_Build(benchmark::State& state) {
  const Laid& p = big_page();
  // The built index is a temporary that dies at the end of the statement, so freeing it is part of
  // the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(SceneIndex::build(p.doc, p.layout));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_ShapeOf(benchmark::State& state) {
  const Laid& p = big_page();
  for (auto _ : state) benchmark::DoNotOptimize(SceneIndex::shape_of(p.doc));
}
BENCHMARK(BM_ShapeOf)->Unit(benchmark::kMillisecond);

void BM_Placed(benchmark::State& state) {
  const Laid& p = big_page();
  SceneIndex index = SceneIndex::build(p.doc, p.layout);
  // The index is moved in and the result assigned back, which gives the next iteration a valid
  // index to hand over.
  for (auto _ : state) index = SceneIndex::placed(std::move(index), p.doc, p.layout);
}
BENCHMARK(BM_Placed)->Unit(benchmark::kMillisecond);

// One leaf whose placement alternates between two positions.
void BM_RefreshOne(benchmark::State& state) {
  // A private copy, because the loop below writes to the layout and the page from big_page is
  // shared.
  Laid p{big_page().doc, big_page().layout};
  SceneIndex index = SceneIndex::build(p.doc, p.layout);
  // Looks for the first node without children, so that a refresh has no descendants to carry
  // along.
  uint64_t leaf = 0;
  while (leaf < index.nodes.size() && !index.nodes[leaf].children.empty()) ++leaf;
  const Id id = index.nodes[leaf].id;
  std::vector<uint64_t> dirty;
  bool flip = false;
  for (auto _ : state) {
    // The first step is -1 and the next +1, so x swings between its start and one less. Each
    // refresh therefore meets a real change, and the value does not drift over millions of
    // iterations.
    p.layout.placed[id].local.x += flip ? 1 : -1;
    flip = !flip;
    // Refilled for each refresh; assign reuses the vector's storage, so after the first round this
    // allocates nothing.
    dirty.assign(1, leaf);
    benchmark::DoNotOptimize(index.refresh(p.doc, p.layout, dirty));
  }
}
BENCHMARK(BM_RefreshOne)->Unit(benchmark::kMicrosecond);

// A group with 1,000 descendants moved back and forth.
void BM_RefreshGroup(benchmark::State& state) {
  // One group holds 100 frames of 9 rects each: 100 + 900 = 1,000 descendants. The ids must not
  // collide, since the layout is keyed by them: the group is 1, the frames are 100 to 199, and the
  // rects start at 10,000 in steps of ten per frame, so i = 2, k = 3 gives 10,023.
  Document doc;
  Element group(Id{1}, ElementKind::Group{});
  for (uint64_t i = 0; i < 100; ++i) {
    Element f(Id{100 + i}, ElementKind::Frame{});
    for (uint64_t k = 0; k < 9; ++k)
      f.children.emplace_back(Id{10'000 + i * 10 + k}, ElementKind::Rect{});
    group.children.push_back(std::move(f));
  }
  doc.roots.push_back(std::move(group));
  layout::Layout lay;
  // Gives each element the same hand-written placement in place of running layout::compute. This
  // has to happen before the index is built from it.
  doc.walk([&](const Element& e) { lay.placed[e.id] = {{}, {1, 2, 30, 40}, 0}; });
  SceneIndex index = SceneIndex::build(doc, lay);
  std::vector<uint64_t> dirty;
  bool flip = false;
  for (auto _ : state) {
    lay.placed[Id{1}].local.x += flip ? 1 : -1;
    flip = !flip;
    // Only the group's own placement has changed and only its node is marked; following the move
    // down to the descendants is left to refresh.
    dirty.assign(1, 0);
    benchmark::DoNotOptimize(index.refresh(doc, lay, dirty));
  }
}
BENCHMARK(BM_RefreshGroup)->Unit(benchmark::kMicrosecond);

// 1,000 scattered children of a 10,000-child frame, taken out and put back.
void BM_TakePut(benchmark::State& state) {
  Document doc;
  Element frame(Id{1}, ElementKind::Frame{});
  for (uint64_t i = 0; i < 10'000; ++i) frame.children.emplace_back(Id{2 + i}, ElementKind::Rect{});
  doc.roots.push_back(std::move(frame));
  // Built once and used for all iterations. That holds because each iteration puts back what it
  // took, so the node positions describe the document again when the next take reads them.
  const SceneIndex index = SceneIndex::shape_of(doc);
  std::vector<uint64_t> nodes;
  // 7919 shares no factor with 10,000, so the 1,000 products leave distinct remainders and no
  // child is named twice. Adding 1 steps over the frame at node 0: i = 0, 1, 2 gives nodes 1, 7920
  // and 5839, which also means the list is not sorted.
  for (uint64_t i = 0; i < 1'000; ++i) nodes.push_back(1 + (i * 7919) % 10'000);
  // Argument 0 times take and leaves put untimed; argument 1 does the reverse. Both halves run in
  // either case, since each needs the other to restore its starting state.
  const bool do_take = state.range(0) == 0;
  for (auto _ : state) {
    if (do_take) {
      auto out = take(doc, index, nodes);
      state.PauseTiming();
      put(doc, out);
      state.ResumeTiming();
    } else {
      state.PauseTiming();
      auto out = take(doc, index, nodes);
      state.ResumeTiming();
      put(doc, out);
    }
  }
}
BENCHMARK(BM_TakePut)->Arg(0)->Arg(1)->ArgNames({"put"})->Unit(benchmark::kMicrosecond);

// Picks the element of the big page with the most fills, strokes and effects taken together, so
// the comparisons have substantial data to go through. On a tie the first one met stays, because
// the test is strictly greater.
const Element& generated_element() {
  static const Element el = [] {
    const Document& d = big_page().doc;
    const Element* best = &d.roots[0];
    d.walk([&](const Element& e) {
      if (e.fills.size() + e.strokes.size() + e.effects.size() >
          best->fills.size() + best->strokes.size() + best->effects.size())
        best = &e;
    });
    // best points into the shared page; the clone gives the static an element of its own.
    return best->shallow_clone();
  }();
  return el;
}

void BM_SameContent(benchmark::State& state) {
  const Element& a = generated_element();
  // The clone differs in nothing, so no early mismatch can cut the comparison short. The same
  // holds for the layout input comparison below.
  const Element b = a.shallow_clone();
  for (auto _ : state) benchmark::DoNotOptimize(same_content(a, b));
}
BENCHMARK(BM_SameContent);

void BM_SameLayoutInputs(benchmark::State& state) {
  const Element& a = generated_element();
  const Element b = a.shallow_clone();
  for (auto _ : state) benchmark::DoNotOptimize(same_layout_inputs(a, b));
}
BENCHMARK(BM_SameLayoutInputs);

void BM_ElementBytes(benchmark::State& state) {
  const Document& d = big_page().doc;
  for (auto _ : state) {
    uint64_t total = 0;
    for (const Element& r : d.roots) total += element_bytes(r);
    // Handing the sum to the library keeps the compiler from dropping the loop as unused work.
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ElementBytes)->Unit(benchmark::kMillisecond);

void BM_MintElement(benchmark::State& state) {
  const SceneIndex index = SceneIndex::shape_of(big_page().doc);
  // A mint serves one operation: a fresh one every 1,000 ids, as a large paste would use it.
  std::optional<Mint> mint;
  uint32_t drawn = 0;
  for (auto _ : state) {
    // The count starts at 0, so the first pass creates the mint before it is dereferenced below.
    // Later passes replace it at 1,000, 2,000 and so on, which spreads the cost of seeding over
    // 1,000 ids. If the 32-bit count wraps to 0, the only effect is one shorter round.
    if (drawn++ % 1'000 == 0) mint.emplace(random_seed(), index);
    benchmark::DoNotOptimize(mint->element());
  }
}
BENCHMARK(BM_MintElement);

// The handle hit test of a turned selection box at a point that falls through to the rotation
// zones.
void BM_SelectionHit(benchmark::State& state) {
  SelectionBounds b;
  // 0.8 and 0.6 are the cosine and sine of one angle, since 0.64 + 0.36 = 1: the box is turned by
  // about 37 degrees and not scaled. The last two numbers move it to (100, 50), so the tested
  // point at (90, 40) lies just outside that corner.
  b.matrix = {0.8, 0.6, -0.6, 0.8, 100, 50};
  b.size = {240, 120};
  double x = 90;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hit(b, x, 40, 1.5));
    // Alternating between 90 and 91 keeps the argument from being a constant, so the call cannot
    // be computed once and reused.
    x = x == 90 ? 91 : 90;
  }
}
BENCHMARK(BM_SelectionHit);

// The journal's share of 10,000 coalescing nudges of a 10-element selection: each nudge brings
// before-states of its ten elements and merges into the top entry.
void BM_CoalescingNudges(benchmark::State& state) {
  const Laid& p = big_page();
  std::vector<const Element*> els;
  // Takes the first ten roots, or fewer if the page has fewer.
  for (size_t i = 0; els.size() < 10 && i < p.doc.roots.size(); ++i) els.push_back(&p.doc.roots[i]);
  Coalesce::Nudge key;
  for (const Element* e : els) key.ids.push_back(e->id);
  // Sorting makes the key independent of the order in which the ids were collected.
  std::sort(key.ids.begin(), key.ids.end());
  for (auto _ : state) {
    // A fresh journal per iteration, so each run of 10,000 nudges starts from an empty stack.
    // Destroying it is timed as well.
    Journal j;
    Instant t{};
    for (int n = 0; n < 10'000; ++n) {
      Entry e;
      e.label = "Nudge";
      Step::States s;
      // Stores the state of each element for the entry. The elements themselves are never changed
      // here, so the journal's work is measured without any editing.
      for (const Element* el : els) enter(s.before, *el);
      e.steps.push_back(Step{std::move(s)});
      e.coalesce = Coalesce{key};
      // Advances the clock before storing it, so entries are stamped 50 ms, 100 ms and so on.
      // Together with the equal key, the short gap is what lets an entry merge into the one
      // before.
      e.time = t += std::chrono::milliseconds(50);
      j.record(std::move(e));
    }
    benchmark::DoNotOptimize(j.bytes);
  }
}
BENCHMARK(BM_CoalescingNudges)->Unit(benchmark::kMillisecond);

// The driver's share: a one-property command ("Set rotation" on one element) and a structural
// one (deleting ids), with settling replaced by a stub that returns no deltas.
struct SetRotation {
  Id id;
  double to = 0;
};
struct DeleteIds {
  std::vector<Id> ids;
};

// Each call returns a separate object, so a caller can replace single hooks without affecting
// other sessions. mutate chooses its work by the payload's type and reports a property edit
// through touched and a structural one through steps. A payload of any other type changes nothing
// and still succeeds.
std::shared_ptr<Hooks> core_hooks() {
  auto h = std::make_shared<Hooks>();
  h->mutate = [](Session& s, const Command& c, StateMap& touched, std::vector<Step>& steps) {
    // The pointer form of any_cast yields null on a different type instead of throwing, which
    // makes it usable as the type test.
    if (const auto* r = std::any_cast<SetRotation>(&c.payload)) {
      // An id that the index does not know is skipped, and the command still succeeds.
      if (const auto i = s.index.get(r->id))
        if (Element* el = s.index.element_mut(s.document, *i)) {
          // Must come before the write below: it records the element as it was, and after the
          // write the old rotation would be gone.
          enter(touched, *el);
          el->rare.mut().rotation = r->to;
        }
    } else if (const auto* d = std::any_cast<DeleteIds>(&c.payload)) {
      // Ids are turned into node positions first, because take works on positions in the index as
      // it stands before the removal. Unknown ids are left out.
      std::vector<uint64_t> nodes;
      for (Id id : d->ids)
        if (const auto i = s.index.get(id)) nodes.push_back(*i);
      // The step keeps what take returned, so the removed elements stay available for an undo.
      steps.push_back(Step{Step::Take{take(s.document, s.index, nodes)}});
    }
    return EditorResult<void>{};
  };
  h->run_selection = [](Session&, const Command&) -> EditorResult<Update> { return Update{}; };
  h->settle_with = [](Session&, const StateMap&, const StateMap*, SettleKind, bool) {
    return Update{};
  };
  return h;
}

// One session shared by several benchmarks, so its journal and rotations carry over from one to
// the next. Code using it has to cope with earlier entries and undo its own changes to hooks and
// selection.
Session& big_session() {
  static Session s =
      Session::open(big_page().doc, std::make_shared<ConstantMeasurer>(), core_hooks());
  return s;
}

Command rotation_command(const Session& s, uint64_t n) {
  // The stride of 7919 scatters successive commands over the page, and the remainder keeps the
  // position in range for any n. The rotation follows n modulo 360, so n = 361 sets 1 degree.
  const Node& node = s.index.nodes[(n * 7919) % s.index.nodes.size()];
  return Command{17, "Set rotation", false, std::nullopt,
                 SetRotation{node.id, static_cast<double>(n % 360)}};
}

void BM_ExecuteOneProperty(benchmark::State& state) {
  Session& s = big_session();
  uint64_t n = 0;
  Instant t{};
  for (auto _ : state) {
    // Commands lie two seconds apart, far more than the 50 ms between nudges, so that they stand
    // as separate edits.
    t += std::chrono::seconds(2);
    benchmark::DoNotOptimize(s.execute_at(rotation_command(s, n++), t));
  }
}
BENCHMARK(BM_ExecuteOneProperty)->Unit(benchmark::kMicrosecond);

// Undo (or redo) of one-property entries; when a stack runs dry it is refilled untimed.
void undo_or_redo(benchmark::State& state, bool redo) {
  Session& s = big_session();
  Instant t{};
  // Tops the undo stack up to 2,000 entries and does nothing if earlier benchmarks already left
  // that many. The journal has to be able to hold 2,000 entries for this loop to end.
  for (uint64_t n = 0; s.journal.undo_stack.size() < 2'000; ++n)
    (void)s.execute_at(rotation_command(s, n), t += std::chrono::seconds(2));
  for (auto _ : state) {
    // When measuring redo, the redo stack is normally empty at the start, so the first pass undoes
    // the whole stack untimed and the redos then work through it. When measuring undo, the refill
    // happens once all entries have been undone. The loop at the end redoes what is left, so the
    // shared session keeps its edits applied.
    if ((redo ? s.journal.redo_stack : s.journal.undo_stack).empty()) {
      state.PauseTiming();
      while (!(redo ? s.journal.undo_stack : s.journal.redo_stack).empty())
        (void)(redo ? s.undo() : s.redo());
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(redo ? s.redo() : s.undo());
  }
  while (!s.journal.redo_stack.empty()) (void)s.redo();
}
void BM_UndoOneProperty(benchmark::State& state) {
  undo_or_redo(state, false);
}
void BM_RedoOneProperty(benchmark::State& state) {
  undo_or_redo(state, true);
}
BENCHMARK(BM_UndoOneProperty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedoOneProperty)->Unit(benchmark::kMicrosecond);

// 10,000 coalescing nudges of a 10-element selection through the driver.
void BM_NudgesThroughTheDriver(benchmark::State& state) {
  Session& s = big_session();
  std::vector<Id> ids;
  for (uint64_t r : s.index.roots)
    if (ids.size() < 10) ids.push_back(s.index.nodes[r].id);
  // A copy of the session's hooks in which only mutate is replaced, so settling stays stubbed. The
  // original object is left as it was and is put back after the loop.
  auto h = std::make_shared<Hooks>(*s.hooks);
  h->mutate = [](Session& s, const Command&, StateMap& touched, std::vector<Step>&) {
    // The targets come from the selection, not from the command, whose payload is empty.
    for (Id id : s.selection.ids)
      if (const auto i = s.index.get(id))
        if (Element* el = s.index.element_mut(s.document, *i)) {
          enter(touched, *el);
          // A missing rotation counts as 0, so the first nudge sets 1 and the next 2.
          el->rare.mut().rotation = el->rare->rotation.value_or(0) + 1;
        }
    return EditorResult<void>{};
  };
  const auto saved = s.hooks;
  s.hooks = h;
  s.selection.set(ids);
  // Starts far later than the other benchmarks on this session get: at two seconds per command
  // they would need 1.8 billion commands to reach it. The nudges thus do not run backwards in time
  // against existing entries.
  Instant t = Instant{} + std::chrono::hours(1'000'000);
  for (auto _ : state) {
    for (int n = 0; n < 10'000; ++n)
      (void)s.execute_at(Command{13, "Nudge", false, std::nullopt, {}},
                         t += std::chrono::milliseconds(50));
    // Leaves a gap a hundred times the nudge interval, to set one series of 10,000 apart from the
    // next.
    t += std::chrono::seconds(5);
  }
  // Without this, the other benchmarks on the shared session would run the nudge in place of their
  // own commands.
  s.hooks = saved;
  s.selection.set(std::vector<Id>{});
}
BENCHMARK(BM_NudgesThroughTheDriver)->Unit(benchmark::kMillisecond);

// Deleting 1,000 scattered children of a 10,000-child frame, and undoing it.
void BM_DeleteThousandAndUndo(benchmark::State& state) {
  // This benchmark has its own page and session, as it changes the structure and needs known ids:
  // the frame is 1 and the rects are 10 to 10,009.
  Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  for (uint64_t i = 0; i < 10'000; ++i)
    frame.children.push_back(Element(Id{10 + i}, ElementKind::Rect{}));
  page.roots.push_back(std::move(frame));
  Session s = Session::open(std::move(page), std::make_shared<ConstantMeasurer>(), core_hooks());
  DeleteIds del;
  // Names every tenth child, starting with the fourth: ids 13, 23 and so on up to 10,003.
  for (uint64_t i = 0; i < 1'000; ++i) del.ids.push_back(Id{10 + i * 10 + 3});
  Instant t{};
  for (auto _ : state) {
    // The command gets a copy of the id list, so del can be used again; making that copy is timed.
    benchmark::DoNotOptimize(
        s.execute_at(Command{21, "Delete", true, std::nullopt, del}, t += std::chrono::seconds(2)));
    // Brings the deleted children back, without which the next iteration would find none of its
    // ids.
    benchmark::DoNotOptimize(s.undo());
  }
}
BENCHMARK(BM_DeleteThousandAndUndo)->Unit(benchmark::kMillisecond);

// Parking and unparking the 100,000-element page, against what it is made of: printing, parsing,
// laying out resumably and indexing.
void BM_ParkAndUnpark(benchmark::State& state) {
  auto measurer = std::make_shared<ConstantMeasurer>();
  auto hooks = core_hooks();
  Session s = Session::open(big_page().doc, measurer, hooks);
  for (auto _ : state) {
    // park consumes the session, so s is in a moved-from state until the next line assigns the
    // restored one.
    auto back = unpark(park(std::move(s)), measurer, hooks);
    s = std::move(*back);
  }
}
BENCHMARK(BM_ParkAndUnpark)->Unit(benchmark::kMillisecond);

// Runs the four steps directly, without a session. Its median is the divisor in the ratio that
// TargetReporter prints.
void BM_ParkReference(benchmark::State& state) {
  ConstantMeasurer m;
  const Document& d = big_page().doc;
  for (auto _ : state) {
    const std::string text = pelm::doc::bl::print(d);
    auto page = pelm::doc::bl::parse(text);
    // Only the layout is kept; the second part of the result is dropped.
    auto laid = layout::compute_resumable(*page, m).first;
    benchmark::DoNotOptimize(SceneIndex::build(*page, laid));
  }
}
BENCHMARK(BM_ParkReference)->Unit(benchmark::kMillisecond);

// --- gestures, batches, script rows and views ---

// 1,000 frames of 99 rects each: 100,000 plain elements, no pins, no components.
Document plain_page() {
  // Ids run from 1 to 100,000 in document order, so frame f has id 100 * f + 1 and its rects take
  // the 99 ids after it.
  Document page;
  uint64_t id = 1;
  for (int f = 0; f < 1'000; ++f) {
    Element frame(Id{id++}, ElementKind::Frame{});
    for (int r = 0; r < 99; ++r) frame.children.push_back(Element(Id{id++}, ElementKind::Rect{}));
    page.roots.push_back(std::move(frame));
  }
  return page;
}

std::shared_ptr<Hooks> gesture_hooks() {
  auto h = core_hooks();
  // Copied out before mutate is replaced; reading it from the hooks inside the new function would
  // make that function call itself.
  auto inner = h->mutate;
  h->mutate = [inner](Session& s, const Command& c, StateMap& touched, std::vector<Step>& steps) {
    // Anything but a move goes on to the core hook, so rotation and delete commands work in this
    // session too.
    if (c.kind != KIND_MOVE) return inner(s, c, touched, steps);
    for (Id id : c.move_ids)
      if (const auto i = s.index.get(id))
        if (Element* el = s.index.element_mut(s.document, *i))
          edit(*el, touched, [&](Element& e) {
            // dx and dy become the position itself and are not added to the old one: previews with
            // dx 1.5 and then 2 leave x at 2.
            e.position = Position{Coord::Value{c.dx}, Coord::Value{c.dy}};
          });
    return EditorResult<void>{};
  };
  h->settle_moving = [](Session&, const std::vector<uint64_t>&) {
    return std::vector<pelm::doc::delta::Delta>{};
  };
  return h;
}

// Shared by the gesture, batch, insertion and frame benchmarks. Each closes the gesture or batch
// it opens.
Session& plain_session() {
  static Session s =
      Session::open(plain_page(), std::make_shared<ConstantMeasurer>(), gesture_hooks());
  return s;
}

Command move_of(std::vector<Id> ids, double dx, double dy) {
  Command c{KIND_MOVE, "Move", false, std::nullopt, {}};
  // A move carries its ids and distances in fields of the command and leaves the payload empty;
  // the hook reads them from there.
  c.move_ids = std::move(ids);
  c.dx = dx;
  c.dy = dy;
  return c;
}

// One pointer move of a 100-element drag, past the first (full) preview; settling stubbed.
void BM_MovingPreview(benchmark::State& state) {
  Session& s = plain_session();
  std::vector<Id> ids;
  // Picks 100 different nodes spread over the page, from 1 to 99 * 997 + 1 = 98,704, which stays
  // within its 100,000 elements.
  for (uint64_t k = 0; k < 100; ++k) ids.push_back(s.index.nodes[k * 997 + 1].id);
  (void)s.begin("Move");
  (void)s.preview(move_of(ids, 1, 1));
  // Read after the first preview, so the counter covers the timed ones only. If 200 timed previews
  // raise the generation by 200, it shows 1.
  const uint64_t before = s.preview_generation;
  double d = 0;
  // d grows with each call, so no preview repeats the one before. Copying the ids into the command
  // is part of the timing.
  for (auto _ : state) benchmark::DoNotOptimize(s.preview(move_of(ids, d += 0.5, 2)));
  state.counters["moving_road"] =
      static_cast<double>(s.preview_generation - before) / static_cast<double>(state.iterations());
  (void)s.cancel();
}
BENCHMARK(BM_MovingPreview)->Unit(benchmark::kMicrosecond);

// A full preview of one property edit during a gesture.
void BM_PreviewAllOneProperty(benchmark::State& state) {
  Session& s = plain_session();
  (void)s.begin("Rotate");
  const Id id = s.index.nodes[5'000].id;
  uint64_t n = 0;
  for (auto _ : state) {
    // Built anew each time because preview_all is given the vector by move. Successive rotations
    // differ, also across the wrap from 359 to 0.
    std::vector<Command> one;
    one.push_back(Command{17, "Set rotation", false, std::nullopt,
                          SetRotation{id, static_cast<double>(++n % 360)}});
    benchmark::DoNotOptimize(s.preview_all(std::move(one)));
  }
  (void)s.cancel();
}
BENCHMARK(BM_PreviewAllOneProperty)->Unit(benchmark::kMicrosecond);

// A batch of 1,000 one-command rows, each after a savepoint (built untimed).
void run_rows(Session& s, uint64_t& n) {
  (void)s.begin_batch();
  // Leaves the batch open; the caller has to end or cancel it before the next call. n is a
  // reference, so it advances by 1,000 per call and the next batch continues with other nodes.
  for (int row = 0; row < 1'000; ++row) {
    (void)s.batch_savepoint();
    (void)s.execute_at(rotation_command(s, n++), Instant{});
  }
}

void BM_EndBatch(benchmark::State& state) {
  Session& s = plain_session();
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run_rows(s, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.end_batch("Agent edit"));
  }
}
BENCHMARK(BM_EndBatch)->Unit(benchmark::kMillisecond);

void BM_CancelBatch(benchmark::State& state) {
  Session& s = plain_session();
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run_rows(s, n);
    state.ResumeTiming();
    // Cancelling closes the batch that run_rows left open, so the next iteration can begin a new
    // one.
    benchmark::DoNotOptimize(s.cancel_batch());
  }
}
BENCHMARK(BM_CancelBatch)->Unit(benchmark::kMillisecond);

void BM_GroupSinceTwoBatches(benchmark::State& state) {
  Session& s = plain_session();
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The mark has to be taken before the two batches, so that both lie after it when group_since
    // collects them.
    const uint64_t mark = s.history_mark();
    for (int b = 0; b < 2; ++b) {
      run_rows(s, n);
      (void)s.end_batch("Agent edit");
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.group_since(mark, "Agent turn"));
  }
}
BENCHMARK(BM_GroupSinceTwoBatches)->Unit(benchmark::kMillisecond);

// 1,000 row trees of a frame with 10 rects, inserted at the top level of the 100,000-element
// page; taken out again, and the recorded steps released, untimed.
void BM_InsertRoots(benchmark::State& state) {
  Session& s = plain_session();
  // Starts above the page's highest id, 100,000, so inserted elements do not clash with existing
  // ones. Each iteration uses up 11,000 ids.
  uint64_t next = 10'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Element> rows;
    for (int r = 0; r < 1'000; ++r) {
      Element frame(Id{next++}, ElementKind::Frame{});
      for (int c = 0; c < 10; ++c)
        frame.children.push_back(Element(Id{next++}, ElementKind::Rect{}));
      rows.push_back(std::move(frame));
    }
    std::vector<Step> steps;
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.insert_roots(std::nullopt, std::nullopt, std::move(rows), steps));
    state.PauseTiming();
    // Keeps the first 1,000 roots, the page's own frames. This relies on the inserted rows having
    // been placed after them.
    s.document.roots.resize(1'000);
    // Emptied while the timer is paused; otherwise the vector's destructor would free the steps in
    // timed code at the end of the iteration.
    steps.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertRoots)->Unit(benchmark::kMillisecond);

void BM_FrameCacheHit(benchmark::State& state) {
  Session& s = plain_session();
  std::vector<Id> ids;
  for (uint64_t k = 0; k < 10; ++k) ids.push_back(s.index.nodes[k * 50 + 1].id);
  s.selection.set(ids);
  (void)s.frame();
  // The call before the loop has already computed the frame for this selection, and nothing
  // changes in between, so the timed calls can be answered from the cache.
  for (auto _ : state) benchmark::DoNotOptimize(s.frame());
  s.selection.set(std::vector<Id>{});
}
BENCHMARK(BM_FrameCacheHit);

// Prints the usual medians first and then the ratio of the two parking benchmarks. For example,
// 210 against 200 gives 1.05, which is within the target.
class TargetReporter : public pelm::bench::MedianReporter {
 public:
  TargetReporter() : MedianReporter(Clock::Real) {}
  void Finalize() override {
    MedianReporter::Finalize();
    // Both times must be present, so a run filtered to other benchmarks prints no ratio.
    if (auto a = time("BM_ParkAndUnpark"), b = time("BM_ParkReference"); a && b)
      std::printf("park + unpark / (print + parse + layout + index) = %.2f (target <= 1.1)\n",
                  *a / *b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; anything left over ends the program with
  // 1 before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
