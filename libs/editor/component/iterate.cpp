/*
 * Brings instances in line with their masters round by round, because syncing one instance can
 * change a component that others show. Each round turns the changed ids into dirty sources,
 * selects jobs, copies the sources as snapshots, replaces bare instances whole, then syncs the
 * structure and after it the fields of the others. What a round touched feeds the next one through
 * Carry. Jobs hold node numbers, which lose their meaning when the index is rebuilt, so they are
 * found again by id after expansion and restructuring. Undo data gathers in the before-states and
 * steps of the shared Pass.
 */
#include "editor/component/iterate.h"

#include <algorithm>
#include <unordered_map>

#include "doc/model/document.h"
#include "editor/component/data.h"
#include "editor/component/detach.h"
#include "editor/component/embed.h"
#include "editor/component/resolver.h"
#include "editor/component/sync.h"
#include "editor/session/tree.h"

namespace pelm::editor::component {

namespace {

using session::Comp;
using session::SceneIndex;

// Both are node numbers in the current SceneIndex, not ids: once the index is rebuilt, a Job may
// point at a different element.
struct Job {
  uint64_t instance;
  uint64_t source;
};

// The levels below a node, itself not counted.
uint64_t levels_below(const SceneIndex& index, uint64_t node) {
  uint64_t deepest = index.nodes[node].depth;
  // A node's subtree is the run from node + 1 up to its `end`, which is exclusive. Depths 3, 4, 5,
  // 4 with the node at 3 give 2; a leaf gives 0.
  for (uint64_t n = node + 1; n < index.nodes[node].end; ++n) deepest = std::max(deepest, index.nodes[n].depth);
  return deepest - index.nodes[node].depth;
}

// Looks only below the node, so its own flags do not count. The answer decides whether iterate
// calls collect_own; an instance without an entry is synced with an empty Sources.
bool has_own_sources(const SceneIndex& index, uint64_t node) {
  for (uint64_t n = node + 1; n < index.nodes[node].end; ++n)
    if (index.nodes[n].comp.has(Comp::PARENT_DATA_OVERRIDE) && index.nodes[n].comp.has(Comp::INSTANCE)) return true;
  return false;
}

// Works in two loops: first the free instances that are queued or whose master or source is dirty,
// then the holders of nested instances whose master or source is dirty. Cyclic pairs are left out
// in both, since they would grow with each round.
std::vector<Job> select_jobs(const Resolver& r, const SceneIndex& index, const IdSet& dirty, const IdSet& queue,
                             const IdSet& inserted, DependencyCache& cache) {
  std::vector<Job> jobs;
  std::unordered_set<uint64_t> taken;
  const auto& nodes = index.nodes;
  auto is_dirty = [&](uint64_t n) { return dirty.contains(nodes[n].id); };
  for (const FreeInstance& f : r.free_instances_with_masters()) {
    const doc::Element* el = r.element(f.instance);
    const doc::Instance* inst = el ? instance_of(*el) : nullptr;
    const bool comp_dirty = is_dirty(f.master) || is_dirty(f.source);
    const doc::Id id = nodes[f.instance].id;
    bool job = false;
    // An embedded instance syncs even when it was just inserted. A bare one that was put in this
    // pass, or whose source was, stays bare although first_carry queued it.
    if (inst && inst->embedded) job = comp_dirty || queue.contains(id);
    // A bare instance left over by an earlier pass is expanded from the queue too.
    else job = (comp_dirty || queue.contains(id)) && !inserted.contains(id) && !inserted.contains(nodes[f.source].id);
    if (!job || r.cyclic(f.instance, f.source, cache)) continue;
    jobs.push_back({f.instance, f.source});
    taken.insert(f.instance);
  }
  // Nested instances that show their own master: a change of it syncs the free instance holding them.
  if (dirty.empty()) return jobs;
  for (uint64_t i : index.instances) {
    if (!nodes[i].comp.has(Comp::PARENT_DATA_OVERRIDE) || is_free(index, i)) continue;
    const doc::Element* el = r.element(i);
    const auto m = el ? r.master_of(*el) : std::nullopt;
    const auto s = el ? r.source_of(*el) : std::nullopt;
    if (!m || !s || !(is_dirty(*m) || is_dirty(*s))) continue;
    const Place pl = place_of(index, i);
    // The job goes to the outer free instance with that one's own source, not to the nested
    // instance. `taken` keeps a holder of several dirty instances, or one already selected above,
    // from getting a second job.
    if (pl.kind != Place::Inside || taken.contains(pl.node)) continue;
    const doc::Element* outer = r.element(pl.node);
    const auto os = outer && is_instance(*outer) ? r.source_of(*outer) : std::nullopt;
    if (!os || r.cyclic(pl.node, *os, cache)) continue;
    jobs.push_back({pl.node, *os});
    taken.insert(pl.node);
  }
  return jobs;
}

// Where an element sits: its parent's id (none at the top) and its index there.
session::Placed place(const doc::Document& doc, const SceneIndex& index, uint64_t node) {
  session::Placed out;
  const auto parent = index.nodes[node].parent;
  const std::vector<doc::Element>& sibs = parent ? index.element(doc, *parent)->children : doc.roots;
  if (parent) out.parent = index.nodes[*parent].id;
  const doc::Id id = index.nodes[node].id;
  out.index = static_cast<uint64_t>(std::ranges::find_if(sibs, [&](const doc::Element& e) { return e.id == id; }) -
                                    sibs.begin());
  return out;
}

// Top-level places come first, then parents by id value, then ascending index within a parent:
// (none, 2), (5, 0), (5, 3), (9, 1). With ascending indexes, items put back one after another each
// land at their recorded index.
bool place_order(const session::Placed& a, const session::Placed& b) {
  if (a.parent != b.parent) return !a.parent || (b.parent && a.parent->value < b.parent->value);
  return a.index < b.index;
}

// The work of one round. `index` is the caller's own, so iterate sees a rebuild made here.
// `changed` leads to the next round's dirty sources, `rebuilt` to the nested instances queued for
// it.
struct Iteration {
  Pass& p;
  SceneIndex& index;
  std::vector<doc::Id> changed;
  std::vector<doc::Id> rebuilt;

  void expand(const std::vector<Job>& list, const std::unordered_map<uint64_t, doc::Element>& snaps) {
    // The states gathered so far must become a step ahead of the take and put steps, and while
    // `index` still describes the document.
    p.flush(index);
    IdSet used;
    std::vector<session::Placed> takes, puts;
    for (const Job& j : list) {
      session::Placed at = place(p.doc, index, j.instance);
      doc::Element* old = index.element_mut(p.doc, j.instance);
      doc::Element fresh = embed(*old, snaps.at(j.source), index, used);
      // The order matters: embed reads the old element, the put step copies `fresh` before it is
      // moved into the tree, and the old element moves to the take step before its place is
      // overwritten.
      session::Placed put{at.parent, fresh, at.index};
      at.element = std::move(*old);
      *old = std::move(fresh);
      changed.push_back(old->id), rebuilt.push_back(old->id);
      takes.push_back(std::move(at)), puts.push_back(std::move(put));
    }
    std::ranges::sort(takes, place_order), std::ranges::sort(puts, place_order);
    p.steps.push_back(session::Step{session::Step::Take{std::move(takes)}});
    p.steps.push_back(session::Step{session::Step::Put{std::move(puts)}});
    index = SceneIndex::shape_of(p.doc);
  }

  void reshape(const std::vector<Job>& jobs, const std::unordered_map<uint64_t, doc::Element>& snaps,
               const std::unordered_map<uint64_t, Sources>& sources) {
    static const Sources none;
    auto src = [&](uint64_t n) -> const Sources& {
      auto it = sources.find(n);
      return it == sources.end() ? none : it->second;
    };
    // Without a structural difference there is no flush and no new index, so pending before-states
    // stay open for the field sync.
    const bool any = std::ranges::any_of(jobs, [&](const Job& j) {
      const doc::Element* el = index.element(p.doc, j.instance);
      return el && needs_structure(*el, snaps.at(j.source), src(j.instance));
    });
    if (!any) return;
    // restructure is handed p.steps as well, so the earlier states have to be in there first.
    p.flush(index);
    IdSet used;
    for (const Job& j : jobs) {
      doc::Element* el = index.element_mut(p.doc, j.instance);
      if (!el) continue;
      Restructured out;
      restructure(*el, snaps.at(j.source), index, used, p.steps, true, out, src(j.instance));
      changed.insert(changed.end(), out.changed.begin(), out.changed.end());
      rebuilt.insert(rebuilt.end(), out.created.begin(), out.created.end());
    }
    index = SceneIndex::shape_of(p.doc);
  }

  void fields(const std::vector<Job>& jobs, const std::unordered_map<uint64_t, doc::Element>& snaps,
              const std::unordered_map<uint64_t, Sources>& sources) {
    static const Sources none;
    FieldCx cx;
    // The set is lent to the context and moved back after the loop; p.paint_only must not be read
    // in between.
    cx.paint_only = std::move(p.paint_only);
    std::vector<doc::Id> ids;
    for (const Job& j : jobs) ids.push_back(index.nodes[j.instance].id);
    for (size_t k = 0; k < jobs.size(); ++k) {
      const auto n = index.get(ids[k]);
      doc::Element* el = n ? index.element_mut(p.doc, *n) : nullptr;
      if (!el) continue;
      auto it = sources.find(jobs[k].instance);
      sync_fields(*el, snaps.at(jobs[k].source), false, cx, it == sources.end() ? none : it->second);
    }
    p.paint_only = std::move(*cx.paint_only);
    // A state already in `before` is kept, since undo needs the oldest one, while a pin takes the
    // newest size.
    for (auto& [id, state] : cx.before_states) p.before.try_emplace(id, std::move(state));
    for (const auto& [id, wh] : cx.new_sizes) p.pins.insert_or_assign(id, std::array<double, 2>{wh.first, wh.second});
    changed.insert(changed.end(), cx.synced.begin(), cx.synced.end());
    if (!cx.new_slots.empty()) freeze_below(cx.new_slots);
    if (cx.structure_changed) index = SceneIndex::shape_of(p.doc);
  }

  // Freezes the instances met first below each layer that became a slot.
  void freeze_below(const std::vector<doc::Id>& slots) {
    p.paint_only.clear();
    // `index` may be out of date here, because the field sync can change the tree and fields
    // rebuilds the index only after this call.
    const SceneIndex now = SceneIndex::shape_of(p.doc);
    std::vector<doc::Id> ids;
    for (doc::Id s : slots) {
      const auto n = now.get(s);
      if (!n) continue;
      for (uint64_t k = *n + 1; k < now.nodes[*n].end;) {
        if (now.nodes[k].comp.has(Comp::INSTANCE)) {
          ids.push_back(now.nodes[k].id);
          // Jumps over the whole instance, so what lies inside it is not listed. With an instance
          // at 6 that ends at 9, the search goes on at 9.
          k = now.nodes[k].end;
        } else {
          ++k;
        }
      }
    }
    freeze_nested(p.doc, p.layout, ids, p.before);
  }
};

// Unlike freeze_below, this lists nested instances at every depth; a root is not listed for
// itself. Roots that lie inside each other can yield an id twice, which the set built from the
// queue absorbs.
std::vector<doc::Id> instances_below(const SceneIndex& index, const std::vector<doc::Id>& roots) {
  std::vector<doc::Id> out;
  for (doc::Id id : roots) {
    const auto n = index.get(id);
    if (!n) continue;
    for (uint64_t k = *n + 1; k < index.nodes[*n].end; ++k)
      if (index.nodes[k].comp.has(Comp::INSTANCE)) out.push_back(index.nodes[k].id);
  }
  return out;
}

}  // namespace

void iterate(Pass& p, SceneIndex& index, Carry c) {
  for (int round = 0;; ++round) {
    const IdSet dirty = dirty_sources(index, c.changed);
    if (dirty.empty() && c.queue.empty()) return;
    const IdSet queue(c.queue.begin(), c.queue.end());
    // Rounds 0 to 31 do the work. Round 32 only selects the jobs that remain and leaves their ids
    // to component_pass, which queues them.
    if (round == MAX_ITERATIONS) {
      // Out of iterations: what is still dirty waits for the next pass instead of staying stale.
      const Resolver r(p.doc, index, p.layout);
      DependencyCache cache;
      for (const Job& j : select_jobs(r, index, dirty, queue, c.inserted, cache))
        p.leftover.push_back(index.nodes[j.instance].id);
      return;
    }
    const Resolver r(p.doc, index, p.layout);
    DependencyCache cache;
    std::vector<Job> jobs = select_jobs(r, index, dirty, queue, c.inserted, cache);
    c.queue.clear();
    // An instance inside another has the higher node number, so it is handled before its holder.
    std::ranges::stable_sort(jobs, [](const Job& a, const Job& b) { return a.instance > b.instance; });

    std::unordered_map<uint64_t, doc::Element> snaps;
    std::unordered_map<uint64_t, uint64_t> depth_of;
    std::vector<Job> kept, expand;
    std::unordered_map<uint64_t, Sources> sources;
    for (const Job& j : jobs) {
      const doc::Element* m = r.element(j.source);
      const doc::Element* el = r.element(j.instance);
      if (!m || !el) continue;
      // The copies are taken before anything is edited in this round, so all jobs of a source see
      // the same content even if the source itself is synced meanwhile. Such a change reaches its
      // instances one round later, which is why a chain of masters costs about a round per level.
      if (!snaps.contains(j.source)) snaps.emplace(j.source, *m), depth_of.emplace(j.source, levels_below(index, j.source));
      // The deepest layer would lie at the instance's depth plus the source's levels. An instance
      // at depth 1000 takes a source with 23 levels (1023) but not one with 24 (1024); that job is
      // dropped from the round and leaves a notice.
      if (index.nodes[j.instance].depth + depth_of.at(j.source) >= MAX_DEPTH) {
        p.notice = std::string(TOO_DEEP_NOTICE);
        continue;
      }
      const doc::Instance* inst = instance_of(*el);
      // A bare instance is replaced whole by expand, while an embedded one is synced in place.
      if (inst && !inst->embedded) {
        expand.push_back(j);
        continue;
      }
      if (has_own_sources(index, j.instance)) collect_own(r, *el, snaps.at(j.source), sources[j.instance], cache);
      kept.push_back(j);
    }
    if (kept.empty() && expand.empty()) return;

    Iteration it{p, index, {}, {}};
    // Expansion rebuilds the index; the kept jobs are found again by id.
    std::vector<std::pair<doc::Id, doc::Id>> kept_src;
    for (const Job& j : kept) kept_src.push_back({index.nodes[j.instance].id, index.nodes[j.source].id});
    if (!expand.empty()) {
      it.expand(expand, snaps);
      // Expansion gives nodes new numbers, so the snapshots and own sources are filed again under
      // them. The snapshots still show the masters as they were at the start of the round.
      std::unordered_map<uint64_t, doc::Element> moved;
      std::unordered_map<uint64_t, Sources> moved_sources;
      std::vector<Job> again;
      for (size_t k = 0; k < kept.size(); ++k) {
        const auto n = index.get(kept_src[k].first), s = index.get(kept_src[k].second);
        if (!n || !s) continue;
        if (!moved.contains(*s)) moved.emplace(*s, snaps.at(kept[k].source));
        if (auto f = sources.find(kept[k].instance); f != sources.end()) moved_sources.emplace(*n, std::move(f->second));
        again.push_back({*n, *s});
      }
      kept = std::move(again), snaps = std::move(moved), sources = std::move(moved_sources);
    }
    if (!kept.empty()) {
      // Structure goes first, so that the field sync works on layers that are already in place.
      it.reshape(kept, snaps, sources);
      // Restructuring rebuilt the index too; look the jobs up again.
      std::vector<Job> again;
      std::unordered_map<uint64_t, doc::Element> moved;
      std::unordered_map<uint64_t, Sources> moved_sources;
      for (size_t k = 0; k < kept.size(); ++k) {
        const auto n = index.get(kept_src[k].first), s = index.get(kept_src[k].second);
        if (!n || !s) continue;
        if (!moved.contains(*s)) moved.emplace(*s, snaps.at(kept[k].source));
        if (auto f = sources.find(kept[k].instance); f != sources.end()) moved_sources.emplace(*n, std::move(f->second));
        again.push_back({*n, *s});
      }
      it.fields(again, moved, moved_sources);
    }
    // A rebuilt instance can bring in bare instances of its own, so the ones below it are queued
    // for the next round.
    c.queue = instances_below(index, it.rebuilt);
    c.changed = std::move(it.changed);
    if (c.changed.empty() && c.queue.empty()) return;
  }
}

}  // namespace pelm::editor::component
