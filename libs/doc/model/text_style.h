// Text records: `TextStyle` (the payload of a text element: its content and every paragraph- and
// character-level setting), `Span` (a styled range of the content) and their small value types.
//
//   TextStyle t{.content = "Hello", .size = Bound<double>{16, std::nullopt}};
//   Span bold{.text = "Hello", .bold = true};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "doc/model/record.h"

namespace pelm::doc {

struct WeightCases {
  // 100 to 900, with the token it came from if any.
  struct Numeric {
    Bound<uint16_t> weight;
    static constexpr std::string_view NAME = "Numeric";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(weight); }
  };
  // A weight given by a name alone, as written: a token reference with its "$", or a word.
  struct Named {
    std::string name;
    static constexpr std::string_view NAME = "Named";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
};
struct Weight : WeightCases, Tagged<WeightCases::Numeric, WeightCases::Named> {
  using Tagged::Tagged;
};

struct LineHeightCases {
  // A multiple of the font size, or a line-height token.
  struct Multiplier {
    Bound<double> value;
    static constexpr std::string_view NAME = "Multiplier";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(value); }
  };
  // Follows the font; the number is the natural line height last measured, for printing only.
  struct Auto {
    double measured = 0;
    static constexpr std::string_view NAME = "Auto";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(measured); }
  };
};
struct LineHeight : LineHeightCases, Tagged<LineHeightCases::Multiplier, LineHeightCases::Auto> {
  using Tagged::Tagged;
};

enum class TextAlign : uint8_t { Left, Center, Right, Justify };
std::span<const std::string_view> case_names(TextAlign);
enum class VAlign : uint8_t { Top, Center, Bottom };
std::span<const std::string_view> case_names(VAlign);
enum class TextCase : uint8_t { Upper, Lower, Title, Unchanged };
std::span<const std::string_view> case_names(TextCase);
// The text box's sizing mode, an element-level setting.
enum class TextSizing : uint8_t { Auto, AutoHeight, AutoWidth, Fixed };
std::span<const std::string_view> case_names(TextSizing);
enum class ListKind : uint8_t { Bullet, Numbered, Plain };
std::span<const std::string_view> case_names(ListKind);

struct ListMarker {
  ListKind kind = ListKind::Bullet;
  std::optional<uint8_t> level;  // 0 to 9

  static constexpr std::string_view NAME = "ListMarker";
  static constexpr std::array<std::string_view, 2> FIELDS{"kind", "level"};
  auto fields() const { return std::tie(kind, level); }
};

struct FontFeature {
  std::string tag;
  std::optional<uint32_t> value;

  static constexpr std::string_view NAME = "FontFeature";
  static constexpr std::array<std::string_view, 2> FIELDS{"tag", "value"};
  auto fields() const { return std::tie(tag, value); }
};

struct TextStyle {
  std::string content;
  std::optional<Bound<std::string>> family;
  std::optional<Bound<double>> size;
  std::optional<Weight> weight;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::optional<TextAlign> align;
  std::optional<VAlign> valign;
  std::optional<bool> rtl;
  std::optional<LineHeight> line_height;
  std::optional<Bound<double>> letter_spacing;
  std::optional<TextCase> case_;  // "case" is a keyword
  std::optional<uint32_t> clamp;
  std::optional<std::string> typography;
  std::vector<RawArg> extra;
  bool letter_spacing_em = false;
  std::optional<double> paragraph_spacing;
  std::optional<double> paragraph_indent;
  std::optional<std::vector<ListMarker>> list;
  std::optional<double> list_spacing;
  std::optional<std::vector<FontFeature>> features;

  static constexpr std::string_view NAME = "TextStyle";
  static constexpr std::array<std::string_view, 22> FIELDS{
      "content",  "family",     "size",           "weight",    "italic",     "underline",
      "strike",   "align",      "valign",         "rtl",       "line_height", "letter_spacing",
      "case",     "clamp",      "typography",     "extra",     "letter_spacing_em",
      "paragraph_spacing", "paragraph_indent", "list", "list_spacing", "features"};
  auto fields() const {
    return std::tie(content, family, size, weight, italic, underline, strike, align, valign, rtl, line_height,
                    letter_spacing, case_, clamp, typography, extra, letter_spacing_em, paragraph_spacing,
                    paragraph_indent, list, list_spacing, features);
  }
};

// One styled range of a text. With `range` (UTF-16 offsets of the content) it is located by
// position; otherwise by the `occurrence`-th match of `text` in the case-transformed content.
struct Span {
  std::string text;
  std::optional<uint32_t> occurrence;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::optional<Weight> weight;
  std::optional<Bound<double>> size;
  std::optional<Bound<std::string>> family;
  std::optional<Paint> paint;
  std::optional<Bound<double>> opacity;
  std::optional<Bound<double>> letter_spacing;
  std::optional<std::string> link;
  std::vector<RawArg> extra;
  std::optional<std::pair<uint32_t, uint32_t>> range;

  static constexpr std::string_view NAME = "Span";
  static constexpr std::array<std::string_view, 15> FIELDS{
      "text", "occurrence", "bold",    "italic",         "underline", "strike", "weight", "size",
      "family", "paint",    "opacity", "letter_spacing", "link",      "extra",  "range"};
  auto fields() const {
    return std::tie(text, occurrence, bold, italic, underline, strike, weight, size, family, paint, opacity,
                    letter_spacing, link, extra, range);
  }
};

}  // namespace pelm::doc
