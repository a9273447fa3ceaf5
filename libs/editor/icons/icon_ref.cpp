/*
 * Turns icon tags into references and back, and writes an icon's SVG text. Parsing splits the text
 * at slashes, validates each piece and then chooses the pack and style from how many pieces there
 * were. Printing shortens Phosphor references to the bare form that parsing expands again. The SVG
 * writer sends its numbers through one formatter, so sizes, view box and stroke widths share the
 * same rounding.
 */
#include "editor/icons/icon_ref.h"

#include <cmath>
#include <cstdio>

namespace pelm::editor::icons {
namespace {

bool ascii_alnum(char c) {
  // Explicit ranges keep the check independent of the locale and reject the bytes of non-ASCII
  // UTF-8 characters.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool valid_segment(std::string_view s) {
  if (s.empty() || !ascii_alnum(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

void append_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

}  // namespace

std::optional<IconRef> IconRef::parse(std::string_view text) {
  // A lone "icon:" leaves an empty text, which fails as an empty segment below.
  if (text.size() > 4 && text.starts_with("icon:")) text.remove_prefix(5);
  std::string_view pieces[3];
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t slash = text.find('/', start);
    // Reaching this with three pieces stored means a third slash was found; stopping here keeps
    // the array index in range.
    if (count == 3) return std::nullopt;
    pieces[count++] = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!valid_segment(pieces[i])) return std::nullopt;
  }
  if (count == 3) return make(pieces[0], pieces[1], pieces[2]);
  if (count == 2) return make(pieces[0], "", pieces[1]);
  const std::string_view name = pieces[0];
  for (std::string_view style : {"thin", "light", "bold", "fill", "duotone"}) {
    // At least one character must precede the hyphen. "house-bold" splits into "house" and "bold",
    // while "fill" alone stays a name in the regular style.
    if (name.size() > style.size() + 1 && name.ends_with(style) &&
        name[name.size() - style.size() - 1] == '-') {
      return make("phosphor", style, name.substr(0, name.size() - style.size() - 1));
    }
  }
  return make("phosphor", "regular", name);
}

std::string IconRef::tag() const {
  if (pack == "phosphor") {
    if (style.empty() || style == "regular") return name;
    return name + "-" + style;
  }
  return pack + "/" + style + "/" + name;
}

std::string num(double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.4f", value);
  // snprintf returns the length it wanted to write, which may exceed the buffer, so the copy is
  // limited to the characters actually stored.
  std::string s(buf, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1) : 0);
  // Zeros are stripped only after a decimal point: "24.0000" becomes "24", and the zero in "960"
  // survives.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string IconSource::svg(double width, double height) const {
  std::string out = "<svg";
  append_attr(out, "xmlns", "http://www.w3.org/2000/svg");
  append_attr(
      out, "viewBox",
      num(view_box[0]) + " " + num(view_box[1]) + " " + num(view_box[2]) + " " + num(view_box[3]));
  append_attr(out, "width", num(width));
  append_attr(out, "height", num(height));
  const bool override_width = stroke && std::isfinite(*stroke) && *stroke > 0;
  bool named_width = false;
  for (const auto& [name, value] : attrs) {
    // Replacing the value in place keeps the attribute order and avoids a second stroke-width,
    // which would make the XML malformed.
    if (override_width && name == "stroke-width") {
      named_width = true;
      append_attr(out, name, num(*stroke));
    } else {
      append_attr(out, name, value);
    }
  }
  if (override_width && !named_width && kind == StyleKind::Stroke) {
    append_attr(out, "stroke-width", num(*stroke));
  }
  out += '>';
  out += body;
  out += "</svg>";
  return out;
}

}  // namespace pelm::editor::icons
