/*
 * Checks how instances mirror their masters, working on small pages built in memory. Simple cases
 * build elements directly with frame, master, by_id and mirror_of; the counterpart and
 * tree-comparison cases share one fixture page with a slot and a nested instance that shows
 * another master. The element numbers are ids, which a page's SceneIndex turns into the node
 * numbers that the place and counterpart calls take. An index describes the document it was built
 * from, so the pages are finished before shape_of runs. A last case compares two independent place
 * functions over random pages.
 */
#include "editor/component/structure.h"

#include <gtest/gtest.h>

#include "base/stack_thread.h"
#include "doc/delta/testing/gen.h"
#include "editor/component/test_support.h"
#include "editor/structure/structure.h"
#include "doc/layout/results.h"
#include "editor/component/data.h"
#include "editor/component/resolver.h"
#include "editor/session/index.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;
using doc::Id;

// Builds a frame whose mref names the key by id, so it is matched by that key and not by its own
// id. The second half of the pair, the list of override names, starts empty.
Element mirror_of(uint64_t id, uint64_t key, std::vector<Element> children = {}) {
  Element e = frame(id, std::move(children));
  e.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{Id{key}}}, std::vector<std::string>{}};
  return e;
}

TEST(InstanceStructure, DerivedIds) {
  // All derived ids pass through this step, so a change in its output would give new mirrors other
  // ids.
  EXPECT_EQ(sm(0), 0xe220a8397b1dcdafULL);
  const session::SceneIndex empty = session::SceneIndex::shape_of(page({}));
  IdSet used;
  // The first candidate is SM(SM(1) xor 2). The call also puts it into the used set, which is why
  // the same call repeated below has to give another id.
  EXPECT_EQ(derived_id(Id{1}, Id{2}, empty, used), Id{0xbcd9dbb49673066bULL});
  // Taken by the pass: the next SM step; taken on the page: one more.
  EXPECT_EQ(derived_id(Id{1}, Id{2}, empty, used), Id{sm(0xbcd9dbb49673066bULL)});
  // Here the set starts empty and the page holds the first candidate, so the index alone forces
  // the step to the second one.
  const session::SceneIndex taken = session::SceneIndex::shape_of(page({frame(0xbcd9dbb49673066bULL)}));
  IdSet fresh_pass;
  EXPECT_EQ(derived_id(Id{1}, Id{2}, taken, fresh_pass), Id{sm(0xbcd9dbb49673066bULL)});
  // With nothing taken, the same key and parent give the first candidate again: the id depends on
  // no hidden state or call order.
  IdSet again;
  EXPECT_EQ(derived_id(Id{1}, Id{2}, empty, again), Id{0xbcd9dbb49673066bULL});
}

// Layer 3 is dropped because its key 2 was already used by layer 2, layer 4 because it is a
// directive, and layer 5 because it has an edit target.
TEST(InstanceStructure, SourceChildrenSkipDirectivesEditRowsAndRepeatedKeys) {
  for (size_t extra : {0u, 20u}) {  // linear and hashed duplicate tests
    Element m = frame(1, {frame(2), mirror_of(3, 2), Element(Id{4}, doc::ElementKind::Directive{}), frame(5)});
    // The last child at this point is layer 5; the rows added below stay without an edit target.
    m.children.back().rare.mut().override_target = doc::Target{doc::Target::Handle{"x"}};
    // Twenty rows share key 7, so just the first, 100, may come through.
    for (size_t i = 0; i < extra; ++i) m.children.push_back(mirror_of(100 + i, 7));
    // A new key after the repeats shows that the scan goes on past them. The pair expected for it
    // is key 9 with child 6.
    m.children.push_back(mirror_of(6, 9));
    std::vector<std::pair<Id, Id>> got;
    for (const MirrorChild& c : source_children(m)) got.push_back({c.key, c.child->id});
    std::vector<std::pair<Id, Id>> want{{Id{2}, Id{2}}};
    if (extra) want.push_back({Id{7}, Id{100}});
    want.push_back({Id{9}, Id{6}});
    EXPECT_EQ(got, want) << extra;
  }
}

TEST(InstanceStructure, NewMirrorsCarryReferencesAndDerivedIds) {
  Element src = master(10, "M", {frame(11, {frame(12)}), mirror_of(13, 99)});
  // The source gets a handle, an override list and a slot flag, so the checks below can tell what
  // a mirror takes over from what it must leave behind.
  src.rare.mut().handle = std::string("h");
  src.rare.mut().component.mut().ov = {{"fills"}};
  src.rare.mut().component.mut().slot = true;
  src.keys = doc::KeyList{"s", "comp"};
  const session::SceneIndex index = session::SceneIndex::shape_of(page({}));
  IdSet used;
  const Element m = new_mirror(src, Id{5}, index, used);
  const auto& c = *m.rare->component;
  // The parent id 5 enters the hash, so mirrors of one master layer under different parents start
  // from different candidates.
  EXPECT_EQ(m.id, Id{sm(sm(10) ^ 5)});
  EXPECT_EQ(mref_id(m), Id{10});
  // Being a component, the overrides and the handle belong to the master itself; a mirror that
  // kept them would be a second master or start out with overrides.
  EXPECT_FALSE(c.comp || c.ov || m.rare->handle);
  EXPECT_TRUE(c.slot && m.edited);
  EXPECT_EQ(m.keys.front(), "mref");
  ASSERT_EQ(m.children.size(), 2u);
  // A child hashes with the id of its new parent mirror, not with the master's id 10, so ids chain
  // down and parents must be made before children.
  EXPECT_EQ(m.children[0].id, Id{sm(sm(11) ^ m.id.value)});
  EXPECT_EQ(mref_id(m.children[1]), Id{99});  // a mirror in the master is keyed by what it mirrors
  ASSERT_EQ(m.children[0].children.size(), 1u);
  EXPECT_EQ(m.children[0].children[0].id, Id{sm(sm(12) ^ m.children[0].id.value)});
  // One id for each of the layers 10, 11, 12 and 13.
  EXPECT_EQ(used.size(), 4u);
}

TEST(InstanceStructure, PlaceOfAndDirtySources) {
  // 1 master { 2 { 3 } } ; 4 inst { 5 { 6 inst { 7 } } , 8 slot { 9 inst { 10 } , 11 } }
  // 12 set { 13 variant { 14 } , 15 directive }
  Element inner = by_id(6, 1);
  inner.children.push_back(mirror_of(7, 2));
  Element in_slot = by_id(9, 1);
  in_slot.children.push_back(mirror_of(10, 2));
  Element outer = by_id(4, 1);
  outer.children.push_back(mirror_of(5, 2, {std::move(inner)}));
  outer.children.push_back(slot(frame(8, {std::move(in_slot), frame(11)})));
  Element set = master(12, "S", {variant(13, {{"k", "a"}}), Element(Id{15}, doc::ElementKind::Directive{})});
  set.children[0].children.push_back(frame(14));
  const doc::Document d = page({master(1, "M", {frame(2, {frame(3)})}), std::move(outer), std::move(set)});
  const session::SceneIndex index = session::SceneIndex::shape_of(d);
  // Turns an id into its node number; the id must be on the page, as the result is dereferenced
  // unchecked.
  auto n = [&](uint64_t id) { return *index.get(Id{id}); };
  // Instance 6 sits in mirrored content, so it and its child 7 report the outermost instance 4 and
  // not 6. The slot layer 8 is still mirrored, but its content is not: instance 9 is free again,
  // and the plain frame 11 counts as Own.
  const std::pair<uint64_t, Place> places[] = {
      {1, {}}, {3, {}}, {4, {Place::Free, n(4)}}, {5, {Place::Inside, n(4)}}, {6, {Place::Inside, n(4)}},
      {7, {Place::Inside, n(4)}}, {8, {Place::Inside, n(4)}}, {9, {Place::Free, n(9)}},
      {10, {Place::Inside, n(9)}}, {11, {}},
  };
  for (auto [id, want] : places) EXPECT_EQ(place_of(index, n(id)), want) << id;

  // An edit reaches the nearest component above it, so 14 gives variant 13 without set 12, while
  // editing variant 13 itself touches the set too. Layer 7 is an instance's mirror and touches no
  // component, and 404 is not on the page. In the last case, 3 and 2 both lead to master 1, which
  // appears once.
  struct Case {
    std::vector<Id> changed;
    IdSet want;
  } cases[] = {
      {{Id{3}}, {Id{1}}},
      {{Id{14}}, {Id{13}}},
      {{Id{13}}, {Id{12}, Id{13}}},
      {{Id{15}}, {Id{12}}},
      {{Id{12}}, {Id{12}}},
      {{Id{7}, Id{404}}, {}},
      {{Id{3}, Id{2}, Id{14}}, {Id{1}, Id{13}}},
  };
  for (const Case& c : cases) EXPECT_EQ(dirty_sources(index, c.changed), c.want);
}

TEST(InstanceStructure, DeepMastersMirrorOnASmallStack) {
  Element src = master(1, "Deep");
  Element* at = &src;
  // A level holds a single child, so pushing into its list never reallocates the list that holds
  // the element the pointer refers to.
  for (uint64_t i = 0; i < 1024; ++i) {
    at->children.push_back(frame(100 + i));
    at = &at->children.back();
  }
  const session::SceneIndex index = session::SceneIndex::shape_of(page({}));
  size_t depth = 0;
  // The copy is both built and released inside this call, so a recursive version of either would
  // have to fit 1024 levels into the small stack.
  const bool ok = base::run_with_stack(1 << 20, [&] {
    IdSet used;
    Element m = new_mirror(src, Id{7}, index, used);
    for (const Element* e = &m; !e->children.empty(); e = &e->children[0]) ++depth;
    Element moved = std::move(m);  // releasing is not recursive either
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(depth, 1024u);
}

// Adds a mirror key to an element that is already built, such as an instance, which then has both
// a master of its own and a master layer it mirrors.
Element with_mref(Element e, uint64_t key) {
  e.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{Id{key}}}, std::vector<std::string>{}};
  return e;
}

// The page shared by the cases below. The index is built from the finished document, and both
// lookups expect ids that are on the page.
struct Components {
  doc::Document doc;
  session::SceneIndex index;
  doc::layout::Layout layout;
  Components() {
    // M(1) { 2 { 3 }, 4 slot { 5 } }   N(20) { 21 }   P(40) { 41 inst M }
    // I(10) inst M { 11~2 { 12~3 }, 13~4 slot { 14 inst N { 15~21 } } }
    // J(50) inst P { 51~41 inst N, overriding ParentData { 52~21 } }
    Element inner = by_id(14, 20);
    inner.children.push_back(mirror_of(15, 21));
    Element i = by_id(10, 1);
    i.children.push_back(mirror_of(11, 2, {mirror_of(12, 3)}));
    i.children.push_back(slot(mirror_of(13, 4, {std::move(inner)})));
    // Layer 51 mirrors 41, an instance of M, but shows N itself. The parentData override is what
    // makes that difference count as a re-sourcing.
    Element swapped = with_mref(by_id(51, 20), 41);
    swapped.rare.mut().component.mut().ov = {{"parentData"}};
    swapped.children.push_back(mirror_of(52, 21));
    Element j = by_id(50, 40);
    j.children.push_back(std::move(swapped));
    doc = page({master(1, "M", {frame(2, {frame(3)}), slot(frame(4, {frame(5)}))}), master(20, "N", {frame(21)}),
                master(40, "P", {by_id(41, 1)}), std::move(i), std::move(j)});
    index = session::SceneIndex::shape_of(doc);
  }
  uint64_t n(uint64_t id) const { return *index.get(Id{id}); }
  const Element& el(uint64_t id) const { return *index.element(doc, n(id)); }
};

TEST(InstanceStructure, Counterparts) {
  const Components c;
  const Resolver r(c.doc, c.index, c.layout);
  // Rows give the instance, the node, and the id of the expected master-side layer. Slot layer 13
  // has a counterpart although its content 14 has none.
  const std::tuple<uint64_t, uint64_t, std::optional<uint64_t>> table[] = {
      {10, 10, 1},  {10, 11, 2}, {10, 12, 3}, {10, 13, 4},
      {10, 14, std::nullopt},  // slot content is the instance's own
      {14, 15, 21},            // an instance inside a slot mirrors its own master
      {50, 51, 20},  // the re-sourced nested instance shows N
      {50, 52, 21},  // re-sourced through the ParentData override to N
      {1, 2, std::nullopt},  // not an instance
  };
  for (auto [inst, node, want] : table) {
    const Element* got = counterpart(r, c.n(inst), c.n(node));
    EXPECT_EQ(got ? std::optional(got->id.value) : std::nullopt, want) << inst << " " << node;
  }
  // Layer 51 shows N (20) where its source layer 41 shows M (1), so the result is N's node.
  EXPECT_EQ(resourced(r, c.el(51), c.el(41)), c.n(20));
  EXPECT_EQ(resourced(r, c.el(41), c.el(41)), std::nullopt);  // no ParentData override
}

TEST(InstanceStructure, NeedsStructure) {
  const Components c;
  const Element& m = c.el(1);
  // A copy, so the edits below leave the fixture's page as it was.
  Element inst = c.el(10);
  EXPECT_FALSE(needs_structure(inst, m, {}));
  inst.children[1].children.clear();  // slot content is not compared
  EXPECT_FALSE(needs_structure(inst, m, {}));
  Element swapped = inst;
  // The number of children is unchanged and the keys now read 4, 2 instead of 2, 4, so order alone
  // must be noticed.
  std::swap(swapped.children[0], swapped.children[1]);
  EXPECT_TRUE(needs_structure(swapped, m, {}));
  Element short_of = inst;
  // The mismatch is one level down: layer 11 has no children while its source 2 has one.
  short_of.children[0].children.clear();
  EXPECT_TRUE(needs_structure(short_of, m, {}));
  // A sources entry replaces the source of the layer it names.
  Sources sources;
  // Layer 11 still has its child 12, but the replacement source has none.
  sources.emplace(Id{11}, frame(2));
  EXPECT_TRUE(needs_structure(inst, m, sources));
  // Emplace keeps an existing entry, so the old one has to go before the next is added.
  sources.clear();
  sources.emplace(Id{11}, frame(2, {frame(3)}));
  EXPECT_FALSE(needs_structure(inst, m, sources));
}

// The three-valued place used by pins and deletes reads the same walk: an instance node is an
// instance there whether free or not, and everything else agrees case for case.
TEST(InstanceStructure, PlaceAgreesWithTheStructuralPlace) {
  // A fixed seed makes the random pages the same on each run.
  doc::delta::testing::Rng r(112);
  // Counted so that the test cannot pass on pages that happen to hold hardly any instances or
  // mirrored layers.
  size_t instances = 0, inside = 0;
  for (int round = 0; round < 40; ++round) {
    doc::delta::testing::Page p = doc::delta::testing::random_page(r, 300);
    // Sprinkle slots so that slot content is met on the way up.
    doc::walk_all_mut(std::span<Element>(p.doc.roots), [&](Element& e) {
      if (r.chance(10)) e.rare.mut().component.mut().slot = true;
    });
    // Built after the slot flags are set, since both place functions read the index and not the
    // document.
    const session::SceneIndex index = session::SceneIndex::shape_of(p.doc);
    for (uint64_t i = 0; i < index.nodes.size(); ++i) {
      const Place ours = place_of(index, i);
      const structure::Place theirs = structure::place_of(index, i);
      const bool instance = index.nodes[i].comp.has(session::Comp::INSTANCE);
      instances += instance;
      inside += ours.kind == Place::Inside;
      if (instance) {
        EXPECT_EQ(theirs, structure::Place::Instance);
        // The other function does not tell free instances from nested ones, so that half is
        // checked against is_free.
        EXPECT_EQ(ours.kind == Place::Free, is_free(index, i));
      } else {
        EXPECT_EQ(theirs, ours.kind == Place::Own ? structure::Place::Outside : structure::Place::InsideInstance);
        EXPECT_NE(ours.kind, Place::Free);
      }
    }
  }
  EXPECT_GT(instances, 20u);
  EXPECT_GT(inside, 20u);
}

}  // namespace
}  // namespace pelm::editor::component
