// Text engine benchmarks: paragraph layout (warm and cold shape cache), a page of mixed texts,
// and a coverage miss over a library of 500 system faces.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/fonts/fonts.h"
#include "text/layout/layout.h"
#include "text/testing/font_builder.h"

namespace {

using namespace pelm::text;

std::string latin_paragraph(size_t chars, int variant) {
  static const char* WORDS[] = {"design",  "layout", "paragraph", "wraps",  "across",
                                "lines",   "with",   "kerning",   "and",    "quiet",
                                "margins", "type",   "flows",     "evenly", "here"};
  std::string s = "Variant " + std::to_string(variant) + " ";
  size_t w = 0;
  while (s.size() < chars) {
    s += WORDS[w++ % 15];
    s += (w % 11 == 0) ? ", " : " ";
  }
  s.resize(chars);
  return s;
}

// 1,000 Latin characters at 16 pt wrapped at 320, laid out again with a warm shape cache.
void BM_ParagraphWarm(benchmark::State& state) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  TextSpec spec{.text = latin_paragraph(1000, 0), .size = 16, .snap_line_height = true};
  benchmark::DoNotOptimize(layout(fonts, spec, true, 320));
  for (auto _ : state) benchmark::DoNotOptimize(layout(fonts, spec, true, 320));
}
BENCHMARK(BM_ParagraphWarm)->Unit(benchmark::kMicrosecond);

// The same paragraph, a different text every time (nothing in the shape cache).
void BM_ParagraphCold(benchmark::State& state) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  int variant = 0;
  std::vector<TextSpec> specs;
  for (int i = 0; i < 512; ++i)
    specs.push_back(TextSpec{.text = latin_paragraph(1000, i), .size = 16});
  for (auto _ : state) {
    benchmark::DoNotOptimize(layout(fonts, specs[variant++ % specs.size()], true, 320));
  }
}
BENCHMARK(BM_ParagraphCold)->Unit(benchmark::kMicrosecond);

// Colder still: a new font set (fresh shaping context and caches) for every layout.
void BM_ParagraphFreshFontSet(benchmark::State& state) {
  TextSpec spec{.text = latin_paragraph(1000, 1), .size = 16};
  for (auto _ : state) {
    fonts::Fonts fonts = fonts::Fonts::bundled();
    benchmark::DoNotOptimize(layout(fonts, spec, true, 320));
  }
}
BENCHMARK(BM_ParagraphFreshFontSet)->Unit(benchmark::kMicrosecond);

// A page of 40 text elements: titles, bodies with spans, emoji and CJK, with the system fonts.
void BM_MixedPageWarm(benchmark::State& state) {
  fonts::Fonts fonts = fonts::Fonts::system();
  std::vector<std::pair<TextSpec, double>> page;
  for (int i = 0; i < 40; ++i) {
    TextSpec spec;
    switch (i % 4) {
      case 0:
        spec = TextSpec{.text = "Quarterly report " + std::to_string(i), .size = 28, .weight = 600};
        break;
      case 1:
        spec = TextSpec{.text = latin_paragraph(240, i), .size = 14, .snap_line_height = true};
        spec.spans.push_back(SpanRun{.start = 8, .end = 30, .span = 0, .weight = 700});
        spec.spans.push_back(
            SpanRun{.size = 18, .start = 40, .end = 60, .span = 1, .italic = true});
        break;
      case 2:
        spec = TextSpec{.text =
                            "Launch day \xF0\x9F\x9A\x80 team \xE2\x9D\xA4\xEF\xB8\x8F thanks "
                            "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
                            "and \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 " +
                            std::to_string(i),
                        .size = 16};
        break;
      default:
        spec = TextSpec{.text =
                            "\xE8\xAE\xBE\xE8\xAE\xA1\xE7\xB3\xBB\xE7\xBB\x9F "
                            "\xE3\x83\x87\xE3\x82\xB6\xE3\x82\xA4\xE3\x83\xB3 "
                            "mixed \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 text " +
                            std::to_string(i),
                        .size = 16};
        break;
    }
    page.emplace_back(std::move(spec), i % 2 ? 280.0 : 0.0);
  }
  for (auto& [spec, w] : page) benchmark::DoNotOptimize(layout(fonts, spec, w > 0, w));
  for (auto _ : state) {
    for (auto& [spec, w] : page) benchmark::DoNotOptimize(layout(fonts, spec, w > 0, w));
  }
}
BENCHMARK(BM_MixedPageWarm)->Unit(benchmark::kMicrosecond);

// A character no face covers, asked of a library with 500 system faces, after the first miss
// (which parses every face).
void BM_CoverageMiss500(benchmark::State& state) {
  testing::TempDir tmp;
  for (int i = 0; i < 500; ++i) {
    testing::write_font(tmp.path() / ("face" + std::to_string(i) + ".ttf"),
                        {.family = "Bench Family " + std::to_string(i / 4),
                         .weight = static_cast<uint16_t>(100 + 100 * (i % 4))});
  }
  fonts::IndexOptions opts;
  opts.roots = {tmp.path()};
  fonts::Fonts fonts = fonts::Fonts::with_library(fonts::Library::system(opts));
  char32_t c = 0xE000;  // private use: no face maps it
  benchmark::DoNotOptimize(fonts.covers(c++));
  for (auto _ : state) benchmark::DoNotOptimize(fonts.covers(c++));
  state.counters["faces"] = static_cast<double>(fonts.lib().entries().size());
}
BENCHMARK(BM_CoverageMiss500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
