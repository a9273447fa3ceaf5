// Glyph services of the CPU renderer: a 600 px headline of 20 glyphs rasterised through their
// windows (softened), and the cold and warm outline cache.
#include <benchmark/benchmark.h>

#include "render_soft/text/glyphs.h"

namespace {

using namespace pelm;

void BM_Headline600Windows(benchmark::State& state) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  const text::fonts::Face* face = fonts.face(0);
  const std::u32string chars = U"Headline glyphs 600!";
  std::vector<text::shape::KeyedGlyph> keys;
  float x = 10.25f;
  for (char32_t c : chars) {
    keys.push_back(text::shape::make_glyph_key(fonts.lib().entries()[0].id,
                                               face->glyph_for(c).value_or(0), 600, x, 700.5f, 400,
                                               text::shape::GLYPH_NO_HINTING));
    x += 330;
  }
  raster::IntRect band{0, 0, 2880, 1800};
  for (auto _ : state) {
    size_t px = 0;
    for (const auto& k : keys)
      if (auto w = soft::glyph_window(fonts, k, 1, band)) px += w->coverage.size();
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_Headline600Windows)->Unit(benchmark::kMillisecond);

void BM_OutlineCache(benchmark::State& state) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  const bool warm = state.range(0) != 0;
  soft::Glyphs warm_cache(fonts.lib_ptr());
  for (auto _ : state) {
    soft::Glyphs cold(fonts.lib_ptr());
    soft::Glyphs& g = warm ? warm_cache : cold;
    size_t n = 0;
    for (uint16_t id = 1; id < 400; ++id) n += g.outline(fonts, 0, id) != nullptr;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OutlineCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
