// Restamping only the layers a token change reaches gives the same page as restamping every
// bound layer: random sequences of value edits, new tokens, deletions, bindings, undo and redo run
// on two copies of one project, one of them restamping the whole page, and after every step the
// two pages print alike (paint ids aside: each session mints its own, so no command here makes
// elements). The sheets hold references two deep, a scale and moded tokens, so a
// change that reaches a layer only through another token's value is exercised.
#include <gtest/gtest.h>

#include <regex>

#include "doc/bl/print.h"
#include "editor/command/ds_run.h"
#include "editor/command/testing/sequence.h"
#include "editor/props/token_reach.h"
#include "editor/structure/testing/settling.h"

namespace pelm::editor::command {
namespace {

using C = DsCommand;
using doc::delta::testing::Rng;

std::string hex(Rng& r) {
  static const char* D = "0123456789ABCDEF";
  std::string s = "#";
  for (int i = 0; i < 6; ++i) s += D[r.below(16)];
  return s;
}
std::string pct(Rng& r) { return std::to_string(10 + r.below(80)) + "%"; }

SheetEdits sheets(Rng& r) {
  std::string d = "ds:v1\nmodes {\n  tone: [calm, loud]\n}\nspacing: tshirt(number(4, 8))\n";
  for (int i = 0; i < 4; ++i) d += "color.c" + std::to_string(i) + ": " + hex(r) + "\n";
  for (int i = 0; i < 3; ++i) d += "color.r" + std::to_string(i) + ": $color.c" + std::to_string(i) + "\n";
  d += "color.rr: $color.r0\n";
  for (int i = 0; i < 3; ++i)
    d += "opacity.o" + std::to_string(i) + " {\n  $default: " + pct(r) + ",\n  tone.loud: " + pct(r) + "\n}\n";
  d += "opacity.ref: $opacity.o1\n";
  return {{"default", d}, {"brand0", "ds:v1\ncolor.c1: " + hex(r) + "\nopacity.o2: " + pct(r) + "\n"}};
}

std::string token(Rng& r) {
  switch (r.below(6)) {
    case 0: return "color.c" + std::to_string(r.below(5));
    case 1: return "color.r" + std::to_string(r.below(3));
    case 2: return "color.rr";
    case 3: return "opacity.ref";
    case 4: return "spacing.md";
    default: return "opacity.o" + std::to_string(r.below(4));
  }
}

std::string value(Rng& r, const std::string& name) {
  if (r.chance(25)) return "$" + token(r);
  return name.starts_with("color") ? hex(r) : pct(r);
}

// The page's print without the ids of paint layers, which each session mints afresh.
std::string printed(const session::Session& s) {
  static const std::regex PAINT_ID("\\(([0-9a-f]{16}),");
  return std::regex_replace(doc::bl::print(s.document), PAINT_ID, "(,");
}

Command random_step(Rng& r, const session::Session& s) {
  testing::Picker p{r, s};
  const uint32_t roll = r.below(100);
  if (roll < 30) {
    const props::PropPath path = r.chance(50) ? props::PropPath{props::PathCase::Opacity}
                                              : props::PropPath::fill(0, props::PaintField{props::PaintCode::Color});
    return Command{ApplyToken{p.ids(), token(r), path}};
  }
  const std::string name = token(r);
  DsCommand c{C::SetValue{name, value(r, name), std::nullopt}};
  if (roll < 45) c = C{C::SetValue{name, value(r, name), DsPicks{{"tone", r.chance(50) ? "calm" : "loud"}}}};
  else if (roll < 60) c = C{C::Create{name + "x" + std::to_string(r.below(3)), value(r, name),
                                      r.chance(30) ? std::optional<std::string>("brand0") : std::nullopt, std::nullopt}};
  else if (roll < 70) c = C{C::Delete{name, r.chance(60)}};
  else if (roll < 73) c = C{C::SetSystem{p.ids(), r.chance(50) ? std::optional<std::string>("brand0") : std::nullopt}};
  return Command{DesignSystem{std::move(c)}};
}

TEST(DsRestamp, ReachedLayersGiveTheWholePageRestamp) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    Rng r{seed};
    Rng page_rng{seed};
    structure::testing::Live narrow(structure::testing::random_page(page_rng, 80, false));
    Rng page_again{seed};
    structure::testing::Live whole(structure::testing::random_page(page_again, 80, false));
    whole.s.whole_page_restamps = true;
    const SheetEdits files = sheets(r);
    for (structure::testing::Live* live : {&narrow, &whole}) {
      auto ds = live->s.design_systems.with_files(files);
      ASSERT_TRUE(ds) << ds.error();
      live->s.set_design_systems(std::move(*ds));
    }
    uint64_t done = 0;
    for (int step = 0; step < 200; ++step) {
      SCOPED_TRACE(step);
      const uint32_t roll = r.below(100);
      if (roll < 10) {
        narrow.take(narrow.s.undo());
        whole.take(whole.s.undo());
      } else if (roll < 14) {
        narrow.take(narrow.s.redo());
        whole.take(whole.s.redo());
      } else {
        const Command c = random_step(r, narrow.s);
        auto a = narrow.s.execute(wrap(c));
        auto b = whole.s.execute(wrap(c));
        ASSERT_EQ(a.has_value(), b.has_value());
        narrow.take(a);
        whole.take(b);
        done += a.has_value() && std::holds_alternative<DesignSystem>(c.v) ? 1 : 0;
      }
      ASSERT_EQ(printed(narrow.s), printed(whole.s));
      ASSERT_EQ(narrow.s.design_systems.texts(), whole.s.design_systems.texts());
    }
    ASSERT_TRUE(narrow.check());
    EXPECT_GT(done, 40u);
  }
}

// A change reaches the token, what refers to it at any depth, and the scale it lies in; an
// unrelated token stays out.
TEST(DsRestamp, ReachFollowsReferencesAndScales) {
  session::DesignSystems ds = *session::DesignSystems{}.with_files(
      {{"default", "ds:v1\nspacing: tshirt(number(4, 8))\ncolor.a: #112233\ncolor.b: $color.a\n"
                   "color.c: $color.b\ncolor.d: #445566\n"},
       {"brand0", "ds:v1\ncolor.e: $color.c\n"}});
  const auto reached = props::reached_by(ds, {"color.a"});
  for (const char* yes : {"color.a", "color.b", "color.c", "color.e", "$color.c"}) EXPECT_TRUE(reached(yes)) << yes;
  for (const char* no : {"color.d", "spacing.md", "colour"}) EXPECT_FALSE(reached(no)) << no;
  const auto stop = props::reached_by(ds, {"spacing.md"});
  EXPECT_TRUE(stop("spacing.lg"));
  EXPECT_FALSE(stop("color.a"));
}

}  // namespace
}  // namespace pelm::editor::command
