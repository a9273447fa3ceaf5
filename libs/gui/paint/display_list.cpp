/*
 * Writes a display list as text. `dump` visits the items in paint order with a `Dumper`, whose
 * overloads append a keyword and then the item's values to one shared string through the small
 * helpers above it. Optional parts such as corner radii, a background, a border or an icon's turns
 * are written only when present, which keeps the lines short.
 */
#include "gui/paint/display_list.h"

#include <charconv>

namespace pelm::gui {

namespace {

// Without a precision `to_chars` writes the shortest text that reads back as the same float,
// whatever the locale, so 0.1f gives `0.1`. The buffer has room for any float, which is why `ec`
// is not looked at.
void num(std::string& out, float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Position, then size: a 100 by 40 box at (10, 20) reads `10,20 100x40`.
void rect(std::string& out, const Bounds& b) {
  num(out, b.x);
  out += ',';
  num(out, b.y);
  out += ' ';
  num(out, b.w);
  out += 'x';
  num(out, b.h);
}

void color(std::string& out, const Hsla& c) {
  out += "hsla(";
  num(out, c.h);
  out += ',';
  num(out, c.s);
  out += ',';
  num(out, c.l);
  out += ',';
  num(out, c.a);
  out += ')';
}

void corners(std::string& out, const Corners& r) {
  if (!r.any()) return;
  out += " r=";
  num(out, r.top_left);
  out += ',';
  num(out, r.top_right);
  out += ',';
  num(out, r.bottom_right);
  out += ',';
  num(out, r.bottom_left);
}

// `std::visit` needs an overload for every alternative of `DisplayItem`, so a new kind of item
// does not compile until it is given a text form here.
struct Dumper {
  std::string& out;

  void operator()(const Quad& q) {
    out += "quad ";
    rect(out, q.bounds);
    corners(out, q.radii);
    if (!q.background.is_transparent()) {
      out += " bg=";
      color(out, q.background);
    }
    if (q.border_widths.any()) {
      out += " border=";
      num(out, q.border_widths.top);
      out += ',';
      num(out, q.border_widths.right);
      out += ',';
      num(out, q.border_widths.bottom);
      out += ',';
      num(out, q.border_widths.left);
      out += ' ';
      color(out, q.border_color);
    }
  }
  void operator()(const Shadow& s) {
    out += "shadow ";
    rect(out, s.bounds);
    corners(out, s.radii);
    out += " offset=";
    num(out, s.shadow.offset.x);
    out += ',';
    num(out, s.shadow.offset.y);
    out += " blur=";
    num(out, s.shadow.blur);
    out += " spread=";
    num(out, s.shadow.spread);
    out += ' ';
    color(out, s.shadow.color);
  }
  void operator()(const Checker& c) {
    out += "checker ";
    rect(out, c.bounds);
    corners(out, c.radii);
    out += " cell=";
    num(out, c.pattern.size);
    out += ' ';
    color(out, c.pattern.base);
    out += ' ';
    color(out, c.pattern.square);
  }
  void operator()(const GlyphRun& g) {
    out += "glyphs ";
    num(out, g.origin.x);
    out += ',';
    num(out, g.origin.y);
    out += " size=";
    num(out, g.font_size);
    out += ' ';
    color(out, g.color);
    out += " [";
    bool first = true;
    for (const PlacedGlyph& p : g.glyphs) {
      if (!first) out += ' ';
      first = false;
      out += std::to_string(p.face);
      out += ':';
      out += std::to_string(p.glyph);
      out += '@';
      num(out, p.x);
    }
    out += ']';
  }
  void operator()(const Icon& i) {
    out += "icon ";
    rect(out, i.bounds);
    out += ' ';
    out += i.asset;
    out += ' ';
    color(out, i.color);
    if (i.quarter_turns) {
      out += " turns=";
      out += std::to_string(i.quarter_turns);
    }
  }
  // The pixmap is left out, so the text shows where an image goes but not which one it is.
  void operator()(const Image& i) {
    out += "image ";
    rect(out, i.bounds);
    corners(out, i.radii);
  }
  void operator()(const PushClip& c) {
    out += "clip ";
    rect(out, c.bounds);
  }
  void operator()(const PopClip&) { out += "end-clip"; }
  void operator()(const PushOpacity& o) {
    out += "opacity ";
    num(out, o.opacity);
  }
  void operator()(const PopOpacity&) { out += "end-opacity"; }
};

}  // namespace

std::string DisplayList::dump() const {
  std::string out;
  for (const DisplayItem& item : items_) {
    std::visit(Dumper{out}, item);
    out += '\n';
  }
  return out;
}

}  // namespace pelm::gui
