// Text of the CPU renderer: a 600 px headline of 20 glyphs rasterised through their windows
// (softened) and drawn whole, the cold and warm outline cache, 5,000 glyphs at 14 px drawn at 2×
// with a warm (arg 1) or empty (arg 0) glyph cache and by Cairo with the same face, the mixed
// 100-element page and its background blur alone. Results that are pixels carry a digest of
// their bytes as the label, so that two builds can be checked for the same output.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <span>
#include <filesystem>
#include <string>

#include "fixtures/mixed_page.h"
#include "render_soft/render/text_layout.h"
#include "text/layout/device_text.h"
#include "render_soft/render/renderer.h"
#include "render_soft/effects/blur.h"

#include "render_soft/text/draw_text.h"
#include "render_soft/text/glyphs.h"

namespace {

using namespace pelm;

// FNV-1a of a result's bytes, shown as the label, so that runs before and after a change can be
// checked for the same bytes.
std::string digest(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : bytes) h = (h ^ v) * 1099511628211ull;
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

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
// One text element of 5,000 characters at 14 px: 34 lines of 148 characters and a newline, all
// of which fall on a 2800 × 1400 surface at 2×.
doc::Element text5000() {
  std::string words;
  while (words.size() < 5000) {
    std::string line;
    while (line.size() < 148) line += "Sphinx of black quartz, judge my vow. ";
    line.resize(148);
    words += line + "\n";
  }
  words.resize(5000);
  doc::TextStyle style;
  style.content = words;
  style.size = doc::Bound<double>{14, std::nullopt};
  doc::Element el(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  el.rare.mut().text_sizing = doc::TextSizing::Fixed;
  el.fills = {doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}}}};
  return el;
}

void BM_Text5000At2x(benchmark::State& state) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  const doc::Element el = text5000();
  soft::Cx cx{nullptr, nullptr};
  cx.fonts = &fonts;
  soft::Warnings warnings;
  soft::GlyphsSlot slot;
  soft::Surface surface = *soft::Surface::create({0, 0, 2800, 1400});
  const soft::Affine m{2, 0, 0, 2, 0, 0};
  auto once = [&] {
    soft::draw_text(soft::TextJob{&cx, warnings, slot.get(fonts), fonts, surface, m, nullptr, 1400,
                                  700, 1, nullptr, nullptr},
                    el);
  };
  once();  // lays the text out (cached per element) and warms the glyph cache
  for (auto _ : state) {
    if (state.range(0) == 0) {
      state.PauseTiming();
      slot.get(fonts).images().clear_cache();
      state.ResumeTiming();
    }
    once();
    benchmark::DoNotOptimize(surface.pixmap.data().data());
  }
  size_t inked = 0;
  for (size_t i = 3; i < surface.pixmap.data().size(); i += 4)
    inked += surface.pixmap.data()[i] != 0;
  state.counters["inked_px"] = static_cast<double>(inked);
  // The bytes of one drawing onto a clear surface (the timed ones pile up).
  std::ranges::fill(surface.pixmap.data(), uint8_t{0});
  once();
  state.SetLabel(digest(surface.pixmap.data()));
  state.counters["glyphs"] = static_cast<double>(cx.texts.begin()->second->glyphs.size());
}
BENCHMARK(BM_Text5000At2x)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same glyphs drawn by Cairo with the same FreeType face (grey anti-aliasing, no hinting),
// at the whole pixels of our glyph positions: the peer of the warm figure above.
void BM_Text5000At2xCairo(benchmark::State& state) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  const doc::Element el = text5000();
  soft::Cx cx{nullptr, nullptr};
  cx.fonts = &fonts;
  soft::Warnings warnings;
  auto layout = soft::text_layout(cx, warnings, el, 1400, 700);
  auto dt = layout ? text::device_text(*layout, fonts, el, {2, 0, 0, 2, 0, 0}) : std::nullopt;
  if (!dt) {
    state.SkipWithError("no layout");
    return;
  }
  std::vector<cairo_glyph_t> glyphs;
  double size = 0;
  size_t face_index = 0;
  for (const text::DeviceLine& line : dt->lines)
    for (const text::GlyphRun& run : line.runs)
      for (const text::DeviceGlyph& g : run.glyphs) {
        if (auto k = g.cache_key()) glyphs.push_back({g.glyph_id, double(k->x), double(k->y)});
        size = g.size;
        face_index = g.face;
      }
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  const text::fonts::Face* f = fonts.face(face_index);
  if (!f || FT_Init_FreeType(&ft) != 0 ||
      FT_New_Memory_Face(ft, f->data.data(), FT_Long(f->data.size()), 0, &face) != 0) {
    state.SkipWithError("no FreeType face");
    return;
  }
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2800, 1400);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, size);
  cairo_set_font_options(cr, options);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));  // warms Cairo's glyph cache
  for (auto _ : state) {
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["glyphs"] = double(glyphs.size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(cf);
  cairo_debug_reset_static_data();
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
}
BENCHMARK(BM_Text5000At2xCairo)->Unit(benchmark::kMillisecond);

// A 600 px headline of 20 glyphs drawn whole at 1× (each glyph through its window, softened),
// with the outline cache warm.
void BM_Headline600Draw(benchmark::State& state) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  doc::TextStyle style;
  style.content = "Headline glyphs 600!";
  style.size = doc::Bound<double>{600, std::nullopt};
  doc::Element el(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  el.rare.mut().text_sizing = doc::TextSizing::Fixed;
  soft::Cx cx{nullptr, nullptr};
  cx.fonts = &fonts;
  soft::Warnings warnings;
  soft::GlyphsSlot slot;
  soft::Surface surface = *soft::Surface::create({0, 0, 2880, 1800});
  auto once = [&] {
    soft::draw_text(soft::TextJob{&cx, warnings, slot.get(fonts), fonts, surface, soft::Affine{},
                                  nullptr, 2880, 1800, 1, nullptr, nullptr},
                    el);
  };
  once();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(surface.pixmap.data().data());
  }
}
BENCHMARK(BM_Headline600Draw)->Unit(benchmark::kMillisecond);

// A directory holding the mixed page's image, made once.
const std::filesystem::path& page_dir() {
  static const std::filesystem::path dir = [] {
    char name[] = "/tmp/render-soft3-bench-XXXXXX";
    std::filesystem::path d = mkdtemp(name) ? name : "/tmp";
    bench::write_mixed_page_image(d);
    return d;
  }();
  return dir;
}

// The mixed 100-element page (1440 × 900 frame) drawn at 2× on one core, whole (arg 0) and
// without each of its costly parts, so that the differences give a breakdown: arg 1 without its
// 25 texts, arg 2 without its 10 drop shadows, arg 3 without its background-blur panel, arg 4
// with nothing but the shapes and their fills and strokes. Layout is timed apart (arg 5).
void BM_MixedPage2x(benchmark::State& state) {
  const std::filesystem::path& dir = page_dir();
  const int64_t variant = state.range(0);
  doc::Document page = bench::mixed_page();
  auto& kids = page.roots.front().children;
  const auto is_text = [](const doc::Element& e) { return e.kind.is<doc::ElementKind::Text>(); };
  const auto is_backdrop = [](const doc::Element& e) {
    return std::ranges::any_of(e.fills, [](const doc::FillLayer& f) {
      return f.paint.is<doc::Paint::BackgroundBlur>();
    });
  };
  if (variant == 1 || variant == 4) std::erase_if(kids, is_text);
  if (variant == 2 || variant == 4)
    for (doc::Element& e : kids) e.effects.clear();
  if (variant == 3 || variant == 4) std::erase_if(kids, is_backdrop);
  soft::Renderer r = soft::Renderer().with_base_dir(dir);
  doc::layout::Layout layout = r.layout(page);
  (void)r.render(page, layout, doc::Id{1}, 2.0);  // warms the image and glyph caches
  for (auto _ : state) {
    if (variant == 5) {
      benchmark::DoNotOptimize(r.layout(page));
      continue;
    }
    auto px = r.render(page, layout, doc::Id{1}, 2.0);
    if (!px) state.SkipWithError("the render failed");
    benchmark::DoNotOptimize(px);
  }
  if (variant != 5)
    if (auto px = r.render(page, layout, doc::Id{1}, 2.0)) state.SetLabel(digest(px->data()));
  state.counters["elements"] = static_cast<double>(kids.size());
}
BENCHMARK(BM_MixedPage2x)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The background blur of the mixed page's panel on its own: the page at 2× without the panel,
// blurred over the panel's box grown by its reach (1562 × 722 pixels, sigma 20), as the panel's
// paint does.
void BM_PanelBlur(benchmark::State& state) {
  const std::filesystem::path& dir = page_dir();
  doc::Document page = bench::mixed_page();
  std::erase_if(page.roots.front().children, [](const doc::Element& e) {
    return std::ranges::any_of(e.fills, [](const doc::FillLayer& f) {
      return f.paint.is<doc::Paint::BackgroundBlur>();
    });
  });
  soft::Renderer r = soft::Renderer().with_base_dir(dir);
  auto px = r.render(page, r.layout(page), doc::Id{1}, 2.0);
  if (!px) {
    state.SkipWithError("the render failed");
    return;
  }
  const std::vector<uint8_t> backdrop(px->data().begin(), px->data().end());
  std::vector<uint8_t> work = backdrop;
  const raster::IntRect panel{720 - 61, 600 - 61, 2160 + 61, 1200 + 61};
  for (auto _ : state) {
    state.PauseTiming();
    std::ranges::copy(backdrop, work.begin());
    state.ResumeTiming();
    soft::blur_rgba(work, static_cast<uint32_t>(px->width()), static_cast<uint32_t>(px->height()),
                    panel, 20.0);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetLabel(digest(work));
}
BENCHMARK(BM_PanelBlur)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
