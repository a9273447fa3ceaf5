/*
 * Checks how sync_fields brings an instance's mirrored layers up to date with their master, and
 * what the FieldCx passed to it records. The usual path is to build a master, embed an instance,
 * change one or both, sync with a fresh FieldCx, then compare the layers and the record. Two tests
 * do this on random trees, where restructure runs before the master is repainted. The others use
 * hand-made trees for pins, slots, overrides and nested instances, whose replacing sources come
 * from collect_own. Mirrors are tied to master layers by mref, which the helpers follow to decide
 * what to compare.
 */
#include "editor/component/sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "doc/layout/results.h"
#include "editor/component/instance_gen.h"
#include "editor/component/resolver.h"
#include "editor/session/tree.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;
using doc::Id;
using K = doc::ElementKind;

doc::Size fixed(double w, double h) { return doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}, {}}; }

// Sets both coordinates as plain values and both sizes as fixed, the forms that the tests read
// back through get_if without a null check.
Element placed(Element e, double x, double y, double w, double h) {
  e.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  e.size = fixed(w, h);
  return e;
}

// Visits every (instance layer, source layer) pair of the instance's mirrored content, slot
// content left out.
void pairs(const Element& inst, const Element& source,
           const std::function<void(const Element&, const Element&, bool inside)>& visit) {
  // One pair still to visit; inside is false for the top pair alone.
  struct P {
    const Element* l;
    const Element* s;
    bool inside;
  };
  // The stack points into both trees, so neither may gain or lose children during the walk.
  std::vector<P> stack{{&inst, &source, false}};
  while (!stack.empty()) {
    const P p = stack.back();
    stack.pop_back();
    visit(*p.l, *p.s, p.inside);
    // A slot's own mirror has been visited by now; only its children are skipped. The top pair is
    // let through, since inside is false there.
    if (p.inside && is_slot(*p.s)) continue;
    // A child whose mref matches no source child gets no pair, and two children with the same key
    // are both paired with the same source layer.
    for (const Element& c : p.l->children)
      for (const MirrorChild& m : source_children(*p.s))
        if (mref_id(c) == m.key) stack.push_back({&c, m.child, true});
  }
}

// Keyed by id so that two trees can be compared layer by layer; if an id occurs twice, emplace
// keeps the first state.
std::map<Id, Element> states(const Element& root) {
  std::map<Id, Element> out;
  root.walk([&](const Element& e) { out.emplace(e.id, session::shallow(e)); });
  return out;
}

// Changes fills, opacity, names and visibility of random master layers.
void repaint(Gen& g, Element& m, int edits) {
  // Pointers to the layers stay good through the loop because the edits touch fields and never a
  // children vector.
  std::vector<Element*> layers;
  own_layers(m, [&](Element& c, Element&) { layers.push_back(&c); });
  // The same layer can be drawn more than once, and two flips of hidden cancel out, so edits is an
  // upper bound on the layers that end up different.
  for (int k = 0; k < edits && !layers.empty(); ++k) {
    Element& l = *g.any(layers);
    switch (g.rng.below(4)) {
      case 0: l.fills = rect(0, static_cast<uint32_t>(g.rng.next())).fills; break;
      case 1: l.opacity = doc::Bound<double>{0.125 * g.rng.below(8)}; break;
      case 2: l.name = "n" + std::to_string(g.rng.below(100)); break;
      case 3: l.flags.hidden = !l.flags.hidden; break;
    }
  }
}

// A master that has been repainted, with an instance that has not seen the new values yet.
struct Synced {
  Element master;
  Element before;  // the instance before the sync
};

// The order matters. The instance is embedded from the unpainted master, gets edits of its own,
// and is restructured to fit the master; the master is repainted last. What is left for the sync
// is a lag in field values, mixed with the instance's own overrides.
Synced generated(uint64_t seed, Gen& g) {
  Element m = g.master(10, 60 + seed * 7);
  Element inst = Gen::embed(50, m);
  g.edit_instance(inst, 3);
  const doc::Document none;
  const session::SceneIndex index = session::SceneIndex::shape_of(none);
  IdSet used;
  std::vector<session::Step> steps;
  Restructured done;
  restructure(inst, m, index, used, steps, false, done, {});
  repaint(g, m, 12);
  return {std::move(m), std::move(inst)};
}

// A field that still differs after the sync must be one that the layer overrides; the record must
// name exactly the layers that changed.
TEST(FieldSync, CopiesAllButOverridesAndRecordsFirstStates) {
  // Totals over the 12 seeds. The checks at the end make sure the random trees really held changes
  // and slots, since the loops would also pass with nothing to compare.
  size_t changed = 0, slots = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Gen g(seed);
    const Synced s = generated(seed, g);
    // The sync works on a copy, so s.before stays as the state to compare with.
    Element inst = s.before;
    FieldCx cx;
    sync_fields(inst, s.master, false, cx, {});
    pairs(inst, s.master, [&](const Element& l, const Element& src, bool inside) {
      EXPECT_TRUE(differing(l, src, inside).minus(overridden(l)).empty()) << l.id.value;
    });
    // Slot content is untouched; exactly the changed layers have a before-state, their first.
    const auto was = states(s.before), now = states(inst);
    // Derived from the two trees alone, without the FieldCx, so it is an independent measure of
    // what the record should hold. The at call throws if the sync dropped a layer.
    std::set<Id> differ;
    for (const auto& [id, st] : was)
      if (!(now.at(id) == st)) differ.insert(id);
    std::set<Id> recorded;
    for (const auto& [id, st] : cx.before_states) {
      recorded.insert(id);
      EXPECT_EQ(*st, was.at(id));
    }
    EXPECT_EQ(recorded, differ);
    // Compared as sets, so the order of synced does not matter here.
    EXPECT_EQ(std::set<Id>(cx.synced.begin(), cx.synced.end()), differ);
    changed += differ.size();
    own_layers(inst, [&](Element& c, Element&) {
      if (!is_slot(c)) return;
      ++slots;
      // The old slot is found by id in the tree from before the sync.
      const Element* old = nullptr;
      s.before.walk([&](const Element& e) {
        if (e.id == c.id) old = &e;
      });
      // Inside a lambda this leaves only the lambda, not the test; it is here to stop the null
      // read on the next line.
      ASSERT_NE(old, nullptr);
      EXPECT_EQ(c.children, old->children);
    });
    // A second sync finds nothing to do.
    FieldCx again;
    const Element synced = inst;
    sync_fields(inst, s.master, false, again, {});
    EXPECT_TRUE(again.synced.empty() && again.before_states.empty() && !again.structure_changed);
    EXPECT_EQ(inst, synced);
  }
  EXPECT_GT(changed, 50u);
  EXPECT_GT(slots, 5u);
}

// Runs the same sync twice, once unrestricted and once with a single dirty key. The restricted run
// must give the full result under the mirrors of that layer and leave the other layers as they
// were.
TEST(FieldSync, DirtyKeysSyncOnlyTheNamedLayersMirrors) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Gen g(seed);
    const Synced s = generated(seed, g);
    std::vector<Id> keys;
    // own_layers takes a mutable element, hence the cast. The callback must only read, because s
    // is const and writing to it would be undefined.
    own_layers(const_cast<Element&>(s.master), [&](Element& c, Element&) { keys.push_back(c.id); });
    const Id key = g.any(keys);
    Element full = s.before, part = s.before;
    FieldCx all, one;
    // The other context leaves dirty_keys unset, which means that no layer is held back.
    one.dirty_keys = IdSet{key};
    sync_fields(full, s.master, false, all, {});
    sync_fields(part, s.master, false, one, {});
    // The ids under a mirror of the named layer, the mirror included.
    std::set<Id> named;
    own_layers(part, [&](Element& c, Element&) {
      // The walk adds the whole subtree, because a dirty key also brings in the layers below the
      // mirror.
      if (mref_id(c) == key) c.walk([&](const Element& e) { named.insert(e.id); });
    });
    const auto was = states(s.before), f = states(full), p = states(part);
    for (const auto& [id, st] : p) EXPECT_EQ(st, named.contains(id) ? f.at(id) : was.at(id)) << id.value;
  }
}

// M(10) 100x100 { 11.. children } ; I(50) an instance 200 wide that overrides its size.
struct Resized {
  Element m = master(10, "M");
  Element inst;
  // The children must be in m before this call, since the instance is built from m as it stands.
  // The master is 100 wide at that point.
  void embed(double width) {
    m.size = fixed(100, 100);
    inst = Gen::embed(50, m);
    inst.size = fixed(width, 100);
    // The override keeps the instance's own width. Without it the sync would bring back the
    // master's size, and the children would have no change of width to follow.
    with_overrides(inst, Category::LayoutBehavior);
  }
};

// y is 10 and the height 20 in each case, so the tables need to vary only the horizontal values.
Element pinned(uint64_t id, doc::Pin h, doc::Pin v, double x, double w) {
  Element e = placed(rect(id, 0), x, 10, w, 20);
  e.pin = std::pair{h, v};
  return e;
}

TEST(FieldSync, ChildrenFollowTheirConstraints) {
  using P = doc::Pin;
  // Worked from x 10 and width 20 in a master 100 wide, the gap on the right is 70. At 200 wide,
  // Trailing gives 200 - 70 - 20 = 110, Both gives a width of 200 - 10 - 70 = 120, Scale doubles x
  // and width to 20 and 40, and Center moves x by half the growth, 10 + 50 = 60. At 50 wide, Both
  // would give -30, which becomes 0.
  struct Case {
    const char* what;
    P h, v;
    // The widths of master and instance, then the child's x and width in the master.
    double master_w, inst_w, x, w;
    // want_y is 10 throughout, since master and instance are both 100 high.
    double want_x, want_w, want_y;
  } cases[] = {
      {"r", P::Trailing, P::Leading, 100, 200, 10, 20, 110, 20, 10},
      {"lr", P::Both, P::Leading, 100, 200, 10, 20, 10, 120, 10},
      {"lr never below zero", P::Both, P::Leading, 100, 50, 10, 20, 10, 0, 10},
      {"scale", P::Scale, P::Leading, 100, 200, 10, 20, 20, 40, 10},
      {"c", P::Center, P::Leading, 100, 200, 10, 20, 60, 20, 10},
      {"l", P::Leading, P::Trailing, 100, 200, 10, 20, 10, 20, 10},
      {"rounded to 4 decimals", P::Scale, P::Leading, 3, 4, 1, 1, 1.3333, 1.3333, 10},
      {"tiny master: x and width kept", P::Scale, P::Leading, 1e-300, 200, 10, 20, 10, 20, 10},
      {"huge result: kept", P::Trailing, P::Leading, 100, 2e9, 10, 20, 10, 20, 10},
      {"zero master: nothing", P::Scale, P::Leading, 0, 200, 10, 20, 10, 20, 10},
  };
  for (const Case& c : cases) {
    Resized r;
    r.m.children.push_back(pinned(11, c.h, c.v, c.x, c.w));
    r.embed(c.inst_w);
    // Set after the embed, so the sync measures the child against this width and not the 100 of
    // the embed. For 3 and 4, Scale turns 1 into 4/3, rounded to 1.3333.
    r.m.size = fixed(c.master_w, 100);
    FieldCx cx;
    sync_fields(r.inst, r.m, false, cx, {});
    const Element& got = r.inst.children[0];
    EXPECT_EQ(got.position->x.get_if<doc::Coord::Value>()->value, c.want_x) << c.what;
    EXPECT_EQ(got.position->y.get_if<doc::Coord::Value>()->value, c.want_y) << c.what;
    EXPECT_EQ(got.size->w.get_if<doc::Dim::Fixed>()->value, c.want_w) << c.what;
    EXPECT_TRUE(std::isfinite(got.position->x.get_if<doc::Coord::Value>()->value)) << c.what;
  }
  // The vertical axis the same way.
  EXPECT_EQ(replaced(placed(rect(1, 0), 0, 10, 5, 20), 100, 100, 100, 150), std::nullopt);  // no pin
  // Only the height grows, from 100 to 150. The gap below is 100 - 10 - 20 = 70, so y becomes 150
  // - 70 - 20 = 60.
  Element b = placed(rect(1, 0), 0, 10, 5, 20);
  b.pin = std::pair{P::Leading, P::Trailing};
  EXPECT_EQ(replaced(b, 100, 100, 100, 150)->position->y.get_if<doc::Coord::Value>()->value, 60);
  b.position->x = doc::Coord::Center{};
  EXPECT_EQ(replaced(b, 100, 100, 100, 150), std::nullopt);  // a centred coordinate
}

TEST(FieldSync, FlowsReplaceOnlyAbsoluteChildrenAndSizeOverridesStay) {
  // M { 11 100x100 { 12 "r", 13 "r" abs } }, the mirror of 11 resized to 200; once as a frame,
  // once as auto layout. 14 "r" overrides its layout and is never re-placed.
  for (bool flow : {false, true}) {
    Element p = placed(frame(11), 0, 0, 100, 100);
    if (flow) p.kind = K::AutoLayout{doc::Box<doc::AutoLayout>(doc::AutoLayout{})};
    p.children = {pinned(12, doc::Pin::Trailing, doc::Pin::Leading, 10, 20),
                  pinned(13, doc::Pin::Trailing, doc::Pin::Leading, 10, 20),
                  pinned(14, doc::Pin::Trailing, doc::Pin::Leading, 10, 20)};
    // 13 is taken out of the flow, so its pins count even when the parent is auto layout.
    p.children[1].flags.abs = true;
    Element m = master(10, "M", {std::move(p)});
    Element inst = Gen::embed(50, m);
    // A reference into inst.children, used again after the sync, which changes this layer in
    // place.
    Element& mirror = inst.children[0];
    // Only the mirror grows; layer 11 in the master stays 100 wide.
    mirror.size = fixed(200, 100);
    with_overrides(mirror, Category::LayoutBehavior);
    with_overrides(mirror.children[2], Category::LayoutBehavior);
    // Moves 14 in the master after the embed. If its x is still 10 afterwards, it was neither
    // copied (15) nor re-placed from the new value (115).
    m.children[0].children[2].position = doc::Position{doc::Coord::Value{15}, doc::Coord::Value{10}};
    FieldCx cx;
    sync_fields(inst, m, false, cx, {});
    auto x = [&](size_t i) { return mirror.children[i].position->x.get_if<doc::Coord::Value>()->value; };
    // In auto layout the flow decides where 12 goes, so its x stays as in the master; in a frame
    // the right gap of 70 is kept and x becomes 110.
    EXPECT_EQ(x(0), flow ? 10 : 110) << flow;
    EXPECT_EQ(x(1), 110) << flow;
    EXPECT_EQ(x(2), 10) << flow;
  }
}

TEST(FieldSync, LayersThatBecomeInstancesOrSlots) {
  Element m = master(10, "M", {frame(11), frame(12, {rect(13, 1)})});
  Element inst = Gen::embed(50, m);
  // Stays bound to the same layer through all three syncs below, which change its kind but do not
  // move it.
  Element& first = inst.children[0];
  // Starts with parentData listed both here and in the mref. The sync must take it out of both
  // when the layer turns into an instance, and keep opacity.
  first.rare.mut().component.mut().ov = std::vector<std::string>{"parentData", "opacity"};
  first.rare.mut().component.mut().mref->second = {"parentData"};
  first.keys = doc::KeyList{"mref", "ov"};
  // 11 becomes an instance of another master with chosen values; 12 becomes a slot.
  Element swapped = by_id(11, 99);
  swapped.rare.mut().component.mut().at = std::vector<doc::AxisValue>{{"size", "big"}};
  m.children[0] = std::move(swapped);
  m.children[1].rare.mut().component.mut().slot = true;
  FieldCx cx;
  // paint_only is optional and is filled only if it is present. It must stay empty here, because a
  // change of kind or a new slot is more than paint.
  cx.paint_only.emplace();
  sync_fields(inst, m, false, cx, {});
  EXPECT_TRUE(first.kind.is<K::Instance>());
  EXPECT_EQ(first.rare->component->ov, (std::optional<std::vector<std::string>>{{"opacity"}}));
  EXPECT_TRUE(first.rare->component->mref->second.empty());
  EXPECT_EQ(first.rare->component->at, m.children[0].rare->component->at);
  EXPECT_TRUE(cx.structure_changed);
  EXPECT_EQ(cx.new_slots, std::vector<Id>{inst.children[1].id});
  EXPECT_TRUE(is_slot(inst.children[1]));
  EXPECT_TRUE(cx.paint_only->empty());
  // Back to a frame: the instance payload and chosen values go, and "at" leaves the key order.
  first.keys = doc::KeyList{"mref", "at", "ov"};
  m.children[0] = frame(11);
  FieldCx back;
  sync_fields(inst, m, false, back, {});
  EXPECT_TRUE(first.kind.is<K::Frame>());
  EXPECT_FALSE(first.rare->component->at);
  EXPECT_EQ(first.keys, (doc::KeyList{"mref", "ov"}));
  // From now on the slot's content is the instance's own.
  m.children[1].children[0].fills = rect(0, 0x777777ff).fills;
  // Taken after 12 became a slot and after the master's 13 got a new fill, so equality shows that
  // the new fill did not come through.
  const Element content = inst.children[1];
  FieldCx later;
  sync_fields(inst, m, false, later, {});
  EXPECT_EQ(inst.children[1], content);
}

TEST(FieldSync, OverriddenFillsStayAndPaintOnlyChangesAreListed) {
  Element m = master(10, "M", {rect(11, 1), rect(12, 2)});
  Element inst = Gen::embed(50, m);
  inst.children[0].fills = rect(0, 0x010203ff).fills;
  // Marks the fill as the instance's own; the strokes of the same layer are not covered and still
  // follow the master.
  with_overrides(inst.children[0], Category::Fills);
  const auto own_fill = inst.children[0].fills;
  m.children[0].fills = rect(0, 0x0a0b0cff).fills;
  m.children[0].strokes = doc::List<doc::StrokeLayer>{doc::StrokeLayer{}};
  // 12 changes its size, so it must show up in new_sizes and be missing from paint_only.
  m.children[1].size = fixed(5, 5);
  FieldCx cx;
  cx.paint_only.emplace();
  sync_fields(inst, m, false, cx, {});
  EXPECT_EQ(inst.children[0].fills, own_fill);
  EXPECT_EQ(inst.children[0].strokes, m.children[0].strokes);
  EXPECT_EQ(*cx.paint_only, IdSet{inst.children[0].id});
  EXPECT_EQ(cx.new_sizes.at(inst.children[1].id), (std::pair{5.0, 5.0}));
}

// A nested instance that shows another master through a ParentData override keeps showing it, and
// takes that master's values; one that would nest a component in itself keeps its source.
TEST(FieldSync, ResourcedNestedInstances) {
  // N(20) { 21 } ; O(30) { 31 } ; P(40) { 41 inst N } ; J(50) inst P { 51~41 inst O, overriding ParentData }
  Element n = master(20, "N", {rect(21, 1)});
  Element o = master(30, "O", {rect(31, 2)});
  Element in_p = by_id(41, 20);
  // Gives 41 mirrors of N's content, so the embedded copy in J starts out with N's layers where
  // O's belong.
  Gen::fill(in_p, n);
  Element p = master(40, "P", {std::move(in_p)});
  Element j = Gen::embed(50, p);
  Element& nested = j.children[0];
  // Only the kind is borrowed, to point the nested instance at O; the id 0 is thrown away.
  nested.kind = by_id(0, 30).kind;
  with_overrides(nested, Category::ParentData);
  // The roots are N, O, P and J at 0 to 3, and are used by position below. They are copies, so
  // nested still refers to j and serves only for its id.
  doc::Document page = testing::page({n, o, p, j});
  auto index = session::SceneIndex::shape_of(page);
  const doc::layout::Layout layout;
  {
    // The resolver, sources and cache end with this block; the page and index change after it, and
    // the second half makes new ones.
    const Resolver r(page, index, layout);
    Sources sources;
    DependencyCache cache;
    collect_own(r, page.roots[3], page.roots[2], sources, cache);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources.at(nested.id).id, Id{30});
    Element& live = page.roots[3];
    IdSet used;
    std::vector<session::Step> steps;
    Restructured done;
    EXPECT_TRUE(needs_structure(live, page.roots[2], sources));
    // Has to come before the sync: it replaces the mirror of 21 with one of 31, and only then do
    // the children match the layers of O that sources names.
    restructure(live, page.roots[2], index, used, steps, false, done, sources);
    EXPECT_FALSE(needs_structure(live, page.roots[2], sources));
    FieldCx cx;
    sync_fields(live, page.roots[2], false, cx, sources);
    ASSERT_EQ(live.children[0].children.size(), 1u);
    EXPECT_EQ(mref_id(live.children[0].children[0]), Id{31});
    // The value comes from O's layer 31, not from P, although P is the master passed to the sync.
    EXPECT_EQ(live.children[0].children[0].fills, page.roots[1].children[0].fills);
  }
  // Inside O itself, showing O in an instance of P would contain O in itself: the layer keeps P's.
  Element j2 = Gen::embed(60, page.roots[2]);
  j2.children[0].kind = by_id(0, 30).kind;
  with_overrides(j2.children[0], Category::ParentData);
  page.roots[1].children.push_back(std::move(j2));
  // The page has gained a layer, so the index is built again before anything is resolved.
  index = session::SceneIndex::shape_of(page);
  const Resolver r(page, index, layout);
  Sources sources;
  DependencyCache cache;
  collect_own(r, page.roots[1].children.back(), page.roots[2], sources, cache);
  EXPECT_TRUE(sources.empty());
}

// A master with 100,000 children, a mirror naming its master layer by name and a repeated mirror:
// the mirrors by id take the master's values (a repeat from the same layer), the other stays.
TEST(FieldSync, LargeMastersAndBadMirrors) {
  Element m = master(10, "M");
  // Searching all children for each mirror would take about ten billion comparisons at this size,
  // so the sync needs a faster lookup by id.
  for (uint64_t i = 0; i < 100000; ++i) m.children.push_back(rect(100 + i, 1));
  Element inst = Gen::embed(50, m);
  inst.children[3].rare.mut().component.mut().mref->first = doc::Target{doc::Target::Name{"r"}};
  // Copied before the insert, with a new id and the same mref, so two mirrors name one master
  // layer. The mirrors after it move up by one place.
  Element twin = inst.children[5];
  twin.id = Id{7};
  inst.children.insert(inst.children.begin() + 6, std::move(twin));
  const auto old_fill = inst.children[3].fills;
  // All children get the same colour, so any of them can stand for the expected fill below.
  for (Element& c : m.children) c.fills = rect(0, 0x224466ff).fills;
  FieldCx cx;
  sync_fields(inst, m, false, cx, {});
  EXPECT_EQ(cx.synced.size(), 100001u);  // the top element, 99,999 mirrors by id and the repeat
  EXPECT_EQ(inst.children[3].fills, old_fill);
  EXPECT_EQ(inst.children[6].fills, m.children[0].fills);
  EXPECT_EQ(inst.children.back().fills, m.children[0].fills);
}

// Instances of masters that are not on the page, and references by handle, resolve to nothing:
// no counterpart and no replacing sources.
TEST(FieldSync, MissingMastersGiveNoAnswers) {
  Element handle = instance(60, doc::Target::Handle{"m"});
  // Names master 404, which the page does not hold. Its child 51 names 405, also absent, and
  // claims to mirror a layer 7 that is not there either.
  Element missing = by_id(50, 404);
  missing.children.push_back(by_id(51, 405));
  missing.children[0].rare.mut().component.mut().mref =
      std::pair{doc::Target{doc::Target::Id{Id{7}}}, std::vector<std::string>{"parentData"}};
  const doc::Document page = testing::page({master(10, "M", {rect(11, 1)}), missing, handle});
  const auto index = session::SceneIndex::shape_of(page);
  const doc::layout::Layout layout;
  const Resolver r(page, index, layout);
  // 51 is looked up from the instance around it, 50; the other two are their own outermost
  // instance.
  for (uint64_t id : {50, 51, 60}) EXPECT_EQ(counterpart(r, *index.get(Id{id == 51 ? 50u : id}), *index.get(Id{id})), nullptr);
  Sources sources;
  DependencyCache cache;
  // M is passed as the source although the instance does not name it; the child's mref still
  // matches nothing in it.
  collect_own(r, page.roots[1], page.roots[0], sources, cache);
  EXPECT_TRUE(sources.empty());
}

}  // namespace
}  // namespace pelm::editor::component
