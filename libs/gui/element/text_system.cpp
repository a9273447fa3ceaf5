/*
 * Turns text and a style into positioned glyphs and remembers each result by content. A request is
 * packed into a byte key; a hit is stamped with the current generation and returned, while a miss
 * resolves a font, lays the text out and is stored. Ending a frame advances the generation and
 * evicts entries left unused too long. Results are shared pointers, so a text a caller still holds
 * outlives its eviction.
 */
#include "gui/element/text_system.h"

#include <algorithm>
#include <cstring>

#include "gui/internal/numbers.h"
#include "text/shape/context.h"

namespace pelm::gui {

// An explicit line height is absolute, in points, not a multiple of the size. Without one, size 12
// gives 15.
float ResolvedTextStyle::line_height_points() const {
  float s = internal::nonneg(size);
  if (line_height) return internal::nonneg(*line_height);
  return s * 1.25f;
}

TextSystem::TextSystem(text::fonts::Fonts fonts) : fonts_(std::move(fonts)) {}
TextSystem::~TextSystem() = default;

void TextSystem::set_fonts(text::fonts::Fonts fonts) {
  fonts_ = std::move(fonts);
  // The key says nothing about the font set, so old entries would be served with glyphs of the
  // replaced fonts.
  cache_.clear();
}

namespace {
// Takes the raw bytes of the object, so it suits plain numbers; padding or pointers would make
// equal values differ.
template <class T>
void append_bytes(std::string& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}
}  // namespace

std::shared_ptr<const ShapedText> TextSystem::shape(std::string_view text,
                                                    std::span<const TextRun> runs,
                                                    const ResolvedTextStyle& style,
                                                    std::optional<float> wrap_width) {
  key_.clear();
  key_.append(text);
  // The separator keeps text "ab" with family "c" apart from text "a" with family "bc".
  key_.push_back('\0');
  key_.append(style.family);
  key_.push_back('\0');
  append_bytes(key_, style.size);
  append_bytes(key_, style.weight);
  // The resolved value goes in, so size 12 with no line height and size 12 with an explicit 15
  // share an entry.
  append_bytes(key_, style.line_height_points());
  // No wrapping is keyed as -1, which no clamped width can equal.
  float wrap = wrap_width ? internal::nonneg(*wrap_width) : -1.0f;
  append_bytes(key_, wrap);
  for (const TextRun& r : runs) {
    append_bytes(key_, r.start);
    append_bytes(key_, r.end);
    append_bytes(key_, r.weight.value_or(0));
  }
  auto it = cache_.find(key_);
  if (it != cache_.end()) {
    it->second.used = generation_;
    return it->second.text;
  }
  auto shaped = shape_uncached(text, runs, style, wrap_width);
  // The map copies the key, so the member buffer keeps its capacity for the next call.
  cache_.emplace(key_, Entry{shaped, generation_});
  return shaped;
}

void TextSystem::end_frame(uint64_t keep) {
  ++generation_;
  // With keep 4, an entry last used in generation 1 survives generation 5 (1 + 4 is not below 5)
  // and goes at 6.
  std::erase_if(cache_, [&](const auto& kv) { return kv.second.used + keep < generation_; });
}

std::shared_ptr<const ShapedText> TextSystem::shape_uncached(std::string_view text,
                                                             std::span<const TextRun> runs,
                                                             const ResolvedTextStyle& style,
                                                             std::optional<float> wrap_width) {
  auto out = std::make_shared<ShapedText>();
  float size = internal::nonneg(style.size);
  out->line_height = style.line_height_points();
  text::fonts::Resolved resolved = fonts_.resolve(style.family, style.weight, false);
  auto [asc, desc] = fonts_.line_metrics(resolved);
  out->ascent = static_cast<float>(asc) * size;
  out->descent = static_cast<float>(desc) * size;
  // Metrics are already set, so an empty text still has a height and a baseline, with one line and
  // no glyphs.
  if (text.empty() || size <= 0) {
    out->lines.push_back({});
    return out;
  }

  text::shape::Attrs base;
  base.family = style.family;
  base.weight = style.weight;
  base.font_size = size;
  base.line_height = out->line_height;
  // The runs must cover the text in order without gaps: fill the holes with the base style.
  std::vector<text::shape::AttrsRun> attrs_runs;
  size_t pos = 0;
  uint32_t index = 0;
  for (const TextRun& r : runs) {
    // Counted before empty runs are skipped, so the first run is 1 and each number matches the
    // caller's order; 0 stays for the base style.
    ++index;
    // Clamping resolves overlaps in favour of the earlier run: with 10 bytes and pos 4, a run
    // 2..20 becomes 4..10.
    size_t start = std::min(std::max(r.start, pos), text.size());
    size_t end = std::min(std::max(r.end, start), text.size());
    if (start > pos) attrs_runs.push_back({pos, start, base});
    if (end > start) {
      text::shape::Attrs a = base;
      if (r.weight) a.weight = *r.weight;
      a.metadata = index;
      attrs_runs.push_back({start, end, a});
    }
    pos = end;
  }
  if (pos < text.size()) attrs_runs.push_back({pos, text.size(), base});

  text::shape::LayoutRequest req;
  req.text = text;
  req.runs = attrs_runs;
  req.defaults = &base;
  if (wrap_width) {
    req.wrap = text::shape::Wrap::WordOrGlyph;
    req.width = std::max<double>(internal::nonneg(*wrap_width), 1.0);
  }
  // The layout is a reference obtained through the lease, so the lease stays in scope until the
  // glyphs are copied out.
  auto lease = fonts_.font_system();
  const text::shape::BufferLayout& layout = lease->layout(req);
  out->glyphs.reserve(layout.glyphs.size());
  for (const text::shape::VisualLine& line : layout.lines) {
    ShapedLine sl;
    sl.first_glyph = out->glyphs.size();
    for (size_t g = line.first_glyph; g < line.end_glyph && g < layout.glyphs.size(); ++g) {
      const text::shape::LayoutGlyph& lg = layout.glyphs[g];
      // Glyph offsets are scaled by the font size, and the vertical one changes sign: 0.1 at size
      // 20 becomes -2.
      float em = static_cast<float>(lg.font_size);
      out->glyphs.push_back({lg.font_id, lg.glyph_id, lg.weight,
                             static_cast<float>(lg.x + lg.x_offset * em),
                             static_cast<float>(-lg.y_offset * em)});
      out->advances.push_back(static_cast<float>(lg.w));
      out->run_of_glyph.push_back(static_cast<uint32_t>(lg.metadata));
    }
    sl.end_glyph = out->glyphs.size();
    sl.width = static_cast<float>(line.width);
    out->width = std::max(out->width, sl.width);
    out->lines.push_back(sl);
  }
  if (out->lines.empty()) out->lines.push_back({});
  return out;
}

}  // namespace pelm::gui
