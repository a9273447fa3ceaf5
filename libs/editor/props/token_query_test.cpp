/*
 * Checks the token queries and the restamping on small pages built in code. The helpers build
 * elements bound to tokens and open a session over them with sheets given as text, so each test
 * reads page and token values side by side. The restamp tests share one order: take a basis,
 * replace the session's design systems, then call `restamp_since`, because the basis has to hold
 * the old values. Random pages and sheets are judged against a slower recomputation made element
 * by element.
 */
#include "editor/props/token_query.h"

#include <gtest/gtest.h>

#include <random>

#include "base/stack_thread.h"
#include "doc/bl/parse.h"
#include "doc/layout/test_pages.h"
#include "editor/props/scope.h"
#include "editor/props/slots.h"

namespace pelm::editor::props {
namespace {

using doc::Bound;
using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::ds::DsScope;
using doc::ds::TokenValue;

using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sheets that do not load record a test failure but do not stop the test: the session comes back
// with the design systems it was opened with.
session::Session open(doc::Document page, const Files& files) {
  auto s = session::Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                  std::make_shared<session::Hooks>());
  auto ds = session::DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  if (ds) s.design_systems = std::move(*ds);
  return s;
}

// The number is stored beside the token name and is not resolved here, so it may differ from what
// the sheet says until a restamp.
Element rect(uint64_t id, std::string token, double opacity = 1) {
  Element el(Id{id}, ElementKind::Rect{});
  el.opacity = Bound<double>{opacity, std::move(token)};
  return el;
}

Element frame(uint64_t id, std::string brand, std::vector<std::pair<std::string, std::string>> modes,
              std::vector<Element> children) {
  Element el(Id{id}, ElementKind::Frame{});
  el.rare.mut().ds = doc::DsBinding{std::move(brand), std::move(modes)};
  el.children = std::move(children);
  return el;
}

TEST(TokenQueries, ActiveScopeResolvesAndThePanelIsShared) {
  doc::Document page;
  page.roots.push_back(frame(1, "brand", {}, {rect(2, "opacity.a")}));
  page.roots.push_back(rect(3, "opacity.a"));
  auto s = open(std::move(page), {{"default", "modes { theme: [light, dark] }\nopacity.a: 0.5\n"},
                                  {"brand", "opacity.a: 0.25\n"}});
  EXPECT_EQ(resolve_token(s, "opacity.a"), TokenValue{TokenValue::Number{0.5}});
  // The selection spans two scopes: layer 2 sits in the "brand" frame, layer 3 at the root. The
  // expected 0.25 is the value for layer 2, the first in the list.
  s.selection.ids = {Id{2}, Id{3}};
  EXPECT_EQ(resolve_token(s, "opacity.a"), TokenValue{TokenValue::Number{0.25}});
  const auto first = panel_tokens(s);
  // These are shared pointers, so equality means the very same list, not just equal rows. Holding
  // `first` also keeps its address from being reused by the later list.
  EXPECT_EQ(panel_tokens(s), first);
  s.selection.ids.clear();
  EXPECT_NE(panel_tokens(s), first);  // another scope
}

TEST(TokenQueries, DetailCountsAndReferences) {
  doc::Document page;
  Element twice = rect(1, "brand");
  // A second binding on the same layer, to a stop of the brand scale: layer 1 gives two uses and
  // layer 3 one, hence 3 uses over 2 layers.
  twice.radius = doc::CornerRadius{doc::Radii::Uniform{Bound<double>{4, std::string("brand.500")}}, {}};
  page.roots.push_back(std::move(twice));
  page.roots.push_back(rect(2, "brandx"));
  page.roots.push_back(rect(3, "brand"));
  auto s = open(std::move(page),
                {{"default", "brand: color(#3366ff)\ncolor.card: brand.500\ncolor.list: $brand.600\n"
                             "opacity.text: 0.5 // the text's\n"},
                 {"acme", "color.other: brand.400\n"}});
  const auto d = token_detail(s, "brand");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->layers, 2u);  // not brandx
  EXPECT_EQ(d->uses, 3u);
  // The order matters in this comparison: the reference from "acme" comes ahead of those from
  // "default".
  EXPECT_EQ(d->referenced_by, (std::vector<std::string>{"color.other", "color.card", "color.list"}));
  EXPECT_EQ(d->file, "default");
  const auto text = token_detail(s, "opacity.text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->description, "the text's");
  EXPECT_EQ(text->value, TokenValue{TokenValue::Number{0.5}});
  EXPECT_FALSE(token_detail(s, "unknown"));
  EXPECT_EQ(token_users(s, [](std::string_view n) { return n == "brand"; }), (std::vector<Id>{Id{1}, Id{3}}));
}

// A chain 10,000 levels deep is counted on a 256 KiB stack, which leaves about 26 bytes a level,
// so a walk that recursed per level would overflow.
TEST(TokenQueries, WalksOfDeepPagesKeepTheirOwnWorkLists) {
  Element root = rect(1, "opacity.a");
  Element* at = &root;
  for (uint64_t i = 2; i <= 10000; ++i) {
    Element child(Id{i}, ElementKind::Frame{});
    // The theme switches every hundred levels (dark at 100, light at 200), so the scope changes
    // along the way down.
    if (i % 100 == 0) child.rare.mut().ds = doc::DsBinding{"", {{"theme", i % 200 ? "dark" : "light"}}};
    child.opacity = Bound<double>{0.5, std::string("opacity.a")};
    at->children.push_back(std::move(child));
    // The pointer stays valid because each children vector receives just one element and never
    // grows again.
    at = &at->children.back();
  }
  std::vector<Element> other{root};
  auto s = open(doc::Document{}, {{"default", "opacity.a: 0.5\n"}});
  std::pair<uint64_t, uint64_t> counted;
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
    counted = count_uses_in(s, other, DsScope{}, [](std::string_view n, const DsScope&) { return n == "opacity.a"; });
  }));
  EXPECT_EQ(counted, (std::pair<uint64_t, uint64_t>{10000, 10000}));
}

// ---- Restamping against a plain oracle ----

struct Random {
  std::mt19937_64 rng;
  explicit Random(uint64_t seed) : rng(seed) {}
  uint64_t below(uint64_t n) { return rng() % n; }
};

// Five opacity tokens, each with a default and a dark value from 0.1 to 0.9, and five colors.
// Starting at 100000 and adding less than 800000 keeps every color at six digits.
std::string sheet(Random& r, const std::string& prefix) {
  std::string text = prefix;
  for (int i = 0; i < 5; ++i) {
    text += "opacity.t" + std::to_string(i) + " {\n  $default: 0." + std::to_string(1 + r.below(9)) + "\n  theme.dark: 0." +
            std::to_string(1 + r.below(9)) + "\n}\n";
    text += "c.t" + std::to_string(i) + ": #" + std::to_string(100000 + r.below(800000)) + "\n";
  }
  return text;
}

// Ids stay distinct because one counter serves both kinds and children add 100: the first frame's
// children get 102 to 109, the frame itself 10.
doc::Document random_page(Random& r) {
  doc::Document page;
  uint64_t id = 1;
  for (int f = 0; f < 4; ++f) {
    std::vector<Element> kids;
    for (int k = 0; k < 8; ++k) {
      // Six names are drawn but a sheet defines only t0 to t4, so "opacity.t5" covers a binding to
      // an undefined token.
      Element el = rect(++id + 100, "opacity.t" + std::to_string(r.below(6)), 0.5);
      if (r.below(2))
        el.fills.push_back(doc::FillLayer{
            {}, {}, doc::Paint::Solid{doc::ColorSpec::Token{"c.t" + std::to_string(r.below(5)), doc::Color{}}, {}}, false, {}});
      if (r.below(3) == 0) el.rare.mut().ds = doc::DsBinding{"", {{"theme", r.below(2) ? "dark" : "light"}}};
      kids.push_back(std::move(el));
    }
    // "missing" is never given a sheet, which covers frames naming an unknown design system.
    const char* brands[] = {"", "brand", "missing"};
    page.roots.push_back(frame(++id, brands[r.below(3)], {}, std::move(kids)));
  }
  return page;
}

TEST(RestampSince, EqualsEveryElementRestampedOnItsOwn) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    Random r(seed);
    const std::string head = "modes { theme: [light, dark] }\n";
    auto s = open(random_page(r), {{"default", sheet(r, head)}, {"brand", sheet(r, "")}});
    const Basis basis = make_basis(s);
    const session::DesignSystems old_ds = s.design_systems;
    // A second session over a copy of the page keeps the elements as they were before the restamp,
    // at the same index positions.
    const session::Session before_page = open(s.document, {});
    // Change random values: one of the files, written anew.
    auto next = r.below(2) ? s.design_systems.with_files({{"brand", sheet(r, "")}})
                           : s.design_systems.with_files({{"default", sheet(r, head)}});
    ASSERT_TRUE(next);
    s.design_systems = std::move(*next);
    session::StateMap touched;
    restamp_since(s, basis, touched, false, std::nullopt);

    for (uint64_t node = 0; node < s.index.nodes.size(); ++node) {
      const Element& now = *s.index.element(s.document, node);
      const Element& was = *before_page.index.element(before_page.document, node);
      // The expected scope starts from the old systems' canvas scope and enters each binding along
      // the element's chain, since an unforced restamp keeps the basis's scopes while the canvas
      // scope is unchanged.
      DsScope scope = canvas_scope_with(old_ds, s.document.header);
      const auto chain = s.index.element_chain(s.document, node);
      ASSERT_TRUE(chain);
      for (const Element* e : *chain)
        if (e->rare->ds) scope = scope.enter(*e->rare->ds);
      const TokenResolve after = [&](std::string_view n) { return resolve(s.design_systems.sheets, n, scope); };
      const TokenResolve prior = [&](std::string_view n) { return resolve(old_ds.sheets, n, scope); };
      bool any = false;
      tokens_of(was, [&](std::string_view n) { any = any || after(n) != prior(n); });
      Element want = was.shallow_clone();
      if (any) restamp(want, after, prior);
      Element got = now.shallow_clone();
      // Taken from the expected element so that these two fields play no part in the comparison.
      got.edited = want.edited;
      got.source = want.source;
      EXPECT_EQ(got, want) << "seed " << seed << " node " << node;
      // An element whose tokens all kept their values must not be recorded as edited either.
      if (!any) {
        EXPECT_FALSE(touched.contains(now.id)) << "seed " << seed << " node " << node;
      }
    }
  }
}

TEST(RestampSince, NothingChangesWhenNoValueDid) {
  Random r(7);
  auto s = open(random_page(r), {{"default", "modes { theme: [light, dark] }\n" + sheet(r, "")}});
  const Basis basis = make_basis(s);
  const doc::Document page = s.document;
  // Frames naming "brand" now find a sheet of that name, but it defines none of the page's tokens,
  // so their values must stay put even with the scopes recomputed by force.
  s.design_systems = *s.design_systems.with_files({{"brand", "unrelated: #000000\n"}});
  session::StateMap touched;
  restamp_since(s, basis, touched, true, std::nullopt);
  EXPECT_TRUE(touched.empty());
  EXPECT_EQ(s.document, page);
}

}  // namespace
}  // namespace pelm::editor::props

namespace pelm::editor::props {
namespace {

TEST(TokenQueries, BadInputNeverFails) {
  // Grows by two characters from 5 until it reaches 65536, ending at 65537.
  std::string long_name = "color";
  while (long_name.size() < 64 * 1024) long_name += ".x";
  auto s = open(doc::Document{}, {{"default", "color.a: $color.b\ncolor.b: $color.a\n" + long_name + ": #ff0000\n"
                                              "opacity.a: 0.5\n"}});
  EXPECT_EQ(panel(s.design_systems, {}).size(), 4u);
  EXPECT_EQ(list(s.design_systems, {}, doc::ds::TokenType::Color).count, 1u);  // the cycle does not resolve
  EXPECT_FALSE(resolve_token(s, "color.a"));
  // A token caught in a cycle has no value but still has a detail, unlike an unknown name.
  ASSERT_TRUE(token_detail(s, "color.a"));

  // A layer choosing 10,000 modes.
  doc::Document page;
  Element el = rect(1, "opacity.a", 0.5);
  std::vector<std::pair<std::string, std::string>> picks;
  for (int i = 0; i < 10000; ++i) picks.emplace_back("axis" + std::to_string(i), "v");
  el.rare.mut().ds = doc::DsBinding{"", picks};
  page.roots.push_back(std::move(el));
  auto many = open(std::move(page), {{"default", "opacity.a: 0.5\n"}});
  const Basis basis = make_basis(many);
  // One scope is the canvas's, the other the layer's own with its 10,000 modes.
  ASSERT_EQ(basis.token_nodes.scopes.list.size(), 2u);
  EXPECT_EQ(basis.token_nodes.scopes.list[1].modes.pairs.size(), 10000u);
  many.design_systems = *many.design_systems.with_files({{"default", "opacity.a: 0.25\n"}});
  session::StateMap touched;
  restamp_since(many, basis, touched, true, std::nullopt);
  EXPECT_EQ(many.document.roots[0].opacity->value, 0.25);
}

}  // namespace
}  // namespace pelm::editor::props
