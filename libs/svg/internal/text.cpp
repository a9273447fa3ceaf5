// Text: chunks, spans and per-character shifts collected from text, tspan, textPath and a;
// the optional text layout then places glyphs and the outline group is built from them.
#include <algorithm>
#include <array>
#include <cmath>

#include "svg/internal/resolver.h"
#include "svg/internal/shapes.h"

namespace pelm::svg::internal {
namespace {

// Length of a UTF-8 sequence from its lead byte (1 for stray bytes).
size_t utf8_len(unsigned char c) {
  // The shifts leave the marker bits: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >> 4 is 0xe, so
  // three. A continuation byte such as 0x82 matches none of the tests and falls to the final 1.
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xe) return 3;
  if ((c >> 3) == 0x1e) return 4;
  return 1;
}

// Appends `text` as valid UTF-8: every malformed sequence becomes U+FFFD, so that characters
// counted by their lead bytes and characters stepped through by length agree.
void append_valid_utf8(std::string_view text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = utf8_len(c);
    // A length of 1 from a byte of 0x80 or more means a stray byte, not ASCII.
    bool ok = len > 1 || c < 0x80;
    if (ok && len > 1) {
      // The sequence is cut off by the end of the text; this is tested first so that the loop
      // can't read past it.
      if (i + len > text.size()) ok = false;
      for (size_t k = 1; ok && k < len; ++k)
        ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Steps over one byte, not the whole supposed sequence, so a good character after a broken
      // lead byte survives. A text ending in E2 82 therefore yields two replacement characters.
      ++i;
    }
  }
}

// Splits a font-family list at its commas. A quoted name is taken as a family name even if it
// reads `serif`; `Foo, serif` gives a named family, then Serif with an empty name. A list with no
// usable entry gives the single `fallback`.
std::vector<FontFamily> families_of(std::string_view list, const std::string& fallback) {
  std::vector<FontFamily> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') &&
        item.back() == item.front()) {
      out.push_back({GenericFamily::None, std::string(item.substr(1, item.size() - 2))});
    } else if (!item.empty()) {
      static constexpr std::pair<std::string_view, GenericFamily> G[] = {
          {"serif", GenericFamily::Serif},
          {"sans-serif", GenericFamily::SansSerif},
          {"cursive", GenericFamily::Cursive},
          {"fantasy", GenericFamily::Fantasy},
          {"monospace", GenericFamily::Monospace}};
      GenericFamily g = GenericFamily::None;
      for (const auto& [name, kind] : G)
        if (item == name) g = kind;
      out.push_back({g, g == GenericFamily::None ? std::string(item) : std::string()});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (out.empty()) out.push_back({GenericFamily::None, fallback});
  return out;
}

// Per-character values from one element's list attribute, starting at its first character.
struct ListAttr {
  // Both ends count characters of the whole text element, not of the element that carries the
  // attribute, and `end` is exclusive.
  size_t start = 0;
  size_t end = 0;  // set when the element closes
  // In user units, except for rotate, whose numbers are stored as written. collect_text adds no
  // empty list, and per_char_values relies on that when it takes the last value.
  std::vector<float> values;
  int which = 0;  // 0 x, 1 y, 2 dx, 3 dy, 4 rotate
};

// Sums straight segments directly and curves as 16 chords each. A Move adds nothing, and a Close
// adds the way back to the start of its subpath: a square of side 10 drawn with three lines and a
// Close gives 40. `d.points` must hold as many points as the verbs call for.
float path_length(const PathData& d) {
  double len = 0;
  Point cur{}, start{};
  size_t pi = 0;
  auto seg = [&](Point a, Point b) { len += std::hypot(double(b.x) - a.x, double(b.y) - a.y); };
  for (Verb v : d.verbs) {
    if (v == Verb::Move) {
      cur = start = d.points[pi++];
    } else if (v == Verb::Line) {
      seg(cur, d.points[pi]);
      cur = d.points[pi++];
    } else if (v == Verb::Close) {
      seg(cur, start);
      cur = start;
    } else {
      const int n = v == Verb::Quad ? 2 : 3;
      // A Quad has no third point, so index pi + 2 is read for a cubic alone; for a quad it may
      // lie past the end.
      Point p[4] = {cur, d.points[pi], d.points[pi + 1], n == 3 ? d.points[pi + 2] : Point{}};
      if (n == 2) p[3] = p[2], p[2] = p[1];
      Point prev = cur;
      for (int i = 1; i <= 16; ++i) {
        const double t = i / 16.0, u = 1 - t;
        const Point q{float(u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x +
                            t * t * t * p[3].x),
                      float(u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y +
                            t * t * t * p[3].y)};
        seg(prev, q);
        prev = q;
      }
      cur = p[3];
      pi += size_t(n);
    }
  }
  return float(len);
}

}  // namespace

// What the walk over a text element gathers: the styles met, the text runs in order, the
// per-character list attributes and the paths text flows along.
struct TextContent {
  struct Run {
    std::string text;
    uint32_t style;  // index into `styles`
    // Set for the text node that follows the start of a textPath, which begins a chunk even
    // without x or y.
    bool chunk_start;
    // Points into `flows`; null for text that follows no path.
    const PathFlow* flow;
    // textLength and lengthAdjust of the nearest element that sets a length.
    std::optional<float> text_length;
    LengthAdjust length_adjust;
  };
  std::vector<Style> styles;
  std::vector<Run> runs;
  std::vector<ListAttr> lists;
  // Held by pointer so that the addresses kept in runs and frames survive the growth of the
  // vector.
  std::vector<std::unique_ptr<PathFlow>> flows;
  // Characters, not bytes, over all runs. enter_text steps through the runs by the same count, and
  // the per-character values are indexed by it.
  size_t chars = 0;
};

namespace {

using CharValues = std::array<std::vector<std::optional<float>>, 5>;

// x, y, dx, dy and rotate per character; later (inner) lists override earlier (outer) ones.
CharValues per_char_values(const std::vector<ListAttr>& lists, size_t chars) {
  // With start 2, end 5 and values 10 and 20, an x list sets characters 2 and 3 and leaves 4 to an
  // outer list, while a rotate list gives 4 the value 20 as well. Inner lists win because
  // collect_text appends lists as elements open, outer before inner.
  CharValues val;
  for (auto& v : val) v.assign(chars, std::nullopt);
  for (const ListAttr& la : lists) {
    // `end` may exceed the count, because trailing spaces are taken off after the lists were
    // closed.
    const size_t end = std::min(la.end, chars);
    for (size_t i = la.start; i < end; ++i) {
      const size_t k = i - la.start;
      if (k < la.values.size())
        val[la.which][i] = la.values[k];
      else if (la.which == 4)
        val[4][i] = la.values.back();  // the last rotation carries on
      else
        break;
    }
  }
  return val;
}

}  // namespace

// Walks the tree with two stacks that grow and shrink together: `stack` holds the state of the
// open elements, `cursor` the next child of each. `last_space` carries across element borders, so
// `a <tspan> b</tspan>` keeps one space between the letters. Style 0 is the text element's own.
void Resolver::collect_text(pugi::xml_node el, const Ctx& ctx, uint32_t si, TextContent& tc) {
  auto& styles = tc.styles;
  auto& runs = tc.runs;
  auto& lists = tc.lists;
  auto& flows = tc.flows;
  size_t& chars = tc.chars;
  styles.push_back(styles_[si]);
  bool last_space = true;  // leading white space of the text is dropped
  const bool preserve_root = std::string_view(el.attribute("xml:space").value()) == "preserve";

  struct Frame {
    pugi::xml_node node;
    uint32_t style;
    bool preserve;
    const PathFlow* flow;
    size_t first_list;
    std::optional<float> text_length;
    LengthAdjust length_adjust;
  };
  std::vector<Frame> stack;
  auto open_element = [&](pugi::xml_node n, uint32_t style, bool preserve, const PathFlow* flow) {
    const size_t first = lists.size();
    const Style& s = styles[style];
    static constexpr const char* NAMES[] = {"x", "y", "dx", "dy", "rotate"};
    for (int k = 0; k < 5; ++k) {
      pugi::xml_attribute a = n.attribute(NAMES[k]);
      if (!a) continue;
      auto l = parse_length_list(a.value());
      // An unreadable or empty list counts as absent, so outer values still show through.
      if (!l || l->empty()) continue;
      ListAttr la{chars, 0, {}, k};
      // Percentages of x and dx refer to the width, those of y and dy to the height. For rotate
      // the axis goes unused.
      const Axis axis = (k == 0 || k == 2) ? Axis::X : Axis::Y;
      for (const auto& v : *l)
        la.values.push_back(k == 4 ? to_f32(v.value) : to_user(v, axis, s.font_size, ctx.vp));
      lists.push_back(std::move(la));
    }
    // Taken from the enclosing element until one sets its own textLength; lengthAdjust counts only
    // on an element that sets a length.
    std::optional<float> text_length = stack.empty() ? std::nullopt : stack.back().text_length;
    LengthAdjust adjust = stack.empty() ? LengthAdjust::Spacing : stack.back().length_adjust;
    if (auto l = parse_length(n.attribute("textLength").value()); l && l->value >= 0) {
      text_length = to_user(*l, Axis::X, s.font_size, ctx.vp);
      adjust = std::string_view(n.attribute("lengthAdjust").value()) == "spacingAndGlyphs"
                   ? LengthAdjust::SpacingAndGlyphs
                   : LengthAdjust::Spacing;
    }
    stack.push_back({n, style, preserve, flow, first, text_length, adjust});
  };
  open_element(el, 0, preserve_root, nullptr);
  bool new_chunk_flow = false;
  // Children are visited through an explicit cursor per frame.
  std::vector<pugi::xml_node> cursor{el.first_child()};
  while (!stack.empty()) {
    pugi::xml_node& c = cursor.back();
    if (!c) {
      for (size_t i = stack.back().first_list; i < lists.size(); ++i)
        if (lists[i].end == 0) lists[i].end = chars;
      stack.pop_back();
      cursor.pop_back();
      continue;
    }
    const pugi::xml_node n = c;
    // Advance before anything is pushed: `c` refers into `cursor`, and a push may move its
    // storage, while `n` is a copy. The same holds for `f` below, which must not be used once
    // open_element has pushed onto `stack`.
    c = c.next_sibling();
    const Frame& f = stack.back();
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      std::string valid, out;
      append_valid_utf8(n.value(), valid);
      for (const char* p = valid.c_str(); *p; ++p) {
        char ch = *p;
        // Without preserve, line breaks vanish and blanks shrink to one, so a line break and two
        // spaces between `a` and `b` leave one space. With preserve, a line break becomes a space.
        if (ch == '\n' || ch == '\r') {
          if (!f.preserve) continue;
          ch = ' ';
        }
        if (ch == '\t') ch = ' ';
        if (ch == ' ' && !f.preserve && last_space) continue;
        last_space = ch == ' ';
        out += ch;
        // Continuation bytes have the form 10xxxxxx; counting the others counts characters, which
        // holds because the text was made valid first.
        if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++chars;
      }
      if (!out.empty())
        runs.push_back(
            {std::move(out), f.style, new_chunk_flow, f.flow, f.text_length, f.length_adjust});
      new_chunk_flow = false;
      continue;
    }
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = local_name(n);
    if (name != "tspan" && name != "textPath" && name != "a") continue;
    if (stack.size() >= MAX_DEPTH) continue;
    // Decorations start out off in the result, which is why they are merged in by hand below; a
    // child can add to them but not remove them.
    Style s = compute_style(styles[f.style], doc_.specified(n), ctx.vp);
    if (s.display_none) continue;
    // Decorations reach the descendants of the element that sets them.
    s.underline |= styles[f.style].underline;
    s.overline |= styles[f.style].overline;
    s.line_through |= styles[f.style].line_through;
    styles.push_back(std::move(s));
    const PathFlow* flow = f.flow;
    if (name == "textPath") {
      const pugi::xml_node target = doc_.by_id(href_id(n));
      // Without a path to follow, the textPath is skipped together with its text.
      if (!target || local_name(target) != "path") continue;
      auto pf = std::make_unique<PathFlow>();
      pf->id = target.attribute("id").value();
      pf->path = shape_path(target, "path", styles.back(), ctx.vp).value_or(PathData{});
      if (const Transform ts = transform_attr(target); ts.is_finite() && !ts.is_identity())
        for (Point& p : pf->path.points) p = ts.map(p);
      auto off = parse_length(n.attribute("startOffset").value());
      if (off)
        pf->start_offset = off->unit == Unit::Percent
                               ? to_f32(off->value / 100 * path_length(pf->path))
                               : to_user(*off, Axis::Other, styles.back().font_size, ctx.vp);
      // The pointer is taken before the move leaves `pf` empty.
      flow = pf.get();
      flows.push_back(std::move(pf));
      new_chunk_flow = true;
    }
    // An attribute that is present decides by itself, so a value other than `preserve` turns
    // preserving off.
    const bool preserve = n.attribute("xml:space")
                              ? std::string_view(n.attribute("xml:space").value()) == "preserve"
                              : f.preserve;
    open_element(n, uint32_t(styles.size() - 1), preserve, flow);
    cursor.push_back(n.first_child());
  }
  // Trailing white space of the text is dropped.
  if (!preserve_root) {
    // A space is one byte and one character, so text and count shrink together. A run emptied here
    // is removed and the check goes on with the one before it.
    while (!runs.empty() && !runs.back().text.empty() && runs.back().text.back() == ' ') {
      runs.back().text.pop_back();
      --chars;
      if (runs.back().text.empty()) runs.pop_back();
    }
  }
}

// enter_text calls this with an empty box while it builds the chunks, and again with the box of
// the outlines for paints that need it. In Clip mode the styled paints are ignored: the span gets
// a plain fill under its clip-rule and no stroke.
TextSpan Resolver::span_of(const Style& s, const Ctx& ctx, const LazyBox& box) {
  const bool clip = ctx.mode == Mode::Clip;
  TextSpan sp;
  if (clip) {
    sp.fill = Fill{Color{}, 1, s.clip_rule};
  } else {
    sp.fill = fill_of(s, box, ctx.vp, ctx.context);
    sp.stroke = stroke_of(s, box, ctx.vp, ctx.context);
  }
  sp.visible = s.visible;
  sp.font = Font{families_of(s.font_family, options_.font_family), s.font_weight, s.font_style,
                 s.font_stretch};
  sp.font_size = s.font_size;
  sp.letter_spacing = s.letter_spacing;
  sp.word_spacing = s.word_spacing;
  sp.small_caps = s.small_caps;
  const Decoration deco{sp.fill, sp.stroke};
  if (s.underline) sp.decoration.underline = deco;
  if (s.overline) sp.decoration.overline = deco;
  if (s.line_through) sp.decoration.line_through = deco;
  sp.dominant_baseline = s.dominant_baseline;
  sp.alignment_baseline = s.alignment_baseline;
  if (s.baseline_shift.kind != BaselineShift::Kind::Baseline)
    sp.baseline_shift.push_back(s.baseline_shift);
  return sp;
}

namespace {

// The glyph outlines of one laid-out span placed in the text's user space, then its decorations.
PathData span_outline(const LaidOutSpan& ls) {
  PathData d;
  auto append = [&](const PathData& src, const Transform& ts) {
    size_t pi = 0;
    for (Verb v : src.verbs) {
      const size_t n = v == Verb::Move || v == Verb::Line ? 1
                       : v == Verb::Quad                  ? 2
                       : v == Verb::Cubic                 ? 3
                                                          : 0;
      // Stops at the first verb that lacks points, so verbs and points in the result agree.
      if (pi + n > src.points.size()) break;
      d.verbs.push_back(v);
      for (size_t k = 0; k < n; ++k) d.points.push_back(ts.map(src.points[pi++]));
    }
  };
  for (const PositionedGlyph& g : ls.glyphs) append(g.outline, g.transform);
  append(ls.decorations, Transform{});
  return d;
}

}  // namespace

void Resolver::add_outline(Text& text, std::vector<PathData> outlines) {
  // The outline group: one path per laid-out span, painted like the span; empty without a
  // layout.
  const NodeId root{uint32_t(tree_.nodes.size())};
  if (!add_node(Group{}, root)) return;
  std::get<Group>(tree_.nodes[root.index]).abs_transform = text.abs_transform;
  text.outline = root;
  for (size_t i = 0; i < text.laid_out.size() && i < outlines.size(); ++i) {
    const LaidOutSpan& ls = text.laid_out[i];
    // The indices come from the layout object, so an entry that names no existing chunk or span is
    // skipped.
    if (ls.chunk >= text.chunks.size() || ls.span >= text.chunks[ls.chunk].spans.size()) continue;
    if (outlines[i].verbs.empty() || outlines[i].verbs.front() != Verb::Move) continue;
    const TextSpan& sp = text.chunks[ls.chunk].spans[ls.span];
    Path p;
    p.visible = sp.visible;
    p.fill = sp.fill;
    p.stroke = sp.stroke;
    p.abs_transform = text.abs_transform;
    p.data = std::move(outlines[i]);
    if (!add_node(std::move(p), root)) return;
  }
}

// The order matters: collect the runs, cut them into chunks and spans, open the group, lay out,
// repaint, then add the outline and last the text node, which by then holds the outline's id.
void Resolver::enter_text(pugi::xml_node el, const Ctx& ctx, uint32_t si) {
  TextContent tc;
  collect_text(el, ctx, si, tc);
  // Text of collapsible blanks alone ends here and adds no node.
  if (tc.chars == 0) return;
  const size_t chars = tc.chars;
  const CharValues val = per_char_values(tc.lists, chars);
  const auto& styles = tc.styles;
  const auto& runs = tc.runs;

  Text text;
  text.id = el.attribute("id").value();
  const Style& root_style = styles[0];
  text.writing_mode = root_style.writing_mode;
  text.direction = root_style.direction;
  auto any = [&](int k) {
    return std::any_of(val[k].begin(), val[k].end(), [](auto& v) { return v.has_value(); });
  };
  // A list without any value stays an empty vector; otherwise it has one entry per character, 0
  // where nothing was set: dx="5" on `abc` gives 5, 0, 0.
  for (int k = 2; k < 5; ++k) {
    if (!any(k)) continue;
    auto& dst = k == 2 ? text.dx : k == 3 ? text.dy : text.rotate;
    for (auto& v : val[k]) dst.push_back(v.value_or(0));
  }
  // The style of each span, to paint it again once the text's box is known.
  std::vector<std::vector<uint32_t>> span_styles;
  size_t ci = 0;
  for (const TextContent::Run& r : runs) {
    const Style& s = styles[r.style];
    size_t i = 0;
    while (i < r.text.size() && ci < chars) {
      // An absolute x or y starts a chunk: x="0 50" on `abc` gives `a` and `bc`.
      const bool starts = ci == 0 || (r.chunk_start && i == 0) || val[0][ci] || val[1][ci];
      if (starts || text.chunks.empty()) {
        TextChunk c;
        c.x = val[0][ci];
        c.y = val[1][ci];
        c.anchor = s.text_anchor;
        if (r.flow) c.flow = *r.flow;
        text.chunks.push_back(std::move(c));
      }
      TextChunk& chunk = text.chunks.back();
      const size_t len =
          std::min(utf8_len(static_cast<unsigned char>(r.text[i])), r.text.size() - i);
      // Extend the last span when it has the same style, else start one.
      if (chunk.spans.empty() || i == 0 || starts) {
        chunk.spans.push_back(span_of(s, ctx, LazyBox()));
        // Start and end are byte offsets in the chunk's text, not character counts.
        chunk.spans.back().start = chunk.text.size();
        chunk.spans.back().text_length = r.text_length;
        chunk.spans.back().length_adjust = r.length_adjust;
        // Adds a row when a chunk was just made. A new chunk gets a span at once, so rows and
        // chunks stay in step, as the repainting below requires.
        span_styles.resize(text.chunks.size());
        span_styles.back().push_back(r.style);
      }
      chunk.text.append(r.text, i, len);
      chunk.spans.back().end = chunk.text.size();
      i += len;
      ++ci;
    }
  }

  auto inner = open_group(el, ctx, si, element_transform(el, styles_[si], ctx.vp), false);
  if (!inner) return;
  text.abs_transform = inner->abs;
  std::vector<PathData> outlines;
  if (options_.text_layout) {
    text.laid_out = options_.text_layout->lay_out(text);
    for (const LaidOutSpan& ls : text.laid_out) outlines.push_back(span_outline(ls));
    // Paints in object-bounding-box units resolve against the box of the glyph outlines.
    PathData all;
    for (const PathData& d : outlines) {
      all.verbs.insert(all.verbs.end(), d.verbs.begin(), d.verbs.end());
      all.points.insert(all.points.end(), d.points.begin(), d.points.end());
    }
    // The lambda holds `all` by reference, so `all` must stay in scope and unchanged while the box
    // is in use.
    const LazyBox box([&all] { return all.bounds(); });
    for (size_t c = 0; c < span_styles.size(); ++c) {
      for (size_t k = 0; k < span_styles[c].size() && k < text.chunks[c].spans.size(); ++k) {
        const Style& st = styles[span_styles[c][k]];
        if (st.fill.kind != PaintSpec::Kind::Url && st.stroke.kind != PaintSpec::Kind::Url)
          continue;
        TextSpan& sp = text.chunks[c].spans[k];
        // Only the paints are copied over, since the rebuilt span lacks the offsets and textLength
        // set during the split.
        const TextSpan painted = span_of(st, ctx, box);
        sp.fill = painted.fill;
        sp.stroke = painted.stroke;
        sp.decoration = painted.decoration;
      }
    }
  }
  add_outline(text, std::move(outlines));
  // add_outline returns nothing, so a failure there can be seen only in `error_`.
  if (error_) return;
  add_node(std::move(text), inner->parent);
}

}  // namespace pelm::svg::internal
