// The CPU renderer: draws one element of a page, with everything inside it, onto a
// premultiplied RGBA8 pixmap, and collects what it could not draw as warnings. It is also the
// text measurer of layouts: sizes of text boxes come from its fonts and styles.
//
//   Renderer r = Renderer::for_file("/projects/app/home.pelm");   // loads "Styles" beside it
//   doc::layout::Layout layout = r.layout(page);
//   auto px = r.render(page, layout, target_id, 2.0);
//   if (!px) show(message(px.error()));
//   for (const std::string& w : r.take_warnings()) log(w);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <expected>
#include <string>
#include <vector>

#include "doc/layout/measure.h"
#include "media/cache/image_cache.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "raster/pixmap.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/render_error.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/styles.h"
#include "render_soft/styles/tokens.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/surface.h"
#include "render_soft/text/glyphs.h"
#include "text/fonts/fonts.h"

namespace pelm::soft {

// The working-memory budget of a new renderer (320 MiB), and the least room a render's live
// planes get whatever the budget (16 MiB).
inline constexpr uint64_t DEFAULT_BUDGET = 335544320;
inline constexpr uint64_t MIN_LIVE_BYTES = uint64_t{16} << 20;

class Renderer final : public doc::layout::TextMeasurer {
 public:
  // The images that image fills read (relative references resolve nowhere until a base folder
  // is given).
  media::ImageCache images = media::ImageCache::make(std::nullopt);
  // Design-system styles that tokens resolve in; none: no token resolves.
  std::optional<Styles> styles;
  Warnings warnings;
  // Glyph images and outlines of text drawing, kept across renders.
  GlyphsSlot glyphs;
  // Working-memory budget in bytes: above it a render is drawn in horizontal bands.
  // Inside a render the same figure (never less than MIN_LIVE_BYTES) caps the working planes
  // alive at once: a layer that would pass it is skipped with MEMORY_LIMIT_WARNING.
  uint64_t budget = DEFAULT_BUDGET;
  // The most working memory the last render (its largest band) held at once, in bytes.
  uint64_t last_peak = 0;
  // Test hook: false draws every element whatever its bounds (the pixels must not change).
  bool cull = true;

  Renderer() = default;
  Renderer(Renderer&&) = default;
  Renderer& operator=(Renderer&&) = default;

  // Replaces the font set (the bundled set until then).
  Renderer with_fonts(text::fonts::Fonts set) &&;
  // A new image cache whose relative references resolve from `dir`.
  Renderer with_base_dir(std::filesystem::path dir) &&;
  // A new image cache that resolves from `base` and reads no file outside `root`.
  Renderer with_confined_images(std::optional<std::filesystem::path> base, std::optional<std::filesystem::path> root) &&;
  // Takes `s` as the styles (dropping earlier ones).
  Renderer with_styles(Styles s) &&;
  // A renderer for a design file: images resolve from the file's folder, and the "Styles"
  // folder beside it, when there is one, is loaded and its load warnings are added.
  static Renderer for_file(const std::filesystem::path& file);

  // The font set, the bundled one unless another was given.
  text::fonts::Fonts& fonts();

  // The page laid out with this renderer measuring its text.
  doc::layout::Layout layout(const doc::Document& page);

  // Text measuring, in the default scope (see doc/layout/measure.h).
  std::pair<double, double> measure(const doc::Element& el, std::optional<double> width) override;
  std::optional<double> token_number(const doc::Bound<double>& value) override;
  std::optional<uint16_t> token_weight(std::string_view name) override;
  std::optional<double> auto_line_height(const doc::Element& el) override;

  std::expected<raster::Pixmap, RenderError> render(const doc::Document& page, const doc::layout::Layout& layout,
                                                    doc::Id id, double scale);

  // Every warning in ascending order; the set is left empty.
  std::vector<std::string> take_warnings() { return warnings.take(); }

  // Estimated working bytes per output pixel of drawing `element` (axis: no rotation above it).
  uint64_t peak_bytes(const doc::layout::Layout& layout, const doc::Element& element, bool axis) const;

  // Draws `element` and its subtree onto `surface` (parent transform, clip, all work on stacks),
  // its tokens resolving in `tokens` (none: the renderer's styles in the default scope).
  void draw_element(Cx& cx, Surface& surface, const doc::Element& element, const Affine& parent,
                    const Clip* clip, const Tokens* tokens = nullptr);

  // Warnings of the whole page, and a copy without switched-off layers and row directives when
  // the page has any; none when the page can be drawn as it is.
  std::optional<doc::Document> active_only(const doc::Document& page);

 private:
  std::optional<text::fonts::Fonts> fonts_;
};

// The ids of the page's top-level Frame and AutoLayout elements, in page order.
std::vector<doc::Id> top_level_frames(const doc::Document& page);

}  // namespace pelm::soft
