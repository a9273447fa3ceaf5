// SVG export of text: one 5,000-glyph text element written as live text (fonts embedded) and as
// glyph outlines with the outline cache warm, and the character map of a 100,000-character text.
#include <benchmark/benchmark.h>

#include <string>

#include "export/svg/writer.h"

namespace {

using namespace pelm;
using namespace pelm::exporter;
using namespace pelm::exporter::svg;
using K = doc::ElementKind;

std::string words(size_t n) {
  static const std::string base = "The quick brown fox jumps over the lazy dog and keeps running. ";
  std::string s;
  while (s.size() < n) s += base;
  s.resize(n);
  return s;
}

doc::Document text_page(size_t chars) {
  doc::Element t(doc::Id{1}, K::Text{doc::TextStyle{.content = words(chars)}});
  t.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
  t.size = doc::Size{doc::Dim::Fixed{800}, doc::Dim::Fixed{2000}, std::nullopt};
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{14};
  doc::Document d;
  d.roots.push_back(std::move(t));
  return d;
}

void BM_LiveText5000(benchmark::State& state) {
  Source s = Source::create(text_page(5000), std::nullopt);
  W w(s, s.layout, {}, 800, 2000);
  const doc::Element& el = s.doc.roots[0];
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  w.text_layout(el, *el.kind.get_if<K::Text>()->style, scope, 800, 2000);  // the layout is the walk's
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    w.text(out, el, matrix::IDENTITY, scope, 800, 2000);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LiveText5000)->Unit(benchmark::kMillisecond);

void BM_OutlineText5000(benchmark::State& state) {
  Source s = Source::create(text_page(5000), std::nullopt);
  W w(s, s.layout, SvgOptions{.outline_text = true}, 800, 2000);
  const doc::Element& el = s.doc.roots[0];
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  std::string warm;
  w.text(warm, el, matrix::IDENTITY, scope, 800, 2000);
  for (auto _ : state) {
    std::string out;
    w.text(out, el, matrix::IDENTITY, scope, 800, 2000);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(warm.size());
}
BENCHMARK(BM_OutlineText5000)->Unit(benchmark::kMillisecond);

void BM_CharacterMap100k(benchmark::State& state) {
  Source s = Source::create(text_page(100000), std::nullopt);
  W w(s, s.layout, {}, 800, 2000);
  const doc::Element& el = s.doc.roots[0];
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  const auto laid = w.text_layout(el, *el.kind.get_if<K::Text>()->style, scope, 800, 2000);
  const auto glyphs = text::outline_glyphs(laid->layout, s.renderer.fonts(), el, {});
  std::u32string chars;
  for (char c : laid->spec.text) chars += static_cast<char32_t>(static_cast<unsigned char>(c));
  for (auto _ : state) benchmark::DoNotOptimize(w.map_chars(glyphs, chars));
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
}
BENCHMARK(BM_CharacterMap100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
