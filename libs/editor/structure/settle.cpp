/*
 * Brings a session's layout, index and oriented boxes in line with its document after an edit, and
 * answers the deltas that tell the engine. `settle_with` picks one of three roads: in place when
 * the tree kept its shape, reshaped when the index can be patched, or a full layout. Each road
 * lays out, re-derives index nodes, runs pin rounds that may lay out again, redoes the boxes, and
 * only then computes deltas. The incremental roads overwrite `s.layout` as they go, so `old` and
 * `refreshed` carry the earlier placements and geometry along to the delta step.
 */
#include "editor/structure/settle.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "doc/delta/diff.h"
#include "doc/layout/compute.h"
#include "doc/layout/relayout.h"
#include "editor/internal/round.h"
#include "editor/session/edit.h"
#include "editor/session/index_patch.h"
#include "editor/structure/delta_check.h"
#include "editor/structure/fit.h"
#include "editor/structure/pins_seam.h"

namespace pelm::editor::structure {

using doc::delta::Delta;
using doc::layout::Layout;
using doc::layout::Placement;
using session::SceneIndex;
using session::StateMap;

namespace {

// Rounds of pins and relayout after one edit at most.
constexpr int PIN_ROUNDS = 8;

// Compares bit patterns, not values: 0.0 and -0.0 count as different, while a NaN equals a NaN
// with the same bits. With `==`, a NaN placement would look changed at each comparison.
bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool same_rect(const doc::layout::Rect& a, const doc::layout::Rect& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h);
}

bool same_placement(const Placement& a, const Placement& b) {
  return same_rect(a.world, b.world) && same_rect(a.local, b.local) &&
         same_bits(a.rotation, b.rotation);
}

// `c` may be null, in which case nothing is counted; callers pass their counts on without
// checking.
void count(SettleCounts* c, uint64_t SettleCounts::*field, uint64_t by = 1) {
  if (c) c->*field += by;
}

// Counts which delta walk produced a settle's deltas (the full scene when none did).
void count_walk(SettleCounts* counts, Strategy used) {
  switch (used) {
    case Strategy::SameShape:
      count(counts, &SettleCounts::same_shape);
      break;
    case Strategy::Ordered:
      count(counts, &SettleCounts::ordered);
      break;
    case Strategy::General:
      count(counts, &SettleCounts::general);
      break;
    // `Refreshed` lands here as well as `Full`, but the in-place road does not call this function;
    // it counts itself under `in_place`.
    default:
      count(counts, &SettleCounts::full_scene);
      break;
  }
}

// The path of child positions from the page down to node i.
doc::layout::Path path_of(const SceneIndex& index, uint64_t i) {
  // `slot_path` lists positions from the node upward, hence the reversal.
  doc::layout::Path p = index.slot_path(i);
  std::ranges::reverse(p);
  return p;
}

// Calls `f(node)` for every id of `before`, then of `touched`, that `index` holds.
template <class F>
void each_node(const SceneIndex& index, const StateMap& before, const StateMap* touched, F&& f) {
  // An id held by both maps reaches `f` twice, and one the index no longer has is skipped. Callers
  // that need distinct nodes sort the result themselves.
  const Shown shown{before, touched};
  shown.each([&](doc::Id id) {
    if (const auto i = index.get(id)) f(*i);
  });
}

void sort_unique(std::vector<uint64_t>& v) {
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The placements to compare oriented boxes against, or none when boxes are not refreshed.
std::optional<Placements> obb_reference(const session::Session& s, uint8_t record,
                                        const Layout& before, const OldPlacements* overlay) {
  // Record 1 compares with the state before this settle, 2 with the layout at the start of the
  // gesture; another value, or 2 without a gesture, means no boxes are redone. The result points
  // at `before` and `overlay`, so both must outlive it. If `before` has already been relaid, the
  // overlay is what restores the earlier placements.
  if (record == 1) return Placements{&before, overlay};
  if (record == 2 && s.txn) return Placements{&s.txn->layout_at_begin, nullptr};
  return std::nullopt;
}

// Refreshes `refresh` plus the nodes of the ids a relayout re-placed (every node after a full
// layout), merged into `refreshed`; answers the nodes re-derived.
size_t refresh_placed(session::Session& s, const std::optional<std::vector<doc::Id>>& placed,
                      std::vector<uint64_t>& refresh, session::Refreshed& refreshed) {
  if (placed) {
    for (doc::Id id : *placed)
      if (const auto i = s.index.get(id)) refresh.push_back(*i);
  } else {
    // No list means the whole page was laid out, so what the caller put in `refresh` is replaced
    // by the full range: an index of 3 nodes gives 0, 1, 2.
    refresh.resize(s.index.nodes.size());
    for (uint64_t i = 0; i < refresh.size(); ++i) refresh[i] = i;
  }
  if (refresh.empty()) return 0;
  session::Refreshed r = s.index.refresh(s.document, s.layout, refresh);
  const size_t visited = r.visited.size();
  refreshed.merge(r);
  return visited;
}

// The sizes elements had before the edit, for the pin pass: from the gesture's base index when
// previewing, else what the index held before this settle re-derived it (`refreshed`); the nodes
// in `fresh` (ascending) are new and had none. Reads the session's index when called.
SizeBefore sizes_before(const session::Session& s, bool previewing,
                        const session::Refreshed& refreshed, std::span<const uint64_t> fresh) {
  // The lookup holds references to `s` and `refreshed` and a view of `fresh`, so these must
  // outlive it. It also sees nodes that later pin rounds add to `refreshed`.
  return [&s, previewing, &refreshed, fresh](doc::Id id) -> std::optional<std::pair<double, double>> {
    if (previewing && s.txn) {
      const session::Node* n = s.txn->base_index.node_of(id);
      if (!n) return std::nullopt;
      return std::pair{n->width, n->height};
    }
    const auto i = s.index.get(id);
    if (!i || std::ranges::binary_search(fresh, *i)) return std::nullopt;
    // A re-derived node already shows its new size in the index, so its `moved` entry has to be
    // asked first. If a width went from 100 to 140, `moved` holds 100 and that is the answer; a
    // node without an entry still has its earlier size in the index.
    if (auto it = refreshed.moved.find(*i); it != refreshed.moved.end())
      return std::pair{it->second.width, it->second.height};
    return std::pair{s.index.nodes[*i].width, s.index.nodes[*i].height};
  };
}

std::vector<Delta> finish(session::Session& s, std::vector<Delta> deltas, bool recheck) {
  // 2 is the resting value: pins run only for 0 or 1, so a request serves one settle. Clearing the
  // marks likewise keeps them from hiding touched elements in the next one.
  s.pin_pass = 2;
  if (s.settle_marks) s.settle_marks->clear();
  settled(s, deltas, false, recheck);
  return deltas;
}

std::vector<Delta> lay_out_full(session::Session& s, const StateMap& before, StateMap* touched,
                                uint8_t record, SettleCounts* counts) {
  count(counts, &SettleCounts::full);
  // The in-place walk only adds ids to a set that exists. Dropping the set here keeps ids of
  // departed elements from lingering in it.
  s.layer_registry->ids.reset();
  doc::layout::CachedMeasurer m = with_measurer(s);
  // The new layout and index stay local for now. `s.layout` and `s.index` must keep the old state
  // until the boxes and deltas have been compared against them.
  auto [layout, warnings] = doc::layout::compute_resumable(s.document, m);
  SceneIndex index = SceneIndex::build(s.document, layout);
  const uint8_t byte = s.pin_pass;
  s.pin_pass = 2;
  if (touched && byte <= 1) {
    // Each round that changes something lays out again before the next check, so even when the
    // limit of rounds ends the loop, layout and index match the document.
    for (int round = 0; round < PIN_ROUNDS; ++round) {
      count(counts, &SettleCounts::pin_rounds);
      if (!pins_after_layout(s, index, byte == 1, *touched)) break;
      layout = doc::layout::compute_resumable(s.document, m).first;
      index = SceneIndex::build(s.document, layout);
    }
  }
  if (touched)
    if (const auto old = obb_reference(s, record, s.layout, nullptr)) {
      const std::vector<uint64_t> nodes = index.obb_nodes;
      std::vector<uint64_t> changed =
          refresh_obb_of(s.document, index, layout, *old, *touched, nodes);
      count(counts, &SettleCounts::obb_refreshes, changed.size());
      // The index was built before the boxes changed, so those nodes are derived again. The
      // returned record is dropped because the delta walk here compares two whole indices.
      if (!changed.empty()) (void)index.refresh(s.document, layout, changed);
    }
  Strategy used = Strategy::Full;
  std::optional<std::vector<Delta>> deltas = scene::deltas(
      s, s.index, Placements{&s.layout, nullptr}, before, touched, index, layout, &used);
  if (!deltas) {
    used = Strategy::Full;
    deltas = doc::delta::full_scene(s.document, layout);
  }
  count_walk(counts, used);
  // Must follow the delta walk, which reads the old pair, and precede `finish`, whose check reads
  // `s.layout` as the new state.
  s.layout = std::move(layout);
  s.index = std::move(index);
  return finish(s, std::move(*deltas), true);
}

std::vector<Delta> settle_in_place(session::Session& s, const StateMap& before, StateMap* touched,
                                   uint8_t record, SettleCounts* counts) {
  count(counts, &SettleCounts::in_place);
  std::vector<uint64_t> chains, refresh;
  {
    // The registry is written by this walk alone.
    std::optional<session::IdSet>& registry = s.layer_registry->ids;
    const auto visit = [&](doc::Id id, const doc::Element& prior, bool from_before) {
      const auto i = s.index.get(id);
      const doc::Element* el = i ? s.index.element(s.document, *i) : nullptr;
      if (!el) return;
      if (registry) session::each_layer_id(*el, [&](doc::Id l) { registry->insert(l); });
      // Skips touched elements that carry a mark, though their layer ids were registered just
      // above. Ids from `before` are handled even when marked.
      if (!from_before && s.settle_marks && s.settle_marks->contains(id)) return;
      const auto parent = s.index.nodes[*i].parent;
      // Sorts the change by its reach. Different layout inputs mean relayout and refresh,
      // different index inputs alone mean refresh, and neither means no work. The parent is
      // refreshed along with the node in the first two cases.
      if (!session::same_layout_inputs(prior, *el)) {
        chains.push_back(*i);
      } else if (session::same_index_inputs(prior, *el)) {
        return;
      }
      refresh.push_back(*i);
      if (parent) refresh.push_back(*parent);
    };
    for (const auto& [id, prior] : before)
      if (prior) visit(id, *prior, true);
    if (touched)
      for (const auto& [id, prior] : *touched)
        if (prior) visit(id, *prior, false);
  }
  OldPlacements old;
  session::Refreshed refreshed;
  relayout_and_refresh(s, chains, old, refresh, refreshed, counts);

  const uint8_t byte = s.pin_pass;
  s.pin_pass = 2;
  if (touched && byte <= 1) {
    const SizeBefore size_before = sizes_before(s, byte == 1, refreshed, {});
    // Without pinned nodes the loop is not entered. Otherwise it runs until no job is left,
    // applying the jobs changes nothing, or the round limit is reached.
    for (int round = 0; round < PIN_ROUNDS && s.index.pinned_count > 0; ++round) {
      count(counts, &SettleCounts::pin_rounds);
      const std::vector<PinJob> jobs = pin_todo(s, s.index, size_before);
      if (jobs.empty() || !apply_pin_todo(s, jobs, *touched)) break;
      std::vector<uint64_t> again;
      // Rebuilt each round because `apply_pin_todo` is handed `touched`, and ids added there need
      // relayout too. `more` is a separate copy since the refresh step extends or overwrites its
      // list while `again` names the nodes to lay out.
      each_node(s.index, before, touched, [&](uint64_t i) { again.push_back(i); });
      std::vector<uint64_t> more = again;
      relayout_and_refresh(s, again, old, more, refreshed, counts);
    }
  }

  if (touched)
    if (const auto reference = obb_reference(s, record, s.layout, &old)) {
      std::vector<uint64_t> nodes;
      each_node(s.index, before, touched, [&](uint64_t i) { nodes.push_back(i); });
      nodes.insert(nodes.end(), refreshed.visited.begin(), refreshed.visited.end());
      // Only elements that already have a box are kept. The visited nodes are included because a
      // relayout can move elements the edit did not name.
      std::erase_if(nodes, [&](uint64_t i) {
        const doc::Element* el = s.index.element(s.document, i);
        return !el || !el->rare->obb;
      });
      sort_unique(nodes);
      std::vector<uint64_t> changed =
          refresh_obb_of(s.document, s.index, s.layout, *reference, *touched, nodes);
      count(counts, &SettleCounts::obb_refreshes, changed.size());
      // Merged so that the delta walk, which visits only changed and refreshed nodes, also reaches
      // those whose box was just rewritten.
      if (!changed.empty()) refreshed.merge(s.index.refresh(s.document, s.layout, changed));
    }
  count(counts, &SettleCounts::refreshed);
  // `s.layout` is already the new layout; overlaid with `old` it gives the placements from before
  // the settle without a copy of the old layout.
  std::vector<Delta> deltas = scene::deltas_refreshed(
      s, s.index, refreshed, Placements{&s.layout, &old}, s.layout, before, touched);
  return finish(s, std::move(deltas), false);
}

std::vector<Delta> settle_reshaped(session::Session& s, const StateMap& before, StateMap* touched,
                                   uint8_t record, SettleCounts* counts) {
  s.layer_registry->ids.reset();
  // The index takes the page's new shape in place; a page that now holds an id twice leaves it
  // as it was and takes the full road.
  std::optional<session::Reshape> shape = session::patch_shape(s.index, s.document, s.layout);
  // Falling back is possible here because a failed patch leaves the index as it was, so the full
  // road still has the old index and layout to compare with.
  if (!shape) return lay_out_full(s, before, touched, record, counts);
  count(counts, &SettleCounts::reshaped);
  std::vector<uint64_t> nodes = shape->relayout;
  std::vector<uint64_t> refresh = shape->dirty;
  const auto changed_inputs = [&](doc::Id id, const session::State& prior) {
    const auto j = s.index.get(id);
    const doc::Element* el = j ? s.index.element(s.document, *j) : nullptr;
    if (!el) return;
    // Derived flags of a changed element may be stale in a patched index.
    refresh.push_back(*j);
    // An id without a prior state is refreshed but not queued for relayout here; `shape->relayout`
    // has already seeded that list.
    if (prior && !session::same_layout_inputs(*prior, *el)) nodes.push_back(*j);
  };
  for (const auto& [id, prior] : before) changed_inputs(id, prior);
  if (touched)
    for (const auto& [id, prior] : *touched) changed_inputs(id, prior);
  sort_unique(nodes);
  OldPlacements old;
  session::Refreshed refreshed;
  // The relayout is an argument, so it finishes before the refresh starts and the refresh reads
  // the new `s.layout`. Removed ids are passed this once; the pin rounds below pass none.
  refresh_placed(s, relayout_into(s, s.index, nodes, shape->removed, old, counts), refresh,
                 refreshed);

  const uint8_t byte = s.pin_pass;
  s.pin_pass = 2;
  if (touched && byte <= 1) {
    const SizeBefore size_before = sizes_before(s, byte == 1, refreshed, shape->fresh);
    for (int round = 0; round < PIN_ROUNDS; ++round) {
      count(counts, &SettleCounts::pin_rounds);
      // The new shape may have left no nodes, and then there is nothing to pin.
      if (s.index.nodes.empty()) break;
      const std::vector<PinJob> jobs = pin_todo(s, s.index, size_before);
      if (jobs.empty() || !apply_pin_todo(s, jobs, *touched)) break;
      std::vector<uint64_t> again;
      each_node(s.index, before, touched, [&](uint64_t i) { again.push_back(i); });
      sort_unique(again);
      std::vector<uint64_t> more = again;
      refresh_placed(s, relayout_into(s, s.index, again, {}, old, counts), more, refreshed);
    }
  }
  if (touched)
    if (const auto reference = obb_reference(s, record, s.layout, &old)) {
      const std::vector<uint64_t> obb = s.index.obb_nodes;
      std::vector<uint64_t> changed =
          refresh_obb_of(s.document, s.index, s.layout, *reference, *touched, obb);
      count(counts, &SettleCounts::obb_refreshes, changed.size());
      if (!changed.empty()) refreshed.merge(s.index.refresh(s.document, s.layout, changed));
    }
  Strategy used = Strategy::Full;
  std::optional<std::vector<Delta>> deltas =
      scene::deltas_reshaped(s, s.index, *shape, refreshed, Placements{&s.layout, &old}, s.layout,
                             before, touched, &used);
  count_walk(counts, deltas ? used : Strategy::Full);
  // No list means an element went missing during the walk, so the engine gets the whole page
  // instead.
  if (!deltas) deltas = doc::delta::full_scene(s.document, s.layout);
  return finish(s, std::move(*deltas), true);
}

}  // namespace

doc::layout::CachedMeasurer with_measurer(session::Session& s) {
  return doc::layout::CachedMeasurer(*s.measurer, s.measure_cache);
}

std::optional<std::vector<doc::Id>> relayout_into(session::Session& s, const SceneIndex& index,
                                                  std::span<const uint64_t> nodes,
                                                  const std::vector<doc::Id>& removed,
                                                  OldPlacements& old, SettleCounts* counts) {
  // Three answers are possible: an empty list when there was nothing to do, a list of the ids
  // whose placement changed, or none after a full layout, which makes `refresh_placed` take the
  // whole index.
  if (nodes.empty() && removed.empty()) return std::vector<doc::Id>{};
  count(counts, &SettleCounts::relaid_nodes, nodes.size());
  std::vector<doc::layout::Path> paths;
  paths.reserve(nodes.size());
  for (uint64_t i : nodes) paths.push_back(path_of(index, i));
  doc::layout::CachedMeasurer m = with_measurer(s);
  if (s.layout.resumable())
    if (auto previous = doc::layout::relayout(s.document, m, s.layout, paths, removed)) {
      // Everything below a re-placed container comes back; only what moved counts.
      std::vector<doc::Id> ids;
      for (auto& [id, p] : *previous) {
        const Placement* now = s.layout.get(id);
        // Skips an id whose placement is the same as before, or that had none and still has none.
        // One that gained or lost its placement is kept.
        if (p && now ? same_placement(*p, *now) : !p && !now) continue;
        // `try_emplace` keeps the first entry across pin rounds. If x goes from 10 to 20 and then
        // to 30, the second round offers 20 but `old` still says 10, the value the engine knows.
        old.try_emplace(id, p);
        ids.push_back(id);
      }
      return ids;
    }
  count(counts, &SettleCounts::relayout_fallbacks);
  auto [layout, warnings] = doc::layout::compute_resumable(s.document, m);
  // Rebuilds by comparison what a partial relayout would have reported: new ids get an empty
  // entry, changed ones their earlier placement, and the loop after this adds those that vanished.
  // It has to run before `s.layout` is replaced.
  for (const auto& [id, p] : layout.placed) {
    const Placement* was = s.layout.get(id);
    if (!was) {
      old.try_emplace(id, std::nullopt);
    } else if (!same_placement(*was, p)) {
      old.try_emplace(id, *was);
    }
  }
  for (const auto& [id, p] : s.layout.placed)
    if (!layout.placed.contains(id)) old.try_emplace(id, p);
  s.layout = std::move(layout);
  return std::nullopt;
}

void relayout_and_refresh(session::Session& s, std::span<const uint64_t> nodes, OldPlacements& old,
                          std::vector<uint64_t>& refresh, session::Refreshed& refreshed,
                          SettleCounts* counts) {
  // Layout goes first, since the refresh reads `s.layout` and needs the moved ids to extend
  // `refresh`.
  const std::optional<std::vector<doc::Id>> ids = relayout_into(s, s.index, nodes, {}, old, counts);
  count(counts, &SettleCounts::refreshed_nodes, refresh_placed(s, ids, refresh, refreshed));
}

std::vector<uint64_t> refresh_obb_of(doc::Document& doc, const SceneIndex& index,
                                     const Layout& layout, const Placements& old,
                                     StateMap& record_into, const std::vector<uint64_t>& nodes) {
  std::vector<uint64_t> out;
  for (uint64_t i : nodes) {
    const doc::Id id = index.nodes[i].id;
    const Placement* was = old.get(id);
    const Placement* now = layout.get(id);
    if (!was || !now) continue;
    // Only the local rectangle and rotation count, so a change in the world rectangle alone leaves
    // the box untouched.
    if (same_rect(was->local, now->local) && same_bits(was->rotation, now->rotation)) continue;
    doc::Element* el = index.element_mut(doc, i);
    if (!el || !el->rare->obb) continue;
    // Brings the angle into one turn: -90 becomes 270 and 450 becomes 90. Adding 360 to a tiny
    // negative remainder, or rounding, can give exactly 360, so the test below treats that like 0
    // and clears the box.
    double r = std::fmod(now->rotation, 360.0);
    if (r < 0) r += 360.0;
    r = internal::round4(r);
    std::optional<std::array<double, 8>> box;
    if (r != 0 && r < 360.0) {
      box = now->local_corners();
      for (double& v : *box) v = internal::round4(v);
    }
    const bool same = box ? (el->rare->obb && *el->rare->obb == *box) : !el->rare->obb;
    if (same) continue;
    // Must come before the edit, while the element still has its old box. An entry already
    // recorded for this id is kept, as it holds an earlier state.
    record_into.try_emplace(id, session::boxed(*el));
    el->edit([&](doc::Element& e) {
      if (box)
        e.rare.mut().obb = *box;
      else
        e.rare.mut().obb = std::nullopt;
    });
    out.push_back(i);
  }
  return out;
}

void settled(session::Session& s, std::span<const Delta> deltas, bool, bool recheck_selection) {
  // Runs only when a check is installed, and expects `s.layout` to be the state the deltas lead
  // to.
  if (s.delta_check) check_settled(*s.delta_check, s.document, s.layout, deltas);
  if (recheck_selection) s.prune();
}

std::vector<Delta> settle_with(session::Session& s, const StateMap& before, StateMap* touched,
                               uint8_t record, bool in_place, SettleCounts* counts) {
  ++s.edit_generation;
  // The incremental roads need a layout that can be resumed and an index without duplicate ids.
  // `full_settle_next` is read before it is cleared below, so it forces one full settle;
  // `in_place` is then ignored.
  const bool incremental = s.incremental_settle && !s.full_settle_next && s.layout.resumable() &&
                           s.index.duplicates.empty();
  s.full_settle_next = false;
  if (!incremental) return lay_out_full(s, before, touched, record, counts);
  if (in_place) return settle_in_place(s, before, touched, record, counts);
  return settle_reshaped(s, before, touched, record, counts);
}

std::shared_ptr<session::Hooks> with_settling(std::shared_ptr<session::Hooks> hooks,
                                              std::shared_ptr<SettleCounts> counts) {
  // The hook shares ownership of the counts, so they live as long as it does; a null pointer
  // simply turns counting off. `kind` becomes the `record` number that `obb_reference` reads.
  hooks->settle_with = [counts](session::Session& s, const StateMap& shown, StateMap* touched,
                                session::SettleKind kind, bool same_shape) {
    session::Update u;
    u.deltas = settle_with(s, shown, touched, static_cast<uint8_t>(kind), same_shape, counts.get());
    return u;
  };
  hooks->fit_touched = [](session::Session& s, StateMap& touched,
                          std::vector<session::Step>& steps) { fit_touched(s, touched, steps); };
  hooks->fit_legacy = [](session::Session& s, const std::vector<doc::Id>& ids) {
    return fit_legacy(s, ids);
  };
  return hooks;
}

}  // namespace pelm::editor::structure
