// The property model on a generated 100,000-element page: SetProps through `execute_at` (one
// triple on one element, and opacity on 10,000 elements), reading all 61 property cases of one
// element, one glass parameter, the colour models and the hex parser; and the whole table of
// hostile property writes (every byte of every byte field), each checked as the tests check a
// sample of it: refused with the page unchanged, or printed, read back and undone.
// The session runs the real command set and settling, so the SetProps figures include the
// settle, the scene deltas and the journal entry.
#include <benchmark/benchmark.h>

#include <memory>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/command/set_props.h"
#include "editor/command/testing/hostile.h"
#include "editor/props/color_models.h"
#include "editor/props/paint_params.h"
#include "editor/props/read.h"
#include "editor/structure/settle.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using editor::command::Command;
using editor::command::SetProps;
using editor::props::PathCase;
using editor::props::PropPath;
using editor::props::Value;
using editor::session::Session;

// Ids of the frame and of the first of its 10,000 rectangles. Child i has id CHILD0 + i, so they
// run up to 0xF0000000370F and stay clear of FRAME. The SetProps benchmarks address the rectangles
// by this arithmetic instead of searching the page for them.
constexpr uint64_t FRAME = 0xF00000000001;
constexpr uint64_t CHILD0 = 0xF00000001000;

// One session serves the three SetProps benchmarks, because opening it lays out and indexes the
// whole page. Edits and undo entries therefore carry over from one benchmark to the next. The
// frame is appended as the last root, after the generated elements.
Session& session() {
  static Session s = [] {
    doc::Document page = bench::generate_page({.elements = 100'000});
    doc::Element frame(doc::Id{FRAME}, doc::ElementKind::Frame{});
    for (uint64_t i = 0; i < 10'000; ++i) frame.children.emplace_back(doc::Id{CHILD0 + i}, doc::ElementKind::Rect{});
    page.roots.push_back(std::move(frame));
    return Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                         editor::structure::with_settling(editor::command::with_commands({})));
  }();
  return s;
}

// Takes the first childless rectangle in index order, or the last node if there is none. The index
// must not be empty, since back() is called unchecked.
doc::Id leaf(const Session& s) {
  for (const auto& n : s.index.nodes)
    if (n.children.empty() && n.kind == editor::session::Kind::Rect) return n.id;
  return s.index.nodes.back().id;
}

void BM_SetPropsOneTriple(benchmark::State& state) {
  Session& s = session();
  const doc::Id id = leaf(s);
  bool flip = false;
  for (auto _ : state) {
    // Flipping between 0.75 and 0.25 makes each write differ from the one before it in this loop,
    // so the command has a real change to carry out.
    Command c{SetProps{{{id, PathCase::Opacity, Value::Number{flip ? 0.25 : 0.75}}}}};
    auto r = s.execute_at(editor::command::wrap(std::move(c)), editor::session::Instant::clock::now());
    benchmark::DoNotOptimize(r);
    flip = !flip;
  }
  // The size of the whole undo stack at the end, including entries left by earlier runs on the
  // shared session.
  state.counters["journal"] = static_cast<double>(s.journal.undo_stack.size());
}
BENCHMARK(BM_SetPropsOneTriple);

void BM_SetPropsOpacity10k(benchmark::State& state) {
  Session& s = session();
  bool flip = false;
  for (auto _ : state) {
    // The command is moved into execute_at and has to be rebuilt for each iteration, so building
    // its 10,000 triples is kept off the clock.
    state.PauseTiming();
    SetProps c;
    c.triples.reserve(10'000);
    for (uint64_t i = 0; i < 10'000; ++i)
      c.triples.emplace_back(doc::Id{CHILD0 + i}, PathCase::Opacity, Value::Number{flip ? 0.25 : 0.75});
    auto cmd = editor::command::wrap(Command{std::move(c)});
    state.ResumeTiming();
    auto r = s.execute_at(std::move(cmd), editor::session::Instant::clock::now());
    benchmark::DoNotOptimize(r);
    flip = !flip;
  }
}
BENCHMARK(BM_SetPropsOpacity10k)->Unit(benchmark::kMillisecond);

// The same triples written by the command alone: the checks, reads and writes without the
// settle and the journal.
void BM_SetPropsOpacity10kWritesOnly(benchmark::State& state) {
  Session& s = session();
  // Both lists are built once: index 0 holds opacity 0.75 and index 1 holds 0.25. The loop swaps
  // them with k ^= 1, so each pass changes all 10,000 values without building triples.
  std::vector<editor::command::Triple> triples[2];
  for (int k = 0; k < 2; ++k)
    for (uint64_t i = 0; i < 10'000; ++i)
      triples[k].emplace_back(doc::Id{CHILD0 + i}, PathCase::Opacity, Value::Number{k ? 0.25 : 0.75});
  int k = 0;
  for (auto _ : state) {
    // A fresh map each time, so no pass finds states recorded by the one before. Creating and
    // destroying it is part of the measured time.
    editor::session::StateMap before;
    auto r = editor::command::set_props(s, triples[k], before);
    benchmark::DoNotOptimize(r);
    k ^= 1;
  }
}
BENCHMARK(BM_SetPropsOpacity10kWritesOnly)->Unit(benchmark::kMillisecond);

// One path per case: a text element with a fill, a stroke and a shadow answers most of them.
std::vector<PropPath> all_cases() {
  using namespace editor::props;
  std::vector<PropPath> out;
  // Walks the enum by number, which needs the cases to run from 0 to PATH_CASES - 1 without gaps.
  // Cases that need a corner, side, layer or field get one fixed choice, such as layer 0; the rest
  // are built from the case alone.
  for (int c = 0; c < PATH_CASES; ++c) {
    const auto k = static_cast<PathCase>(c);
    if (k == PathCase::Corner) out.push_back(PropPath::corner(Corner::TopLeft));
    else if (k == PathCase::Pad) out.push_back(PropPath::pad(Side::Top));
    else if (k == PathCase::Fill) out.push_back(PropPath::fill(0, PaintField::of(PaintCode::Color)));
    else if (k == PathCase::Stroke) out.push_back(PropPath::stroke(0, StrokeField::of(StrokeCode::Width)));
    else if (k == PathCase::Effect) out.push_back(PropPath::effect({0, 0}, EffectField::of(EffectCode::Blur)));
    else if (k == PathCase::RegionFill)
      out.push_back(PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Color)));
    else out.push_back(PropPath(k));
  }
  return out;
}

void BM_ReadApplied61(benchmark::State& state) {
  doc::TextStyle t{.content = "Reading every property", .size = doc::Bound<double>{16}};
  t.family = doc::Bound<std::string>{"Inter", std::nullopt};
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{t});
  // One layer in each list gives the index 0 paths from all_cases() something to read.
  e.fills.push_back(doc::FillLayer{.paint = doc::Paint::Solid{}});
  e.strokes.push_back(doc::StrokeLayer{.paint = doc::Paint::Solid{}});
  e.effects.push_back(doc::Effect::Shadow{});
  e.spans.push_back(doc::Span{.text = "every", .bold = true});
  doc::Document d;
  d.roots.push_back(std::move(e));
  doc::layout::testing::FakeMeasurer m;
  auto layout = doc::layout::compute_resumable(d, m).first;
  auto index = editor::session::SceneIndex::build(d, layout);
  // Points into index.nodes, so the index and the document must outlive it and stay unchanged
  // during the loop. Node 0 is the single text element.
  const editor::props::Here here{index.element(d, 0), &index.nodes[0], std::nullopt};
  const auto paths = all_cases();
  // One iteration reads the whole list of paths, so divide the reported time by its length for the
  // cost of one read.
  for (auto _ : state)
    for (const PropPath& p : paths) {
      auto r = editor::props::read_applied(p, here);
      benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadApplied61);

doc::Paint glass() {
  doc::Paint::Glass g;
  // The arguments are held as source text in several shapes: a plain number, a number with a unit
  // and a call nested inside another.
  for (const char* a : {"frost(12)", "thickness(40)", "ior(1.6)", "angle(2rad)", "sat(1.2)", "tint(#FFFFFF,o(0.3))"})
    g.args.push_back(doc::RawArg{a});
  return g;
}

void BM_GlassParamRead(benchmark::State& state) {
  const doc::Paint p = glass();
  for (auto _ : state) {
    auto v = editor::props::paint_params::read(p, 7);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_GlassParamRead);

void BM_GlassParamWrite(benchmark::State& state) {
  doc::Paint p = glass();
  double v = 1;
  for (auto _ : state) {
    auto r = editor::props::paint_params::write(p, 0, Value::Number{v});
    benchmark::DoNotOptimize(r);
    // The same paint is rewritten throughout, with 1 and 2 in turn, so a write never repeats the
    // value written just before it.
    v = v == 1 ? 2 : 1;
  }
}
BENCHMARK(BM_GlassParamWrite);

void BM_HsbRoundTrip(benchmark::State& state) {
  uint32_t i = 0;
  for (auto _ : state) {
    // Each channel comes from different bits of the counter. After one step i is 0x010203, which
    // gives red 3, green 2 and blue 21, so the colour keeps changing and the conversion cannot be
    // computed once and reused.
    const doc::Color c{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i * 7), 255};
    auto back = editor::props::Hsb::of(c).to_color();
    benchmark::DoNotOptimize(back);
    i += 0x010203;
  }
}
BENCHMARK(BM_HsbRoundTrip);

void BM_ParseHex(benchmark::State& state) {
  const std::string_view texts[] = {" #1A2B3C ", "abcdef80", "#abc", "7F"};
  size_t i = 0;
  for (auto _ : state) {
    // The mask cycles through the four spellings and relies on the array having exactly four
    // entries.
    auto c = editor::props::parse_hex(texts[i++ & 3]);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ParseHex);

// Every hostile write once per iteration, on a session of the small hostile page.
void BM_HostileWritesFull(benchmark::State& state) {
  namespace ht = editor::command::testing;
  const auto writes = ht::hostile_writes(1);
  const auto ids = ht::hostile_ids();
  // A session of its own, so the hostile writes never touch the large shared page.
  Session s = Session::open(ht::hostile_page(), std::make_shared<doc::layout::testing::FakeMeasurer>());
  // The reference text. Each write must end with the page printing exactly this again, which also
  // means that every write starts from the same page.
  const std::string start = doc::bl::print(s.document);
  uint64_t refused = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the refusals of one pass and not a sum over all
    // iterations.
    refused = 0;
    for (const ht::HostileWrite& w : writes) {
      SetProps c;
      // One command carries the same write for every id, so the targets are accepted or refused
      // together.
      for (doc::Id id : ids) c.triples.emplace_back(id, w.path, w.value);
      const size_t entries = s.journal.undo_stack.size();
      auto r = s.execute(editor::command::wrap(Command{std::move(c)}));
      const std::string text = doc::bl::print(s.document);
      bool sound = true;
      if (!r) {
        ++refused;
        sound = text == start;
      } else {
        auto back = doc::bl::parse(text);
        // An accepted write must survive a round trip: the printed page parses, and printing the
        // result gives the same text.
        sound = back && doc::bl::print(*back) == text;
        // An accepted write that added no journal entry has nothing of its own to undo, and an
        // unconditional undo could take back an earlier entry.
        if (s.journal.undo_stack.size() > entries) (void)s.undo();
        sound = sound && doc::bl::print(s.document) == start;
      }
      if (!sound) {
        // Stops at the first failure and names the write, because the page may no longer match the
        // reference and later checks would mean nothing.
        state.SkipWithError(("unsound hostile write: " + w.what).c_str());
        return;
      }
    }
  }
  state.counters["writes"] = static_cast<double>(writes.size());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_HostileWritesFull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
