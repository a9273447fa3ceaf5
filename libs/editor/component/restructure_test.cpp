/*
 * Exercises `restructure`, which gives an instance the child structure of its master and records
 * the change as Take and Put steps. The usual path is to build a master, make an instance, edit
 * one or both, call `reshape`, then check the tree with `needs_structure` and the steps with
 * `items_by_parent`. Fixed trees pin down single rules; seeded random trees are compared with
 * simple, slower helpers such as `mirrors` and `lis_length`. Since `reshape` edits the instance in
 * place, snapshots have to be taken before the call.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/stack_thread.h"
#include "editor/component/instance_gen.h"
#include "doc/layout/results.h"
#include "editor/component/resolver.h"
#include "editor/component/structure.h"
#include "editor/component/sync.h"
#include "editor/session/replay.h"
#include "editor/session/tree.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;
using doc::Id;
using session::Step;

struct Reshaped {
  std::vector<Step> steps;
  Restructured done;
};

// Indexes `page` before `inst` changes, so the ids already on the page are known when new mirrors
// need theirs. `used` starts empty on each call, so a test that reshapes twice carries no ids
// over.
Reshaped reshape(Element& inst, const Element& source, const doc::Document& page, const Sources& sources = {}) {
  const session::SceneIndex index = session::SceneIndex::shape_of(page);
  IdSet used;
  Reshaped r;
  restructure(inst, source, index, used, r.steps, true, r.done, sources);
  return r;
}

// Items per parent in the Take (false) or Put (true) steps.
std::map<Id, size_t> items_by_parent(const std::vector<Step>& steps, bool put) {
  // A parent without items of the wanted kind gets no entry, so callers read a missing key as
  // zero. Several steps on one parent add up.
  std::map<Id, size_t> out;
  for (const Step& s : steps) {
    const auto* items = put ? (std::get_if<Step::Put>(&s.v) ? &std::get<Step::Put>(s.v).items : nullptr)
                            : (std::get_if<Step::Take>(&s.v) ? &std::get<Step::Take>(s.v).items : nullptr);
    if (!items) continue;
    for (const session::Placed& p : *items) ++out[*p.parent];
  }
  return out;
}

std::vector<Id> child_ids(const Element& e) {
  std::vector<Id> out;
  for (const Element& c : e.children) out.push_back(c.id);
  return out;
}

// M(10) { 11 .. 10+n }, I(50) an instance of it, embedded.
struct Flat {
  doc::Document page;
  explicit Flat(size_t n) {
    Element m = master(10, "M");
    for (size_t i = 1; i <= n; ++i) m.children.push_back(rect(10 + i, 0));
    // The instance is built before the next line moves `m` away; in the other order it would
    // mirror an emptied master.
    Element i = Gen::embed(50, m);
    page = testing::page({std::move(m), std::move(i)});
  }
  Element& m() { return page.roots[0]; }
  Element& inst() { return page.roots[1]; }
};

// An instance already in step has to come out with no steps, changes or new layers. Comparing it
// with a copy also catches an edit that was made but not recorded.
TEST(Restructure, LinedUpInstancesRecordNothing) {
  Flat f(5);
  const Element before = f.inst();
  const Reshaped r = reshape(f.inst(), f.m(), f.page);
  EXPECT_TRUE(r.steps.empty());
  EXPECT_TRUE(r.done.changed.empty() && r.done.created.empty());
  EXPECT_EQ(f.inst(), before);
}

TEST(Restructure, OnlyChildrenOffTheLongestRunMove) {
  struct Case {
    const char* what;
    size_t n;
    std::function<void(std::vector<Element>&)> edit;
    // The child count less the longest run that is still in order; the run may have gaps. With the
    // halves of eight swapped, the instance's children sit at master positions 4 5 6 7 0 1 2 3,
    // whose longest run is 4, so 8 - 4 = 4 move. Ten reversed leave a run of 1, so 9 move.
    size_t moved;
  } cases[] = {
      {"three reversed", 3, [](auto& c) { std::ranges::reverse(c); }, 2},
      {"one of ten moved to the end", 10, [](auto& c) { std::rotate(c.begin() + 1, c.begin() + 2, c.end()); }, 1},
      {"one of ten moved to the front", 10, [](auto& c) { std::rotate(c.begin(), c.begin() + 7, c.begin() + 8); }, 1},
      {"ten reversed", 10, [](auto& c) { std::ranges::reverse(c); }, 9},
      {"two halves swapped", 8, [](auto& c) { std::rotate(c.begin(), c.begin() + 4, c.end()); }, 4},
  };
  for (const Case& c : cases) {
    Flat f(c.n);
    c.edit(f.m().children);
    const std::vector<Id> ids_before = child_ids(f.inst());
    const Reshaped r = reshape(f.inst(), f.m(), f.page);
    // A moved child is taken once and put back once, both under instance 50, so the two maps have
    // to agree.
    EXPECT_EQ(items_by_parent(r.steps, false), (std::map<Id, size_t>{{Id{50}, c.moved}})) << c.what;
    EXPECT_EQ(items_by_parent(r.steps, true), (std::map<Id, size_t>{{Id{50}, c.moved}})) << c.what;
    EXPECT_FALSE(needs_structure(f.inst(), f.m(), {})) << c.what;
    EXPECT_TRUE(r.done.created.empty()) << c.what;
    // Sorting removes the order and leaves the ids: a reorder has to reuse the old layers, not
    // swap in new ones.
    std::vector<Id> ids_after = child_ids(f.inst());
    std::ranges::sort(ids_after);
    std::vector<Id> sorted_before = ids_before;
    std::ranges::sort(sorted_before);
    EXPECT_EQ(ids_after, sorted_before) << c.what;
  }
}

TEST(Restructure, MovedIntoAGroupComesBackFromThePool) {
  // M(10) { 11, 12 group { 13 }, 14 slot { 15 } } -> M { 12 { 13, 11 }, 16 new, 14 slot } with 13 deleted
  Element m = master(10, "M", {rect(11, 1), frame(12, {rect(13, 2)}), slot(frame(14, {rect(15, 3)}))});
  Element inst = Gen::embed(50, m);
  Element& mirror11 = inst.children[0];
  mirror11.opacity = doc::Bound<double>{0.5};
  with_overrides(mirror11, Category::Opacity);
  // The whole element is kept, so both the opacity and its override mark have to survive the move
  // into the group.
  const Element kept11 = mirror11;
  inst.children[1].children[0].children.push_back(frame(900));      // foreign, under a deleted layer
  inst.children[2].children.push_back(rect(901, 4));                 // slot content
  const Element slot_before = inst.children[2];
  // Layer 11 is moved out first. The erase then shifts group 12 to index 0, and the assignment
  // after it overwrites child 13, which is how 13 gets deleted.
  doc::Element moved = std::move(m.children[0]);
  m.children.erase(m.children.begin());
  m.children[0].children[0] = std::move(moved);
  m.children.insert(m.children.begin() + 1, rect(16, 5));
  const doc::Document page = testing::page({m});
  const Reshaped r = reshape(inst, m, page);
  EXPECT_FALSE(needs_structure(inst, m, {}));
  ASSERT_EQ(inst.children.size(), 3u);
  EXPECT_EQ(inst.children[0].children[0], kept11);
  EXPECT_EQ(inst.children[2], slot_before);
  const Id made = inst.children[1].id;
  // The first id `derived_id` tries for key 16 under parent 50, as neither the page nor `used`
  // holds it yet.
  EXPECT_EQ(made, Id{sm(sm(16) ^ 50)});
  EXPECT_EQ(r.done.created, std::vector<Id>{made});
  // Foreign layer 900 sat under the mirror of 13 and has to go with it; left behind, it would push
  // the count above 7.
  size_t layers = 0;
  inst.walk([&](const Element&) { ++layers; });
  EXPECT_EQ(layers, 1 + 3 + 1 + 2u);  // instance, 12 16 14, 11, the slot's two
}

TEST(Restructure, NewSlotsTakeTheMastersContentOnce) {
  Element m = master(10, "M", {slot(frame(11, {rect(12, 1), frame(13, {rect(14, 2)})}))});
  Element inst = by_id(50, 10);
  const doc::Document page = testing::page({m});
  reshape(inst, m, page);
  ASSERT_EQ(inst.children.size(), 1u);
  size_t content = 0;
  inst.children[0].walk([&](const Element&) { ++content; });
  // The walk counts the slot it starts from, so 4 means 11, 12, 13 and 14: a new slot is filled
  // down to its last level.
  EXPECT_EQ(content, 4u);
  // Later master changes inside the slot never reach the instance's content.
  m.children[0].children.clear();
  const Element before = inst;
  // `needs_structure` does not look below a slot, so emptying the master's slot makes no
  // difference to it.
  EXPECT_FALSE(needs_structure(inst, m, {}));
  const Reshaped again = reshape(inst, m, page);
  EXPECT_TRUE(again.steps.empty());
  EXPECT_EQ(inst, before);
}

// Mirrors naming their master layer by name, mirrors sharing a key and a master with many
// children: the first mirror of a key is kept, the rest are foreign, in time near-linear in size.
TEST(Restructure, BadMirrorsAndLargeMasters) {
  Flat f(100000);
  std::ranges::reverse(f.m().children);
  Element& inst = f.inst();
  // With a target given by name, `mref_id` returns nothing, so this child pairs with no master
  // layer and a new mirror has to replace it.
  inst.children[3].rare.mut().component.mut().mref->first = doc::Target{doc::Target::Name{"r"}};
  Element twin = inst.children[5];
  twin.id = Id{777};
  // The twin goes right behind the child it copies, which makes it the second with that key and
  // the one to be dropped.
  inst.children.insert(inst.children.begin() + 6, std::move(twin));
  const Id first_of_key = inst.children[5].id;
  const Reshaped r = reshape(inst, f.m(), f.page);
  EXPECT_FALSE(needs_structure(inst, f.m(), {}));
  // 100,000 children and the twin, less the twin and the child named by name, plus one new mirror,
  // make 100,000 again.
  ASSERT_EQ(inst.children.size(), 100000u);
  EXPECT_EQ(r.done.created.size(), 1u);  // the mirror named by name is replaced
  bool twin_kept = false, first_kept = false;
  for (const Element& c : inst.children) twin_kept |= c.id == Id{777}, first_kept |= c.id == first_of_key;
  EXPECT_TRUE(first_kept);
  EXPECT_FALSE(twin_kept);
}

// Every mirror of `root` by (enclosing instance, key), in its own and its nested instances' key
// spaces, with its shallow state and, for slots, its content.
struct Mirror {
  Element state;
  std::vector<Element> content;
};
// A nested instance is recorded in the space that holds it, then opens a space of its own. The
// space id is part of the map key because two instances of one master repeat the same mirror keys.
// If a key repeats within a space, `emplace` keeps the first.
std::map<std::pair<Id, Id>, Mirror> mirrors(Element& root) {
  std::map<std::pair<Id, Id>, Mirror> out;
  std::vector<Element*> spaces{&root};
  while (!spaces.empty()) {
    Element* space = spaces.back();
    spaces.pop_back();
    own_layers(*space, [&](Element& c, Element&) {
      if (!mref_id(c)) return;
      Mirror m{session::shallow(c), is_slot(c) ? c.children : std::vector<Element>{}};
      out.emplace(std::pair{space->id, key_of(c)}, std::move(m));
      if (is_instance(c)) spaces.push_back(&c);
    });
  }
  return out;
}

// The source layer of the instance layer `id`, through the mirror keys on its path.
const Element* source_of_layer(const Element& inst, const Element& source, Id id) {
  // An entry pairs an instance layer with the source layer it mirrors. Slots are not pushed, so a
  // slot, a layer inside one, or a layer below an unmatched parent gives null.
  std::vector<std::pair<const Element*, const Element*>> stack{{&inst, &source}};
  while (!stack.empty()) {
    auto [l, s] = stack.back();
    stack.pop_back();
    if (l->id == id) return s;
    for (const Element& c : l->children)
      for (const MirrorChild& m : source_children(*s))
        if (mref_id(c) == m.key && !is_slot(*m.child)) stack.push_back({&c, m.child});
  }
  return nullptr;
}

// The length of a longest increasing run of the paired positions of `old`'s children in `s`,
// by the quadratic recurrence.
size_t lis_length(const Element& old, const Element& s) {
  std::map<Id, size_t> at;
  const std::vector<MirrorChild> kids = source_children(s);
  for (size_t j = 0; j < kids.size(); ++j) at.emplace(kids[j].key, j);
  std::vector<size_t> pos;
  // Only the first child with a key takes part; a later twin is left out of the run just as a
  // foreign child is.
  std::set<Id> seen;
  for (const Element& c : old.children)
    if (auto k = mref_id(c); k && at.contains(*k) && seen.insert(*k).second) pos.push_back(at[*k]);
  // `best[i]` is the length of the longest run ending at `pos[i]`. Positions 0 3 1 2 give 1, 2, 2,
  // 3, so the answer is 3, with the child at position 3 left out.
  std::vector<size_t> best(pos.size(), 1);
  size_t top = 0;
  for (size_t i = 0; i < pos.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (pos[j] < pos[i]) best[i] = std::max(best[i], best[j] + 1);
    top = std::max(top, best[i]);
  }
  return top;
}

const Element* find(const Element& root, Id id) {
  const Element* out = nullptr;
  root.walk([&](const Element& e) {
    if (!out && e.id == id) out = &e;
  });
  return out;
}

TEST(Restructure, RandomMastersAndInstances) {
  const Element in = Gen::inner();
  size_t checked = 0, moved = 0, nested = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    Gen g(seed);
    // Seeds 8, 16 and 24 ask for 2500; the others range from 30 to 250.
    const size_t size = seed % 8 == 0 ? 2500 : 20 + seed * 10;
    Element m = g.master(10, size);
    Element inst = Gen::embed(50, m);
    g.edit_instance(inst, 1 + static_cast<int>(seed % 6));
    g.edit_master(m, 1 + static_cast<int>(seed % 7));
    // The page holds copies, so `live` can be edited in place while `m` stays apart as the source,
    // and the replay below acts on the same page.
    doc::Document page = testing::page({in, m, inst});
    Element& live = page.roots[2];
    const Element before = live;
    const auto kept = mirrors(live);
    std::set<Id> m_keys;
    own_layers(m, [&](Element& c, Element&) { m_keys.insert(c.id); });

    const Reshaped r = reshape(live, m, page);
    SCOPED_TRACE(seed);
    EXPECT_FALSE(needs_structure(live, m, {}));
    const auto now = mirrors(live);
    for (const auto& [where, mirror] : kept) {
      if (where.first != Id{50}) continue;  // nested key spaces: checked through their instance
      auto it = now.find(where);
      const bool exists = m_keys.contains(where.second);
      // A mirror has to survive exactly when the edited master still has its layer, wherever that
      // layer went. One lost and one kept too long both fail here.
      ASSERT_EQ(it != now.end(), exists) << where.second.value;
      if (!exists) continue;
      EXPECT_EQ(it->second.state, mirror.state);
      EXPECT_EQ(it->second.content, mirror.content);
      ++checked;
      if (!is_instance(mirror.state)) continue;
      // A surviving nested instance keeps every mirror of its own key space.
      for (const auto& [w2, inner] : kept) {
        if (w2.first != mirror.state.id) continue;
        auto i2 = now.find(w2);
        ASSERT_NE(i2, now.end());
        EXPECT_EQ(i2->second.state, inner.state);
        EXPECT_EQ(i2->second.content, inner.content);
        ++nested;
      }
    }

    // Takes and puts hold exactly the children off the longest run of each rebuilt layer.
    const auto takes = items_by_parent(r.steps, false), puts = items_by_parent(r.steps, true);
    // Both maps feed the set, since a layer that just lost children has takes alone and one that
    // just gained children has puts alone.
    std::set<Id> parents;
    for (const auto& [p, n] : takes) parents.insert(p);
    for (const auto& [p, n] : puts) parents.insert(p);
    for (Id p : parents) {
      const Element* old = find(before, p);
      // The parent has to exist both before and after the change, so a step may not name a new
      // mirror as parent; its children arrive with it.
      const Element* src = source_of_layer(live, m, p);
      ASSERT_TRUE(old && src);
      const size_t run = lis_length(*old, *src);
      // With 5 old children, 6 in the source and a run of 3, this expects 2 taken and the next
      // check 3 put.
      EXPECT_EQ(takes.contains(p) ? takes.at(p) : 0, old->children.size() - run);
      EXPECT_EQ(puts.contains(p) ? puts.at(p) : 0, source_children(*src).size() - run);
      moved += takes.contains(p) && puts.contains(p);
    }

    uint64_t generation = 0;
    // Undoing the steps has to give back the exact first tree, which shows that no change to the
    // instance went unrecorded.
    session::replay(page, r.steps, session::Direction::Backwards, nullptr, {}, generation);
    EXPECT_EQ(page.roots[2], before);
  }
  // These floors keep the loops above from passing without having compared much, should the
  // generator start to produce tamer trees.
  EXPECT_GT(checked, 2000u);
  EXPECT_GT(nested, 200u);
  EXPECT_GT(moved, 5u);
}

// Null at the last level ends the loops that descend with it.
Element* frame_child(Element& e) {
  for (Element& c : e.children)
    if (c.kind.is<doc::ElementKind::Frame>()) return &c;
  return nullptr;
}

// A 1,024-level master whose levels all changed order: its instance restructures, syncs and
// answers counterparts without recursion.
TEST(Restructure, DeepTreesOnASmallStack) {
  Element m = master(10, "Deep");
  Element* at = &m;
  for (uint64_t i = 0; i < 1024; ++i) {
    // Later pushes go into the new frame's own children, so the pointer taken to that frame stays
    // valid.
    at->children.push_back(frame(100 + i, {rect(5000 + i, 1)}));
    at = &at->children.back();
  }
  Element inst = Gen::embed(50, m);
  // The order changes after `embed`, so the instance still has the old one. The master's root gets
  // the opacity too, hence 1,025 synced entries rather than 1,024.
  for (at = &m; at; at = frame_child(*at)) {
    std::ranges::reverse(at->children);
    at->opacity = doc::Bound<double>{0.5};
  }
  doc::Document page = testing::page({std::move(m), std::move(inst)});
  size_t depth = 0;
  // Points into `page`, which outlives the small stack, so it can still be read after the run.
  const Element* deepest_source = nullptr;
  const bool ok = base::run_with_stack(1 << 20, [&] {
    Reshaped r = reshape(page.roots[1], page.roots[0], page);
    EXPECT_FALSE(needs_structure(page.roots[1], page.roots[0], {}));
    FieldCx cx;
    sync_fields(page.roots[1], page.roots[0], false, cx, {});
    EXPECT_EQ(cx.synced.size(), 1025u);  // the instance's opacity and 1,024 levels
    Element* e = &page.roots[1];
    for (Element* next = frame_child(*e); next; next = frame_child(*e)) e = next, ++depth;
    // Built anew, as the index inside `reshape` was taken before the layers changed order.
    const session::SceneIndex index = session::SceneIndex::shape_of(page);
    const doc::layout::Layout layout;
    const Resolver resolver(page, index, layout);
    deepest_source = counterpart(resolver, *index.get(Id{50}), *index.get(e->id));
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(depth, 1024u);
  ASSERT_NE(deepest_source, nullptr);
  EXPECT_EQ(deepest_source->id, Id{100 + 1023});
}

}  // namespace
}  // namespace pelm::editor::component
