// Design-system commands on a large project, every one run through `Session::execute_at` with
// the real command set and settling: a default sheet of 2,000 tokens and two brand sheets; a page
// of 100,000 elements of which 10,000 are bound to tokens. The general value edit is measured
// beside its peer, three times `ds::parse` plus `check::diagnostics` of the three sheets.
//
// Targets: "Create token" ≤ 10 ms; SetValue in place restamping 1,000 layers ≤ 2 ms; SetValue on
// the general road ≤ 12 ms and ≤ 3× the peer; "Rename token" of a token bound on 5,000 layers
// ≤ 40 ms, its undo ≤ 30 ms; "Delete token" counting 20 other pages of 10,000 elements ≤ 120 ms
// the first time and ≤ 25 ms the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "doc/bl/print.h"
#include "doc/ds/check.h"
#include "doc/ds/parse.h"
#include "doc/layout/test_pages.h"
#include "editor/command/ds_run.h"
#include "editor/command/execute.h"
#include "editor/structure/settle.h"

namespace {

using namespace pelm;
using editor::command::DsCommand;
using editor::session::Session;
using C = DsCommand;

std::string hex(uint64_t i) {
  static const char* D = "0123456789abcdef";
  std::string out = "#";
  for (int k = 0; k < 6; ++k) out += D[(i * 2654435761u >> (k * 4)) & 15];
  return out;
}

// 2,000 tokens with comments: colours (some moded), spacings, radii, opacities and two scales.
// opacity.hot is bound on 1,000 layers, color.wide on 5,000.
std::string default_sheet() {
  std::string s = "ds:v1\n// The default design system\nmodes { theme: [light, dark] }\n";
  s += "brand: color(#3366ff)\nspace: tshirt(number(4, 8))\nopacity.hot: 50%\ncolor.wide: #336699\n";
  for (uint64_t i = 0; i < 1000; ++i) {
    if (i % 10 == 0)
      s += "color.t" + std::to_string(i) + " {\n  $default: " + hex(i) + "\n  theme.dark: " + hex(i + 7) + "\n}\n";
    else
      s += "color.t" + std::to_string(i) + ": " + hex(i) + "   // colour " + std::to_string(i) + "\n";
  }
  for (uint64_t i = 0; i < 500; ++i) s += "spacing.s" + std::to_string(i) + ": " + std::to_string(i % 64) + "\n";
  for (uint64_t i = 0; i < 300; ++i) s += "radius.r" + std::to_string(i) + ": " + std::to_string(i % 32) + "\n";
  for (uint64_t i = 0; i < 194; ++i) s += "opacity.o" + std::to_string(i) + ": 0." + std::to_string(i % 9 + 1) + "\n";
  return s;
}

std::string brand_sheet(uint64_t n) {
  std::string s = "ds:v1\n";
  for (uint64_t i = 0; i < 100; ++i) s += "color.t" + std::to_string(i * 7 + n) + ": " + hex(i * 31 + n) + "\n";
  return s;
}

// 100 frames × 999 children; every tenth rectangle bound (10,000 layers): the first 1,000 bound
// layers to opacity.hot, the first 5,000 to color.wide, the rest to other tokens.
doc::Document page(uint64_t elements, uint64_t bound_every) {
  doc::Document d;
  uint64_t id = 1, bound = 0;
  const uint64_t frames = std::max<uint64_t>(1, elements / 1000);
  for (uint64_t f = 0; f < frames; ++f) {
    doc::Element frame(doc::Id{id++}, doc::ElementKind::Frame{});
    if (f % 3 == 1) frame.rare.mut().ds = doc::DsBinding{"brand" + std::to_string(f % 2), {}};
    for (uint64_t r = 0; r < 999; ++r) {
      doc::Element rect(doc::Id{id++}, doc::ElementKind::Rect{});
      rect.size = doc::Size{doc::Dim::Fixed{10}, doc::Dim::Fixed{10}, std::nullopt};
      if (r % bound_every == 0) {
        const std::string colour = bound < 5000 ? "color.wide" : "color.t" + std::to_string(bound % 1000);
        rect.fills.push_back(doc::FillLayer{
            .id = doc::Id{0x100000000ull + id},
            .paint = doc::Paint::Solid{doc::ColorSpec::Token{colour, doc::Color{}}, std::nullopt}});
        rect.opacity = doc::Bound<double>{0.5, std::string(bound < 1000 ? "opacity.hot" : "opacity.o" + std::to_string(bound % 194))};
        ++bound;
      }
      frame.children.push_back(std::move(rect));
    }
    d.roots.push_back(std::move(frame));
  }
  return d;
}

Session& session() {
  static Session s = [] {
    auto hooks = editor::structure::with_settling(editor::command::with_commands(editor::session::Hooks{}));
    Session out = Session::open(page(100'000, 10), std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
    out.set_design_systems(*editor::session::DesignSystems{}.with_files(
        {{"default", default_sheet()}, {"brand0", brand_sheet(0)}, {"brand1", brand_sheet(1)}}));
    return out;
  }();
  return s;
}

bool run(Session& s, DsCommand c) {
  auto u = s.execute(editor::command::wrap(editor::command::Command{editor::command::DesignSystem{std::move(c)}}));
  return u.has_value();
}

// Each iteration times one command and undoes it untimed, so every iteration starts alike. The
// argument 1 restamps every bound layer instead of those the change reaches, for comparison.
template <class F>
void timed_then_undone(benchmark::State& state, F make) {
  Session& s = session();
  s.whole_page_restamps = state.range(0) != 0;
  uint64_t n = 0;
  for (auto _ : state) {
    if (!run(s, make(n++))) state.SkipWithError("refused");
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
  s.whole_page_restamps = false;
}

void BM_CreateToken(benchmark::State& state) {
  timed_then_undone(state, [](uint64_t n) {
    return C{C::Create{"color.new" + std::to_string(n % 2), "#123456", std::nullopt, std::nullopt}};
  });
}
BENCHMARK(BM_CreateToken)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetValueInPlace1000Layers(benchmark::State& state) {
  timed_then_undone(state, [](uint64_t n) { return C{C::SetValue{"opacity.hot", n % 2 ? "40%" : "60%", std::nullopt}}; });
}
BENCHMARK(BM_SetValueInPlace1000Layers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetValueGeneral(benchmark::State& state) {
  timed_then_undone(state, [](uint64_t n) {
    return C{C::SetValue{"opacity.hot", n % 2 ? "$opacity.o1" : "$opacity.o2", std::nullopt}};
  });
}
BENCHMARK(BM_SetValueGeneral)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer of the general road: parsing and checking the three sheets, three times.
void BM_SetValueGeneralPeer3x(benchmark::State& state) {
  const std::string texts[] = {default_sheet(), brand_sheet(0), brand_sheet(1)};
  for (auto _ : state)
    for (int i = 0; i < 3; ++i)
      for (const std::string& t : texts) {
        auto ds = doc::ds::parse(t);
        benchmark::DoNotOptimize(doc::ds::check::diagnostics(*ds));
      }
}
BENCHMARK(BM_SetValueGeneralPeer3x)->Unit(benchmark::kMillisecond);

void BM_RenameToken5000Layers(benchmark::State& state) {
  timed_then_undone(state, [](uint64_t) { return C{C::Rename{"color.wide", "color.broad"}}; });
}
BENCHMARK(BM_RenameToken5000Layers)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RenameTokenUndo(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    state.PauseTiming();
    if (!run(s, C{C::Rename{"color.wide", "color.broad"}})) state.SkipWithError("refused");
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.undo());
  }
}
BENCHMARK(BM_RenameTokenUndo)->Unit(benchmark::kMillisecond);

std::shared_ptr<editor::session::OtherPages> other_pages() {
  static const std::string text = doc::bl::print(page(10'000, 10));
  auto out = std::make_shared<editor::session::OtherPages>();
  for (int i = 0; i < 20; ++i)
    out->pages.push_back(editor::session::PageSource{editor::session::PageSource::Text{text}, {}});
  return out;
}

// Deletes a token no layer uses (the count reads every other page) and undoes it, untimed.
void delete_counting(benchmark::State& state, bool fresh_pages) {
  Session& s = session();
  s.whole_page_restamps = state.range(0) != 0;
  s.other_pages = other_pages();
  for (auto _ : state) {
    if (fresh_pages) {
      state.PauseTiming();
      s.other_pages = other_pages();
      state.ResumeTiming();
    }
    if (!run(s, C{C::Delete{"radius.r7", false}})) state.SkipWithError("refused");
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
  s.other_pages.reset();
  s.whole_page_restamps = false;
}
void BM_DeleteToken20PagesFirst(benchmark::State& state) { delete_counting(state, true); }
BENCHMARK(BM_DeleteToken20PagesFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_DeleteToken20PagesAgain(benchmark::State& state) { delete_counting(state, false); }
BENCHMARK(BM_DeleteToken20PagesAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
