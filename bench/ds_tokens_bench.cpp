// Design tokens on a large project: a default sheet of 2,000 tokens and two brand sheets laid
// over it; a page of 100,000 elements of which 10,000 are bound to tokens, in 10 design-system
// scopes. The value edits are measured beside their peer, `DsText::build` plus `ds::parse` of the
// same sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "doc/ds/parse.h"
#include "doc/ds/source_index.h"
#include "doc/layout/test_pages.h"
#include "editor/props/scope.h"
#include "editor/props/token_edit.h"
#include "editor/props/token_list.h"
#include "editor/props/token_name.h"
#include "editor/props/token_query.h"

namespace {

using namespace pelm;
using doc::ds::DsScope;
using doc::ds::TokenType;
using editor::session::DesignSystems;
using editor::session::Session;

// Writes the low 24 bits of i times an odd constant, lowest digit first. An odd factor gives
// different i below 2^24 different colours: hex(0) is #000000, hex(1) is #1b9773.
std::string hex(uint64_t i) {
  static const char* D = "0123456789abcdef";
  std::string out = "#";
  for (int k = 0; k < 6; ++k) out += D[(i * 2654435761u >> (k * 4)) & 15];
  return out;
}

// 2,000 tokens: colours, spacings, radii, opacities and a few scales, with comments.
std::string default_sheet(uint64_t salt = 0) {
  std::string s = "ds:v1\n// The default design system\nmodes { theme: [light, dark] }\n";
  // These two count towards the 2,000: 2 + 1,000 + 500 + 300 + 198.
  s += "brand: color(#3366ff)\nspace: tshirt(number(4, 8))\n";
  for (uint64_t i = 0; i < 1000; ++i) {
    // Every tenth colour is a four-line block. Its dark value ignores the salt, so only the
    // default value changes between salted sheets.
    if (i % 10 == 0) s += "color.t" + std::to_string(i) + " {\n  $default: " + hex(i + salt) + "\n  theme.dark: " + hex(i + 7) + "\n}\n";
    else s += "color.t" + std::to_string(i) + ": " + hex(i + salt) + "   // colour " + std::to_string(i) + "\n";
  }
  for (uint64_t i = 0; i < 500; ++i) s += "spacing.s" + std::to_string(i) + ": " + std::to_string(i % 64) + "\n";
  for (uint64_t i = 0; i < 300; ++i) s += "radius.r" + std::to_string(i) + ": " + std::to_string(i % 32) + "\n";
  for (uint64_t i = 0; i < 198; ++i) s += "opacity.o" + std::to_string(i) + ": 0." + std::to_string(i % 9 + 1) + "\n";
  return s;
}

// Names go up in steps of 7 from n: t0, t7 to t693 for brand 0 and t1, t8 to t694 for brand 1. All
// lie below 1,000, so each overrides a colour of the default sheet, and the two brands share no
// name.
std::string brand_sheet(uint64_t n) {
  std::string s = "ds:v1\n";
  for (uint64_t i = 0; i < 100; ++i) s += "color.t" + std::to_string(i * 7 + n) + ": " + hex(i * 31 + n) + "\n";
  return s;
}

DesignSystems systems(uint64_t salt = 0) {
  return *DesignSystems{}.with_files(
      {{"default", default_sheet(salt)}, {"brand0", brand_sheet(0)}, {"brand1", brand_sheet(1)}});
}

// Each scope takes 1 + 100 * (1 + 99) = 10,001 ids, so the page holds 100,010 elements. One
// rectangle in ten is bound, through both its fill and its opacity.
doc::Document page() {
  doc::Document d;
  uint64_t id = 1;
  for (uint64_t f = 0; f < 10; ++f) {
    doc::Element scope(doc::Id{id++}, doc::ElementKind::Frame{});
    // Scopes 1, 5 and 7 use brand1 and are dark; 2, 4 and 8 use brand0 and are light.
    scope.rare.mut().ds = doc::DsBinding{f % 3 == 0 ? "" : "brand" + std::to_string(f % 2),
                                         {{"theme", f % 2 ? "dark" : "light"}}};
    for (uint64_t g = 0; g < 100; ++g) {
      doc::Element group(doc::Id{id++}, doc::ElementKind::Group{});
      for (uint64_t r = 0; r < 99; ++r) {
        doc::Element rect(doc::Id{id++}, doc::ElementKind::Rect{});
        if (r % 10 == 0) {
          // id has already moved past this rectangle, so the first one (id 3) computes 4 * 13 =
          // 52. 13 shares no factor with 1,000 and the scopes' bound ids end in ten different
          // digits, so each colour token is bound by exactly ten rectangles, all in one scope.
          const uint64_t t = (id * 13) % 1000;
          rect.fills.push_back(doc::FillLayer{
              {}, {}, doc::Paint::Solid{doc::ColorSpec::Token{"color.t" + std::to_string(t), doc::Color{}}, {}}, false, {}});
          rect.opacity = doc::Bound<double>{0.5, std::string("opacity.o" + std::to_string(t % 198))};
        }
        group.children.push_back(std::move(rect));
      }
      scope.children.push_back(std::move(group));
    }
    d.roots.push_back(std::move(scope));
  }
  return d;
}

// Built on first use and shared by the benchmarks that need a page. What one of them changes in it
// stays for the next.
Session& session() {
  static Session s = [] {
    Session out = Session::open(page(), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                std::make_shared<editor::session::Hooks>());
    out.design_systems = systems();
    return out;
  }();
  return s;
}

void BM_ListCold(benchmark::State& state) {
  const DesignSystems ds = systems();
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::list(ds, DsScope{"brand0", {}}, TokenType::Color));
}
BENCHMARK(BM_ListCold)->Unit(benchmark::kMicrosecond);

void BM_ListCacheHit(benchmark::State& state) {
  const DesignSystems ds = systems();
  editor::session::ListCache cache;
  const DsScope scope{"brand0", {}};
  cache.get(ds, scope, TokenType::Color);
  for (auto _ : state) benchmark::DoNotOptimize(cache.get(ds, scope, TokenType::Color));
}
BENCHMARK(BM_ListCacheHit);

void BM_Panel(benchmark::State& state) {
  const DesignSystems ds = systems();
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::panel(ds, DsScope{"brand1", {}}));
}
BENCHMARK(BM_Panel)->Unit(benchmark::kMicrosecond);

void BM_Basis(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::make_basis(s));
}
BENCHMARK(BM_Basis)->Unit(benchmark::kMillisecond);

void BM_RestampSinceOneChanged(benchmark::State& state) {
  Session& s = session();
  // Two systems that differ in one token's value; the page swings between them.
  const DesignSystems a = systems();
  const DesignSystems b = *a.with_files({{"default", [] {
                                             std::string t = default_sheet();
                                             // 13 is not a multiple of ten, so t13 stands on one
                                             // line in exactly this form. If default_sheet changes
                                             // its spacing, find returns npos and replace throws.
                                             // Neither brand sheet overrides t13.
                                             const std::string from = "color.t13: " + hex(13);
                                             t.replace(t.find(from), from.size(), "color.t13: #010203");
                                             return t;
                                           }()}});
  // Each basis is made while its own system is set. In the loop the basis passed belongs to the
  // system being left, while the session already holds the one being entered.
  s.design_systems = a;
  const auto basis_a = editor::props::make_basis(s);
  s.design_systems = b;
  editor::session::StateMap touched;
  editor::props::restamp_since(s, basis_a, touched, false, std::nullopt);
  const auto basis_b = editor::props::make_basis(s);
  bool on_b = true;
  for (auto _ : state) {
    touched.clear();
    s.design_systems = on_b ? a : b;
    editor::props::restamp_since(s, on_b ? basis_b : basis_a, touched, false, std::nullopt);
    on_b = !on_b;
  }
  // touched is cleared in every pass, so this is the last pass's count and not a sum.
  state.counters["restamped"] = static_cast<double>(touched.size());
  s.design_systems = a;
}
BENCHMARK(BM_RestampSinceOneChanged)->Unit(benchmark::kMillisecond);

void BM_TokenUsers(benchmark::State& state) {
  Session& s = session();
  // Whole names are compared, so color.t170 does not match.
  for (auto _ : state)
    benchmark::DoNotOptimize(editor::props::token_users(s, [](std::string_view n) { return n == "color.t17"; }));
}
BENCHMARK(BM_TokenUsers)->Unit(benchmark::kMillisecond);

void BM_PeerBuildAndParse(benchmark::State& state) {
  const std::string text = default_sheet();
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc::ds::DsText::build(text));
    benchmark::DoNotOptimize(doc::ds::parse(text));
  }
}
BENCHMARK(BM_PeerBuildAndParse)->Unit(benchmark::kMicrosecond);

void BM_SetValueText(benchmark::State& state) {
  // ds is const, so every pass edits the same starting text. Calling edit_text once beforehand
  // keeps any first-call work out of the timing.
  const DesignSystems ds = systems();
  (void)ds.edit_text("default");
  for (auto _ : state)
    benchmark::DoNotOptimize(editor::props::set_value_text(ds, {}, "color.t501", std::nullopt, "#123456"));
}
BENCHMARK(BM_SetValueText)->Unit(benchmark::kMicrosecond);

void BM_CreateText(benchmark::State& state) {
  // color.fresh is in none of the sheets, and ds never takes the new text, so the name is still
  // free in every pass.
  const DesignSystems ds = systems();
  (void)ds.edit_text("default");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        editor::props::create_text(ds, "default", {}, "color.fresh", "#123456", TokenType::Color));
}
BENCHMARK(BM_CreateText)->Unit(benchmark::kMicrosecond);

void BM_SetLiteral(benchmark::State& state) {
  DesignSystems ds = systems();
  bool flip = false;
  for (auto _ : state) {
    // This edit changes ds itself. Alternating 13 and 12 makes each call a real change (radius.r5
    // starts at 5); the number and its text must flip together.
    const double v = flip ? 12 : 13;
    benchmark::DoNotOptimize(
        ds.set_literal("default", "radius.r5", std::nullopt, doc::ds::Value::Number{v}, flip ? "12" : "13"));
    flip = !flip;
  }
}
BENCHMARK(BM_SetLiteral)->Unit(benchmark::kMicrosecond);

void BM_LoadDir10(benchmark::State& state) {
  // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable
  // string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench-styles-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  // Each temporary stream closes at the end of its statement, so the files are complete before
  // load_dir reads them.
  std::ofstream(dir / "default.ds") << default_sheet();
  for (int i = 0; i < 9; ++i) std::ofstream(dir / ("brand" + std::to_string(i) + ".ds")) << default_sheet(i + 1);
  for (auto _ : state) benchmark::DoNotOptimize(DesignSystems::load_dir(dir));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadDir10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
