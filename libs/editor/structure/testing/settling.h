// Test support for settling: a session running the real command set and the real settle with the
// delta self-check installed, a receiver mirror fed every delta sent, the checks that compare all
// derived state with a fresh build, random pages, and a test-only "Reorder" command that moves one
// subtree to another place (recorded as take and put steps, so undo and redo replay it).
//
//   testing::Live live(testing::random_page(rng, 300, /*duplicates=*/false));
//   live.take(live.s.execute(command::wrap(cmd)));
//   live.check("after step 7");
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "doc/delta/diff.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/mirror.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/session/session.h"
#include "editor/session/tree.h"
#include "editor/structure/delta_check.h"
#include "editor/structure/settle.h"
#include "editor/structure/standard_hooks.h"

namespace pelm::editor::structure::testing {

using doc::delta::testing::Rng;

// Labels the command only: the hook in `live_hooks` recognises a reorder by the type of its
// payload, not by this number.
inline constexpr uint8_t KIND_REORDER = 250;

// Moves the subtree of `id` under `parent` (none: the top level) at `index`.
struct Reorder {
  doc::Id id;
  std::optional<doc::Id> parent;
  // Counted after the subtree has been taken out: moving A to index 1 among A, B, C gives B, A, C.
  uint64_t index = 0;
};

inline session::Command reorder(Reorder r) {
  session::Command c;
  c.kind = KIND_REORDER;
  c.label = "Reorder";
  c.changes_rows = true;
  // Stored with its exact type, because the `any_cast` in `live_hooks` matches `Reorder` and
  // nothing else.
  c.payload = r;
  return c;
}

inline std::shared_ptr<session::Hooks> live_hooks(std::shared_ptr<SettleCounts> counts) {
  auto h = with_settling(standard_hooks(), std::move(counts));
  // The capture copies the standard hook before the assignment replaces it, so `real` calls the
  // original and not this function again.
  h->mutate = [real = h->mutate](session::Session& s, const session::Command& c,
                                 session::StateMap& touched,
                                 std::vector<session::Step>& steps) -> session::EditorResult<void> {
    // The pointer form of `any_cast` yields null for another payload type, which sends every other
    // command to the standard hook.
    const auto* r = std::any_cast<Reorder>(&c.payload);
    if (!r) return real(s, c, touched, steps);
    const auto i = s.index.get(r->id);
    // Returned before the page is touched, so an unknown id leaves no step behind.
    if (!i) return std::unexpected(session::EditorError{session::EditorError::NoElement{r->id}});
    const uint64_t node = *i;
    std::vector<session::Placed> taken = session::take(s.document, s.index, std::span(&node, 1));
    if (taken.empty()) return {};
    // Built while `taken` still holds the element; the next line moves `taken` into the step. Take
    // is recorded before put because undo runs the steps backwards and redo forwards.
    std::vector<session::Placed> put{{r->parent, taken.front().element, r->index}};
    steps.push_back(session::Step{session::Step::Take{std::move(taken)}});
    (void)session::put(s.document, put);
    steps.push_back(session::Step{session::Step::Put{std::move(put)}});
    return {};
  };
  return h;
}

// Stricter than `==` for zeros, as 0.0 and -0.0 differ, but a NaN equals a NaN with the same bits.
// Derived values must be reproduced exactly, not approximately.
inline bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

inline bool same_rect(const doc::layout::Rect& a, const doc::layout::Rect& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h);
}

// Placements equal bit for bit, and the same ids placed.
inline bool same_placements(const doc::layout::Layout& a, const doc::layout::Layout& b) {
  // With equal sizes, finding each id of `a` in `b` proves the sets of ids equal, so no second
  // pass from `b` is needed.
  if (a.placed.size() != b.placed.size()) return false;
  for (const auto& [id, p] : a.placed) {
    const doc::layout::Placement* q = b.get(id);
    if (!q || !same_rect(p.world, q->world) || !same_rect(p.local, q->local) ||
        !same_bits(p.rotation, q->rotation))
      return false;
  }
  return true;
}

// What a renderer shows of an entry (the mirror's own equality without encoding appearances):
// id, place, matrix, box size and every appearance field.
inline bool same_entry(const doc::delta::testing::MirrorEntry& a,
                       const doc::delta::testing::MirrorEntry& b) {
  if (a.id != b.id || a.parent != b.parent || a.index != b.index) return false;
  const auto& p = a.payload;
  const auto& q = b.payload;
  for (size_t i = 0; i < p.matrix.size(); ++i)
    if (!same_bits(p.matrix[i], q.matrix[i])) return false;
  if (!same_bits(p.rect.w, q.rect.w) || !same_bits(p.rect.h, q.rect.h)) return false;
  const auto x = p.fields();
  const auto y = q.fields();
  // Compares fields 5 to 20 of the tuple, then field 0. Fields 1 to 4 are not looked at here. The
  // 16 is tied to the tuple's length: a field added at the end goes uncompared until it is raised.
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (doc::same(std::get<I + 5>(x), std::get<I + 5>(y)) && ...);
  }
  (std::make_index_sequence<16>{}) && doc::same(std::get<0>(x), std::get<0>(y));
}

struct Live {
  // `counts` and `measurer` must stay declared above `s`: members are initialised in declaration
  // order, and opening the session uses both.
  std::shared_ptr<SettleCounts> counts = std::make_shared<SettleCounts>();
  std::shared_ptr<doc::layout::testing::FakeMeasurer> measurer =
      std::make_shared<doc::layout::testing::FakeMeasurer>();
  session::Session s;
  doc::delta::testing::SceneMirror mirror;

  explicit Live(doc::Document page)
      : s(session::Session::open(std::move(page), measurer, live_hooks(counts))) {
    s.delta_check = std::make_unique<session::DeltaCheck>(delta_check_of(s));
    // The mirror starts from the full scene, so every later delta applies to the state it was made
    // against. An update that is not passed to `take` leaves the mirror behind and makes `check`
    // fail.
    EXPECT_TRUE(mirror.apply(doc::delta::full_scene(s.document, s.layout)).has_value());
  }

  // Feeds the deltas of an update to the mirror; false when the mirror refused one.
  bool take(const session::EditorResult<session::Update>& u) {
    // A refused command carries no update, so there is nothing to feed and the mirror is still
    // good.
    if (!u) return true;
    auto ok = mirror.apply(u->deltas);
    // The streamed part is evaluated only when the expectation fails, so `error()` is not read on
    // success.
    EXPECT_TRUE(ok.has_value()) << ok.error();
    return ok.has_value();
  }

  // Everything derived equals a fresh build of the page.
  ::testing::AssertionResult check() const {
    if (s.delta_check && s.delta_check->first_error)
      return ::testing::AssertionFailure() << "delta check: " << *s.delta_check->first_error;
    // Uses the session's own measurer, so texts get the same sizes and any difference comes from
    // the incremental layout.
    const auto [layout, warnings] = doc::layout::compute_resumable(s.document, *measurer);
    if (!same_placements(s.layout, layout))
      return ::testing::AssertionFailure() << "placements differ from a full layout";
    // Building from `s.layout` is enough, since it was just found equal to the full layout.
    // Checking in this order makes the message name the earliest stage that went wrong.
    if (!s.index.same_nodes(session::SceneIndex::build(s.document, s.layout)))
      return ::testing::AssertionFailure() << "index differs from a fresh build";
    const auto full =
        doc::delta::testing::SceneMirror::of(doc::delta::full_scene(s.document, s.layout));
    const auto held = mirror.entries();
    const auto want = full.entries();
    if (held.size() != want.size())
      return ::testing::AssertionFailure()
             << "mirror holds " << held.size() << " elements, not " << want.size();
    // An entry fails only when both comparisons reject it. The field comparison goes first as it
    // avoids encoding appearances; the full equality has the last word. The size check above keeps
    // `want[i]` in range.
    for (size_t i = 0; i < held.size(); ++i)
      if (!same_entry(held[i], want[i]) && !(held[i] == want[i]))
        return ::testing::AssertionFailure()
               << "mirror differs at " << i << ": " << held[i] << " against " << want[i];
    return ::testing::AssertionSuccess();
  }
};

// A generated page: top-level boards holding rectangles, texts, hugging groups (nested), masks,
// auto-layout cards (nested flows, some children filling), rotated rectangles carrying an
// oriented box, some rectangles pinned; with `duplicates`, a few elements share an id with another
// one.
inline doc::Document random_page(Rng& r, uint64_t count, bool duplicates) {
  using namespace doc::layout::testing;
  uint64_t next = 1000;
  uint64_t made = 0;
  const auto pos = [&] {
    return std::pair<double, double>{static_cast<double>(r.below(400)),
                                     static_cast<double>(r.below(300))};
  };
  // A `std::function` because the lambda calls itself, through `kids`, for nested children.
  std::function<doc::Element(int, bool)> element = [&](int depth, bool in_flow) -> doc::Element {
    ++made;
    const uint64_t id = next++;
    // Children of a flow get no position, since the auto layout places them.
    const auto at = in_flow ? std::nullopt : std::optional(pos());
    // Picks 0 to 3 are leaves and 4 to 8 containers. Below depth 5, or once the count is reached,
    // only leaves are drawn, which bounds the nesting. A container is thus picked only while `made
    // < count`, so `kids` gives it at least one child.
    const uint32_t pick = depth > 5 || made >= count ? r.below(4) : r.below(9);
    const auto kids = [&](doc::Element e, bool flow) {
      for (uint32_t i = 0, n = 1 + r.below(4); i < n && made < count; ++i)
        e.children.push_back(element(depth + 1, flow));
      return e;
    };
    switch (pick) {
      case 0:
      case 1: {
        doc::Element e = doc::layout::testing::rect(id, 10 + r.below(90), 10 + r.below(60), at);
        if (r.chance(30))
          e.fills.push_back(doc::FillLayer{
              std::nullopt, std::nullopt,
              doc::Paint{doc::Paint::Solid{
                  doc::ColorSpec{doc::ColorSpec::Hex{doc::Color{200, 10, 10, 255}}}, std::nullopt}},
              false, std::nullopt});
        if (!in_flow && r.chance(20))
          e.pin = std::pair{static_cast<doc::Pin>(r.below(5)), static_cast<doc::Pin>(r.below(5))};
        return e;
      }
      case 2: {
        doc::Element e =
            doc::layout::testing::text(id, r.chance(50) ? "Label" : "A longer line of text");
        if (at)
          e.position = doc::Position{doc::Coord::Value{at->first}, doc::Coord::Value{at->second}};
        return e;
      }
      case 3: {
        doc::Element e = doc::layout::testing::rect(id, 20 + r.below(40), 20 + r.below(40), at);
        // One of 15, 30, 45, 60 or 75, never 0, so these rectangles are always turned.
        e.rare.mut().rotation = 15.0 * (1 + r.below(5));
        e.rare.mut().obb = std::array<double, 8>{0, 0, 1, 0, 1, 1, 0, 1};
        return e;
      }
      case 4:
      case 5:
        return kids(make(id, doc::ElementKind::Group{}, std::nullopt, at), false);
      case 6:
        return kids(make(id, doc::ElementKind::Mask{}, std::nullopt, at), false);
      case 7: {
        doc::AutoLayout al;
        al.direction = r.chance(50) ? doc::Axis::Horizontal : doc::Axis::Vertical;
        al.gap = num(4);
        al.padding = pad(8, 8, 8, 8);
        doc::Element e = kids(flow(id, al, std::nullopt, {}), true);
        if (at)
          e.position = doc::Position{doc::Coord::Value{at->first}, doc::Coord::Value{at->second}};
        return e;
      }
      default:
        return kids(make(id, doc::ElementKind::Frame{}, fixed(300, 200), at), false);
    }
  };
  doc::Document page;
  // Each board takes up to 12 direct children, and boards are added until the count is reached.
  // They are 800 wide and start 1000 apart, so the boards themselves never overlap.
  while (made < count) {
    doc::Element board = make(next++, doc::ElementKind::Frame{}, fixed(800, 600),
                              std::pair<double, double>{1000.0 * page.roots.size(), 0});
    ++made;
    for (uint32_t i = 0; i < 12 && made < count; ++i) board.children.push_back(element(1, false));
    page.roots.push_back(std::move(board));
  }
  // Ids start at 1000 and rise by one per element, so this asks for at least 11 elements and
  // leaves the draws below a range to choose from.
  if (duplicates && next > 1010) {
    std::vector<doc::Element*> all;
    std::vector<doc::Element*> todo;
    for (auto& e : page.roots) todo.push_back(&e);
    // The pointers stay valid because from here on only ids change and no child list grows.
    while (!todo.empty()) {
      doc::Element* e = todo.back();
      todo.pop_back();
      all.push_back(e);
      for (auto& c : e->children) todo.push_back(&c);
    }
    // Copies an id from one random element to another, three times. Both draws may hit the same
    // element, so fewer than three duplicates can result. The `1 +` spares the first element
    // collected, which is the last board.
    for (int i = 0; i < 3; ++i)
      all[1 + r.below(static_cast<uint32_t>(all.size() - 1))]->id =
          all[1 + r.below(static_cast<uint32_t>(all.size() - 1))]->id;
  }
  return page;
}

}  // namespace pelm::editor::structure::testing
