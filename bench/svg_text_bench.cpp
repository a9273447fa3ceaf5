// SVG export of text: one 5,000-glyph text element written as live text (fonts embedded) and as
// glyph outlines with the outline cache warm, the character map of a 100,000-character text, a
// text of 40 colour emoji (rasterised and PNG-encoded afresh each time) and the mixed 100-element
// page with its fonts embedded.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "export/svg/writer.h"
#include "fixtures/mixed_page.h"

namespace {

using namespace pelm;
using namespace pelm::exporter;
using namespace pelm::exporter::svg;
using K = doc::ElementKind;

// The sentence is 63 bytes of ASCII, so bytes and characters agree and the cut cannot split a
// character. For n = 5000 it is repeated 80 times to 5,040 bytes and cut back to 5,000.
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
  // The pointer is valid because the element was just built as text. This has to come before t is
  // moved into the document.
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{14};
  doc::Document d;
  d.roots.push_back(std::move(t));
  return d;
}

void BM_LiveText5000(benchmark::State& state) {
  Source s = Source::create(text_page(5000), std::nullopt);
  // One writer serves all rounds, so whatever it keeps after the first is there for the rest.
  // BM_Emoji40 does the opposite.
  W w(s, s.layout, {}, 800, 2000);
  // Refers into the document held by s, so s must not be moved or its roots changed while the loop
  // runs.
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
  // An untimed first round that fills the outline cache, so the loop measures writing with the
  // outlines at hand. Its text also supplies the byte count below.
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
  // Widening byte by byte gives the right characters because the text is ASCII; other text would
  // need UTF-8 decoding. The unsigned char step stops a byte such as 0xE9 from being sign-extended
  // to 0xFFFFFFE9.
  for (char c : laid->spec.text) chars += static_cast<char32_t>(static_cast<unsigned char>(c));
  // Layout and glyph extraction are done above, so the time is that of map_chars alone.
  for (auto _ : state) benchmark::DoNotOptimize(w.map_chars(glyphs, chars));
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
}
BENCHMARK(BM_CharacterMap100k)->Unit(benchmark::kMillisecond);

// 40 different emoji at 32 units in one text; each run is a new writer, so every glyph is
// rasterised and encoded again (the layout is the walk's and is kept).
void BM_Emoji40(benchmark::State& state) {
  const std::filesystem::path face = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  char name[] = "/tmp/svg-text-bench-XXXXXX";
  // The face is checked first, so no folder is created when it is absent. mkdtemp writes the real
  // name over the X characters, which is why name is a writable array and not a pointer to a
  // literal.
  if (!std::filesystem::exists(face) || !mkdtemp(name)) {
    state.SkipWithError("no colour emoji face");
    return;
  }
  const std::filesystem::path dir = name;
  // The folder holds nothing but this link, and it is the sole root given to the font index below.
  std::filesystem::create_symlink(face, dir / face.filename());
  std::string emoji;
  for (char32_t c = 0x1F600; c < 0x1F600 + 40; ++c) {
    // All these code points are above 0xFFFF and so take four UTF-8 bytes: a lead byte, then three
    // bytes of six bits each. 0x1F600 becomes F0 9F 98 80.
    emoji += static_cast<char>(0xF0 | (c >> 18));
    emoji += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    emoji += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    emoji += static_cast<char>(0x80 | (c & 0x3F));
  }
  doc::Element t(doc::Id{1}, K::Text{doc::TextStyle{.content = emoji}});
  t.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
  t.size = doc::Size{doc::Dim::Fixed{800}, doc::Dim::Fixed{200}, std::nullopt};
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{32};
  doc::Document d;
  d.roots.push_back(std::move(t));
  text::fonts::IndexOptions opts;
  opts.roots = {dir};
  Source s = Source::create(std::move(d), std::nullopt);
  s.renderer = std::move(s.renderer).with_fonts(text::fonts::Fonts::with_library(text::fonts::Library::system(opts)));
  // The layout made by Source::create came from the earlier fonts, so it is made again once the
  // renderer has the new ones. The writers below take this layout, so the order matters.
  s.layout = s.renderer.layout(s.doc);
  const doc::Element& el = s.doc.roots[0];
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  W warm(s, s.layout, {}, 800, 200);
  warm.text_layout(el, *el.kind.get_if<K::Text>()->style, scope, 800, 200);
  size_t images = 0;
  for (auto _ : state) {
    W w(s, s.layout, {}, 800, 200);
    // Copies the layout made once by warm, so a new writer does not lay the text out again. The
    // copy and the writer's construction are within the measured time.
    w.text_layouts = warm.text_layouts;
    std::string out;
    w.text(out, el, matrix::IDENTITY, scope, 800, 200);
    images = w.colour_images.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["images"] = static_cast<double>(images);
  // Removes the folder and the link in it; the font file that the link points to stays.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Emoji40)->Unit(benchmark::kMillisecond);

// The mixed 100-element page of the CPU figures as a whole SVG document, fonts embedded.
void BM_MixedPageSvg(benchmark::State& state) {
  char name[] = "/tmp/svg-text-bench-XXXXXX";
  // The folder must exist before the image is written into it, and the short circuit skips the
  // writing if it could not be made.
  if (!mkdtemp(name) || !bench::write_mixed_page_image(name)) {
    state.SkipWithError("no folder for the page's image");
    return;
  }
  Source s = Source::create(bench::mixed_page(), std::filesystem::path(name));
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = export_svg(s, ExportTarget::Element{doc::Id{1}}, SvgOptions{.embed_fonts = true});
    if (!out) {
      state.SkipWithError("export failed");
      // SkipWithError does not end a range-based loop, and the lines below need a result. Leaving
      // with break and not return still reaches the removal of the folder.
      break;
    }
    bytes = out->bytes.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove_all(name);
}
BENCHMARK(BM_MixedPageSvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
