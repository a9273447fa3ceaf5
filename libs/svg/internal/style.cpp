/*
 * Turns the specified property texts of one element into a computed Style, starting from the
 * parent's values. compute_style copies the inherited fields, then runs over the declarations
 * three times, font-size first, `color` second and the rest last, handing them to
 * apply_other_props, which passes what it doesn't handle on to apply_paint_props. The small
 * parsers return nullopt for text they can't use, and the field then keeps the value it had.
 * Several Style fields are views into the declaration text, so that text must outlive the Style
 * and those computed from it.
 */
#include "svg/internal/style.h"

#include <algorithm>
#include <cmath>

#include "svg/internal/color.h"

namespace pelm::svg::internal {

// Keeps the default of each field except two: the fill becomes a color paint, since a default
// PaintSpec is None and would fill nothing, and the font size comes from the caller. The stroke
// stays None.
Style Style::initial(float font_size) {
  Style s;
  s.fill.kind = PaintSpec::Kind::Color;
  s.font_size = font_size;
  return s;
}

// Works in double and narrows once at the end, so the unit factors lose little precision on the
// way. An inch counts as 96 user units, which makes 2.54cm, 25.4mm, 72pt and 6pc equal to 96 too.
// Ex is taken as half the font size: 3ex at size 20 is 30.
float to_user(const Length& l, Axis axis, float font_size, const Viewport& vp) {
  double v = l.value;
  switch (l.unit) {
    case Unit::None:
    case Unit::Px:
      break;
    case Unit::Em:
      v *= font_size;
      break;
    case Unit::Ex:
      v *= font_size / 2.0;
      break;
    case Unit::In:
      v *= 96.0;
      break;
    case Unit::Cm:
      v *= 96.0 / 2.54;
      break;
    case Unit::Mm:
      v *= 96.0 / 25.4;
      break;
    case Unit::Pt:
      v *= 4.0 / 3.0;
      break;
    case Unit::Pc:
      v *= 16.0;
      break;
    // For lengths tied to neither axis the base is the diagonal divided by the square root of two,
    // so a square viewport gives its side: 100 by 100 gives 100. With 300 by 400 the base is
    // sqrt(125000), about 353.6, and 10% is about 35.4.
    case Unit::Percent: {
      double base = 0;
      if (axis == Axis::X)
        base = vp.width;
      else if (axis == Axis::Y)
        base = vp.height;
      else
        base = std::sqrt((double(vp.width) * vp.width + double(vp.height) * vp.height) / 2.0);
      v = v / 100.0 * base;
      break;
    }
  }
  return to_f32(v);
}

// The result is a view into `text` and lives only as long as that text. Blanks and one matching
// pair of quotes are peeled off: ` url( '#a' ) ` gives `a`. Text after the first `)` is ignored,
// which lets parse_paint pass a value that still has its fallback behind the reference.
std::string_view url_id(std::string_view text) {
  text = trim(text);
  if (!text.starts_with("url(")) return {};
  const size_t close = text.find(')');
  if (close == std::string_view::npos) return {};
  // `close` is at least 4 here, because the four characters just matched hold no `)`, so the
  // subtraction can't wrap.
  std::string_view inner = trim(text.substr(4, close - 4));
  // Asks for two characters so that a single quote mark isn't taken for both ends of a pair.
  if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') &&
      inner.back() == inner.front())
    inner = inner.substr(1, inner.size() - 2);
  // Only references within the same document count: `url(other.svg#a)` doesn't begin with `#` and
  // gives an empty id, as does `url()`.
  if (!inner.starts_with('#')) return {};
  return inner.substr(1);
}

namespace {

// Gives nullopt for an invalid value, so that the caller keeps the paint it had, but a PaintSpec
// of kind None for `none`, which does replace it. `currentColor` is kept as a kind rather than
// replaced by a color, so a child that inherits the paint inherits the reference.
std::optional<PaintSpec> parse_paint(std::string_view v) {
  PaintSpec p;
  if (v == "none") return p;
  if (v == "context-fill") {
    p.kind = PaintSpec::Kind::ContextFill;
    return p;
  }
  if (v == "context-stroke") {
    p.kind = PaintSpec::Kind::ContextStroke;
    return p;
  }
  if (v.starts_with("url(")) {
    p.kind = PaintSpec::Kind::Url;
    p.url = url_id(v);
    // What follows the `)` is the fallback: `url(#g) red` leaves `red`. Without a `)` the search
    // gives npos, npos + 1 wraps to 0, and the whole value is tried as the fallback color.
    const size_t close = v.find(')');
    const std::string_view rest = trim(v.substr(close + 1));
    if (!rest.empty()) {
      // Set for `none` as well, since `url(#g) none` and a bare `url(#g)` must stay
      // distinguishable.
      p.has_fallback = true;
      if (rest == "none") {
        p.fallback = PaintSpec::Kind::None;
      } else if (auto c = parse_color(rest)) {
        p.fallback = c->current ? PaintSpec::Kind::CurrentColor : PaintSpec::Kind::Color;
        p.fallback_color = c->color;
        p.fallback_alpha = c->alpha;
      } else {
        // A bad fallback voids the whole declaration, the reference included.
        return std::nullopt;
      }
    }
    return p;
  }
  auto c = parse_color(v);
  if (!c) return std::nullopt;
  p.kind = c->current ? PaintSpec::Kind::CurrentColor : PaintSpec::Kind::Color;
  p.color = c->color;
  p.alpha = c->alpha;
  return p;
}

// Takes a number or a percentage and clamps it: `50%` gives 0.5, `1.5` gives 1 and `-1` gives 0,
// while `2px` is rejected. NaN has to go before the clamp, which would hand it through unchanged.
std::optional<float> parse_opacity(std::string_view v) {
  auto l = parse_length(v);
  if (!l || (l->unit != Unit::None && l->unit != Unit::Percent)) return std::nullopt;
  double x = l->unit == Unit::Percent ? l->value / 100 : l->value;
  if (std::isnan(x)) return std::nullopt;
  return float(std::clamp(x, 0.0, 1.0));
}

// Linear search of a small table by exact, case-sensitive match. N is deduced from the array, so a
// new keyword needs just a new row.
template <class E, size_t N>
std::optional<E> keyword(std::string_view v, const std::pair<std::string_view, E> (&table)[N]) {
  for (const auto& [name, value] : table)
    if (v == name) return value;
  return std::nullopt;
}

// Unknown names give `fallback`; the caller passes the current mode, so a bad declaration changes
// nothing.
BlendMode blend_of(std::string_view v, BlendMode fallback) {
  static constexpr std::pair<std::string_view, BlendMode> T[] = {
      {"normal", BlendMode::Normal},
      {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},
      {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},
      {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge},
      {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},
      {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},
      {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},
      {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},
      {"luminosity", BlendMode::Luminosity}};
  return keyword(v, T).value_or(fallback);
}

// Lengths that must not be negative; em and % resolved against the given font size.
std::optional<float> positive_length(std::string_view v, float font_size, const Viewport& vp) {
  auto l = parse_length(v);
  if (!l) return std::nullopt;
  const float x = to_user(*l, Axis::Other, font_size, vp);
  // Written as a negation so that NaN, which fails the comparison, is rejected along with negative
  // values; zero passes.
  if (!(x >= 0)) return std::nullopt;
  return x;
}

// Relative sizes are measured against the parent's font size, since the element's own is what is
// being computed. With a parent of 20, `larger` gives 24, `150%` gives 30 and `2em` gives 40. Zero
// is valid; negative, NaN and infinite results give nullopt.
std::optional<float> font_size_of(std::string_view v, float parent) {
  static constexpr std::pair<std::string_view, float> T[] = {
      {"xx-small", 9}, {"x-small", 10}, {"small", 13},   {"medium", 16},
      {"large", 18},   {"x-large", 24}, {"xx-large", 32}};
  if (auto k = keyword(v, T)) return *k * 12.0f / 16.0f * (16.0f / 12.0f);
  if (v == "larger") return parent * 1.2f;
  if (v == "smaller") return parent / 1.2f;
  auto l = parse_length(v);
  if (!l) return std::nullopt;
  float x;
  // Percentages are handled apart because to_user would take them of the viewport. That is also
  // why the other branch can pass a default Viewport: no remaining unit reads it.
  if (l->unit == Unit::Percent)
    x = to_f32(parent * l->value / 100);
  else
    x = to_user(*l, Axis::Other, parent, Viewport{});
  if (!(x >= 0) || !std::isfinite(x)) return std::nullopt;
  return x;
}

// `bolder` and `lighter` step from the parent's weight: 400 goes to 700 or 100, and 600 to 900 or
// 400. Numbers from 1 to 1000 are accepted and rounded, 350.6 to 351. The range test comes before
// the cast, so the result fits uint16_t, and its negated form turns NaN away.
std::optional<uint16_t> weight_of(std::string_view v, uint16_t parent) {
  if (v == "normal") return 400;
  if (v == "bold") return 700;
  if (v == "bolder") return uint16_t(parent <= 300 ? 400 : parent <= 500 ? 700 : 900);
  if (v == "lighter") return uint16_t(parent <= 500 ? 100 : parent <= 700 ? 400 : 700);
  auto n = parse_number(v);
  if (!n || !(*n >= 1 && *n <= 1000)) return std::nullopt;
  return uint16_t(std::lround(*n));
}

// Two kinds of nothing differ here: nullopt means unreadable text and leaves the current pattern,
// while an empty vector means a solid line and replaces it.
std::optional<std::vector<float>> dasharray_of(std::string_view v, float font_size,
                                               const Viewport& vp) {
  if (v == "none") return std::vector<float>{};
  auto list = parse_length_list(v);
  if (!list) return std::nullopt;
  std::vector<float> out;
  double sum = 0;
  for (const auto& l : *list) {
    const float x = to_user(l, Axis::Other, font_size, vp);
    if (!(x >= 0) || !std::isfinite(x)) return std::vector<float>{};  // a negative entry: solid
    out.push_back(x);
    sum += x;
  }
  // A pattern without any length, such as `0 0`, would never advance along the path, so it counts
  // as solid.
  if (!(sum > 0) || !std::isfinite(sum)) return std::vector<float>{};
  // Dashes and gaps alternate, so an odd list is repeated once to pair up: `5 3 2` becomes 5 3 2 5
  // 3 2. The count is saved first because the vector grows inside the loop.
  if (out.size() % 2 == 1) {
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) out.push_back(out[i]);
  }
  return out;
}

// Reads a list of line names, each of which switches its flag on: `underline overline` sets both.
// The first unknown word ends the reading, and the flags set before it stay.
void apply_text_decoration(Style& s, std::string_view v) {
  if (v == "none") {
    s.underline = s.overline = s.line_through = false;
    return;
  }
  Cursor c(v);
  while (true) {
    c.skip_ws();
    if (c.at_end()) break;
    if (c.consume_word("underline"))
      s.underline = true;
    else if (c.consume_word("overline"))
      s.overline = true;
    else if (c.consume_word("line-through"))
      s.line_through = true;
    else
      break;
  }
}

// Copies property `p` from the parent (`inherit`).
void inherit(Style& s, const Style& parent, Prop p) {
  // Needed for inherited properties too, where it undoes what an earlier declaration of the same
  // element set. A property spread over several fields has to copy them together, as `color` does
  // with its alpha and `paint-order` with the place of the markers.
  switch (p) {
    case Prop::Fill:
      s.fill = parent.fill;
      break;
    case Prop::FillOpacity:
      s.fill_opacity = parent.fill_opacity;
      break;
    case Prop::FillRule:
      s.fill_rule = parent.fill_rule;
      break;
    case Prop::Stroke:
      s.stroke = parent.stroke;
      break;
    case Prop::StrokeWidth:
      s.stroke_width = parent.stroke_width;
      break;
    case Prop::StrokeLinecap:
      s.line_cap = parent.line_cap;
      break;
    case Prop::StrokeLinejoin:
      s.line_join = parent.line_join;
      break;
    case Prop::StrokeMiterlimit:
      s.miter_limit = parent.miter_limit;
      break;
    case Prop::StrokeDasharray:
      s.dasharray = parent.dasharray;
      break;
    case Prop::StrokeDashoffset:
      s.dashoffset = parent.dashoffset;
      break;
    case Prop::StrokeOpacity:
      s.stroke_opacity = parent.stroke_opacity;
      break;
    case Prop::Color:
      s.color = parent.color;
      s.color_alpha = parent.color_alpha;
      break;
    case Prop::Visibility:
      s.visible = parent.visible;
      break;
    case Prop::ClipRule:
      s.clip_rule = parent.clip_rule;
      break;
    case Prop::PaintOrder:
      s.paint_order = parent.paint_order;
      s.markers_at = parent.markers_at;
      break;
    case Prop::FontFamily:
      s.font_family = parent.font_family;
      break;
    case Prop::FontSize:
      s.font_size = parent.font_size;
      break;
    case Prop::FontWeight:
      s.font_weight = parent.font_weight;
      break;
    case Prop::FontStyle:
      s.font_style = parent.font_style;
      break;
    case Prop::FontStretch:
      s.font_stretch = parent.font_stretch;
      break;
    case Prop::FontVariant:
      s.small_caps = parent.small_caps;
      break;
    case Prop::LetterSpacing:
      s.letter_spacing = parent.letter_spacing;
      break;
    case Prop::WordSpacing:
      s.word_spacing = parent.word_spacing;
      break;
    case Prop::TextAnchor:
      s.text_anchor = parent.text_anchor;
      break;
    case Prop::Direction:
      s.direction = parent.direction;
      break;
    case Prop::WritingMode:
      s.writing_mode = parent.writing_mode;
      break;
    case Prop::DominantBaseline:
      s.dominant_baseline = parent.dominant_baseline;
      break;
    case Prop::MarkerStart:
      s.marker_start = parent.marker_start;
      break;
    case Prop::MarkerMid:
      s.marker_mid = parent.marker_mid;
      break;
    case Prop::MarkerEnd:
      s.marker_end = parent.marker_end;
      break;
    case Prop::Opacity:
      s.opacity = parent.opacity;
      break;
    case Prop::ClipPath:
      s.clip_path = parent.clip_path;
      break;
    case Prop::Mask:
      s.mask = parent.mask;
      break;
    case Prop::Filter:
      s.has_filter = parent.has_filter;
      break;
    case Prop::MixBlendMode:
      s.blend_mode = parent.blend_mode;
      break;
    case Prop::Isolation:
      s.isolate = parent.isolate;
      break;
    case Prop::Display:
      s.display_none = parent.display_none;
      break;
    case Prop::Overflow:
      s.overflow_visible = parent.overflow_visible;
      break;
    case Prop::StopColor:
      s.stop_color = parent.stop_color;
      s.stop_alpha = parent.stop_alpha;
      break;
    case Prop::StopOpacity:
      s.stop_opacity = parent.stop_opacity;
      break;
    case Prop::MaskType:
      s.mask_type = parent.mask_type;
      break;
    case Prop::AlignmentBaseline:
      s.alignment_baseline = parent.alignment_baseline;
      break;
    case Prop::BaselineShift:
      s.baseline_shift = parent.baseline_shift;
      break;
    case Prop::TextDecoration:
      s.underline = parent.underline;
      s.overline = parent.overline;
      s.line_through = parent.line_through;
      break;
    case Prop::Transform:
      s.css_transform = parent.css_transform;
      break;
    case Prop::TransformOrigin:
      s.transform_origin = parent.transform_origin;
      break;
    // Neither has a field in Style, so there is nothing to copy. As the switch has no default
    // label, a compiler can warn when a new Prop is left out of it.
    case Prop::Marker:
    case Prop::Count:
      break;
  }
}

// Second half of the dispatch, reached through the default label of apply_other_props. A value
// that fails to parse leaves the field as it was, and a Prop that neither switch handles is
// ignored.
void apply_paint_props(Style& s, Prop p, std::string_view v, const Viewport& vp) {
  switch (p) {
    case Prop::Fill:
      if (auto x = parse_paint(v)) s.fill = *x;
      break;
    case Prop::Stroke:
      if (auto x = parse_paint(v)) s.stroke = *x;
      break;
    case Prop::FillOpacity:
      if (auto x = parse_opacity(v)) s.fill_opacity = *x;
      break;
    case Prop::StrokeOpacity:
      if (auto x = parse_opacity(v)) s.stroke_opacity = *x;
      break;
    case Prop::Opacity:
      if (auto x = parse_opacity(v)) s.opacity = *x;
      break;
    case Prop::StopOpacity:
      if (auto x = parse_opacity(v)) s.stop_opacity = *x;
      break;
    case Prop::FillRule:
      if (v == "evenodd")
        s.fill_rule = FillRule::EvenOdd;
      else if (v == "nonzero")
        s.fill_rule = FillRule::NonZero;
      break;
    case Prop::ClipRule:
      if (v == "evenodd")
        s.clip_rule = FillRule::EvenOdd;
      else if (v == "nonzero")
        s.clip_rule = FillRule::NonZero;
      break;
    // `s.font_size` is already final here, because compute_style applies font-size in a pass of
    // its own; `2em` at size 10 is 20 wide.
    case Prop::StrokeWidth:
      if (auto x = positive_length(v, s.font_size, vp)) s.stroke_width = *x;
      break;
    case Prop::StrokeLinecap: {
      static constexpr std::pair<std::string_view, LineCap> T[] = {
          {"butt", LineCap::Butt}, {"round", LineCap::Round}, {"square", LineCap::Square}};
      if (auto x = keyword(v, T)) s.line_cap = *x;
      break;
    }
    // `arcs` is mapped to Miter; left out of the table it would count as unknown and keep the
    // inherited join.
    case Prop::StrokeLinejoin: {
      static constexpr std::pair<std::string_view, LineJoin> T[] = {
          {"miter", LineJoin::Miter},
          {"miter-clip", LineJoin::MiterClip},
          {"round", LineJoin::Round},
          {"bevel", LineJoin::Bevel},
          {"arcs", LineJoin::Miter}};
      if (auto x = keyword(v, T)) s.line_join = *x;
      break;
    }
    // Limits below 1 are ignored rather than clamped: `0.5` keeps the limit already in `s`. NaN
    // fails the comparison as well.
    case Prop::StrokeMiterlimit:
      if (auto x = parse_number(v); x && *x >= 1) s.miter_limit = to_f32(*x);
      break;
    case Prop::StrokeDasharray:
      if (auto x = dasharray_of(v, s.font_size, vp)) s.dasharray = std::move(*x);
      break;
    case Prop::StrokeDashoffset:
      // Unlike widths and dashes, the offset may be negative.
      if (auto l = parse_length(v)) s.dashoffset = to_user(*l, Axis::Other, s.font_size, vp);
      break;
    case Prop::Color:
      // `currentColor` on `color` itself would refer to the very value being set, so it is passed
      // over and the color already in `s` stays.
      if (auto c = parse_color(v); c && !c->current) {
        s.color = c->color;
        s.color_alpha = c->alpha;
      }
      break;
    case Prop::StopColor:
      if (auto c = parse_color(v)) {
        // Resolved at once, unlike fill and stroke, which store the CurrentColor kind. This reads
        // the element's own `color`, so that property must have been applied before.
        s.stop_color = c->current ? s.color : c->color;
        s.stop_alpha = c->current ? s.color_alpha : c->alpha;
      }
      break;
    case Prop::PaintOrder: {
      // Up to three distinct keywords; the ones left out follow in the normal order (fill,
      // stroke, markers). Anything else is invalid and gives the normal order.
      int order[3];
      // The first n entries of `order` hold the layers met so far: 0 for fill, 1 for stroke, 2 for
      // markers.
      int n = 0;
      bool valid = true;
      if (v != "normal") {
        Cursor c(v);
        while (valid) {
          c.skip_ws();
          if (c.at_end()) break;
          const int k = c.consume_word("fill")      ? 0
                        : c.consume_word("stroke")  ? 1
                        : c.consume_word("markers") ? 2
                                                    : -1;
          // An unknown word, a fourth word or a repeated one ends the loop. The test for n == 3
          // comes before the write, so the array can't overflow.
          if (k < 0 || n == 3 || std::find(order, order + n, k) != order + n) valid = false;
          else order[n++] = k;
        }
        if (n == 0) valid = false;
      }
      if (!valid || v == "normal") {
        // Forgets what was read before the invalid word, so that the loop below fills in the plain
        // order 0, 1, 2.
        n = 0;
      }
      // Appends the missing layers in ascending number. `stroke` gives 1, 0, 2, thus StrokeAndFill
      // with the markers last; `fill markers` gives 0, 2, 1, thus FillAndStroke with the markers
      // between. Afterwards all three are present, so the searches below succeed.
      for (int k = 0; k < 3; ++k)
        if (std::find(order, order + n, k) == order + n) order[n++] = k;
      const int fill_at = int(std::find(order, order + 3, 0) - order);
      const int stroke_at = int(std::find(order, order + 3, 1) - order);
      const int markers_at = int(std::find(order, order + 3, 2) - order);
      s.paint_order = stroke_at < fill_at ? PaintOrder::StrokeAndFill : PaintOrder::FillAndStroke;
      s.markers_at = markers_at == 0 ? MarkersAt::First
                     : markers_at == 2 ? MarkersAt::Last
                                       : MarkersAt::Between;
      break;
    }
    default:
      break;
  }
}

// First half of the dispatch. `parent` serves font-size and font-weight alone, whose relative
// values refer to it. The literal `inherit` must not arrive here: the caller handles it first, and
// some cases, such as font-family, would store it as an ordinary value.
void apply_other_props(Style& s, const Style& parent, Prop p, std::string_view v,
                       const Viewport& vp) {
  switch (p) {
    case Prop::Visibility:
      // `collapse` counts as hidden. The inherited flag is just a starting value, so a child of a
      // hidden element can set itself visible again.
      if (v == "visible")
        s.visible = true;
      else if (v == "hidden" || v == "collapse")
        s.visible = false;
      break;
    case Prop::Display:
      // Any value but `none`, unknown words included, turns the element back on.
      s.display_none = v == "none";
      break;
    case Prop::Overflow:
      // Assigning gives the optional a value even when that is false, so the element's own default
      // no longer applies.
      s.overflow_visible = v == "visible" || v == "auto";
      break;
    case Prop::ClipPath:
      // Kept as written, with the whole `url(...)` text, whereas the markers below store the bare
      // id.
      s.clip_path = v == "none" ? std::string_view() : v;
      break;
    case Prop::Mask:
      s.mask = v == "none" ? std::string_view() : v;
      break;
    case Prop::Filter:
      s.has_filter = v != "none";
      break;
    case Prop::MixBlendMode:
      s.blend_mode = blend_of(v, s.blend_mode);
      break;
    case Prop::Isolation:
      if (v == "isolate")
        s.isolate = true;
      else if (v == "auto")
        s.isolate = false;
      break;
    case Prop::MaskType:
      if (v == "alpha")
        s.mask_type = MaskType::Alpha;
      else if (v == "luminance")
        s.mask_type = MaskType::Luminance;
      break;
    case Prop::MarkerStart:
      // url_id gives an empty view for what isn't a reference, so a malformed value ends up like
      // `none` and doesn't keep the inherited marker.
      s.marker_start = v == "none" ? std::string_view() : url_id(v);
      break;
    case Prop::MarkerMid:
      s.marker_mid = v == "none" ? std::string_view() : url_id(v);
      break;
    case Prop::MarkerEnd:
      s.marker_end = v == "none" ? std::string_view() : url_id(v);
      break;
    case Prop::FontFamily:
      s.font_family = v;
      break;
    case Prop::FontSize:
      if (auto x = font_size_of(v, parent.font_size)) s.font_size = *x;
      break;
    case Prop::FontWeight:
      if (auto x = weight_of(v, parent.font_weight)) s.font_weight = *x;
      break;
    case Prop::FontStyle:
      // The prefix test for `oblique` lets an angle follow, as in `oblique 10deg`; the angle
      // itself is dropped.
      if (v == "normal")
        s.font_style = FontStyle::Normal;
      else if (v == "italic")
        s.font_style = FontStyle::Italic;
      else if (v.starts_with("oblique"))
        s.font_style = FontStyle::Oblique;
      break;
    case Prop::FontStretch: {
      static constexpr std::pair<std::string_view, FontStretch> T[] = {
          {"ultra-condensed", FontStretch::UltraCondensed},
          {"extra-condensed", FontStretch::ExtraCondensed},
          {"condensed", FontStretch::Condensed},
          {"semi-condensed", FontStretch::SemiCondensed},
          {"normal", FontStretch::Normal},
          {"semi-expanded", FontStretch::SemiExpanded},
          {"expanded", FontStretch::Expanded},
          {"extra-expanded", FontStretch::ExtraExpanded},
          {"ultra-expanded", FontStretch::UltraExpanded}};
      if (auto x = keyword(v, T)) s.font_stretch = *x;
      break;
    }
    case Prop::FontVariant:
      s.small_caps = v == "small-caps";
      break;
    case Prop::LetterSpacing:
      // Negative spacing is allowed, and em refers to the element's own font size, settled in the
      // first pass.
      if (v == "normal")
        s.letter_spacing = 0;
      else if (auto l = parse_length(v))
        s.letter_spacing = to_user(*l, Axis::Other, s.font_size, vp);
      break;
    case Prop::WordSpacing:
      if (v == "normal")
        s.word_spacing = 0;
      else if (auto l = parse_length(v))
        s.word_spacing = to_user(*l, Axis::Other, s.font_size, vp);
      break;
    case Prop::TextAnchor:
      if (v == "start")
        s.text_anchor = TextAnchor::Start;
      else if (v == "middle")
        s.text_anchor = TextAnchor::Middle;
      else if (v == "end")
        s.text_anchor = TextAnchor::End;
      break;
    case Prop::Direction:
      if (v == "rtl")
        s.direction = Direction::RightToLeft;
      else if (v == "ltr")
        s.direction = Direction::LeftToRight;
      break;
    case Prop::WritingMode:
      // `vertical-rl` and `vertical-lr` both become TopToBottom. Other values, unknown words
      // included, give LeftToRight instead of keeping the inherited mode.
      if (v.starts_with("tb") || v.starts_with("vertical"))
        s.writing_mode = WritingMode::TopToBottom;
      else
        s.writing_mode = WritingMode::LeftToRight;
      break;
    case Prop::DominantBaseline: {
      static constexpr std::pair<std::string_view, DominantBaseline> T[] = {
          {"auto", DominantBaseline::Auto},
          {"use-script", DominantBaseline::UseScript},
          {"no-change", DominantBaseline::NoChange},
          {"reset-size", DominantBaseline::ResetSize},
          {"ideographic", DominantBaseline::Ideographic},
          {"alphabetic", DominantBaseline::Alphabetic},
          {"hanging", DominantBaseline::Hanging},
          {"mathematical", DominantBaseline::Mathematical},
          {"central", DominantBaseline::Central},
          {"middle", DominantBaseline::Middle},
          {"text-after-edge", DominantBaseline::TextAfterEdge},
          {"text-before-edge", DominantBaseline::TextBeforeEdge}};
      if (auto x = keyword(v, T)) s.dominant_baseline = *x;
      break;
    }
    case Prop::AlignmentBaseline: {
      static constexpr std::pair<std::string_view, AlignmentBaseline> T[] = {
          {"auto", AlignmentBaseline::Auto},
          {"baseline", AlignmentBaseline::Baseline},
          {"before-edge", AlignmentBaseline::BeforeEdge},
          {"text-before-edge", AlignmentBaseline::TextBeforeEdge},
          {"middle", AlignmentBaseline::Middle},
          {"central", AlignmentBaseline::Central},
          {"after-edge", AlignmentBaseline::AfterEdge},
          {"text-after-edge", AlignmentBaseline::TextAfterEdge},
          {"ideographic", AlignmentBaseline::Ideographic},
          {"alphabetic", AlignmentBaseline::Alphabetic},
          {"hanging", AlignmentBaseline::Hanging},
          {"mathematical", AlignmentBaseline::Mathematical}};
      if (auto x = keyword(v, T)) s.alignment_baseline = *x;
      break;
    }
    case Prop::BaselineShift:
      if (v == "baseline")
        s.baseline_shift = {};
      else if (v == "sub")
        s.baseline_shift = {BaselineShift::Kind::Subscript, 0};
      else if (v == "super")
        s.baseline_shift = {BaselineShift::Kind::Superscript, 0};
      else if (auto l = parse_length(v)) {
        // Percentages are of the font size here, where to_user would take them of the viewport:
        // 50% at size 20 shifts by 10. The sign is kept, so a shift may go either way.
        const float x = l->unit == Unit::Percent ? to_f32(l->value / 100 * s.font_size)
                                                 : to_user(*l, Axis::Other, s.font_size, vp);
        s.baseline_shift = {BaselineShift::Kind::Number, x};
      }
      break;
    case Prop::TextDecoration:
      apply_text_decoration(s, v);
      break;
    case Prop::Transform:
      s.css_transform = v;
      break;
    case Prop::TransformOrigin:
      s.transform_origin = v;
      break;
    default:
      apply_paint_props(s, p, v, vp);
      break;
  }
}

}  // namespace

// Within a pass the declarations are applied in order and a later one overwrites an earlier one,
// so the winner of the cascade must come last in `decls`. Style::initial supplies the fields that
// aren't inherited, such as opacity, and the copies below the others; an inherited field missing
// from those copies would fall back to its default on each child.
Style compute_style(const Style& parent, std::span<const Specified> decls, const Viewport& vp) {
  Style s = Style::initial(parent.font_size);
  // Inherited properties start from the parent's values.
  s.fill = parent.fill;
  s.fill_opacity = parent.fill_opacity;
  s.fill_rule = parent.fill_rule;
  s.stroke = parent.stroke;
  s.stroke_width = parent.stroke_width;
  s.line_cap = parent.line_cap;
  s.line_join = parent.line_join;
  s.miter_limit = parent.miter_limit;
  s.dasharray = parent.dasharray;
  s.dashoffset = parent.dashoffset;
  s.stroke_opacity = parent.stroke_opacity;
  s.color = parent.color;
  s.color_alpha = parent.color_alpha;
  s.visible = parent.visible;
  s.clip_rule = parent.clip_rule;
  s.paint_order = parent.paint_order;
  s.markers_at = parent.markers_at;
  s.font_family = parent.font_family;
  s.font_weight = parent.font_weight;
  s.font_style = parent.font_style;
  s.font_stretch = parent.font_stretch;
  s.small_caps = parent.small_caps;
  s.letter_spacing = parent.letter_spacing;
  s.word_spacing = parent.word_spacing;
  s.text_anchor = parent.text_anchor;
  s.direction = parent.direction;
  s.writing_mode = parent.writing_mode;
  s.dominant_baseline = parent.dominant_baseline;
  s.marker_start = parent.marker_start;
  s.marker_mid = parent.marker_mid;
  s.marker_end = parent.marker_end;
  // Font size first: em lengths of the element depend on it, whatever the declaration order.
  for (const auto& d : decls) {
    // With a parent size of 10, `font-size: 2em` gives 20, and `stroke-width: 1em` on the same
    // element then gives 20 as well, even when it was declared first.
    if (d.prop != Prop::FontSize) continue;
    if (d.value == "inherit")
      s.font_size = parent.font_size;
    else
      apply_other_props(s, parent, d.prop, d.value, vp);
  }
  // `color` next, so that currentColor in stop-color sees it.
  for (const auto& d : decls) {
    if (d.prop != Prop::Color) continue;
    if (d.value == "inherit")
      inherit(s, parent, d.prop);
    else
      apply_other_props(s, parent, d.prop, d.value, vp);
  }
  for (const auto& d : decls) {
    // Both are settled by now; the other properties read them and must not see them change
    // halfway.
    if (d.prop == Prop::FontSize || d.prop == Prop::Color) continue;
    if (d.value == "inherit")
      inherit(s, parent, d.prop);
    else
      apply_other_props(s, parent, d.prop, d.value, vp);
  }
  return s;
}

}  // namespace pelm::svg::internal
