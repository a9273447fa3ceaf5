/*
 * Answers what an element currently holds at a property path. `read` first asks `applies`, which
 * tests the path against the element's kind, its parent and its layers, and then `read_applied`
 * picks a reader for the case. A result is nothing when the property is not there, mixed when
 * several parts disagree, or a value that may carry the name of its design token; `None` stands
 * for a property that exists but has no known or set value. Position and size come from the
 * session node, most other values from the document element, with defaults filled in for what it
 * leaves unset. Nothing here changes the element.
 */
#include "editor/props/read.h"

#include <algorithm>
#include <cmath>

#include "doc/bl/kind.h"
#include "editor/internal/round.h"
#include "editor/props/common.h"
#include "editor/props/paint_params.h"

namespace pelm::editor::props {
namespace {

using session::Kind;
namespace pp = paint_params;
using common::font_size_of;
using common::stops_of;

// Black is the default colour of shadows and of text without a fill; white is the default for
// glows.
const doc::Color BLACK{0, 0, 0, 255};
const doc::Color WHITE{255, 255, 255, 255};

// Keeps NaN from leaving as a number. A property bound to a token whose value is unknown reads as
// `None` while the token name is kept. A NaN number would also never equal itself, which would
// make equal regions look mixed.
Read number(double v, const std::optional<std::string>& token = std::nullopt) {
  if (std::isnan(v)) return Read::of(Value::None{}, token);  // a token without a known value
  return Read::of(Value::Number{v}, token);
}
Read bound(const doc::Bound<double>& b) { return number(b.value, b.token); }
Read flag(bool v) { return Read::of(Value::Flag{v}); }

// A token with a fallback colour gives that colour plus the token name; without a fallback the
// colour is `None` and the name remains. A literal colour has no token.
Read color_spec(const doc::ColorSpec& spec) {
  if (const auto* h = spec.get_if<doc::ColorSpec::Hex>()) return Read::of(Value::Color{h->color});
  // Relies on a colour being either a literal or a token; a further alternative would need its own
  // branch before this dereference.
  const auto& t = *spec.get_if<doc::ColorSpec::Token>();
  if (t.fallback) return Read::of(Value::Color{*t.fallback}, t.token);
  return Read::of(Value::None{}, t.token);
}

// Compares the binding as well as the number: a plain 8 and an 8 that comes from a token count as
// different, so a set of corners holding both reads as mixed.
bool same_bound(const doc::Bound<double>& a, const doc::Bound<double>& b) {
  return doc::same(a.value, b.value) && a.token == b.token;
}

// Paints that sit in the fill stack but are edited as effects, through an effect slot with source
// 1. `applies` uses this to turn them away from fill paths and let them through for effect paths.
bool effect_like(const doc::Paint& p) {
  return p.is<doc::Paint::BackgroundBlur>() || p.is<doc::Paint::InnerShadow>() ||
         p.is<doc::Paint::InnerGlow>() || p.is<doc::Paint::Glass>();
}

// Depends on the declaration order of `PathCase`: the text cases must stay one unbroken run from
// `FontFamily` to `Typography`, and a new one has to go inside it.
bool is_text_case(PathCase c) { return c >= PathCase::FontFamily && c <= PathCase::Typography; }

// The auto layout an element lays out by: its own, or an instance's derived one.
struct LayoutOf {
  // Null means the element has no auto layout of either sort, and callers test this pointer rather
  // than `derived`.
  const doc::AutoLayout* al = nullptr;
  std::optional<doc::AutoLayout> derived;
};
LayoutOf layout_of(const doc::Element& e) {
  LayoutOf out;
  if (const auto* a = e.kind.get_if<doc::ElementKind::AutoLayout>()) {
    out.al = &*a->layout;
  } else if (const auto* i = e.kind.get_if<doc::ElementKind::Instance>()) {
    out.derived = doc::bl::instance_auto_layout(*i->instance);
    if (out.derived) out.al = &*out.derived;
  }
  return out;
}

// Lists which effect fields each paint in the fill stack has. It has to agree with the branches
// for source 1 in `read_effect`, or a field would apply and then read as nothing.
bool fill_effect_field_applies(const doc::Paint& p, const EffectField& f) {
  const auto c = f.code;
  using E = EffectCode;
  // Codes 0 to 7 run from `Visible` to `Blend`, which leaves out `Behind` and `Param`. Reordering
  // `EffectCode` would change what this admits.
  if (p.is<doc::Paint::InnerShadow>()) return static_cast<uint16_t>(c) <= 7;
  if (p.is<doc::Paint::BackgroundBlur>()) return c == E::Visible || c == E::Blur;
  if (p.is<doc::Paint::InnerGlow>())
    return c == E::Visible || c == E::Color || c == E::Opacity || c == E::Blur ||
           c == E::Spread || c == E::Blend;
  if (p.is<doc::Paint::Glass>())
    return c == E::Visible || c == E::Color || c == E::Opacity || (c == E::Param && f.row <= 10);
  return false;
}

// The counterpart for the effect list. Shadows take every field but `Param`, outer glows also lack
// the offsets and `Behind`, and the blurs that remain have visibility, opacity, blur and blend.
bool effect_field_applies(const doc::Effect& fx, const EffectField& f) {
  using E = EffectCode;
  const auto c = f.code;
  if (c == E::Param) return false;
  if (fx.is<doc::Effect::Shadow>()) return true;
  if (fx.is<doc::Effect::OuterGlow>())
    return c == E::Visible || c == E::Color || c == E::Opacity || c == E::Blur ||
           c == E::Spread || c == E::Blend;
  return c == E::Visible || c == E::Opacity || c == E::Blur || c == E::Blend;
}

// The region fill lists `regions` selects.
template <class F>
void each_region_list(const doc::Element& e, const Regions& regions, F&& visit) {
  // On anything but a vector the visitor is never called, so `applies` finds no match and
  // `read_region` reads nothing.
  const auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  if (!v) return;
  // Null when the path selects all regions, in which case the test in the loop lets each list
  // through.
  const auto* one = std::get_if<Regions::One>(&regions.v);
  for (const auto& [region, fills] : v->network->region_fills)
    if (!one || region == one->region) visit(fills);
}

// With a corner given, reads that one; without, reads the radius as a whole, which is mixed unless
// the four corners agree. Corners 8, 8, 8, 4 give mixed for the whole and 4 for the bottom left. A
// uniform radius answers for any corner.
Read read_radius(const doc::Element& e, std::optional<uint8_t> corner) {
  if (!e.radius) return number(0);
  if (const auto* u = e.radius->radii.get_if<doc::Radii::Uniform>()) return bound(u->radius);
  const auto& c = e.radius->radii.get_if<doc::Radii::PerCorner>()->corners;
  // The index is not checked here; `in_range` has already limited the corner to 0 to 3 when the
  // path came through `applies`.
  if (corner) return bound(c[*corner]);
  for (int i = 1; i < 4; ++i)
    if (!same_bound(c[i], c[0])) return Read::mixed();
  return bound(c[0]);
}

// Text properties can be overridden by spans, so family, weight, size, decoration and letter
// spacing look at the spans before the style of the whole text. Whatever neither sets gets a
// default, such as weight 400 and size 16.
Read read_text(const PropPath& path, const doc::Element& e, const doc::TextStyle& t) {
  const auto& spans = e.spans;
  switch (path.kind) {
    case PathCase::FontFamily:
      if (spans_differ(spans, t, SpanProperty::Family)) return Read::mixed();
      if (!t.family) return Read::of(Value::None{});
      // An empty family name with a token means the token has no known value, so the token is
      // reported with `None` instead of an empty font name.
      if (t.family->value.empty() && t.family->token) return Read::of(Value::None{}, t.family->token);
      return Read::of(Value::Text{t.family->value}, t.family->token);
    case PathCase::FontWeight: {
      if (spans_differ(spans, t, SpanProperty::Weight)) return Read::mixed();
      if (!t.weight) return number(400);
      if (const auto* n = t.weight->get_if<doc::Weight::Numeric>())
        return Read::of(Value::Number{static_cast<double>(n->weight.value)}, n->weight.token);
      const std::string& name = t.weight->get_if<doc::Weight::Named>()->name;
      // A named weight that begins with a dollar sign is a token reference. The sign is dropped,
      // so "$strong" reads as `None` with the token "strong", while "bold" reads as plain text.
      if (name.starts_with('$')) return Read::of(Value::None{}, name.substr(1));
      return Read::of(Value::Text{name});
    }
    case PathCase::FontSize:
      if (spans_differ(spans, t, SpanProperty::Size)) return Read::mixed();
      return t.size ? bound(*t.size) : number(16);
    case PathCase::Italic:
    case PathCase::Underline:
    case PathCase::Strike: {
      // Picks the flag the path asks for, so the style and its spans go through the same
      // selection.
      const auto pick = [&](bool italic, bool underline, bool strike) {
        return path.kind == PathCase::Italic ? italic : path.kind == PathCase::Underline ? underline : strike;
      };
      const bool own = pick(t.italic, t.underline, t.strike);
      // Spans matter only while the style's own flag is off. One italic span in upright text gives
      // mixed, but text that is italic as a whole reads true whatever its spans hold.
      if (!own && std::any_of(spans.begin(), spans.end(),
                              [&](const doc::Span& s) { return pick(s.italic, s.underline, s.strike); }))
        return Read::mixed();
      return flag(own);
    }
    case PathCase::LineHeight: {
      if (!t.line_height) return Read::of(Value::None{});
      const auto* m = t.line_height->get_if<doc::LineHeight::Multiplier>();
      if (!m) return Read::of(Value::None{});
      const double v = m->value.value;
      // A stored value above 3 is taken as an absolute height and divided by the font size: 24 at
      // size 16 reads as 1.5. A value of 3 or less already is a multiplier and is returned as it
      // is.
      return number(v > 3 ? v / font_size_of(t) : v, m->value.token);
    }
    case PathCase::LetterSpacing: {
      // A span with its own letter spacing makes the result mixed even if its number equals that
      // of the style, since the values are not compared.
      if (std::any_of(spans.begin(), spans.end(), [](const doc::Span& s) { return s.letter_spacing.has_value(); }))
        return Read::mixed();
      if (!t.letter_spacing) return number(0);
      // Spacing stored in em is converted with the font size, so 0.05 at size 20 reads as 1. A
      // value bound to a token skips the conversion and is returned with its token.
      if (t.letter_spacing_em && !t.letter_spacing->token)
        return number(t.letter_spacing->value * font_size_of(t));
      return bound(*t.letter_spacing);
    }
    case PathCase::ParagraphSpacing:
      return number(t.paragraph_spacing.value_or(0));
    case PathCase::ParagraphIndent:
      return number(t.paragraph_indent.value_or(0));
    case PathCase::ListSpacing:
      return number(t.list_spacing.value_or(0));
    case PathCase::TextAlign:
      // The cast carries the number over, so the choice enum must list its entries in the order of
      // the document enum. The same holds for the other casts from document enums to choices
      // below.
      return Read::of(static_cast<TextAlignChoice>(t.align.value_or(doc::TextAlign::Left)));
    case PathCase::VerticalAlign:
      return Read::of(static_cast<VAlignChoice>(t.valign.value_or(doc::VAlign::Top)));
    case PathCase::Case:
      return Read::of(static_cast<CaseChoice>(t.case_.value_or(doc::TextCase::Unchanged)));
    case PathCase::TextResize:
      // Resizing is not stored but derived from the size. Width is tested first, so a text that
      // hugs both ways is `AutoWidth`; hugging in height alone gives `AutoHeight`.
      if (!e.size || e.size->w.is<doc::Dim::Hug>()) return Read::of(Resize::AutoWidth);
      if (e.size->h.is<doc::Dim::Hug>()) return Read::of(Resize::AutoHeight);
      return Read::of(Resize::Fixed);
    case PathCase::MaxLines:
      // A stored limit of 0 means no limit and reads the same as a missing one.
      if (t.clamp && *t.clamp != 0) return number(static_cast<double>(*t.clamp));
      return Read::of(Value::None{});
    case PathCase::Typography:
      if (!t.typography) return Read::of(Value::None{});
      // The style name is given twice, as the value and as the token it is bound to.
      return Read::of(Value::Text{*t.typography}, *t.typography);
    default:
      return Read::nothing();
  }
}

Read read_layout(const PropPath& path, const doc::AutoLayout& al) {
  switch (path.kind) {
    case PathCase::Direction:
      return Read::of(static_cast<Axis>(al.direction));
    case PathCase::Wrap:
      return flag(al.wrap);
    case PathCase::Gap:
      return al.gap ? bound(*al.gap) : number(0);
    case PathCase::CrossGap:
      // Without a cross gap of its own the layout uses the main gap, token included: a gap of 12
      // reads as 12 for both.
      if (al.cross_gap) return bound(*al.cross_gap);
      return al.gap ? bound(*al.gap) : number(0);
    case PathCase::Pad: {
      if (!al.padding) return number(0);
      // The order must match `Side`, because the side's number is the index: `Left` is 3 and picks
      // the last entry.
      const doc::Bound<double>* sides[] = {&al.padding->top, &al.padding->right, &al.padding->bottom,
                                           &al.padding->left};
      return bound(*sides[static_cast<uint8_t>(std::get<Side>(path.payload))]);
    }
    case PathCase::AlignX:
      return Read::of(static_cast<AlignChoice>(al.align_x.value_or(doc::Align::Start)));
    case PathCase::AlignY:
      return Read::of(static_cast<AlignChoice>(al.align_y.value_or(doc::Align::Start)));
    default:
      return Read::nothing();
  }
}

// Folds one field over the selected regions into a single answer. Opacities 0.5 and 0.5 give 0.5,
// while 0.5 and 0.8 give mixed. If no region has the layer and the field, the answer is nothing.
Read read_region(const doc::Element& e, const RegionFillAt& at) {
  Read first;
  bool any_mixed = false, any_value = false;
  bool differ = false;
  each_region_list(e, at.regions, [&](const std::vector<doc::FillLayer>& fills) {
    if (at.index >= fills.size()) return;
    const doc::FillLayer& l = fills[at.index];
    // Regions whose paint lacks the field are left out instead of making the result mixed, so the
    // angle of one gradient still reads when another region is solid.
    if (!paint_field_applies(l.paint, at.field, false)) return;
    Read r = read_paint_parts(l.off, l.blend, l.paint, at.field);
    if (r.is_nothing()) return;
    if (r.is_mixed()) {
      any_mixed = true;
    } else {
      // The comparison must come before the move below, which empties `r`. Tokens count too, so
      // equal numbers from different bindings are mixed.
      if (any_value && (!(r.value == first.value) || r.token != first.token)) differ = true;
      if (!any_value) first = std::move(r);
      any_value = true;
    }
  });
  if (!any_value && !any_mixed) return Read::nothing();
  if (differ || any_mixed) return Read::mixed();
  return first;
}

}  // namespace

bool has_auto_layout(const doc::Element& e) { return layout_of(e).al != nullptr; }

// Built once and kept for the life of the program, so `fill_at` can return a pointer to it just as
// it does for a stored layer.
const doc::FillLayer& implied_text_fill() {
  static const doc::FillLayer IMPLIED{std::nullopt, std::nullopt,
                                      doc::Paint::Solid{doc::ColorSpec::Hex{BLACK}, std::nullopt}, false,
                                      std::nullopt};
  return IMPLIED;
}

// Text with no fills is drawn upon as if it had one, unless "f" is among its keys: then the empty
// stack counts as deliberate and there is no fill to read.
bool has_implied_fill(const doc::Element& e) {
  if (!e.kind.is<doc::ElementKind::Text>() || !e.fills.empty()) return false;
  return std::find(e.keys.begin(), e.keys.end(), "f") == e.keys.end();
}

// Null when there is no such layer. The implied fill of a text answers for index 0 alone. Pointers
// to stored layers last only as long as the element's fill vector stays unchanged.
const doc::FillLayer* fill_at(const doc::Element& e, size_t index) {
  if (has_implied_fill(e)) return index == 0 ? &implied_text_fill() : nullptr;
  return index < e.fills.size() ? &e.fills[index] : nullptr;
}

// Whether a paint has the field. Fill paths pass true for `fill_check`, which refuses effect-like
// paints outright, even for visibility and blend, because those are reached as effects. Strokes
// and region fills pass false, so there a glass paint still offers its colour and opacity.
bool paint_field_applies(const doc::Paint& p, const PaintField& f, bool fill_check) {
  if (fill_check && effect_like(p)) return false;
  switch (f.code) {
    case PaintCode::Visible:
    case PaintCode::Blend:
      return true;
    case PaintCode::Opacity:
      return p.is<doc::Paint::Solid>() || p.is<doc::Paint::Image>() || p.is<doc::Paint::Glass>() ||
             p.is<doc::Paint::Motion>();
    case PaintCode::Color:
      return p.is<doc::Paint::Solid>() || p.is<doc::Paint::Glass>();
    case PaintCode::Angle:
      return p.is<doc::Paint::Linear>();
    case PaintCode::Stop: {
      const auto* stops = stops_of(p);
      // Only the stop's index is tested; its part is covered by `in_range`. A paint without stops
      // gives a null pointer and does not apply.
      return stops && f.index < stops->size();
    }
    case PaintCode::ImageMode:
    case PaintCode::ImageScale:
      return p.is<doc::Paint::Image>();
    case PaintCode::Param:
      return f.index < pp::params(p).size();
    case PaintCode::Flag:
      return f.index < pp::flags(p).size();
  }
  return false;
}

bool applies(const PropPath& path, const Here& here) {
  // Has to come first: it establishes that the payload matches the case and its bytes are in their
  // lists, which the `std::get` calls and the array indexing further on depend on.
  if (!in_range(path)) return false;
  const doc::Element& e = *here.element;
  const Kind k = here.node->kind;
  if (k == Kind::Directive) return false;
  const auto one_of = [&](std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
  };
  const bool al_parent = here.parent == Kind::AutoLayout;
  switch (path.kind) {
    case PathCase::X:
    case PathCase::Y:
    case PathCase::W:
    case PathCase::H:
    case PathCase::Rotation:
    case PathCase::FlipH:
    case PathCase::FlipV:
    case PathCase::SkewX:
    case PathCase::SkewY:
    case PathCase::Opacity:
    case PathCase::Blend:
    case PathCase::Hidden:
    case PathCase::Locked:
    case PathCase::Constrain:
    case PathCase::SizingW:
    case PathCase::SizingH:
      return true;
    case PathCase::Clip:
      return one_of({Kind::Frame, Kind::AutoLayout, Kind::Instance});
    case PathCase::Isolate:
      return one_of({Kind::Frame, Kind::Group, Kind::AutoLayout, Kind::Mask, Kind::Boolean, Kind::Instance});
    case PathCase::Radius:
    case PathCase::Corner:
    case PathCase::Smoothing:
      return one_of({Kind::Frame, Kind::AutoLayout, Kind::Rect, Kind::Instance});
    case PathCase::ArcStart:
    case PathCase::ArcSweep:
    case PathCase::ArcRatio:
      return k == Kind::Circle;
    case PathCase::CapStart:
    case PathCase::CapEnd:
      return one_of({Kind::Circle, Kind::Vector, Kind::Line});
    case PathCase::MinW:
    case PathCase::MaxW:
    case PathCase::MinH:
    case PathCase::MaxH:
      // Limits that are already stored keep the path readable even on an element that neither has
      // an auto layout nor sits in one.
      return has_auto_layout(e) || al_parent || e.rare->min.has_value() || e.rare->max.has_value();
    case PathCase::Absolute:
      return al_parent;
    case PathCase::PinH:
    case PathCase::PinV: {
      const bool container = here.parent == Kind::Frame || here.parent == Kind::Group ||
                             here.parent == Kind::AutoLayout || here.parent == Kind::Instance;
      // Pins need a container for a parent and an element outside the flow, so a child placed by
      // its parent's layout has none.
      return container && !here.node->in_flow;
    }
    case PathCase::Direction:
    case PathCase::Wrap:
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad:
    case PathCase::AlignX:
    case PathCase::AlignY:
      return has_auto_layout(e);
    case PathCase::Fill: {
      // Lines take no fill but do take strokes, which is why the stroke case below excludes just
      // groups and masks.
      if (one_of({Kind::Group, Kind::Mask, Kind::Line})) return false;
      const auto& at = std::get<FillAt>(path.payload);
      // Goes through `fill_at` and not the vector, so the implied fill of a text applies at index
      // 0.
      const doc::FillLayer* l = fill_at(e, at.index);
      return l && paint_field_applies(l->paint, at.field, true);
    }
    case PathCase::Stroke: {
      if (one_of({Kind::Group, Kind::Mask})) return false;
      const auto& at = std::get<StrokeAt>(path.payload);
      if (at.index >= e.strokes.size()) return false;
      // Codes shared with paints depend on the kind of paint in the stroke. The stroke's own
      // fields, such as width or join, apply as soon as the layer exists.
      if (auto pf = at.field.as_paint()) return paint_field_applies(e.strokes[at.index].paint, *pf, false);
      return true;
    }
    case PathCase::Effect: {
      const auto& at = std::get<EffectAt>(path.payload);
      // Source 1 indexes the fill stack, and the paint found there must be effect-like; a solid
      // fill at that index does not apply. Any other source reaching this point is 0, the effect
      // list.
      if (at.slot.source == 1) {
        if (at.slot.index >= e.fills.size()) return false;
        const doc::Paint& p = e.fills[at.slot.index].paint;
        return effect_like(p) && fill_effect_field_applies(p, at.field);
      }
      if (at.slot.index >= e.effects.size()) return false;
      return effect_field_applies(e.effects[at.slot.index], at.field);
    }
    case PathCase::RegionFill: {
      const auto& at = std::get<RegionFillAt>(path.payload);
      // One region with the layer and the field is enough; `read_region` then leaves out those
      // that lack it.
      bool found = false;
      each_region_list(e, at.regions, [&](const std::vector<doc::FillLayer>& fills) {
        if (!found && at.index < fills.size() && paint_field_applies(fills[at.index].paint, at.field, false))
          found = true;
      });
      return found;
    }
    default:
      // Catches the text cases, which need a text node. A new case that is not about text has to
      // be listed above or it will never apply.
      return is_text_case(path.kind) && k == Kind::Text;
  }
}

Read read(const PropPath& path, const Here& here) {
  if (!applies(path, here)) return Read::nothing();
  return read_applied(path, here);
}

// Skips the check, so the caller must have had true from `applies` for the same path and element.
// The payload is taken with `std::get`, which throws if its type does not match the case.
Read read_applied(const PropPath& path, const Here& here) {
  const doc::Element& e = *here.element;
  const session::Node& n = *here.node;
  switch (path.kind) {
    case PathCase::X:
      // Position, size and rotation are taken from the session node, so they are there even when
      // the element stores no size of its own.
      return number(n.local_box.x);
    case PathCase::Y:
      return number(n.local_box.y);
    case PathCase::W:
      return number(n.width);
    case PathCase::H:
      return number(n.height);
    case PathCase::Rotation:
      return number(internal::normal_angle(n.rotation));
    case PathCase::FlipH:
      return flag(e.flip && e.flip->first);
    case PathCase::FlipV:
      return flag(e.flip && e.flip->second);
    case PathCase::SkewX:
      return number(e.rare->skew ? e.rare->skew->first : 0.0);
    case PathCase::SkewY:
      return number(e.rare->skew ? e.rare->skew->second : 0.0);
    case PathCase::Opacity:
      return e.opacity ? bound(*e.opacity) : number(1);
    case PathCase::Blend:
      return Read::of(e.blend.value_or(doc::BlendMode::Normal));
    case PathCase::Hidden:
      return flag(e.flags.hidden);
    case PathCase::Locked:
      return flag(e.flags.locked);
    case PathCase::Clip:
      return flag(e.flags.clip);
    case PathCase::Isolate:
      return flag(e.flags.isolate);
    case PathCase::Constrain:
      return flag(e.flags.constrain);
    case PathCase::Absolute:
      return flag(e.flags.abs);
    case PathCase::Radius:
      return read_radius(e, std::nullopt);
    case PathCase::Corner:
      return read_radius(e, static_cast<uint8_t>(std::get<Corner>(path.payload)));
    case PathCase::Smoothing:
      return number(e.radius && e.radius->smooth ? *e.radius->smooth : 0.0);
    case PathCase::ArcStart:
      return number(e.rare->arc ? e.rare->arc->start : 0.0);
    case PathCase::ArcSweep:
      // A sweep above 100 reads as 100, and without an arc the sweep is the full 100.
      return number(e.rare->arc ? std::min(e.rare->arc->sweep, 100.0) : 100.0);
    case PathCase::ArcRatio:
      return number(e.rare->ratio.value_or(0));
    case PathCase::CapStart:
    case PathCase::CapEnd: {
      std::optional<doc::Cap> cap;
      if (e.rare->caps) cap = path.kind == PathCase::CapStart ? e.rare->caps->first : e.rare->caps->second;
      if (!cap) return Read::of(Value::None{});
      return Read::of(static_cast<CapChoice>(*cap));
    }
    case PathCase::SizingW:
    case PathCase::SizingH: {
      // An element without a size counts as hugging in both directions, in line with `TextResize`,
      // which reads `AutoWidth` then.
      if (!e.size) return Read::of(Sizing::Hug);
      const doc::Dim& d = path.kind == PathCase::SizingW ? e.size->w : e.size->h;
      // Uses the position of the variant's alternative as the choice, so the alternatives of `Dim`
      // must stay in the order of `Sizing`.
      return Read::of(static_cast<Sizing>(d.index()));
    }
    case PathCase::MinW:
    case PathCase::MaxW:
    case PathCase::MinH:
    case PathCase::MaxH: {
      const bool is_min = path.kind == PathCase::MinW || path.kind == PathCase::MinH;
      const bool w = path.kind == PathCase::MinW || path.kind == PathCase::MaxW;
      // Limits are stored as a minimum pair and a maximum pair, width first: the first test picks
      // the pair, the second its half. Without the pair the limit reads as `None`, not as 0.
      const auto& pair = is_min ? e.rare->min : e.rare->max;
      std::optional<double> v;
      if (pair) v = w ? pair->first : pair->second;
      return v ? number(*v) : Read::of(Value::None{});
    }
    case PathCase::PinH:
    case PathCase::PinV: {
      doc::Pin p = doc::Pin::Leading;
      if (e.pin) p = path.kind == PathCase::PinH ? e.pin->first : e.pin->second;
      return Read::of(static_cast<PinChoice>(p));
    }
    case PathCase::Direction:
    case PathCase::Wrap:
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad:
    case PathCase::AlignX:
    case PathCase::AlignY: {
      LayoutOf l = layout_of(e);
      return l.al ? read_layout(path, *l.al) : Read::nothing();
    }
    case PathCase::Fill: {
      const auto& at = std::get<FillAt>(path.payload);
      // A text without stored fills has no layer to read, so the answers are given directly. They
      // must agree with `implied_text_fill`: visible, normal blend, opacity 1, black.
      if (has_implied_fill(e)) {
        if (at.index != 0) return Read::nothing();
        switch (at.field.code) {
          case PaintCode::Visible:
            return flag(true);
          case PaintCode::Blend:
            return Read::of(doc::BlendMode::Normal);
          case PaintCode::Opacity:
            return number(1);
          case PaintCode::Color:
            return Read::of(Value::Color{BLACK});
          default:
            return Read::nothing();
        }
      }
      if (at.index >= e.fills.size()) return Read::nothing();
      const doc::FillLayer& l = e.fills[at.index];
      return read_paint_parts(l.off, l.blend, l.paint, at.field);
    }
    case PathCase::Stroke: {
      const auto& at = std::get<StrokeAt>(path.payload);
      if (at.index >= e.strokes.size()) return Read::nothing();
      return read_stroke(e.strokes[at.index], at.field);
    }
    case PathCase::Effect: {
      const auto& at = std::get<EffectAt>(path.payload);
      return read_effect(e, at.slot, at.field);
    }
    case PathCase::RegionFill:
      return read_region(e, std::get<RegionFillAt>(path.payload));
    default:
      // The kind is tested again because the style exists on text elements alone; other elements
      // get nothing.
      if (const auto* t = e.kind.get_if<doc::ElementKind::Text>(); t && is_text_case(path.kind))
        return read_text(path, e, *t->style);
      return Read::nothing();
  }
}

// Shared by fills, strokes and region fills. The off flag and blend mode are passed separately
// because they belong to the layer and not to its paint.
Read read_paint_parts(bool off, std::optional<doc::BlendMode> blend, const doc::Paint& p,
                      const PaintField& f) {
  switch (f.code) {
    case PaintCode::Visible:
      // Layers store "off" while the path asks for "visible", hence the negation.
      return flag(!off);
    case PaintCode::Blend:
      return Read::of(blend.value_or(doc::BlendMode::Normal));
    case PaintCode::Opacity:
      // Opacity lives in a different place for each kind of paint, and a missing one reads as 1.
      // Paints with no opacity of their own, such as gradients, give nothing.
      if (const auto* s = p.get_if<doc::Paint::Solid>()) return s->opacity ? bound(*s->opacity) : number(1);
      if (const auto* i = p.get_if<doc::Paint::Image>())
        return number(i->fill.opacity.value_or(1), i->fill.opacity_token);
      if (const auto* g = p.get_if<doc::Paint::Glass>()) return tint_opacity_read(g->args);
      if (const auto* m = p.get_if<doc::Paint::Motion>())
        return m->fill.opacity ? bound(*m->fill.opacity) : number(1);
      return Read::nothing();
    case PaintCode::Color:
      if (const auto* s = p.get_if<doc::Paint::Solid>()) return color_spec(s->color);
      if (const auto* g = p.get_if<doc::Paint::Glass>()) return tint_color_read(g->args);
      return Read::nothing();
    case PaintCode::Angle:
      if (const auto* l = p.get_if<doc::Paint::Linear>()) return number(l->angle);
      return Read::nothing();
    case PaintCode::Stop: {
      const auto* stops = stops_of(p);
      if (!stops || f.index >= stops->size()) return Read::nothing();
      const doc::Stop& s = (*stops)[f.index];
      // Part 0 is the colour and part 1 the opacity; anything else is handled as the position.
      if (f.part == 0) return color_spec(s.color);
      if (f.part == 1) return s.opacity ? bound(*s.opacity) : number(1);
      if (s.pos) return number(*s.pos);
      const size_t count = stops->size();
      // Stops without a position are spread evenly by index: of three stops they read 0, 0.5 and
      // 1. A single stop reads 0, which also avoids dividing by zero.
      return number(count <= 1 ? 0.0 : static_cast<double>(f.index) / static_cast<double>(count - 1));
    }
    case PaintCode::ImageMode:
      if (const auto* i = p.get_if<doc::Paint::Image>())
        return Read::of(static_cast<ImageModeChoice>(i->fill.mode));
      return Read::nothing();
    case PaintCode::ImageScale:
      if (const auto* i = p.get_if<doc::Paint::Image>()) return number(i->fill.scale.value_or(1));
      return Read::nothing();
    case PaintCode::Param: {
      auto v = pp::read(p, f.index);
      return v ? Read::of(std::move(*v)) : Read::nothing();
    }
    case PaintCode::Flag: {
      auto v = pp::read_flag(p, f.index);
      return v ? flag(*v) : Read::nothing();
    }
  }
  return Read::nothing();
}

Read read_stroke(const doc::StrokeLayer& l, const StrokeField& f) {
  // Codes 0 to 9 belong to the stroke's paint and go to the shared reader; the switch below sees
  // the stroke's own fields.
  if (auto pf = f.as_paint()) return read_paint_parts(l.off, l.blend, l.paint, *pf);
  switch (f.code) {
    case StrokeCode::Width: {
      if (const auto* u = l.width.get_if<doc::StrokeWidth::Uniform>()) return bound(u->width);
      const auto& s = l.width.get_if<doc::StrokeWidth::PerSide>()->sides;
      // As with corner radii, the width as a whole needs four equal sides: 1, 1, 1, 2 is mixed.
      // Comparing with the first side suffices, since equal to it means equal to each other.
      for (int i = 1; i < 4; ++i)
        if (!same_bound(s[i], s[0])) return Read::mixed();
      return bound(s[0]);
    }
    case StrokeCode::SideWidth: {
      // A uniform width answers for whichever side is asked, so a side can be read before the
      // widths are split.
      if (const auto* u = l.width.get_if<doc::StrokeWidth::Uniform>()) return bound(u->width);
      return bound(l.width.get_if<doc::StrokeWidth::PerSide>()->sides[static_cast<uint8_t>(f.side)]);
    }
    case StrokeCode::Position:
      return Read::of(static_cast<StrokePosChoice>(l.pos.value_or(doc::StrokePos::Center)));
    case StrokeCode::Join:
      return Read::of(static_cast<StrokeJoinChoice>(l.join.value_or(doc::StrokeJoin::Round)));
    case StrokeCode::Miter:
      // An unset miter limit, dash or dash cap reads as `None`, whereas position and join fall
      // back to centre and round.
      return l.miter ? number(*l.miter) : Read::of(Value::None{});
    case StrokeCode::Dash:
      return l.dash ? Read::of(Value::Numbers{*l.dash}) : Read::of(Value::None{});
    case StrokeCode::DashCap:
      return l.dashcap ? Read::of(Value::Text{*l.dashcap}) : Read::of(Value::None{});
    default:
      return Read::nothing();
  }
}

// Reads the parameters that shadows, glows and layer blurs share. `glow` selects white over black
// as the default colour. `off` is the switch of the surrounding fill layer and false for the
// effect list; the effect is visible only if both that and its own switch are clear.
Read read_params(const doc::EffectParams& p, const EffectField& f, bool glow, bool off) {
  switch (f.code) {
    case EffectCode::Visible:
      return flag(!(p.off || off));
    case EffectCode::Color:
      if (!p.color) return Read::of(Value::Color{glow ? WHITE : BLACK});
      return color_spec(*p.color);
    case EffectCode::Opacity:
      return p.opacity ? bound(*p.opacity) : number(1);
    case EffectCode::X:
      return number(p.x.value_or(0));
    case EffectCode::Y:
      return number(p.y.value_or(0));
    case EffectCode::Blur:
      return number(p.blur.value_or(0));
    case EffectCode::Spread:
      return number(p.spread.value_or(0));
    case EffectCode::Blend:
      return Read::of(p.blend.value_or(doc::BlendMode::Normal));
    case EffectCode::Behind:
      return flag(p.behind);
    case EffectCode::Param:
      return Read::nothing();
  }
  return Read::nothing();
}

// Effects in the fill stack are finished inside the first branch, so what follows deals with the
// effect list alone.
Read read_effect(const doc::Element& e, EffectSlot slot, const EffectField& f) {
  using E = EffectCode;
  if (slot.source == 1) {
    if (slot.index >= e.fills.size()) return Read::nothing();
    const doc::FillLayer& l = e.fills[slot.index];
    if (const auto* b = l.paint.get_if<doc::Paint::BackgroundBlur>()) {
      // Visibility of a background blur comes from its fill layer, as the paint is asked for
      // nothing but its radius.
      if (f.code == E::Visible) return flag(!l.off);
      if (f.code == E::Blur) return number(b->radius);
      return Read::nothing();
    }
    if (const auto* s = l.paint.get_if<doc::Paint::InnerShadow>()) return read_params(s->params, f, false, l.off);
    if (const auto* g = l.paint.get_if<doc::Paint::InnerGlow>()) return read_params(g->params, f, true, l.off);
    if (const auto* g = l.paint.get_if<doc::Paint::Glass>()) {
      if (f.code == E::Visible) return flag(!l.off);
      if (f.code == E::Color) return tint_color_read(g->args);
      if (f.code == E::Opacity) return tint_opacity_read(g->args);
      if (f.code == E::Param) {
        // The row is the one a paint parameter path would use, so both kinds of path reach the
        // same parameter.
        auto v = pp::read(l.paint, f.row);
        return v ? Read::of(std::move(*v)) : Read::nothing();
      }
    }
    return Read::nothing();
  }
  if (slot.index >= e.effects.size()) return Read::nothing();
  const doc::Effect& fx = e.effects[slot.index];
  if (const auto* s = fx.get_if<doc::Effect::Shadow>()) return read_params(s->params, f, false, false);
  if (const auto* g = fx.get_if<doc::Effect::OuterGlow>()) return read_params(g->params, f, true, false);
  if (const auto* b = fx.get_if<doc::Effect::ElementBlur>()) {
    // These fields apply to an element blur but are not read from it: it is reported as visible,
    // fully opaque and blended normally, and the radius is its one stored number.
    if (f.code == E::Visible) return flag(true);
    if (f.code == E::Opacity) return number(1);
    if (f.code == E::Blend) return Read::of(doc::BlendMode::Normal);
    if (f.code == E::Blur) return number(b->radius);
    return Read::nothing();
  }
  // With the three kinds above ruled out, the effect is taken to be a layer blur. A new kind needs
  // a branch before this dereference.
  const auto& lb = *fx.get_if<doc::Effect::LayerBlur>();
  if (f.code == E::Visible || f.code == E::Opacity || f.code == E::Blend)
    return read_params(lb.params, f, false, false);
  // The radius is kept beside the shared parameters, so blur must not go through `read_params`; an
  // unset radius reads as 4.
  if (f.code == E::Blur) return number(lb.radius.value_or(4));
  return Read::nothing();
}


// Glass without a tint has a colour property with nothing set, so it reads `None`. Its opacity,
// below, reads 1 in that case.
Read tint_color_read(std::span<const doc::RawArg> args) {
  auto tint = pp::glass_tint(args);
  if (!tint) return Read::of(Value::None{});
  return color_spec(tint->color);
}

Read tint_opacity_read(std::span<const doc::RawArg> args) {
  auto tint = pp::glass_tint(args);
  if (!tint || !tint->opacity) return number(1);
  return bound(*tint->opacity);
}

// True as soon as one span overrides the property with something else than the text's style. Spans
// that leave it unset inherit and do not count, while one that sets it where the style has nothing
// does.
bool spans_differ(std::span<const doc::Span> spans, const doc::TextStyle& t, SpanProperty p) {
  for (const doc::Span& s : spans) {
    switch (p) {
      case SpanProperty::Family:
        if (s.family && (!t.family || s.family->value != t.family->value || s.family->token != t.family->token))
          return true;
        break;
      case SpanProperty::Weight:
        // A bold span counts as a different weight without looking at the style, even if the
        // text's own weight is already heavy.
        if (s.bold) return true;
        if (s.weight && (!t.weight || !(*s.weight == *t.weight))) return true;
        break;
      case SpanProperty::Size:
        if (s.size && (!t.size || !same_bound(*s.size, *t.size))) return true;
        break;
    }
  }
  return false;
}

}  // namespace pelm::editor::props
