/*
 * Carries the consequences of a command through the components of the page in a fixed order.
 * component_pass takes the session's queue and decides whether there is work and whether the
 * session's index can be reused; run_pass then records overrides, follows renames, detaches what
 * lost its master and lets iterate sync the rest. Overrides come first, because the sync would
 * otherwise overwrite the edits they protect. The helpers share one Pass: an element is entered
 * into `before` ahead of its edit, and flush turns these states into an undo step.
 */
#include "editor/component/pass.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "doc/model/document.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/detach.h"
#include "editor/component/iterate.h"
#include "editor/component/resolver.h"
#include "editor/session/session.h"
#include "editor/session/tree.h"

namespace pelm::editor::component {

namespace {

using session::Comp;
using session::SceneIndex;
using session::Step;
using K = doc::ElementKind;

// Both width and height must be fixed. A null element or one without a size gives false, so
// callers can pass a lookup result directly.
bool fixed_size(const doc::Element* el) {
  return el && el->size && el->size->w.is<doc::Dim::Fixed>() && el->size->h.is<doc::Dim::Fixed>();
}

// Calls f for the items in step order; the flag is true for a put and false for a take. Other
// kinds of step are passed over.
template <class F>
void each_item(const std::vector<Step>& steps, F&& f) {
  for (const Step& s : steps) {
    if (const auto* put = std::get_if<Step::Put>(&s.v))
      for (const session::Placed& it : put->items) f(it, true);
    if (const auto* take = std::get_if<Step::Take>(&s.v))
      for (const session::Placed& it : take->items) f(it, false);
  }
}

// The before-state of an id recorded in a state step or in `before`, if any.
const doc::Element* recorded(const Pass& p, doc::Id id) {
  // The pending map is asked before the steps, and the steps from the first on, so the first hit
  // wins. The result is also null when the recorded state itself is empty.
  if (auto it = p.before.find(id); it != p.before.end()) return it->second.get();
  for (const Step& s : p.steps)
    if (const auto* st = std::get_if<Step::States>(&s.v))
      if (auto it = st->before.find(id); it != st->before.end()) return it->second.get();
  return nullptr;
}

// Edits of instance layers become overrides.
void overrides_from_edits(Pass& p, const SceneIndex& index) {
  // Steps are read before the pending map and `seen` keeps the first state met, so an element
  // changed twice is compared with its earlier state: width 10, then 20, then 10 again shows no
  // difference.
  std::vector<std::pair<doc::Id, const doc::Element*>> visits;
  IdSet seen;
  for (const Step& s : p.steps)
    if (const auto* st = std::get_if<Step::States>(&s.v))
      for (const auto& [id, state] : st->before)
        if (seen.insert(id).second) visits.push_back({id, state.get()});
  for (const auto& [id, state] : p.before)
    if (seen.insert(id).second) visits.push_back({id, state.get()});
  std::optional<Resolver> r;
  std::vector<std::pair<doc::Id, Cats>> kept;
  for (const auto& [id, state] : visits) {
    const auto n = index.get(id);
    const doc::Element* el = n ? index.element(p.doc, *n) : nullptr;
    if (!el || !state) continue;
    const Place pl = place_of(index, *n);
    // An Own layer lies in no instance and has nothing to override. Free stands for the root of an
    // instance; what remains are layers inside one.
    if (pl.kind == Place::Own) continue;
    const bool root = pl.kind == Place::Free;
    Cats cats = differing(*el, *state, !root);
    if (root && el->name != state->name) cats |= Category::Name;
    const auto parent = index.nodes[*n].parent;
    if (!root && cats.has(Category::LayoutBehavior) && parent) {
      const doc::Id pid = index.nodes[*parent].id;
      const doc::Element* pe = index.element(p.doc, *parent);
      const doc::Element* was = recorded(p, pid);
      // The layout change of a child is put down to the pin on its parent when the parent is fixed
      // on both axes now, was so before or has no recorded state, and its counterpart is fixed
      // too. The category is then left out, so the child goes on following the master.
      if (p.pins.contains(pid) && fixed_size(pe) && (!was || fixed_size(was))) {
        if (!r) r.emplace(p.doc, index, p.layout);
        if (fixed_size(counterpart(*r, pl.node, *parent))) cats = cats.minus(Category::LayoutBehavior);
      }
    }
    // Only a category not yet overridden makes an edit necessary: Name and LayoutBehavior against
    // an overridden Name is kept, Name alone is not.
    if (!cats.minus(overridden(*el)).empty()) kept.push_back({id, cats});
  }
  // The edits wait until all comparisons are done, since those and the resolver read the document.
  // Setting overrides leaves the shape of the tree alone, so the ids are still in the index.
  for (const auto& [id, cats] : kept) {
    doc::Element* el = index.element_mut(p.doc, *index.get(id));
    session::enter(p.before, *el);
    el->edit([&](doc::Element& e) { with_overrides(e, cats); });
  }
}

// A name and a word both refer to a master by text; other targets, such as one by id, give null.
const std::string* target_text(const doc::Target& t) {
  if (const auto* n = t.get_if<doc::Target::Name>()) return &n->name;
  if (const auto* w = t.get_if<doc::Target::Word>()) return &w->word;
  return nullptr;
}

// Guarantees instance data for what it returns, so callers dereference instance_of without a
// check. It does not test is_local; callers do that where it matters.
std::vector<uint64_t> free_local_instances(const Resolver& r, const SceneIndex& index) {
  std::vector<uint64_t> out;
  for (uint64_t i : index.instances) {
    const doc::Element* el = r.element(i);
    const doc::Instance* inst = el ? instance_of(*el) : nullptr;
    if (inst && is_free(index, i)) out.push_back(i);
  }
  return out;
}

void follow_rename(Pass& p, const SceneIndex& index, uint64_t master, const std::string& old,
                   const std::optional<std::string>& now) {
  const Resolver r(p.doc, index, p.layout);
  // The document already carries the new name, so what answers to the old one now is another
  // element. If that lies before the master, it answered before the rename too, and instances
  // using the text keep their target.
  const auto old_at = r.target(doc::Target{doc::Target::Name{old}});
  const bool earlier = old_at && *old_at < master;
  // If another element answers to the new name, or the name was removed, the instances get the
  // master's id instead. Renaming Button to Primary turns inst(Button) into the name Primary, or
  // into the master's id if another Primary stands earlier.
  const bool follows = now && r.target(doc::Target{doc::Target::Name{*now}}) == master;
  // Both lists are complete before the first edit, because the resolver reads the same document.
  std::vector<uint64_t> repoint, rename;
  for (uint64_t i : free_local_instances(r, index)) {
    const doc::Element* el = r.element(i);
    const doc::Instance& inst = *instance_of(*el);
    const std::string* t = target_text(inst.master);
    const bool re = t && *t == old && !earlier;
    if (re) repoint.push_back(i);
    const bool ours = re || (is_local(inst) && r.master_of(*el) == master);
    // An instance's own name follows only while it equals the old one and is not overridden.
    // Instances that refer to the master by id are included.
    if (ours && el->name && std::string_view(*el->name) == old && !overridden(*el).has(Category::Name))
      rename.push_back(i);
  }
  const doc::Id mid = index.nodes[master].id;
  for (uint64_t i : repoint) {
    doc::Element* el = index.element_mut(p.doc, i);
    session::enter(p.before, *el);
    el->edit([&](doc::Element& e) {
      doc::Instance& inst = *e.kind.get_if<K::Instance>()->instance;
      inst.master = follows ? doc::Target{doc::Target::Name{*now}} : doc::Target{doc::Target::Id{mid}};
    });
  }
  for (uint64_t i : rename) {
    doc::Element* el = index.element_mut(p.doc, i);
    session::enter(p.before, *el);
    el->edit([&](doc::Element& e) {
      if (now) e.name = *now;
      else e.name.reset();
    });
  }
}

void follow_renames(Pass& p, const SceneIndex& index) {
  // Gathered first, because follow_rename enters states into p.before, which must not change
  // during the loop over it.
  std::vector<std::tuple<uint64_t, std::string, std::optional<std::string>>> renames;
  for (const auto& [id, state] : p.before) {
    const auto n = index.get(id);
    // A master that is itself an instance is passed over. So is one that had no name before, as no
    // text could refer to it.
    if (!n || !state || !index.nodes[*n].comp.has(Comp::MASTER) || index.nodes[*n].comp.has(Comp::INSTANCE)) continue;
    const doc::Element* el = index.element(p.doc, *n);
    if (!el || !state->name || el->name == state->name) continue;
    std::optional<std::string> now;
    if (el->name) now = std::string(*el->name);
    renames.emplace_back(*n, std::string(*state->name), now);
  }
  for (const auto& [n, old, now] : renames) follow_rename(p, index, n, old, now);
}

// The variant pointers lead into the take steps of p.steps, so they hold only while those steps
// stay in place.
struct Removed {
  std::vector<std::pair<doc::Id, std::optional<std::string>>> masters;
  std::vector<std::pair<const doc::Element*, doc::Id>> variants;  // taken variant, its set
};

Removed removed(const Pass& p, const SceneIndex& index) {
  Removed out;
  for (const Step& s : p.steps) {
    const auto* take = std::get_if<Step::Take>(&s.v);
    if (!take) continue;
    for (const session::Placed& it : take->items) {
      // Masters count at any depth of the taken tree. An id that is still in the index was moved,
      // by a take and a put, and not deleted.
      it.element.walk([&](const doc::Element& e) {
        if (component_of(e).comp && !index.get(e.id))
          out.masters.push_back({e.id, e.name ? std::optional<std::string>(std::string(*e.name)) : std::nullopt});
      });
      // A variant counts only when it was taken directly out of a set that still exists; if the
      // set is gone as well, no variant is noted.
      const auto set = it.parent ? index.get(*it.parent) : std::nullopt;
      if (set && index.nodes[*set].comp.has(Comp::VARIANT_SET) && !it.element.rare->override_target &&
          !it.element.kind.is<K::Directive>() && !index.get(it.element.id))
        out.variants.push_back({&it.element, *it.parent});
    }
  }
  return out;
}

// A direct child that mirrors a direct child of the variant settles it. Otherwise all axis values
// in `at` must occur in the variant, where an empty value matches any value of its axis: size L
// with an empty state fits a variant of size L and state hover, but not one of size S. Without
// axis values the answer is no.
bool shows_variant(const doc::Element& inst, const doc::Element& variant) {
  IdSet kids;
  for (const doc::Element& c : variant.children) kids.insert(c.id);
  for (const doc::Element& c : inst.children)
    if (auto m = mref_id(c); m && kids.contains(*m)) return true;
  const auto& at = component_of(inst).at;
  const auto& vs = component_of(variant).variant;
  if (!at || at->empty() || !vs) return false;
  return std::ranges::all_of(*at, [&](const doc::AxisValue& a) {
    return std::ranges::any_of(*vs, [&](const doc::AxisValue& v) {
      return v.axis == a.axis && (a.value.empty() || v.value == a.value);
    });
  });
}

std::vector<uint64_t> affected(const Pass& p, const SceneIndex& index, const Removed& rm) {
  const Resolver r(p.doc, index, p.layout);
  std::vector<uint64_t> out;
  for (uint64_t i : free_local_instances(r, index)) {
    const doc::Element* el = r.element(i);
    const doc::Instance& inst = *instance_of(*el);
    if (!is_local(inst)) continue;
    bool hit = false;
    for (const auto& [id, name] : rm.masters) {
      if (const auto* t = inst.master.get_if<doc::Target::Id>(); t && t->id == id) hit = true;
      const std::string* text = target_text(inst.master);
      // A deleted name hits only when nothing answers to the target any more; if another master
      // bears the same name, the instance shows that one from now on.
      if (text && name && *text == *name && !r.target(inst.master)) hit = true;
    }
    const auto m = r.master_of(*el);
    // After the loss of a variant the set still resolves as the master, so this case needs its own
    // test.
    for (const auto& [variant, set] : rm.variants)
      if (m && index.nodes[*m].id == set && shows_variant(*el, *variant)) hit = true;
    if (hit) out.push_back(i);
  }
  return out;
}

// Detaches the root and unlinks its content, without recursion.
void detach_tree(doc::Element& root) {
  root.edit([](doc::Element& e) { detach_root(e); });
  std::vector<doc::Element*> stack;
  for (doc::Element& c : root.children) stack.push_back(&c);
  while (!stack.empty()) {
    doc::Element& e = *stack.back();
    stack.pop_back();
    const doc::ComponentProps& c = component_of(e);
    // A nested instance loses its link to the outer master, but the walk stops there and leaves
    // its content to freeze_nested.
    if (is_instance(e)) {
      if (c.mref || c.slot) unlink_nested(e);
      continue;
    }
    if (c.mref || c.ov || c.slot) unlink(e);
    for (doc::Element& k : e.children) stack.push_back(&k);
  }
}

// Detaches the instances of deleted masters and variants; their ids join `changed`.
void detach_deleted(Pass& p, SceneIndex& index, std::vector<doc::Id>& changed) {
  const Removed rm = removed(p, index);
  if (rm.masters.empty() && rm.variants.empty()) return;
  const std::vector<uint64_t> hit = affected(p, index, rm);
  if (hit.empty()) return;
  // Nested instances are listed while the index and the links still show the tree as it was before
  // detaching.
  std::vector<doc::Id> nested;
  for (uint64_t i : hit) {
    const std::vector<doc::Id> in = nested_in(index, i);
    nested.insert(nested.end(), in.begin(), in.end());
  }
  for (uint64_t i : hit) {
    doc::Element* el = index.element_mut(p.doc, i);
    // Records the whole subtree, since detach_tree can edit layers at any depth, and has to run
    // before it.
    el->walk([&](const doc::Element& e) { session::enter(p.before, e); });
    detach_tree(*el);
    changed.push_back(el->id);
  }
  freeze_nested(p.doc, p.layout, nested, p.before);
  // A detached root is no longer an instance, so the flags in the index are out of date, and
  // run_pass hands this same index on to iterate.
  index = SceneIndex::shape_of(p.doc);
}

// `changed` may repeat an id and may name elements that have left the document, such as taken
// ones.
Carry first_carry(const Pass& p, const SceneIndex& index, std::vector<doc::Id> queued) {
  Carry c;
  for (const auto& [id, s] : p.before) c.changed.push_back(id);
  for (const Step& s : p.steps)
    if (const auto* st = std::get_if<Step::States>(&s.v))
      for (const auto& [id, state] : st->before) c.changed.push_back(id);
  c.queue = std::move(queued);
  each_item(p.steps, [&](const session::Placed& it, bool put) {
    if (it.parent) c.changed.push_back(*it.parent);
    c.changed.push_back(it.element.id);
    if (put)
      it.element.walk([&](const doc::Element& e) {
        // Layers that were moved count as inserted too, as a move also ends in a put.
        c.inserted.insert(e.id);
        if (is_instance(e)) c.queue.push_back(e.id);
      });
    const auto parent = it.parent ? index.get(*it.parent) : std::nullopt;
    if (!parent) return;
    const Place pl = place_of(index, *parent);
    // A put or take inside an instance alters its structure, so the instance is queued to be
    // compared with its master.
    if (pl.kind != Place::Own) c.queue.push_back(index.nodes[pl.node].id);
  });
  return c;
}

}  // namespace

void Pass::flush(const SceneIndex& index) {
  if (before.empty()) return;
  paint_only.clear();
  session::StateMap was = std::exchange(before, {});
  session::StateMap now;
  for (const auto& [id, state] : was) {
    const auto n = index.get(id);
    // An element that has left the document gets no after-state.
    if (const doc::Element* el = n ? index.element(doc, *n) : nullptr) now.emplace(id, session::boxed(*el));
    // Copied, because `was` moves into the step below. The first flush of an id wins: after 10 to
    // 20 and then 20 to 30, first_before still holds 10.
    if (!first_before.contains(id) && state) first_before.emplace(id, session::boxed(*state));
  }
  steps.push_back(Step{Step::States{std::move(was), std::move(now)}});
}

void run_pass(Pass& p, const SceneIndex* given, bool record_overrides, std::vector<doc::Id> queued) {
  // A copy, since detach_deleted and iterate rebuild the index in place and the caller's must stay
  // as it is.
  SceneIndex index = given ? *given : SceneIndex::shape_of(p.doc);
  if (record_overrides) overrides_from_edits(p, index);
  follow_renames(p, index);
  // Built after the renames, so that the instances they edited are in `before` and count as
  // changed.
  Carry c = first_carry(p, index, std::move(queued));
  detach_deleted(p, index, c.changed);
  iterate(p, index, std::move(c));
}

void component_pass(session::Session& s, session::StateMap& before, std::vector<Step>& steps,
                    bool record_overrides, bool fresh_index) {
  std::vector<doc::Id> queued = std::exchange(s.component_queue, {});
  // The session's index may be older than the steps, so finding no component in it is not enough:
  // the put and taken items are searched as well.
  if (s.index.component_count == 0 && s.index.instances.empty() && queued.empty()) {
    bool found = false;
    each_item(steps, [&](const session::Placed& it, bool) {
      if (!found)
        it.element.walk([&](const doc::Element& e) { found = found || component_of(e).comp || is_instance(e); });
    });
    if (!found) return;
  }
  // A state, put or take step can alter the shape or the component flags, so one of them is enough
  // to force a new index.
  const bool reuse = !fresh_index && std::ranges::all_of(steps, [](const Step& st) {
    return !std::holds_alternative<Step::States>(st.v) && !std::holds_alternative<Step::Put>(st.v) &&
           !std::holds_alternative<Step::Take>(st.v);
  });
  IdSet paint_only;
  Pass p{s.document, s.layout, before, steps, s.component_scratch, s.pin_pending, paint_only, {}, {}};
  run_pass(p, reuse ? &s.index : nullptr, record_overrides, std::move(queued));
  // Sorted so that the list does not depend on the iteration order of the set.
  s.paint_only.assign(paint_only.begin(), paint_only.end());
  std::ranges::sort(s.paint_only);
  // The next run takes these from the queue at its start, which lets long chains catch up with a
  // later command.
  s.component_queue = std::move(p.leftover);
  // An older notice stays when this run has none.
  if (p.notice) s.notice = p.notice;
}

}  // namespace pelm::editor::component
