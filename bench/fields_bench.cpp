// Field commands and token binding: `field_command_for` over 1,000 selected elements of mixed
// widths and over 100 elements with a 1 MB text of token references, a width typed into one
// element of a generated 100,000-element page (the command built and executed with settling), and
// ApplyToken on 1,000 elements including the settle.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/command/field.h"
#include "editor/session/design_systems.h"
#include "editor/structure/settle.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using editor::command::Command;
using editor::props::PathCase;
using editor::props::PropPath;
using editor::session::Session;

constexpr uint64_t ROW0 = 0xA00000000000;  // ids of the 1,000 rectangles

Session open(doc::Document page) {
  return Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                       editor::structure::with_settling(editor::command::with_commands({})));
}

// A frame holding 1,000 rectangles of widths 10 to 109, under a default design system.
Session& rows() {
  static Session s = [] {
    doc::Document page;
    doc::Element frame(doc::Id{ROW0 - 1}, doc::ElementKind::Frame{});
    frame.size = doc::Size{doc::Dim::Fixed{2000}, doc::Dim::Fixed{2000}, std::nullopt};
    for (uint64_t i = 0; i < 1000; ++i) {
      doc::Element r(doc::Id{ROW0 + i}, doc::ElementKind::Rect{});
      r.size = doc::Size{doc::Dim::Fixed{10.0 + static_cast<double>(i % 100)}, doc::Dim::Fixed{20}, std::nullopt};
      r.position = doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{static_cast<double>(i)}};
      frame.children.push_back(std::move(r));
    }
    page.roots.push_back(std::move(frame));
    Session opened = open(std::move(page));
    auto ds = opened.design_systems.with_files(
        {{"default", std::string("ds:v1\nopacity.half: 50%\nopacity.low: 25%\n")}});
    if (ds) opened.design_systems = std::move(*ds);
    return opened;
  }();
  return s;
}

std::vector<doc::Id> row_ids() {
  std::vector<doc::Id> ids;
  for (uint64_t i = 0; i < 1000; ++i) ids.push_back(doc::Id{ROW0 + i});
  return ids;
}

void BM_FieldCommandMixedWidths(benchmark::State& state) {
  Session& s = rows();
  const std::vector<doc::Id> ids = row_ids();
  const char* texts[] = {"+8", "50%", "-4", "120"};
  const char* text = texts[state.range(0)];
  for (auto _ : state) {
    auto c = editor::command::field_command_for(s, ids, PathCase::W, text);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_FieldCommandMixedWidths)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A pasted text of 1 MB naming one token some 70,000 times, typed into the width of 100
// elements: each element resolves the name once, not once per mention.
void BM_FieldCommandTokenText1MB(benchmark::State& state) {
  Session& s = rows();
  std::vector<doc::Id> ids = row_ids();
  ids.resize(100);
  std::string text;
  while (text.size() < (1u << 20)) text += "$opacity.half+";
  text += "1";
  for (auto _ : state) {
    auto c = editor::command::field_command_for(s, ids, PathCase::W, text);
    if (!c) state.SkipWithError(c.error().message().c_str());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_FieldCommandTokenText1MB)->Unit(benchmark::kMillisecond);

void BM_ApplyToken1000(benchmark::State& state) {
  Session& s = rows();
  const std::vector<doc::Id> ids = row_ids();
  bool flip = false;
  for (auto _ : state) {
    auto u = s.execute(editor::command::wrap(
        editor::command::ApplyToken{ids, flip ? "opacity.half" : "$opacity.low", PathCase::Opacity}));
    if (!u) state.SkipWithError(u.error().message().c_str());
    flip = !flip;
  }
}
BENCHMARK(BM_ApplyToken1000)->Unit(benchmark::kMillisecond);

// The generated page, after one command: the first command fits its hugging groups.
Session& big() {
  static Session s = [] {
    Session opened = open(bench::generate_page({.elements = 100'000}));
    for (const auto& n : opened.index.nodes)
      if (n.children.empty() && n.kind == editor::session::Kind::Rect) {
        (void)opened.execute(editor::command::wrap(
            editor::command::SetField{{n.id}, {editor::command::FieldValue::Number{0.5}},
                                      editor::command::ElementField::Opacity}));
        break;
      }
    return opened;
  }();
  return s;
}

void BM_TypeWidthOn100kPage(benchmark::State& state) {
  Session& s = big();
  doc::Id id = s.index.nodes.back().id;
  for (const auto& n : s.index.nodes)
    if (n.children.empty() && n.kind == editor::session::Kind::Rect && !n.in_flow) {
      id = n.id;
      break;
    }
  const doc::Id ids[] = {id};
  bool flip = false;
  size_t deltas = 0;
  for (auto _ : state) {
    auto c = editor::command::field_command_for(s, ids, PathCase::W, flip ? "120" : "121");
    if (!c) {
      state.SkipWithError(c.error().message().c_str());
      break;
    }
    auto u = s.execute(editor::command::wrap(std::move(*c)));
    if (!u) {
      state.SkipWithError(u.error().message().c_str());
      break;
    }
    deltas = u->deltas.size();
    flip = !flip;
  }
  state.counters["deltas"] = static_cast<double>(deltas);
}
BENCHMARK(BM_TypeWidthOn100kPage)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
