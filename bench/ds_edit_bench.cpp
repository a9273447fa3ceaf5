// The design-system source editor on a 5,000-line file: reading the index and setting one mode
// value (what every token edit costs), and replacing one literal in place (what each step of
// scrubbing a number costs).
#include <benchmark/benchmark.h>

#include <string>

#include "doc/ds/format_number.h"
#include "doc/ds/source_index.h"

namespace {

using namespace pelm::doc::ds;

// A design-system file of `lines` lines in the shapes real files use: comments, aligned plain
// tokens, multi-line mode blocks, scales with bounds, references, and a trailing hide/pin block.
std::string generate(size_t lines) {
  std::string s =
      "ds:v1\n"
      "// Generated tokens\n"
      "modes {\n"
      "  theme:   [light, dark]\n"
      "  density: [comfy, compact]\n"
      "}\n"
      "active { brand: acme, modes: { theme: light } }\n";
  size_t line = 7, i = 0;
  while (line + 3 < lines) {
    std::string n = std::to_string(i);
    switch (i % 6) {
      case 0:
        s += "// group " + n + "\n";
        ++line;
        break;
      case 1:
        s += "color.g" + n + ".bg:     #" + std::string(6, static_cast<char>('a' + i % 6)) +
             "   // background\n";
        ++line;
        break;
      case 2:
        s += "color.g" + n + ".text {\n  $default:   #111827\n  theme.dark: #f9fafb\n}\n";
        line += 4;
        break;
      case 3:
        s += "space.g" + n + ": tshirt(number(4, 8), min: { xs: 2 }, max: { xl: 40 })\n";
        ++line;
        break;
      case 4:
        s += "radius.g" + n + ":    " + std::to_string(i % 24) + "\n";
        ++line;
        break;
      case 5:
        s += "color.g" + n + ".link: color.g" + std::to_string(i - 4) + ".bg\n";
        ++line;
        break;
    }
    ++i;
  }
  s += "\n// hidden\nhide: color.g1.*\npin: color.g2.text\n";
  return s;
}

const std::string& file() {
  static const std::string f = generate(5000);
  return f;
}

// Build the index and set a new mode value on a plain token in the middle of the file.
void BM_IndexAndSetValue(benchmark::State& state) {
  const std::string& src = file();
  const std::vector<ModeAxis> axes{{"theme", {"light", "dark"}}, {"density", {"comfy", "compact"}}};
  const ModeParts dark{{"theme", "dark"}};
  for (auto _ : state) {
    auto text = DsText::build(src);
    Edit out = text->set_value("color.g1999.bg", dark, "#000000", axes);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_IndexAndSetValue)->Unit(benchmark::kMillisecond);

// Building the index alone.
void BM_Index(benchmark::State& state) {
  for (auto _ : state) {
    auto text = DsText::build(file());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

// One scrub step: replace a literal near the start of the file (the worst case: every later
// position shifts; Arg 0) or in its middle (Arg 1); the values alternate between a short and a
// longer text.
void BM_ReplaceLiteral(benchmark::State& state) {
  auto text = DsText::build(file());
  const std::string values[] = {format_number(1), format_number(12.75)};
  SrcSpan span =
      *text->literal_span(state.range(0) ? "radius.g1996" : "radius.g4", std::nullopt, {});
  size_t k = 0;
  for (auto _ : state) {
    const std::string& v = values[k++ & 1];
    bool ok = text->replace_literal(span, v);
    benchmark::DoNotOptimize(ok);
    span.end = span.start + v.size();
  }
}
BENCHMARK(BM_ReplaceLiteral)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same step with the literal looked up by name each time.
void BM_LookUpAndReplaceLiteral(benchmark::State& state) {
  auto text = DsText::build(file());
  const std::string values[] = {format_number(1), format_number(12.75)};
  size_t k = 0;
  for (auto _ : state) {
    SrcSpan span = *text->literal_span("radius.g4", std::nullopt, {});
    bool ok = text->replace_literal(span, values[k++ & 1]);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_LookUpAndReplaceLiteral)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
