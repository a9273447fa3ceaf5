/*
 * Checks how a layer's brand and modes are worked out, from the canvas scope down through nested
 * bindings. The canvas cases build design systems and a header directly, while the layer cases
 * open a whole session from a small page and look nodes up through its index. The bulk walk is
 * held against the one-layer lookup on the same nodes, so the two ways of reaching a scope have to
 * stay in agreement.
 */
#include "editor/props/scope.h"

#include <gtest/gtest.h>

#include <memory>

#include "doc/bl/parse.h"
#include "doc/ds/parse.h"
#include "doc/layout/test_pages.h"

namespace pelm::editor::props {
namespace {

using doc::Id;
using doc::ds::DsScope;
using doc::ds::Modes;

// A page or file that does not parse is recorded as a failure but does not stop the run: the
// session then opens on an empty document or keeps the design systems it had. The helper returns a
// value, so it uses EXPECT, since ASSERT needs a void function.
session::Session open(std::string_view page, std::vector<std::pair<std::string, std::optional<std::string>>> files = {}) {
  auto doc = doc::bl::parse(page);
  EXPECT_TRUE(doc) << page;
  auto s = session::Session::open(doc ? std::move(*doc) : doc::Document{},
                                  std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                  std::make_shared<session::Hooks>());
  auto ds = session::DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  if (ds) s.design_systems = std::move(*ds);
  return s;
}

DsScope scope(std::optional<std::string> brand, std::vector<std::pair<std::string, std::string>> modes = {}) {
  return DsScope{std::move(brand), Modes::from_pairs(modes)};
}

TEST(CanvasScope, BrandAndModesFromTheDefaultFileAndTheHeader) {
  struct Case {
    const char* name;
    std::optional<std::string> default_file;
    std::optional<std::string> header;
    DsScope want;
  } cases[] = {
      {"no default file: the header's brand, no modes", std::nullopt, "acme", scope("acme")},
      {"no default file and no header", std::nullopt, std::nullopt, scope(std::nullopt)},
      {"the active brand wins over the header", "active { brand: one, modes: { theme: dark } }\n", "acme",
       scope("one", {{"theme", "dark"}})},
      {"an active statement without brand leaves it to the header",
       "active { modes: { density: compact } }\n", " acme ", scope(" acme ", {{"density", "compact"}})},
      {"a header of blanks is no brand", "color.a: #000000\n", "   ", scope(std::nullopt)},
  };
  for (const Case& c : cases) {
    doc::CanvasHeader header;
    header.design_system = c.header;
    // The extra file has an active brand of its own, and no case expects `x`: an active statement
    // outside the default file must not reach the canvas.
    std::vector<std::pair<std::string, std::optional<std::string>>> files{{"other", "active { brand: x }\n"}};
    if (c.default_file) files.emplace_back("default", *c.default_file);
    auto ds = session::DesignSystems{}.with_files(files);
    ASSERT_TRUE(ds) << c.name << ": " << ds.error();
    EXPECT_EQ(canvas_scope_with(*ds, header), c.want) << c.name;
  }
}

TEST(CanvasScope, AnActiveBrandOfBlanksIsNoBrandAndHidesTheHeader) {
  // The grammar has no way to write such a brand, so the parsed row is changed by hand.
  auto parsed = doc::ds::parse("active { brand: x, modes: { theme: dark } }\n");
  ASSERT_TRUE(parsed);
  // The statement is the only one in the text, so it is row 0. The blank brand still counts as
  // named, so it is picked ahead of the header's and only then dropped, which leaves no brand
  // instead of "acme".
  parsed->rows[0].entry.get_if<doc::ds::Entry::Active>()->active.brand = " \t ";
  session::DesignSystems ds;
  ds.sheets = install({std::make_shared<const SheetFile>(SheetFile{"default", "", *parsed})}, nullptr);
  doc::CanvasHeader header;
  header.design_system = "acme";
  EXPECT_EQ(canvas_scope_with(ds, header), scope(std::nullopt, {{"theme", "dark"}}));
}

// Page: a frame bound to brand B holding a text bound to density=compact and a plain rect; a
// frame bound only to modes with an empty brand; a top-level rect.
constexpr std::string_view PAGE =
    "bp:v1\n"
    "0000000000000001 fr ds(B, theme(dark))\n"
    "  0000000000000002 fr ds(, density(compact))\n"
    "    0000000000000003 r\n"
    "  0000000000000004 r\n"
    "0000000000000005 fr ds(, theme(light))\n"
    "  0000000000000006 r\n"
    "0000000000000007 r\n";

TEST(LayerScope, BindingsEnterOnTopOfTheCanvasScope) {
  auto s = open(PAGE, {{"default", "active { modes: { accessibility: large-text } }\n"}});
  const auto canvas = scope(std::nullopt, {{"accessibility", "large-text"}});
  EXPECT_EQ(canvas_scope(s), canvas);
  EXPECT_EQ(scope_of(s, Id{1}), scope("B", {{"accessibility", "large-text"}, {"theme", "dark"}}));
  EXPECT_EQ(scope_of(s, Id{3}),
            scope("B", {{"accessibility", "large-text"}, {"theme", "dark"}, {"density", "compact"}}));
  // Layer 4 has no binding of its own, and its sibling's density must not leak into it.
  EXPECT_EQ(scope_of(s, Id{4}), scope_of(s, Id{1}));
  // An empty brand keeps the parent's brand (none here) and still applies its modes.
  EXPECT_EQ(scope_of(s, Id{6}), scope(std::nullopt, {{"accessibility", "large-text"}, {"theme", "light"}}));
  EXPECT_EQ(scope_of(s, Id{7}), canvas);
  EXPECT_EQ(scope_of(s, Id{99}), std::nullopt);

  EXPECT_EQ(active_scope(s), canvas);  // nothing selected
  // Layers 3 and 6 have different scopes, so the check below also shows that selection order
  // decides between known layers.
  s.selection.set(std::vector<Id>{Id{99}, Id{3}, Id{6}});
  EXPECT_EQ(active_scope(s), scope_of(s, Id{3}));  // the unknown id is skipped
  s.selection.set(std::vector<Id>{Id{99}});
  EXPECT_EQ(active_scope(s), canvas);
}

TEST(LayerScope, FlattenSharesAncestorsAndAgreesWithScopeAt) {
  auto s = open(PAGE);
  std::vector<uint64_t> nodes;
  // The order exercises reuse. Layer 3 enters the bindings of 1 and 2 as scopes 1 and 2; 4 resumes
  // below 1; 1 is already visited; 6 enters binding 5 as scope 3; 3 comes back a second time; 7
  // stays on the canvas. The positions are 2, 1, 1, 3, 2, 0.
  for (uint64_t id : {3, 4, 1, 6, 3, 7}) nodes.push_back(*s.index.get(Id{id}));
  const DsScope canvas = canvas_scope(s);
  auto flat = flatten(s, s.index, canvas, nodes);
  ASSERT_TRUE(flat);
  ASSERT_EQ(flat->elements.size(), nodes.size());
  ASSERT_EQ(flat->positions.size(), nodes.size());
  // Three bindings on the walked chains (1, 2 and 5), each entered once.
  EXPECT_EQ(flat->scopes.size(), 4u);
  EXPECT_EQ(flat->scopes[0], canvas);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Addresses are compared, so the result must point at the document's own elements and not at
    // copies.
    EXPECT_EQ(flat->elements[i], s.index.element(s.document, nodes[i])) << i;
    EXPECT_EQ(flat->scopes[flat->positions[i]], scope_at(s, nodes[i])) << i;
  }
  EXPECT_EQ(flat->positions[1], flat->positions[2]);  // siblings under one binding share it
  EXPECT_EQ(flat->positions[0], flat->positions[4]);
  EXPECT_EQ(flat->positions[5], 0u);

  // A chain whose element is gone gives nothing.
  s.document.roots[0].children.clear();
  // The index still places layer 2 in a slot of layer 1, whose child list is now empty, so the
  // slot check fails. The earlier `flat` points into the cleared children and must not be read
  // from here on.
  EXPECT_FALSE(flatten(s, s.index, canvas, nodes));
}

}  // namespace
}  // namespace pelm::editor::props
