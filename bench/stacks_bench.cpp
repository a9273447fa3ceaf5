// Paint and effect stacks on a generated 100,000-element page: SetPaint on one element and
// AddPaint on 10,000 rectangles through `execute_at` (the real command set and settling, so the
// figures include the settle, the scene deltas and the journal entry); the stack equalities and
// fill rows of 100-layer stacks; inner-effect slots over 10,000 targets.
#include <benchmark/benchmark.h>

#include <memory>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/command/stack_address.h"
#include "editor/props/stacks.h"
#include "editor/structure/settle.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using editor::command::Command;
using editor::session::Session;
using P = doc::Paint;

constexpr uint64_t FRAME = 0xF00000000001;  // a frame with 10,000 rectangles
constexpr uint64_t CHILD0 = 0xF00000001000;

P solid(uint8_t r) { return P::Solid{doc::ColorSpec::Hex{doc::Color{r, 0, 0, 255}}, std::nullopt}; }

// Each rectangle holds a red fill and an inner shadow, so that the rows and effects match.
doc::Element child(uint64_t i) {
  doc::Element e(doc::Id{CHILD0 + i}, doc::ElementKind::Rect{});
  e.fills.push_back(doc::FillLayer{std::nullopt, std::nullopt, solid(255), false, std::nullopt});
  e.fills.push_back(doc::FillLayer{std::nullopt, std::nullopt, P::InnerShadow{}, false, std::nullopt});
  return e;
}

Session& session() {
  static Session s = [] {
    doc::Document page = bench::generate_page({.elements = 100'000});
    doc::Element frame(doc::Id{FRAME}, doc::ElementKind::Frame{});
    for (uint64_t i = 0; i < 10'000; ++i) frame.children.push_back(child(i));
    page.roots.push_back(std::move(frame));
    return Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                         editor::structure::with_settling(editor::command::with_commands({})));
  }();
  return s;
}

const editor::props::PaintStack FILLS{editor::props::PaintStack::Fills{}};

void BM_SetPaintOne(benchmark::State& state) {
  Session& s = session();
  uint8_t shade = 0;
  double refused = 0;
  for (auto _ : state) {
    Command c{editor::command::SetPaint{solid(++shade), {doc::Id{CHILD0}}, 0, FILLS}};
    auto r = s.execute_at(editor::command::wrap(std::move(c)), editor::session::Instant::clock::now());
    refused += r ? 0 : 1;
    benchmark::DoNotOptimize(r);
  }
  state.counters["refused"] = refused;
}
BENCHMARK(BM_SetPaintOne);

// Adds a fill to each of the 10,000 rectangles (20,000 fresh ids) and undoes it untimed.
void BM_AddPaint10k(benchmark::State& state) {
  Session& s = session();
  editor::command::Ids ids;
  for (uint64_t i = 0; i < 10'000; ++i) ids.push_back(doc::Id{CHILD0 + i});
  for (auto _ : state) {
    state.PauseTiming();
    auto cmd = editor::command::wrap(Command{editor::command::AddPaint{std::nullopt, ids, FILLS}});
    state.ResumeTiming();
    auto r = s.execute_at(std::move(cmd), editor::session::Instant::clock::now());
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddPaint10k)->Unit(benchmark::kMillisecond);

// Two elements with 100 fill layers (every tenth an inner shadow) and 100 shadows each.
std::pair<doc::Element, doc::Element> hundred() {
  doc::Element a(doc::Id{1}, doc::ElementKind::Rect{});
  for (uint8_t i = 0; i < 100; ++i) {
    doc::EffectParams p;
    p.blur = i;
    p.id = doc::Id{1000u + i};
    a.fills.push_back(doc::FillLayer{doc::Id{100u + i}, std::nullopt, i % 10 ? solid(i) : P{P::InnerShadow{p}}, false,
                                     std::nullopt});
    a.effects.push_back(doc::Effect::Shadow{p});
  }
  doc::Element b = a;
  for (auto& l : b.fills) l.id = doc::Id{l.id->value + 5000};
  return {std::move(a), std::move(b)};
}

void BM_SameFills100(benchmark::State& state) {
  const auto [a, b] = hundred();
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::stacks::same_fills(a, b));
}
BENCHMARK(BM_SameFills100);

void BM_SameEffects100(benchmark::State& state) {
  const auto [a, b] = hundred();
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::stacks::same_effects(a, b));
}
BENCHMARK(BM_SameEffects100);

void BM_FillItems100(benchmark::State& state) {
  const auto [a, b] = hundred();
  const editor::props::TokenResolver resolve = [](const std::string& n) { return editor::props::TokenRef{n}; };
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::stacks::fill_items(a, resolve));
}
BENCHMARK(BM_FillItems100)->Unit(benchmark::kMicrosecond);

void BM_EffectSlots10k(benchmark::State& state) {
  Session& s = session();
  std::vector<uint64_t> nodes;
  for (uint64_t i = 0; i < 10'000; ++i) nodes.push_back(*s.index.get(doc::Id{CHILD0 + i}));
  for (auto _ : state) benchmark::DoNotOptimize(editor::command::effect_slots(s, nodes, true, 1));
}
BENCHMARK(BM_EffectSlots10k)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
