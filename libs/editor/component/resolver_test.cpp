/*
 * Checks component resolution on small pages built in memory. A fixture builds the document,
 * indexes it and then creates the resolver over both, with an empty layout unless a test fills it.
 * One shared page serves a table of edge cases for lookup, axes, variant picking and cycle checks,
 * while separate tests cover layout positions, pages that already contain cycles and instances
 * outside components. Tests speak in document ids, which the fixture converts to the node indexes
 * the resolver uses.
 */
#include "editor/component/resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "doc/layout/results.h"
#include "editor/component/test_support.h"
#include "editor/session/index.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::AxisValue;
using doc::Element;
using doc::Target;
using Chosen = std::vector<AxisValue>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Element set_of(uint64_t id, std::string name, std::vector<Element> variants) {
  return master(id, std::move(name), std::move(variants));
}

// Lets a variant built by a helper be given children, such as an instance of its own set.
Element holding(Element e, std::vector<Element> children) {
  for (Element& c : children) e.children.push_back(std::move(c));
  return e;
}

// The resolver keeps references to the three members above it, so a copied or moved Fixture would
// hold a resolver still tied to the old object.
struct Fixture {
  doc::Document doc;
  session::SceneIndex index;
  doc::layout::Layout layout;
  std::optional<Resolver> r;

  explicit Fixture(std::vector<Element> roots) : doc(page(std::move(roots))) {
    // The index must be filled before the resolver is created, because the resolver's constructor
    // reads it to build the name table.
    index = session::SceneIndex::shape_of(doc);
    r.emplace(doc, index, layout);
  }
  // The id must be on the page, as the lookup result is dereferenced unchecked.
  uint64_t n(uint64_t id) const { return *index.get(doc::Id{id}); }
  // Wrapped as an optional to compare directly with what the resolver returns.
  std::optional<uint64_t> on(uint64_t id) const { return n(id); }
  const Element& el(uint64_t id) const { return *index.element(doc, n(id)); }
};

// Sibling order matters on this page: masters 1 and 10 share the name M, and 1 must come first for
// the name lookup case.
std::vector<Element> resolver_page() {
  Element s = set_of(20, "S",
                     {variant(21, {{"size", "s"}, {"color", "red"}}, 0, 100),
                      variant(22, {{"size", "l"}, {"color", "red"}}, 50, 0),
                      variant(23, {{"size", "s"}, {"color", "blue"}}, 0, 0)});
  // No variant uses xl, so its place in the result shows that declared values come before those
  // found on variants.
  doc::AxisDecl size{doc::DeclOp{doc::DeclOp::Keep{"size"}},
                     std::vector<doc::ValueDecl>{{doc::DeclOp{doc::DeclOp::Keep{"xl"}}}}};
  doc::AxisDecl gone{doc::DeclOp{doc::DeclOp::Remove{"old"}}, std::nullopt};
  s.rare.mut().component.mut().axes = std::vector{size, gone};

  // These frames carry no variant values, which drives variants() to its fallback of taking every
  // child.
  Element plain_set = master(30, "Plain", {frame(31), frame(32)});
  plain_set.rare.mut().component.mut().axes = std::vector{size};
  // The NaN variant comes first, so keeping it shows that an undecided comparison does not replace
  // the earlier one.
  Element nan_set = set_of(40, "N", {variant(41, {{"k", "a"}}, 0, NaN), variant(42, {{"k", "b"}}, 0, 0)});
  Element empty_set = master(90, "Empty");
  empty_set.rare.mut().component.mut().axes = std::vector{size};

  Element paged = instance(83, Target::Word{"M"});
  // M exists on this page, so only the canvas check in master_of keeps this instance from
  // resolving.
  paged.kind.get_if<doc::ElementKind::Instance>()->instance->canvas = "Other";
  // Of the instances here only 51, 61 and 80 reach the free lists: 81 names a set without
  // variants, 82 an unknown name, 83 another canvas and 84 a handle.
  return {master(1, "M", {frame(2)}),
          master(10, "M"),
          frame(3),
          std::move(s),
          std::move(plain_set),
          std::move(nan_set),
          std::move(empty_set),
          master(50, "A", {instance(51, Target::Name{"B"})}),
          master(60, "B", {instance(61, Target::Word{"C"})}),
          master(70, "C", {frame(71)}),
          instance(80, Target::Word{"S"}, Chosen{{"color", "red"}}),
          by_id(81, 90),
          instance(82, Target::Word{"Nope"}),
          std::move(paged),
          instance(84, Target::Handle{"card"})};
}

TEST(Resolver, EdgeCases) {
  Fixture f(resolver_page());
  const Resolver& r = *f.r;
  // xl comes from the declaration, s from variant 21 and l from 22; color is not declared and is
  // gathered from the variants alone.
  const std::vector<Axis> s_axes{{"size", {"xl", "s", "l"}}, {"color", {"red", "blue"}}};
  struct Case {
    const char* what;
    std::function<bool()> holds;
  } cases[] = {
      {"a name resolves to the first master of that name",
       [&] { return r.target(Target::Name{"M"}) == f.on(1) && r.target(Target::Word{"M"}) == f.on(1); }},
      {"an id resolves to either master of a shared name", [&] { return r.target(Target::Id{doc::Id{10}}) == f.on(10); }},
      {"an id of an ordinary layer resolves to nothing",
       [&] { return !r.target(Target::Id{doc::Id{3}}) && !r.target(Target::Id{doc::Id{2}}); }},
      {"a missing id and a handle resolve to nothing",
       [&] { return !r.target(Target::Id{doc::Id{999}}) && !r.target(Target::Handle{"M"}); }},
      {"an id names a child of a set without variant values",
       [&] { return r.target(Target::Id{doc::Id{31}}) == f.on(31); }},
      {"a set without variant values has every child as a variant",
       [&] { return r.variants(f.n(30)) == std::vector{f.n(31), f.n(32)}; }},
      {"axes: declared first, removed ones left out, then values in variant order",
       [&] { return r.axes(f.n(20)) == s_axes; }},
      {"coordinate in axis order", [&] {
         return r.coordinate(f.n(22), s_axes) == Chosen{{"size", "l"}, {"color", "red"}};
       }},
      {"default: smallest y, then smallest x", [&] { return r.default_variant(f.n(20)) == f.on(23); }},
      {"default: a NaN tie keeps the earlier", [&] { return r.default_variant(f.n(40)) == f.on(41); }},
      {"default: a set without variants has none", [&] { return !r.default_variant(f.n(90)); }},
      {"no choice picks the default", [&] {
         Chosen none;
         return r.pick_variant(f.n(20), nullptr) == f.on(23) && r.pick_variant(f.n(20), &none) == f.on(23);
       }},
      {"a full match", [&] {
         // The default 23 is (s, blue); choosing red turns the wanted pair into (s, red), which 21
         // matches in full.
         Chosen c{{"color", "red"}};
         return r.pick_variant(f.n(20), &c) == f.on(21);
       }},
      {"a partial pick keeps the default's other values, best partial earliest", [&] {
         Chosen c{{"size", "l"}};  // wants (l, blue): 22 and 23 match one pair each
         return r.pick_variant(f.n(20), &c) == f.on(22);
       }},
      {"a nameless value belongs to the first axis", [&] {
         // The nameless l goes to size, the first axis, so the wanted pair is (l, red).
         Chosen c{{"", "l"}, {"color", "red"}};
         return r.pick_variant(f.n(20), &c) == f.on(22);
       }},
      {"an axis no variant has never fully matches", [&] {
         // The wanted list grows to (s, blue, round). Variants 21, 22 and 23 score 1, 0 and 2 out
         // of 3, so the default wins as the best partial match.
         Chosen c{{"shape", "round"}};
         return r.pick_variant(f.n(20), &c) == f.on(23);
       }},
      {"nothing to pick from", [&] { return !r.pick_variant(f.n(90), nullptr); }},
      {"source of an instance of a set is the picked variant",
       [&] { return r.source_of(f.el(80)) == f.on(21) && r.master_of(f.el(80)) == f.on(20); }},
      {"an instance of another page resolves to nothing", [&] { return !r.master_of(f.el(83)); }},
      {"would_cycle: an instance of a master inside itself", [&] { return r.would_cycle(f.n(2), f.n(1), true); }},
      {"would_cycle: through three masters", [&] { return r.would_cycle(f.n(71), f.n(50), true); }},
      {"would_cycle: a placement that closes none", [&] {
         // In turn: M does not depend on C, frame 3 has no component around it, there is no place
         // at all, and A does not reach M.
         return !r.would_cycle(f.n(71), f.n(1), true) && !r.would_cycle(f.n(3), f.n(50), true) &&
                !r.would_cycle(std::nullopt, f.n(50), true) && !r.would_cycle(f.n(1), f.n(50), false);
       }},
      {"free instances with their sources and masters", [&] {
         // For a plain master, source and master are the same node; for instance 80 the source is
         // variant 21 and the master is set 20.
         return r.free_instances_with_masters() == std::vector<FreeInstance>{{f.n(51), f.n(60), f.n(60)},
                                                                             {f.n(61), f.n(70), f.n(70)},
                                                                             {f.n(80), f.n(21), f.n(20)}};
       }},
      {"free instances without masters", [&] {
         return r.free_instances() == std::vector<FreeSource>{{f.n(51), f.n(60)}, {f.n(61), f.n(70)}, {f.n(80), f.n(21)}};
       }},
  };
  // Every case runs even after one fails, and the message names the one that did.
  for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

TEST(Resolver, DefaultVariantUsesLayoutForCentredAndFlowingVariants) {
  Element centred = variant(2, {{"k", "a"}});
  // Only y is a plain value here, so default_variant takes neither coordinate from the element and
  // asks the layout for both.
  centred.position = doc::Position{doc::Coord::Center{}, doc::Coord::Value{0}};
  Fixture f({set_of(1, "S", {std::move(centred), variant(3, {{"k", "b"}}, 0, 10)})});
  // Without a placement the centred variant sits at (0, 0) and wins; placed lower, it loses.
  EXPECT_EQ(f.r->default_variant(f.n(1)), f.on(2));
  // The placement puts variant 2 at y 50, below variant 3 at y 10.
  f.layout.placed[doc::Id{2}].local = {0, 50, 10, 10};
  Resolver r(f.doc, f.index, f.layout);
  EXPECT_EQ(r.default_variant(f.n(1)), f.on(3));
}

TEST(Resolver, DependenciesEndOnPagesThatHoldCycles) {
  // T holds an instance of itself inside its only variant, so picking a variant leads straight
  // back to the one being scanned.
  Element t = set_of(130, "T", {holding(variant(131, {{"k", "a"}}), {instance(132, Target::Word{"T"})})});
  // P contains itself directly, while Q and R contain each other, R through an inner frame.
  // Without the visited check the walk would not end on either.
  Fixture f({master(100, "P", {by_id(101, 100)}),
             master(110, "Q", {instance(111, Target::Word{"R"})}),
             master(120, "R", {frame(122, {instance(121, Target::Word{"Q"})})}),
             std::move(t)});
  const Resolver& r = *f.r;
  for (bool exact : {true, false}) {
    EXPECT_EQ(r.dependencies(f.n(100), exact), (NodeSet{f.n(100)}));
    EXPECT_EQ(r.dependencies(f.n(110), exact), (NodeSet{f.n(110), f.n(120)}));
  }
  // 130 is present as the start and 131 as the variant picked for instance 132. The broad walk
  // finds the same two, since 131 is the only variant.
  EXPECT_EQ(r.dependencies(f.n(130), true), (NodeSet{f.n(130), f.n(131)}));
  EXPECT_EQ(r.dependencies(f.n(130), false), (NodeSet{f.n(130), f.n(131)}));

  DependencyCache cache;
  EXPECT_TRUE(r.cyclic(f.n(101), f.n(100), cache));
  EXPECT_TRUE(r.cyclic(f.n(121), f.n(110), cache));
  // The same loop seen from the other side: 111 lies in Q, and R depends on Q through 121.
  EXPECT_TRUE(r.cyclic(f.n(111), f.n(120), cache));
  EXPECT_TRUE(r.cyclic(f.n(132), f.n(130), cache));
  // The four calls ask about four different masters, so each leaves one entry.
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_TRUE(r.would_cycle(f.n(131), f.n(130), false));
}

TEST(Resolver, ExistingInstanceOutsideAnyComponentIsNotCyclic) {
  Fixture f({master(1, "M", {frame(2)}), frame(3, {by_id(4, 1)})});
  DependencyCache cache;
  // Instance 4 sits in a plain frame, so no root surrounds it and cyclic returns before touching
  // the cache, which the next check confirms.
  EXPECT_FALSE(f.r->cyclic(f.n(4), f.n(1), cache));
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace pelm::editor::component
