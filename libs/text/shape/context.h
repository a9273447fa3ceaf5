// The shaping and line layout facility: turns a text with styled runs into visual lines of
// positioned glyphs. One `ShapeContext` belongs to one font set and is used by one thread at a
// time; it keeps the shape-run cache, a line breaker and per-weight instances of variable faces.
//
//   ShapeContext ctx(library, Fallback::system(), "en-US");
//   Attrs base{.family = "Inter", .font_size = 16, .line_height = 19};
//   AttrsRun run{0, text.size(), base};
//   BufferLayout out = ctx.layout({.text = text, .runs = {&run, 1}, .defaults = base,
//                                  .wrap = Wrap::WordOrGlyph, .width = 320});
//
// What the facility does, step by step:
// 1. Paragraphs: the text is split after every paragraph separator (U+000A, U+000D, U+001C to
//    U+001E, U+0085, U+2029; "\r\n" is one separator); the separator belongs to no line.
// 2. Bidi: a paragraph holding a right-to-left or embedding character gets levels from ICU's
//    bidi algorithm with its direction taken from its first strong character (left to right when
//    there is none); every other paragraph is level 0. A line is right to left when its
//    paragraph is.
// 3. Items: each paragraph is cut where the run, the bidi level or the script changes (Common and
//    Inherited characters join the script around them).
// 4. Faces: for each grapheme cluster of an item, the first face that maps every character of the
//    cluster (ignoring joiners and variation selectors) among: the best face of the run's family
//    for its weight, style and stretch; the best faces of the script's fallback families; those
//    of the common fallback families (forbidden families skipped). A cluster no face covers takes
//    the run's own face (it shows the face's missing glyph). Clusters with the same face are shaped
//    together by HarfBuzz with the face's default features, the item's direction and script and
//    the context's language. Variable faces are shaped at the run's weight on their weight axis.
//    Shaped items are cached by text, family, weight, style, stretch, direction and script.
//    A control character or line separator shows as the face's space glyph without advance
//    (a tab advances like four spaces), never as the missing-glyph box.
// 5. Advances: font units scale to the run's font size; letter spacing (a fraction of the size) is
//    added to the advance of the last glyph of every cluster.
// 6. Lines: without wrapping a paragraph breaks only at mandatory breaks (U+000B, U+000C, U+2028).
//    With wrapping, break opportunities are ICU's (UAX #14); a line takes words while their width
//    without trailing white space fits; a word wider than the whole width breaks between clusters
//    (at least one cluster per line). White space at the end of a wrapped line hangs: it keeps its
//    glyphs but does not count in the line's width.
// 7. Order: within a line, items are put into visual order by their bidi levels (rule L2); glyphs
//    of a right-to-left item come in HarfBuzz's visual order. Pen x starts at 0.
// 8. Alignment (only with a wrap width): left 0, center (width - line width) / 2, right
//    width - line width; justified lines that end at a soft wrap spread the missing width evenly
//    over their inner white-space clusters and then measure the full width; other justified lines
//    align left (right for a right-to-left paragraph). Without a wrap width lines stay at 0.
// 9. Line height: the largest line height among the runs of the line's glyphs; a line without
//    glyphs takes the run at its position, else the defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/fonts/font_db.h"
#include "text/shape/fallback.h"
#include "text/shape/glyph_raster.h"

struct hb_buffer_t;
struct hb_font_t;
struct UBreakIterator;

namespace pelm::text::fonts {
class Library;
}

namespace pelm::text::shape {

using fonts::FaceId;
using fonts::FontStyle;

// Attributes of one run of text.
struct Attrs {
  std::string family;
  uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;
  uint16_t stretch = fonts::Stretch::NORMAL;
  double font_size = 16;
  double line_height = 16;
  std::optional<double> letter_spacing;  // a fraction of the font size
  size_t metadata = 0;
};

struct AttrsRun {
  size_t start = 0;
  size_t end = 0;
  Attrs attrs;
};

enum class Wrap : uint8_t { None, WordOrGlyph };
enum class Align : uint8_t { Left, Center, Right, Justified };

struct LayoutRequest {
  std::string_view text;
  std::span<const AttrsRun> runs;  // cover the text in order, without gaps
  const Attrs* defaults = nullptr;
  Wrap wrap = Wrap::None;
  double width = std::numeric_limits<double>::infinity();
  Align align = Align::Left;
};

struct LayoutGlyph {
  size_t start = 0;  // cluster range, byte offsets within the paragraph
  size_t end = 0;
  double font_size = 16;
  uint16_t weight = 400;
  FaceId font_id = 0;
  uint16_t glyph_id = 0;
  double x = 0;         // pen x
  double y = 0;         // always 0: glyphs sit on the line's baseline
  double w = 0;         // advance, letter spacing included
  double x_offset = 0;  // em
  double y_offset = 0;  // em, positive upwards
  uint8_t level = 0;
  size_t metadata = 0;
};

struct VisualLine {
  size_t paragraph = 0;
  bool rtl = false;
  double line_height = 0;
  double width = 0;
  size_t first_glyph = 0;  // the line's glyphs in BufferLayout::glyphs
  size_t end_glyph = 0;
};

struct BufferLayout {
  std::vector<VisualLine> lines;
  std::vector<LayoutGlyph> glyphs;
};

// One shaped item: glyphs in visual order, advances and offsets in em, clusters relative to the
// item's text.
struct ShapedGlyph {
  FaceId face = 0;
  uint16_t glyph_id = 0;
  uint32_t cluster = 0;
  uint32_t cluster_end = 0;
  double advance = 0;
  double x_offset = 0;
  double y_offset = 0;
};
struct ShapedItem {
  std::vector<ShapedGlyph> glyphs;
};

// The byte ranges of a text's paragraphs as the facility splits them, each without the separator
// that ends it (a final separator starts no paragraph of its own; an empty text has one).
std::vector<std::pair<size_t, size_t>> paragraph_ranges(std::string_view text);

class ShapeContext {
 public:
  ShapeContext(std::shared_ptr<const fonts::Library> library, Fallback fallback,
               std::string locale);
  ~ShapeContext();
  ShapeContext(const ShapeContext&) = delete;
  ShapeContext& operator=(const ShapeContext&) = delete;

  // The layout of a request; valid until the next call (its storage is reused between calls).
  const BufferLayout& layout(const LayoutRequest& request);

  // The line-break opportunities of a paragraph as wrapping uses them: byte offsets after 0, in
  // order, each with whether the break is mandatory. Empty when no line breaker could be made.
  //   ctx.line_breaks("a b\u2028c") -> {(2, soft), (6, hard), (7, hard)}
  std::vector<std::pair<size_t, bool>> line_breaks(std::string_view paragraph);

  // Drops shaped items not used during the last `keep` generations and starts a new generation.
  void trim_cache(size_t keep);
  size_t cache_size() const { return cache_.size(); }

  const fonts::Library& library() const { return *library_; }
  const Fallback& fallback() const { return fallback_; }

  // The HarfBuzz font of a face at a weight (a variable face at that point of its weight axis).
  hb_font_t* font_for(FaceId id, uint16_t weight);
  // The glyph rasteriser of this context (made on first use; FreeType state of its own).
  GlyphRasterizer& rasterizer();

 private:
  struct CacheEntry {
    std::shared_ptr<const ShapedItem> item;
    uint64_t used = 0;
  };
  std::shared_ptr<const ShapedItem> shape_item(std::string_view text, const Attrs& attrs,
                                               UScriptCode script, bool rtl);
  std::vector<FaceId> candidates(const Attrs& attrs, UScriptCode script);

  std::shared_ptr<const fonts::Library> library_;
  Fallback fallback_;
  std::string locale_;
  hb_buffer_t* buffer_ = nullptr;
  UBreakIterator* line_breaker_ = nullptr;
  std::unordered_map<std::string, CacheEntry> cache_;
  uint64_t generation_ = 0;
  std::unordered_map<uint64_t, hb_font_t*> variable_fonts_;
  std::unordered_map<std::string, std::vector<FaceId>> candidate_cache_;
  BufferLayout out_;
  std::unique_ptr<GlyphRasterizer> rasterizer_;
  // One cluster of a paragraph in logical order.
  struct Cluster {
    size_t start, end;  // paragraph-relative
    size_t item;
    size_t glyph_begin, glyph_end;  // in the item's glyph list
    double width;
    bool ws;
  };
  // Scratch storage reused from layout to layout.
  std::vector<Cluster> clusters_;
  std::vector<uint8_t> breaks_;
};

}  // namespace pelm::text::shape
