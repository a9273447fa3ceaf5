/*
 * Pairs the layers of an instance with those of its source by mirror key. `source_children`
 * decides which children count, and the code that compares, creates and looks up mirrors goes
 * through it. `collect_own` fills `Sources` with the replacing sources of nested instances and
 * `needs_structure` reads them, so collecting has to come first. New mirrors share one `used` set
 * to keep their ids apart. The last two functions tell where a node sits among instances and which
 * sources a change touches. Trees are walked with work lists, so depth does not use up the call
 * stack.
 */
#include "editor/component/structure.h"

#include <algorithm>

#include "base/flat_map.h"
#include "base/splitmix64.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/resolver.h"
#include "editor/session/index.h"
#include "editor/session/state.h"

namespace pelm::editor::component {

using session::Comp;
using K = doc::ElementKind;

// Returns nothing both when there is no `mref` and when its target is not an id, such as a name.
// Such a layer matches no source child.
std::optional<doc::Id> mref_id(const doc::Element& layer) {
  const auto& mref = layer.rare->component->mref;
  if (!mref) return std::nullopt;
  const auto* id = mref->first.get_if<doc::Target::Id>();
  return id ? std::optional(id->id) : std::nullopt;
}

// A plain master layer is keyed by its own id. A source layer that is itself a mirror passes on
// the id it points to, so both share one key.
doc::Id key_of(const doc::Element& layer) { return mref_id(layer).value_or(layer.id); }

// Of children sharing a key the first wins. The results point into `layer.children`, so a change
// to that vector can invalidate them.
std::vector<MirrorChild> source_children(const doc::Element& layer) {
  constexpr size_t LINEAR = 16;
  std::vector<MirrorChild> out;
  out.reserve(layer.children.size());
  base::FlatMap<doc::Id, bool, base::IdHash> seen;
  // Up to 16 children, repeats are found by scanning `out`; beyond that a hash map avoids
  // quadratic time.
  const bool hashed = layer.children.size() > LINEAR;
  if (hashed) seen.reserve(layer.children.size());
  for (const doc::Element& c : layer.children) {
    if (c.kind.is<K::Directive>() || c.rare->override_target) continue;
    const doc::Id k = key_of(c);
    const bool repeat = hashed ? !seen.try_emplace(k, true).second
                               : std::ranges::any_of(out, [&](const MirrorChild& m) { return m.key == k; });
    if (!repeat) out.push_back({k, &c});
  }
  return out;
}

uint64_t sm(uint64_t x) { return base::SplitMix64{x}.next(); }

// The same key and parent give the same id again unless it is taken. Adding the result to `used`
// stops a later call from handing it out before an index knows of it.
doc::Id derived_id(doc::Id key, doc::Id parent, const session::SceneIndex& index, IdSet& used) {
  // Hashing the key first keeps the two roles apart: a plain XOR would give key 16 under parent 50
  // and key 50 under parent 16 the same value, 34. The loop then rehashes until the id is nonzero
  // and free in both `index` and `used`.
  uint64_t id = sm(sm(key.value) ^ parent.value);
  while (id == 0 || index.get(doc::Id{id}) || used.contains(doc::Id{id})) id = sm(id);
  used.insert(doc::Id{id});
  return doc::Id{id};
}

doc::Element fresh(const doc::Element& source, doc::Id parent, const session::SceneIndex& index,
                   IdSet& used) {
  // Read from `source`, not from the copy: the copy gets a new id below, and a layer without
  // `mref` would then be keyed by that.
  const doc::Id key = key_of(source);
  doc::Element m = session::shallow(source);
  m.edit([&](doc::Element& e) {
    e.id = derived_id(key, parent, index, used);
    doc::ElementRare& r = e.rare.mut();
    doc::ComponentProps& c = r.component.mut();
    c.mref = std::pair{doc::Target{doc::Target::Id{key}}, std::vector<std::string>{}};
    c.comp = false;
    c.axes.reset(), c.variant.reset(), c.ov.reset();
    r.handle = std::nullopt;
    r.override_target = std::nullopt;
    r.placements.clear();
    r.ops = doc::Lazy<doc::ModifyOps>();
    // An empty list stays empty; a filled one gets the entry at the front unless it is already
    // there.
    if (!e.keys.empty() && std::ranges::find(e.keys, "mref") == e.keys.end()) e.keys.insert(e.keys.begin(), "mref");
  });
  return m;
}

doc::Element new_mirror(const doc::Element& source, doc::Id parent, const session::SceneIndex& index,
                        IdSet& used) {
  doc::Element root = fresh(source, parent, index, used);
  // Work list of (mirror to fill, its source); children are built in order before descending, so
  // the ids come out as a depth-first recursion would hand them out only per parent.
  struct Job {
    doc::Element* mirror;
    const doc::Element* source;
  };
  std::vector<Job> jobs{{&root, &source}};
  while (!jobs.empty()) {
    const Job j = jobs.back();
    jobs.pop_back();
    const std::vector<MirrorChild> kids = source_children(*j.source);
    // Jobs point into this vector. They are pushed once it is full, so no growth can move the
    // children they refer to.
    j.mirror->children.reserve(kids.size());
    for (const MirrorChild& c : kids) j.mirror->children.push_back(fresh(*c.child, j.mirror->id, index, used));
    // Pushed in reverse so that the first child is popped next. The children already have their
    // ids, which go into the ids of their own children.
    for (size_t i = kids.size(); i-- > 0;) jobs.push_back({&j.mirror->children[i], kids[i].child});
  }
  return root;
}

// True at the first difference in count, order or key. One foreign child is enough, as it either
// changes the count or stands where a key was expected.
bool needs_structure(const doc::Element& instance, const doc::Element& source, const Sources& sources) {
  std::vector<std::pair<const doc::Element*, const doc::Element*>> pairs{{&instance, &source}};
  while (!pairs.empty()) {
    const auto [layer, src] = pairs.back();
    pairs.pop_back();
    const std::vector<MirrorChild> kids = source_children(*src);
    if (kids.size() != layer->children.size()) return true;
    for (size_t j = 0; j < kids.size(); ++j) {
      const doc::Element& child = layer->children[j];
      if (mref_id(child) != kids[j].key) return true;
      // A slot is compared by key alone, since what it holds belongs to the instance.
      if (kids[j].child->rare->component->slot) continue;
      // A replacing source is stored under the id of the instance's layer, not under the mirror
      // key.
      auto it = sources.find(child.id);
      pairs.push_back({&child, it != sources.end() ? &it->second : kids[j].child});
    }
  }
  return false;
}

// Gives the layer's own master where it differs from the one its source shows; needs a local
// instance with ParentData overridden.
std::optional<uint64_t> resourced(const Resolver& r, const doc::Element& layer, const doc::Element& source) {
  const doc::Instance* mine = instance_of(layer);
  const doc::Instance* theirs = instance_of(source);
  if (!mine || !theirs || !is_local(*mine) || !overridden(layer).has(Category::ParentData)) return std::nullopt;
  const auto own = r.source_of(layer);
  if (!own) return std::nullopt;
  // If the source's instance is not local, this stays empty and the layer's own master counts as
  // different.
  const auto shown = is_local(*theirs) ? r.source_of(source) : std::nullopt;
  if (shown && *shown == *own) return std::nullopt;
  return own;
}

namespace {

// Every mirror key of the source's mirrored subtree (through children that are neither slots nor
// instances) with its first source layer.
std::unordered_map<doc::Id, const doc::Element*, base::IdHash> by_key(const doc::Element& source) {
  std::unordered_map<doc::Id, const doc::Element*, base::IdHash> out;
  std::vector<MirrorChild> stack;
  auto push_children = [&](const doc::Element& e) {
    const std::vector<MirrorChild> kids = source_children(e);
    // Reversed so that layers pop in document order, which makes `try_emplace` below keep the
    // first one when a key occurs in two groups.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  };
  push_children(source);
  while (!stack.empty()) {
    const MirrorChild c = stack.back();
    stack.pop_back();
    out.try_emplace(c.key, c.child);
    // Slots and instances get an entry but are not entered: a nested instance has its own key
    // space.
    if (!is_slot(*c.child) && !is_instance(*c.child)) push_children(*c.child);
  }
  return out;
}

// Whether a node above `layer` on the page (or above `instance` when the layer is not on it) is
// among the exact dependencies of `master`.
bool would_contain(const Resolver& r, const doc::Element& layer, const doc::Element& instance, uint64_t master,
                   DependencyCache& cache) {
  const session::SceneIndex& index = r.index();
  auto at = index.get(layer.id);
  // A layer that is not on the page has no parents in the index, so the climb starts from the
  // instance instead.
  if (!at) at = index.get(instance.id);
  if (!at) return false;
  // Dependencies are worked out once per master, so a cache may be reused only while they stay the
  // same.
  auto it = cache.find(master);
  if (it == cache.end()) it = cache.emplace(master, r.dependencies(master, true)).first;
  for (auto n = index.nodes[*at].parent; n; n = index.nodes[*n].parent)
    if (it->second.contains(*n)) return true;
  return false;
}

// The pair a nested instance layer `d` with source layer `s` is walked with, storing a replacing
// source where it shows another master.
std::pair<const doc::Element*, const doc::Element*> pair_for(const Resolver& r, const doc::Element& d,
                                                             const doc::Element& s, const doc::Element& instance,
                                                             Sources& sources, DependencyCache& cache) {
  if (const auto m = resourced(r, d, s)) {
    const doc::Element* shown = r.element(*m);
    // Showing a master that contains what holds this layer would nest it in itself: keep `s`.
    if (shown && !would_contain(r, d, instance, *m, cache)) {
      // Stores a copy where `needs_structure` will look it up, replacing an older entry, while the
      // walk goes on with the original.
      sources.insert_or_assign(d.id, *shown);
      return {&d, shown};
    }
    return {&d, &s};
  }
  const doc::Instance* mine = instance_of(d);
  // ParentData is overridden, yet no source is found and the kinds differ. The layer then becomes
  // its own source, so it is walked against its own copy instead of the master's layer.
  if (mine && instance_of(s) && overridden(d).has(Category::ParentData) && !r.source_of(d) && !doc::same(d.kind, s.kind)) {
    auto [it, added] = sources.insert_or_assign(d.id, d);
    return {&d, &it->second};
  }
  return {&d, &s};
}

}  // namespace

void collect_own(const Resolver& r, const doc::Element& instance, const doc::Element& source, Sources& sources,
                 DependencyCache& cache) {
  using Pair = std::pair<const doc::Element*, const doc::Element*>;
  std::vector<Pair> pairs{{&instance, &source}};
  while (!pairs.empty()) {
    const auto [layer, src] = pairs.back();
    pairs.pop_back();
    // Keys come from the whole mirrored subtree, not just one level, so a layer whose source moved
    // into another group is still matched at its old place.
    const auto keyed = by_key(*src);
    std::vector<const doc::Element*> stack;
    for (size_t i = layer->children.size(); i-- > 0;) stack.push_back(&layer->children[i]);
    while (!stack.empty()) {
      const doc::Element& d = *stack.back();
      stack.pop_back();
      const auto key = mref_id(d);
      const auto found = key ? keyed.find(*key) : keyed.end();
      const doc::Element* s = found != keyed.end() ? found->second : nullptr;
      if (s && is_slot(*s)) continue;  // slot content is the instance's own
      if (s && is_instance(d)) {
        // Children of a nested instance follow another source's keys, so they wait for a pair of
        // their own instead of being looked up in `keyed`.
        pairs.push_back(pair_for(r, d, *s, instance, sources, cache));
        continue;
      }
      // Mirrors are entered; the instance's own layers unless they are slots or instances.
      if (s || (!is_slot(d) && !is_instance(d)))
        for (size_t i = d.children.size(); i-- > 0;) stack.push_back(&d.children[i]);
    }
  }
}

// Climbs from `node` to `instance`, then descends the source key by key. The instance itself gives
// its source; a node outside it, a layer without a mirror key or a key the source lacks gives
// null.
const doc::Element* counterpart(const Resolver& r, uint64_t instance, uint64_t node) {
  const auto& nodes = r.index().nodes;
  const doc::Element* inst = r.element(instance);
  const auto source = inst ? r.source_of(*inst) : std::nullopt;
  if (!source) return nullptr;
  std::vector<uint64_t> chain;
  for (uint64_t n = node; n != instance; n = *nodes[n].parent) {
    if (!nodes[n].parent) return nullptr;
    chain.push_back(n);
  }
  const doc::Element* current = r.element(*source);
  // The chain was collected from the bottom up, so it is read from its end to start just below the
  // instance.
  for (size_t i = chain.size(); current && i-- > 0;) {
    const doc::Element* el = r.element(chain[i]);
    const auto key = el ? mref_id(*el) : std::nullopt;
    if (!key) return nullptr;
    const doc::Element* next = nullptr;
    for (const MirrorChild& c : source_children(*current))
      if (c.key == *key) {
        next = c.child;
        break;
      }
    if (!next) return nullptr;
    current = next;
    // From here down the children follow the layer's own master, so the search switches to it.
    if (const auto re = resourced(r, *el, *current)) current = r.element(*re);
  }
  return current;
}

// With layer x in instance B inside instance A, the result is Inside A. If B sits in a slot of A,
// it is Inside B, and if x itself sits in a slot of B, the default place.
Place place_of(const session::SceneIndex& index, uint64_t node) {
  const auto& nodes = index.nodes;
  auto up = nodes[node].parent;
  if (nodes[node].comp.has(Comp::INSTANCE) && is_free(index, node)) return Place{Place::Free, node};
  for (; up; up = nodes[*up].parent) {
    if (nodes[*up].comp.has(Comp::SLOT)) return Place{};
    if (nodes[*up].comp.has(Comp::INSTANCE)) break;
  }
  if (!up) return Place{};
  uint64_t candidate = *up;
  for (auto n = nodes[*up].parent; n && !nodes[*n].comp.has(Comp::SLOT); n = nodes[*n].parent)
    if (nodes[*n].comp.has(Comp::INSTANCE)) candidate = *n;
  return Place{Place::Inside, candidate};
}

// Collects the ids of the changed nodes and their ancestors that are sources: masters that are not
// variant sets, and children of a set other than directives. Ids the index does not know are
// skipped.
IdSet dirty_sources(const session::SceneIndex& index, std::span<const doc::Id> changed) {
  const auto& nodes = index.nodes;
  auto is_set = [&](uint64_t n) { return nodes[n].comp.has(Comp::VARIANT_SET); };
  auto is_source = [&](uint64_t n) {
    if (nodes[n].comp.has(Comp::MASTER) && !is_set(n)) return true;
    const auto p = nodes[n].parent;
    return p && is_set(*p) && nodes[n].kind != session::Kind::Directive;
  };
  IdSet out;
  // A visited node has had its ancestors handled as well, so a climb stops there. Two changed
  // siblings climb their shared parents once.
  std::unordered_set<uint64_t> visited;
  for (doc::Id id : changed) {
    const auto n = index.get(id);
    if (!n) continue;
    // A set is reported when it or a direct child changed; a change deeper down reports just the
    // variant around it.
    if (is_set(*n)) out.insert(nodes[*n].id);
    if (const auto p = nodes[*n].parent; p && is_set(*p)) out.insert(nodes[*p].id);
    if (visited.insert(*n).second && is_source(*n)) out.insert(nodes[*n].id);
    for (auto a = nodes[*n].parent; a && visited.insert(*a).second; a = nodes[*a].parent)
      if (is_source(*a)) out.insert(nodes[*a].id);
  }
  return out;
}

}  // namespace pelm::editor::component
