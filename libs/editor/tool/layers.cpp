// Display names and layer kinds.
#include "editor/tool/layers.h"

#include <cstdint>

#include "editor/tool/internal/common.h"

namespace pelm::editor::layers {
namespace {

// Counted in UTF-8 sequences, not bytes, so a cut line may take more than 40 bytes.
constexpr size_t NAME_CHARS = 40;
// How far past the 40th character a text's first line is read to tell trailing white space
// from more text.
constexpr size_t TRAILING_LOOK = 64;

// An instance can carry the component flag as well, so it is ruled out here and keeps its own
// kind.
bool is_master(const doc::Element& el) {
  return el.rare->component->comp && !el.kind.is<doc::ElementKind::Instance>();
}

// A layer that is switched off doesn't count, so a frame with only such an image stays a frame.
bool has_image_fill(const doc::Element& el) {
  for (const doc::FillLayer& f : el.fills)
    if (!f.off && f.paint.is<doc::Paint::Image>()) return true;
  return false;
}

using tool::internal::is_space;

// The length of the UTF-8 sequence starting at `s[i]` (1 for a stray byte).
size_t char_len(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
  // so 3; 0xF0 >> 3 is 30, so 4.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text counts as one stray byte, which keeps the reads
  // below in range.
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// The first non-blank line of a text, trimmed and limited.
std::string first_line(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size()) return "Text";
  const size_t begin = i;
  size_t chars = 0;
  // Steps by whole sequences, so the cut never falls inside a character.
  while (i < text.size() && text[i] != '\n' && chars < NAME_CHARS) {
    i += char_len(text, i);
    ++chars;
  }
  // Kept because the look-ahead moves `i` on.
  const size_t cut = i;
  bool longer = false;
  // With fewer than 40 characters the loop stopped at the line's end, so nothing can follow. At
  // 40, "   x" after the cut makes the line longer, while "   " and a line break do not.
  if (chars == NAME_CHARS) {
    for (size_t k = 0; i < text.size() && text[i] != '\n' && k < TRAILING_LOOK; ++k, ++i)
      if (!is_space(text[i])) {
        longer = true;
        break;
      }
    if (!longer && i < text.size() && text[i] != '\n') longer = true;  // a long run of spaces
  }
  std::string_view line = text.substr(begin, cut - begin);
  // This also drops the '\r' of a "\r\n" ending, since the loop above stops only at '\n'.
  if (!longer)
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  std::string out = shown(line);
  if (longer) out += "…";
  return out;
}

// Instance and master are asked before the kind, so a master frame is a "Component" and not a
// "Frame". An image fill renames a frame only while it has no children; a rectangle needs no such
// check.
std::string_view kind_word(const doc::Element& el) {
  using K = doc::ElementKind;
  if (el.kind.is<K::Instance>()) return "Instance";
  if (is_master(el)) return "Component";
  if (el.kind.is<K::Frame>()) return has_image_fill(el) && el.children.empty() ? "Image" : "Frame";
  if (el.kind.is<K::Rect>()) return has_image_fill(el) ? "Image" : "Rectangle";
  if (el.kind.is<K::Group>()) return "Group";
  if (el.kind.is<K::AutoLayout>()) return "Auto layout";
  if (el.kind.is<K::Circle>()) return "Ellipse";
  if (el.kind.is<K::Vector>()) return "Vector";
  if (el.kind.is<K::Svg>()) return "SVG";
  if (el.kind.is<K::Mask>()) return "Mask";
  if (el.kind.is<K::Boolean>()) return "Boolean";
  if (el.kind.is<K::Line>()) return "Line";
  if (el.kind.is<K::Clone>()) return "Clone";
  return "Layer";
}

}  // namespace

// Goes through the text one sequence at a time and copies, blanks or replaces each. The result can
// be longer than the input, as one stray byte becomes the three bytes of U+FFFD.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = char_len(text, i);
    const auto b = static_cast<unsigned char>(text[i]);
    if (n == 1 && b >= 0x80) {
      // A single byte of 0x80 or more means char_len found no valid sequence here.
      out += "\xEF\xBF\xBD";
    } else if (n == 1 && (b < 0x20 || b == 0x7F)) {
      out += ' ';
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // A continuation byte is at least 0x80, so the test below 0xA0 leaves just that range.
      out += ' ';  // C1 controls U+0080 to U+009F
    } else if (n == 3 && text.substr(i, 2) == "\xE2\x80" &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += ' ';  // line and paragraph separators
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string display_name(const doc::Element& el) {
  if (el.name && !(*el.name).empty()) return shown(*el.name);
  // Text is handled here, so kind_word has no word for it.
  if (const auto* t = el.kind.get_if<doc::ElementKind::Text>()) return first_line(t->style->content);
  return std::string(kind_word(el));
}

// Asks in the same order as kind_word, so the icon kind and the shown word agree; auto layout is
// split further by its direction.
LayerKind layer_kind(const doc::Element& el) {
  using K = doc::ElementKind;
  if (el.kind.is<K::Instance>()) return LayerKind::Instance;
  if (is_master(el)) return LayerKind::Component;
  if (el.kind.is<K::Frame>())
    return has_image_fill(el) && el.children.empty() ? LayerKind::Image : LayerKind::Frame;
  if (el.kind.is<K::Rect>()) return has_image_fill(el) ? LayerKind::Image : LayerKind::Rect;
  if (el.kind.is<K::Group>()) return LayerKind::Group;
  if (const auto* al = el.kind.get_if<K::AutoLayout>())
    return al->layout->direction == doc::Axis::Vertical ? LayerKind::AutoLayoutVertical
                                                        : LayerKind::AutoLayoutHorizontal;
  if (el.kind.is<K::Circle>()) return LayerKind::Ellipse;
  if (el.kind.is<K::Text>()) return LayerKind::Text;
  if (el.kind.is<K::Vector>()) return LayerKind::Vector;
  if (el.kind.is<K::Svg>()) return LayerKind::Svg;
  if (el.kind.is<K::Mask>()) return LayerKind::Mask;
  if (el.kind.is<K::Boolean>()) return LayerKind::Boolean;
  if (el.kind.is<K::Line>()) return LayerKind::Line;
  if (el.kind.is<K::Clone>()) return LayerKind::Clone;
  return LayerKind::Other;
}

}  // namespace pelm::editor::layers
