/*
 * Turns a text payload into a TextLook: a laid-out block whose glyphs are sorted into groups that
 * share paint and opacity. TextLook::create rebuilds a document element from the payload, lays it
 * out in the element's box, and lets Builder walk the placed glyphs, adding each to the group for
 * its paint key. Builder makes a group, with its fills, the first time a key turns up. Once the
 * groups have moved into the look, those with a lens fill also get their glyph outlines as one
 * shape. Unsupported features are logged and left out, and the rest of the text is still built.
 */
#include "engine/text/text_look.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "doc/delta/payload.h"
#include "engine/effects/effects.h"
#include "engine/internal/narrow.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/paths/path_shape.h"
#include "geom/stroke/raster_bridge.h"
#include "text/fonts/face.h"
#include "text/fonts/fonts.h"
#include "text/layout/block.h"
#include "text/layout/device_text.h"
#include "text/layout/element_spec.h"

namespace pelm::engine {
namespace {

using P = doc::PaintCases;
using Group = TextLook::Group;
using Box4 = std::array<double, 4>;

// Outlines of lens-filled text are flattened this finely, in the text's own units.
constexpr double OUTLINE_TOLERANCE = 0.03;
// Extra box width for a slanted glyph, as a share of its size: at size 20 the box grows 5 to the
// right.
constexpr double SLANT_WIDEN = 0.25;

constexpr const char* FEATURES_WARNING = "text ps/pi/li/lsp/feat not rendered yet: ignored";
constexpr const char* STROKE_WARNING = "text strokes are not rendered yet: skipped";
constexpr const char* PAINT_WARNING =
    "text paints other than colors, gradients and effect fills are not rendered yet: skipped";

// Resolves bound numbers for text_spec; an infinite or NaN value counts as not set.
std::optional<double> finite_number(const doc::Bound<double>& b) {
  if (std::isfinite(b.value)) return b.value;
  return std::nullopt;
}

void grow(std::optional<Box4>& bounds, double x0, double y0, double x1, double y1) {
  // One non-finite corner drops the whole box, so a single bad glyph cannot spoil the bounds of
  // its group.
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
  if (!bounds) {
    bounds = Box4{x0, y0, x1, y1};
    return;
  }
  Box4& b = *bounds;
  b = {std::min(b[0], x0), std::min(b[1], y0), std::max(b[2], x1), std::max(b[3], y1)};
}

// The group opacity `o` applied to one fill; false when the fill is left with nothing to draw.
bool apply_opacity(Fill& f, double o) {
  if (auto* s = std::get_if<Fill::Solid>(&f.v)) {
    // Opacity multiplies what the fill already has: alpha 0.5 at group opacity 0.5 becomes 0.25.
    s->color[3] = internal::to_f32(s->color[3] * o);
    return s->color[3] > 0;
  }
  if (auto* g = std::get_if<Fill::Gradient>(&f.v)) {
    g->opacity = internal::to_f32(g->opacity * o);
    return true;
  }
  if (auto* in = std::get_if<Fill::Inner>(&f.v)) {
    in->inner.color[3] = internal::to_f32(in->inner.color[3] * o);
    return in->inner.color[3] > 0;
  }
  if (auto* b = std::get_if<Fill::BackgroundBlur>(&f.v)) {
    // A blur has no colour to fade, so its strength is scaled instead.
    b->strength *= o;
    return b->strength > 0;
  }
  // std::get throws on any other alternative, so a new kind of Fill needs its own branch above
  // this line.
  auto& lens = std::get<Fill::Lens>(f.v);
  lens.opacity = internal::to_f32(lens.opacity * o);
  return lens.opacity > 0;
}

// One paint of a text as a fill at group opacity `o`, or nothing.
std::optional<Fill> text_fill(const doc::Paint& p, double o, Log& log, double w, double h) {
  std::optional<Fill> f;
  if (const auto* blur = p.get_if<P::BackgroundBlur>()) {
    // Written as a negated test so that a NaN radius is refused along with zero and negative ones.
    if (!(std::isfinite(blur->radius) && blur->radius > 0)) return std::nullopt;
    f = Fill{Fill::BackgroundBlur{blur->radius / 2, 1}};
  } else if (p.is<P::InnerShadow>() || p.is<P::InnerGlow>()) {
    const bool glow = p.is<P::InnerGlow>();
    const doc::EffectParams& ep =
        glow ? p.get_if<P::InnerGlow>()->params : p.get_if<P::InnerShadow>()->params;
    f = Fill{Fill::Inner{params(ep, glow, log), glow}};
  } else if (p.is<P::Glass>() || p.is<P::Shader>()) {
    // Without a lens, glass draws nothing, while a shader falls through to fill_of below.
    if (std::shared_ptr<const LensPaint> lens = lens_paint(p, log)) {
      f = Fill{Fill::Lens{std::move(lens), 1}};
    } else if (p.is<P::Glass>()) {
      return std::nullopt;
    }
  }
  if (!f) {
    FillOf of = fill_of(p, log, w, h);
    if (of.status == FillStatus::NotAFill) {
      log.warn(PAINT_WARNING);
      return std::nullopt;
    }
    if (!of.fill) return std::nullopt;
    f = std::move(of.fill);
  }
  if (!apply_opacity(*f, o)) return std::nullopt;
  return f;
}

// The paints of the element's enabled fills, or the default black when it asks for one.
std::vector<doc::Paint> element_paints(const doc::delta::ElementPayload& p) {
  std::vector<doc::Paint> out;
  for (const doc::FillLayer& layer : p.fills)
    if (!layer.off) out.push_back(layer.paint);
  if (!out.empty()) return out;
  // With a text box, its default_fill flag decides even if fills exist but are all off. Without
  // one, black is used only when there are no fills at all, so switching every fill off leaves the
  // text unpainted.
  const bool wants_default = p.text_box ? p.text_box->default_fill : p.fills.empty();
  if (wants_default)
    out.push_back(P::Solid{doc::ColorSpecCases::Hex{doc::Color{0, 0, 0, 255}}, std::nullopt});
  return out;
}

void warn_unsupported(const doc::delta::ElementPayload& p, const doc::TextStyle& style,
                      Log& log) {
  if (style.paragraph_spacing || style.paragraph_indent || style.list || style.list_spacing ||
      style.features)
    log.warn(FEATURES_WARNING);
  if (std::ranges::any_of(p.strokes, [](const doc::StrokeLayer& s) { return !s.off; }))
    log.warn(STROKE_WARNING);
}

// Everything one build needs while it walks the glyphs.
struct Builder {
  const doc::delta::ElementPayload& payload;
  const doc::Element& element;
  text::fonts::Fonts& fonts;
  Log& log;
  std::vector<doc::Paint> paints;
  // Groups reach the look in key order, not in the order the text first uses them. Map nodes do
  // not move, so the reference group_for returns stays valid as more groups are added.
  std::map<PaintKey, Group> groups;  // n log n however many span groups a text has

  Group& group_for(const PaintKey& key) {
    auto it = groups.find(key);
    if (it != groups.end()) return it->second;
    Group g;
    g.key = key;
    double o = 1;
    const doc::Paint* own = nullptr;
    // A glyph without a span key uses the element's paints at opacity 1. A span that sets only
    // opacity still uses the element's paints, faded by that value.
    if (key.first && key.second < payload.spans.size()) {
      const doc::Span& span = payload.spans[key.second];
      // A non-finite opacity is ignored and leaves 1; others are clamped, so 1.5 becomes 1.
      if (span.opacity && std::isfinite(span.opacity->value))
        o = std::clamp(span.opacity->value, 0.0, 1.0);
      if (span.paint) own = &*span.paint;
    }
    g.opacity = internal::to_f32(o);
    const double w = payload.rect.w, h = payload.rect.h;
    auto add = [&](const doc::Paint& paint) {
      if (std::optional<Fill> f = text_fill(paint, o, log, w, h)) g.fills.push_back(std::move(*f));
    };
    if (own) {
      add(*own);
    } else {
      for (const doc::Paint& paint : paints) add(paint);
    }
    return groups.emplace(key, std::move(g)).first->second;
  }

  void decorate(Group& g, TextLook& look, const text::PlacedGlyph& glyph, double position,
                double thickness) {
    // Position and thickness are fractions of the glyph size, with position measured upwards from
    // the baseline while y grows downwards. Size 20, position -0.1 and thickness 0.05 give t = 1
    // and y = baseline + 2 - 0.5, a bar from 1.5 to 2.5 below the baseline. Thin lines are held at
    // 0.5.
    const double t = std::max(glyph.size * thickness, 0.5);
    const double x = glyph.x, w = std::max(glyph.advance, 0.0);
    const double y = glyph.y - glyph.size * position - t / 2;
    g.decorations.push_back({x, y, w, t});
    grow(g.bounds, x, y, x + w, y + t);
    look.decorated = true;
  }

  void place(TextLook& look, const text::PlacedGlyph& glyph, uint32_t index) {
    const std::optional<size_t> k = text::paint_key(element, glyph.span);
    Group& g = group_for(PaintKey{k.has_value(), k.value_or(0)});
    // A NaN size enters the branch but changes nothing, because std::max returns its first
    // argument when the comparison is false.
    if (!(glyph.size <= look.max_size)) look.max_size = std::max(look.max_size, glyph.size);
    const text::fonts::Face* face = fonts.face(glyph.face);
    if (!face) return;
    if (std::optional<text::fonts::GlyphBox> ink = face->glyph_ink(glyph.glyph_id)) {
      // Font units have y up, the look has y down, so the top edge comes from y_max. At size 20
      // with 1000 units per em, ink (50, -200, 550, 700) gives s = 0.02 and a box at (1, -14) of
      // 10 × 18; a slanted glyph gets width 15.
      const double s = glyph.size / face->units_per_em;
      const double slant = glyph.slant ? SLANT_WIDEN * glyph.size : 0;
      const auto [x_min, y_min, x_max, y_max] = *ink;
      const double dx = s * x_min, dy = -s * y_max;
      const double w = std::max(s * (x_max - x_min) + slant, 0.0);
      const double h = std::max(s * (y_max - y_min), 0.0);
      const std::array<float, 4> box{internal::to_f32(dx), internal::to_f32(dy),
                                     internal::to_f32(w), internal::to_f32(h)};
      // Each index list runs parallel to its box list, so both must be pushed together. Indices
      // point into layout->glyphs, and boxes are relative to the glyph's origin.
      if (glyph.color) {
        g.color_glyphs.push_back(index);
        g.color_boxes.push_back(box);
        look.has_color = true;
      } else {
        g.glyphs.push_back(index);
        g.glyph_boxes.push_back(box);
      }
      grow(g.bounds, glyph.x + dx, glyph.y + dy, glyph.x + dx + w, glyph.y + dy + h);
    }
    // Kept outside the ink test so that an underline also runs beneath glyphs that have no ink.
    if (glyph.underline)
      decorate(g, look, glyph, face->underline_position, face->underline_thickness);
    if (glyph.strike)
      decorate(g, look, glyph, face->strikeout_position, face->strikeout_thickness);
  }
};

bool has_lens(const Group& g) {
  return std::ranges::any_of(g.fills,
                             [](const Fill& f) { return std::holds_alternative<Fill::Lens>(f.v); });
}

void add_rect(geom::Path& path, double x, double y, double w, double h) {
  path.move_to(x, y);
  path.line_to(x + w, y);
  path.line_to(x + w, y + h);
  path.line_to(x, y + h);
  path.close();
}

// The outlines and decoration rectangles of the group's glyphs as one filled shape.
void outline_shapes(TextLook& look, text::fonts::Fonts& fonts) {
  // Outlining walks the whole text, so it is skipped unless some group needs it.
  if (std::ranges::none_of(look.groups, has_lens)) return;
  const std::vector<text::OutlineGlyph> outlines =
      text::outline_glyphs(*look.layout, fonts, *look.element, text::Transform{});
  for (Group& g : look.groups) {
    if (!has_lens(g)) continue;
    geom::Path path;
    for (const text::OutlineGlyph& og : outlines) {
      // Must form the key exactly as Builder::place does, or a lens group would miss its own
      // glyphs.
      if (PaintKey{og.paint.has_value(), og.paint.value_or(0)} != g.key) continue;
      if (std::optional<raster::Path> rp = text::font_outline(fonts, og.face, og.glyph_id, og.weight)) {
        const double k = og.scale;
        // Scales by k, flips y and leans the glyph in proportion to height. With k = 0.02 and
        // slant 0.25, the point (100, 700) lands at (2 + 3.5, -14) from the origin, while points
        // on the baseline do not shift.
        const geom::Matrix m{k, 0, k * og.slant, -k, og.x, og.y};
        path.push_path(geom::from_raster_path(*rp, false).transform(m));
      }
      for (const text::Decoration& d : og.decorations) add_rect(path, d.x, d.y, d.width, d.thickness);
    }
    if (path.segs.empty()) continue;
    std::vector<geom::Path> paths;
    paths.push_back(std::move(path));
    g.shape = PathShape::create(FillRecipe{std::move(paths)}, OUTLINE_TOLERANCE);
  }
}

}  // namespace

doc::Element text_element(const doc::delta::ElementPayload& p, const doc::TextStyle& style) {
  doc::Element el(doc::Id{}, doc::ElementKind::Text{doc::Box<doc::TextStyle>(style)});
  // Spans keep their order because group_for uses an index found through this element to look up
  // payload.spans.
  for (const doc::Span& s : p.spans) el.spans.push_back(s);
  for (const doc::FillLayer& f : p.fills) el.fills.push_back(f);
  if (p.text_box) {
    el.size = p.text_box->size;
    if (p.text_box->max) el.rare.mut().max = *p.text_box->max;
  } else {
    // Without a text box the payload's rectangle serves as a fixed size.
    el.size = doc::Size{doc::DimCases::Fixed{p.rect.w}, doc::DimCases::Fixed{p.rect.h}, {}};
  }
  return el;
}

// The look shares ownership of the element and the layout, so both outlive this call.
TextLook TextLook::create(const doc::delta::ElementPayload& payload, const doc::TextStyle& style,
                          text::fonts::Fonts& fonts, Log& log) {
  auto element = std::make_shared<const doc::Element>(text_element(payload, style));
  const text::TextSpec spec =
      text::text_spec(*element, style, finite_number, text::no_named_weight);
  for (const std::string& w : text::spec_warnings(fonts, style, spec)) log.warn(w);
  warn_unsupported(payload, style, log);

  const double w = payload.rect.w, h = payload.rect.h;
  const bool finite = std::isfinite(w) && std::isfinite(h);
  // One non-finite side zeroes both: NaN × 40 lays out in 0 × 0, whereas -5 × 40 becomes 0 × 40.
  const double bw = finite ? std::max(w, 0.0) : 0, bh = finite ? std::max(h, 0.0) : 0;
  TextLook look;
  look.element = element;
  look.layout =
      std::make_shared<const text::TextLayout>(text::layout_in_box(fonts, *element, spec, bw, bh));

  Builder b{payload, *element, fonts, log, element_paints(payload), {}};
  const std::vector<text::PlacedGlyph>& glyphs = look.layout->glyphs;
  for (size_t i = 0; i < glyphs.size(); ++i) b.place(look, glyphs[i], uint32_t(i));
  look.groups.reserve(b.groups.size());
  for (auto& [key, g] : b.groups) look.groups.push_back(std::move(g));
  // Has to follow the move above, since it reads look.groups and stores the shapes there.
  outline_shapes(look, fonts);
  return look;
}

}  // namespace pelm::engine
