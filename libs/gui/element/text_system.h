// Interface text: shaping through a font set of the text library (the built-in Inter faces,
// system fonts as fallback), with a cache of shaped texts that lives across frames, so a panel
// whose labels do not change shapes nothing when it is rebuilt.
//
//   TextSystem texts(text::fonts::Fonts::bundled());
//   ResolvedTextStyle style{.size = 12};
//   std::shared_ptr<const ShapedText> s = texts.shape("Frame", {}, style, std::nullopt);
//   float w = s->width;                          // points
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/paint/display_list.h"
#include "text/fonts/fonts.h"

namespace pelm::gui {

// One visual line of a shaped text.
struct ShapedLine {
  size_t first_glyph = 0;
  size_t end_glyph = 0;
  float width = 0;
};

// A shaped text: glyphs with their pen x (relative to their line's start), advance and the
// index of the styled run they belong to (run 0 is the text's own style when there are none).
struct ShapedText {
  std::vector<PlacedGlyph> glyphs;
  std::vector<float> advances;
  std::vector<uint32_t> run_of_glyph;
  std::vector<ShapedLine> lines;
  float width = 0;        // widest line, points
  float line_height = 0;  // points
  float ascent = 0;       // points above the baseline
  float descent = 0;      // points below the baseline
  float height() const {
    return line_height * static_cast<float>(lines.empty() ? 1 : lines.size());
  }
  // Distance from a line box's top to its baseline (the line's leading is shared equally).
  float baseline() const { return (line_height - (ascent + descent)) / 2 + ascent; }
};

class TextSystem {
 public:
  explicit TextSystem(text::fonts::Fonts fonts);
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // Shapes `text` in `style` with the styled `runs` (their weights; colours play no part),
  // broken into lines at `wrap_width` when given. Cached by everything that shapes it.
  std::shared_ptr<const ShapedText> shape(std::string_view text, std::span<const TextRun> runs,
                                          const ResolvedTextStyle& style,
                                          std::optional<float> wrap_width);
  // Drops cached texts not used in the last `keep` calls of `end_frame`.
  void end_frame(uint64_t keep = 4);
  size_t cache_size() const { return cache_.size(); }
  text::fonts::Fonts& fonts() { return fonts_; }
  const text::fonts::Fonts& fonts() const { return fonts_; }
  // Shapes with `fonts` from now on (the system set once it has been indexed); texts shaped
  // before are dropped.
  void set_fonts(text::fonts::Fonts fonts);

 private:
  struct Entry {
    std::shared_ptr<const ShapedText> text;
    uint64_t used = 0;
  };
  std::shared_ptr<const ShapedText> shape_uncached(std::string_view text,
                                                   std::span<const TextRun> runs,
                                                   const ResolvedTextStyle& style,
                                                   std::optional<float> wrap_width);

  text::fonts::Fonts fonts_;
  std::unordered_map<std::string, Entry> cache_;
  std::string key_;
  uint64_t generation_ = 1;
};

}  // namespace pelm::gui
