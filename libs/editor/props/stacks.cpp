/*
 * Turns an element's stored fills, strokes and effects into rows for display, compares and clears
 * these stacks, and converts entries from one kind to another. A fill list mixes paints with
 * effect-like layers such as inner shadows; is_effect_like splits it, so paint rows skip those
 * layers and effect_items lists them after the element's own effects. Items carry the stored
 * index, while paint_row and paint_index translate between stored indices and paint rows. An
 * element with an implied fill shows one paint row that is not in its list. Only clear_stack and
 * ensure_key change an element.
 */
#include "editor/props/stacks.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "doc/bl/props.h"
#include "editor/props/paint_params.h"
#include "editor/props/read.h"

namespace pelm::editor::props::stacks {
namespace {

using P = doc::Paint;

constexpr doc::Color BLACK{0, 0, 0, 255};
constexpr doc::Color WHITE{255, 255, 255, 255};

// NaN and infinity become nothing, so a row shows no number rather than an unusable one.
std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional(v) : std::nullopt; }

// A token shows its stored fallback, not a freshly resolved value; without a fallback there is no
// colour to show.
std::optional<doc::Color> color_of(const doc::ColorSpec& spec) {
  if (const auto* h = spec.get_if<doc::ColorSpec::Hex>()) return h->color;
  return spec.get_if<doc::ColorSpec::Token>()->fallback;
}

std::optional<TokenRef> color_token(const doc::ColorSpec& spec, const TokenResolver& resolve) {
  if (const auto* t = spec.get_if<doc::ColorSpec::Token>()) return resolve(t->token);
  return std::nullopt;
}

// Opacity as a row shows it: 1 when unset, absent when not finite, with its token resolved.
void bound_opacity(const std::optional<doc::Bound<double>>& o, const TokenResolver& resolve,
                   std::optional<double>& value, std::optional<TokenRef>& token) {
  if (!o) {
    value = 1.0;
    return;
  }
  // A value that is not finite leaves the number absent but still resolves the token below, so the
  // row can tell what it is bound to. In the unset case above the token is not touched, so callers
  // pass one that is empty.
  value = finite(o->value);
  if (o->token) token = resolve(std::string(*o->token));
}

// Compares how the colour is stored, not how it looks: a plain red and a token whose fallback is
// the same red are different.
bool color_eq(const std::optional<doc::ColorSpec>& a, const std::optional<doc::ColorSpec>& b) {
  if (!a || !b) return !a && !b;
  const auto* ha = a->get_if<doc::ColorSpec::Hex>();
  const auto* hb = b->get_if<doc::ColorSpec::Hex>();
  if (ha || hb) return ha && hb && ha->color == hb->color;
  const auto& ta = *a->get_if<doc::ColorSpec::Token>();
  const auto& tb = *b->get_if<doc::ColorSpec::Token>();
  return ta.token == tb.token && ta.fallback == tb.fallback;
}

template <class T>
bool opt_eq(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// The token counts as well as the value, so a plain 0.5 differs from a 0.5 that is bound to a
// token.
bool bound_eq(const std::optional<doc::Bound<double>>& a, const std::optional<doc::Bound<double>>& b) {
  if (!a || !b) return !a && !b;
  return a->value == b->value && a->token == b->token;
}

// Order matters, and only the text of each argument is compared.
bool raw_eq(const std::vector<doc::RawArg>& a, const std::vector<doc::RawArg>& b) {
  return std::ranges::equal(a, b, [](const doc::RawArg& x, const doc::RawArg& y) { return x.text == y.text; });
}

// Inner shadows and inner glows go through params_eq, which leaves out the id, so two copies that
// differ only in id are equal. Other paints use their own equality.
bool paint_eq(const doc::Paint& a, const doc::Paint& b) {
  if (const auto* s = a.get_if<P::InnerShadow>()) {
    const auto* t = b.get_if<P::InnerShadow>();
    return t && params_eq(s->params, t->params);
  }
  if (const auto* s = a.get_if<P::InnerGlow>()) {
    const auto* t = b.get_if<P::InnerGlow>();
    return t && params_eq(s->params, t->params);
  }
  return a == b;
}

// The index is stored as given, so the caller decides which list it counts in. The paint is copied
// into the item beside its parts, so a row can still show a gradient, for which paint_parts finds
// nothing.
FillItem fill_item(const doc::FillLayer& layer, uint64_t index, bool implied, const TokenResolver& resolve) {
  return FillItem{paint_parts(layer.paint, resolve), layer.paint, index, !layer.off, implied,
                  paint_class(layer.paint), layer.blend.value_or(doc::BlendMode::Normal)};
}

// Offsets and spread are optional because glows leave them unset. Unset is not the same as 0 here:
// merge skips an unset field, and params_eq treats the two as different.
doc::EffectParams shadow_params(std::optional<double> x, std::optional<double> y, double blur,
                                std::optional<double> spread, doc::Color color, double opacity,
                                std::optional<doc::BlendMode> blend, std::optional<doc::Id> id) {
  doc::EffectParams p;
  p.color = doc::ColorSpec::Hex{color};
  p.opacity = doc::Bound<double>{opacity};
  p.x = x;
  p.y = y;
  p.blur = blur;
  p.spread = spread;
  p.blend = blend;
  p.id = id;
  return p;
}

doc::FillLayer new_layer(doc::Paint paint, doc::Id id) {
  return doc::FillLayer{id, std::nullopt, std::move(paint), false, std::nullopt};
}

// The old parameters merged into a default's: colour, opacity, blur, spread, blend and (when
// carried) the offsets where the old ones set them; everything else stays the default's.
void merge(doc::EffectParams& into, const doc::EffectParams& old, bool offsets) {
  // A field the old effect leaves unset does not erase the default: a glow without a colour of its
  // own that becomes a drop shadow turns black. The id is not carried over either, so the result
  // keeps the one it was created with.
  if (old.color) into.color = old.color;
  if (old.opacity) into.opacity = old.opacity;
  if (old.blur) into.blur = old.blur;
  if (old.spread) into.spread = old.spread;
  if (offsets) {
    if (old.x) into.x = old.x;
    if (old.y) into.y = old.y;
  }
  if (old.blend) into.blend = old.blend;
}

// Gives null for an entry without parameters, such as a blur or glass, and callers then fall back
// on take_radius. The pointer leads into the entry and is valid only as long as that entry is. A
// LayerBlur also gives null; default_effect builds its layer blurs as ElementBlur.
doc::EffectParams* params_of(EffectEntry& e) {
  if (auto* f = std::get_if<doc::FillLayer>(&e)) {
    if (auto* s = f->paint.get_if<P::InnerShadow>()) return &s->params;
    if (auto* g = f->paint.get_if<P::InnerGlow>()) return &g->params;
    return nullptr;
  }
  auto& fx = std::get<doc::Effect>(e);
  if (auto* s = fx.get_if<doc::Effect::Shadow>()) return &s->params;
  if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) return &g->params;
  return nullptr;
}

// Puts a radius into the entry: the radius of a blur, the blur of the others; glass keeps none.
void take_radius(EffectEntry& e, double radius) {
  // Must come first: for shadows and glows the radius is their blur, and only what is left has a
  // radius of its own.
  if (auto* p = params_of(e)) {
    p->blur = radius;
    return;
  }
  if (auto* f = std::get_if<doc::FillLayer>(&e)) {
    if (auto* b = f->paint.get_if<P::BackgroundBlur>()) b->radius = radius;
    return;
  }
  if (auto* b = std::get<doc::Effect>(e).get_if<doc::Effect::ElementBlur>()) b->radius = radius;
}

}  // namespace

PaintClass paint_class(const doc::Paint& p) {
  // The numbers are positions in the doc::Paint variant, so adding or moving an alternative there
  // means changing them here; the compiler will not point it out.
  switch (p.index()) {
    case 0: return PaintClass::Solid;
    case 1: return PaintClass::Linear;
    case 2: return PaintClass::Radial;
    case 3: return PaintClass::Angular;
    case 4: return PaintClass::Diamond;
    case 5: return PaintClass::Image;
    case 11: return PaintClass::Motion;
    case 12: return PaintClass::Shader;
    default: return PaintClass::Other;
  }
}

// Decides for the whole file which fill layers are effects. The paint rows leave out exactly these
// layers, and same_effects and effect_items pick them up, so a new effect-like paint has to be
// added both here and in effect_items.
bool is_effect_like(const doc::Paint& p) {
  return p.is<P::BackgroundBlur>() || p.is<P::InnerShadow>() || p.is<P::InnerGlow>() || p.is<P::Glass>();
}

// Gradients and the other paints not named here leave all parts empty, including the opacity,
// since they have no single colour or opacity to show.
PaintParts paint_parts(const doc::Paint& paint, const TokenResolver& resolve) {
  PaintParts out;
  if (const auto* s = paint.get_if<P::Solid>()) {
    bound_opacity(s->opacity, resolve, out.opacity, out.opacity_token);
    out.color = color_of(s->color);
    out.color_token = color_token(s->color, resolve);
  } else if (const auto* i = paint.get_if<P::Image>()) {
    // An image holds its value and its token name separately, so bound_opacity cannot be used for
    // it.
    out.opacity = i->fill.opacity.value_or(1.0);
    if (i->fill.opacity_token) out.opacity_token = resolve(*i->fill.opacity_token);
  } else if (const auto* m = paint.get_if<P::Motion>()) {
    bound_opacity(m->fill.opacity, resolve, out.opacity, out.opacity_token);
  } else if (const auto* g = paint.get_if<P::Glass>()) {
    const auto tint = paint_params::glass_tint(g->args);
    // Glass without a tint shows full opacity and no colour.
    if (!tint) {
      out.opacity = 1.0;
    } else {
      bound_opacity(tint->opacity, resolve, out.opacity, out.opacity_token);
      out.color = color_of(tint->color);
      out.color_token = color_token(tint->color, resolve);
    }
  }
  return out;
}

// Pairs each paint with its stored index: for solid, inner shadow, linear the result has indices 0
// and 2. The pointers lead into the element's fills, or to the shared implied fill, so they must
// not be used after the fills change or the element is gone.
std::vector<std::pair<uint64_t, const doc::FillLayer*>> paint_fills(const doc::Element& e) {
  std::vector<std::pair<uint64_t, const doc::FillLayer*>> out;
  if (has_implied_fill(e)) {
    out.emplace_back(0, &implied_text_fill());
    return out;
  }
  out.reserve(e.fills.size());
  for (size_t i = 0; i < e.fills.size(); ++i)
    if (!is_effect_like(e.fills[i].paint)) out.emplace_back(i, &e.fills[i]);
  return out;
}

std::vector<FillItem> fill_items(const doc::Element& e, const TokenResolver& resolve) {
  std::vector<FillItem> out;
  const bool implied = has_implied_fill(e);
  // One flag serves all rows, because an element with an implied fill has just that single row.
  for (const auto& [index, layer] : paint_fills(e)) out.push_back(fill_item(*layer, index, implied, resolve));
  return out;
}

// Region fills are listed in full, effect-like layers included, so here the row number and the
// stored index are the same.
std::vector<FillItem> region_items(const std::vector<doc::FillLayer>& fills, const TokenResolver& resolve) {
  std::vector<FillItem> out;
  out.reserve(fills.size());
  for (size_t i = 0; i < fills.size(); ++i) out.push_back(fill_item(fills[i], i, false, resolve));
  return out;
}

std::vector<StrokeItem> stroke_items(const doc::Element& e, const TokenResolver& resolve) {
  std::vector<StrokeItem> out;
  out.reserve(e.strokes.size());
  for (size_t i = 0; i < e.strokes.size(); ++i) {
    const doc::StrokeLayer& s = e.strokes[i];
    StrokeItem item{.parts = paint_parts(s.paint, resolve), .paint = s.paint};
    if (const auto* u = s.width.get_if<doc::StrokeWidth::Uniform>()) {
      item.widths.fill(u->width.value);
      item.uniform = true;
      // Only a single width reports a token. Tokens bound to separate sides are not shown in the
      // item, even when the four widths are equal.
      if (u->width.token) item.width_token = resolve(std::string(*u->width.token));
    } else {
      const auto& sides = s.width.get_if<doc::StrokeWidth::PerSide>()->sides;
      for (size_t k = 0; k < 4; ++k) item.widths[k] = sides[k].value;
      // Four sides of 2 count as uniform although they are stored per side; 2, 2, 1, 2 do not.
      item.uniform = std::ranges::all_of(item.widths, [&](double w) { return w == item.widths[0]; });
    }
    item.miter = s.miter;
    item.dash = s.dash;
    item.dashcap = s.dashcap;
    item.index = i;
    item.visible = !s.off;
    item.pos = s.pos.value_or(doc::StrokePos::Center);
    item.join = s.join.value_or(doc::StrokeJoin::Round);
    item.cls = paint_class(s.paint);
    item.blend = s.blend.value_or(doc::BlendMode::Normal);
    out.push_back(std::move(item));
  }
  return out;
}

// Builds the row for shadows and glows, whether they are stored as an effect or as a fill layer.
// extra_off carries the switch of the surrounding fill layer; an entry from the effects list
// passes false.
EffectItem params_item(EffectSource source, uint16_t index, EffectKind kind, const doc::EffectParams& p,
                       bool extra_off, const TokenResolver& resolve) {
  const bool glow = kind == EffectKind::OuterGlow || kind == EffectKind::InnerGlow;
  EffectItem out{.source = source, .index = index, .kind = kind};
  if (!p.color) {
    // An unset colour shows as white for a glow and black for a shadow, the same colours
    // default_effect starts with. A token without a fallback goes the other way and shows no
    // colour.
    out.color = glow ? WHITE : BLACK;
  } else {
    out.color = color_of(*p.color);
    out.color_token = color_token(*p.color, resolve);
  }
  bound_opacity(p.opacity, resolve, out.opacity, out.opacity_token);
  // Glow rows leave x and y empty, even if the parameters hold an offset. For a shadow an unset
  // offset shows as 0.
  if (!glow) {
    out.x = p.x.value_or(0);
    out.y = p.y.value_or(0);
  }
  out.blur = p.blur.value_or(0);
  out.spread = p.spread.value_or(0);
  out.blend = p.blend.value_or(doc::BlendMode::Normal);
  out.behind = p.behind;
  // Either switch hides the row: a shadow that is on inside a layer that is off is not visible.
  out.visible = !(extra_off || p.off);
  return out;
}

std::vector<EffectItem> effect_items(const doc::Element& e, const TokenResolver& resolve) {
  std::vector<EffectItem> out;
  // The item's index has 16 bits. Capping at 65535 keeps a larger index from wrapping round to a
  // small one that belongs to another entry.
  const auto at = [](size_t i) { return static_cast<uint16_t>(std::min<size_t>(i, UINT16_MAX)); };
  for (size_t i = 0; i < e.effects.size(); ++i) {
    const doc::Effect& fx = e.effects[i];
    if (const auto* s = fx.get_if<doc::Effect::Shadow>()) {
      out.push_back(params_item(EffectSource::Effects, at(i), EffectKind::DropShadow, s->params, false, resolve));
    } else if (const auto* g = fx.get_if<doc::Effect::OuterGlow>()) {
      out.push_back(params_item(EffectSource::Effects, at(i), EffectKind::OuterGlow, g->params, false, resolve));
    } else if (const auto* b = fx.get_if<doc::Effect::ElementBlur>()) {
      // Both kinds of blur in the effects list show as LayerBlur. This one has only its radius to
      // report, so the item's other fields keep their defaults.
      out.push_back(EffectItem{.source = EffectSource::Effects, .index = at(i), .kind = EffectKind::LayerBlur,
                               .blur = b->radius});
    } else if (const auto* l = fx.get_if<doc::Effect::LayerBlur>()) {
      // An unset radius shows as 4, the radius default_effect gives a new layer blur.
      EffectItem item{.source = EffectSource::Effects, .index = at(i), .kind = EffectKind::LayerBlur,
                      .visible = !l->params.off, .blur = l->radius.value_or(4.0)};
      bound_opacity(l->params.opacity, resolve, item.opacity, item.opacity_token);
      item.blend = l->params.blend.value_or(doc::BlendMode::Normal);
      out.push_back(std::move(item));
    }
  }
  // The index starts again at 0 for the fills, so an item is identified by its source and index
  // together. It counts all layers, paints included.
  for (size_t i = 0; i < e.fills.size(); ++i) {
    const doc::FillLayer& layer = e.fills[i];
    if (const auto* s = layer.paint.get_if<P::InnerShadow>()) {
      out.push_back(params_item(EffectSource::Fills, at(i), EffectKind::InnerShadow, s->params, layer.off, resolve));
    } else if (const auto* g = layer.paint.get_if<P::InnerGlow>()) {
      out.push_back(params_item(EffectSource::Fills, at(i), EffectKind::InnerGlow, g->params, layer.off, resolve));
    } else if (const auto* b = layer.paint.get_if<P::BackgroundBlur>()) {
      out.push_back(EffectItem{.source = EffectSource::Fills, .index = at(i), .kind = EffectKind::BackgroundBlur,
                               .visible = !layer.off, .blur = b->radius});
    } else if (layer.paint.is<P::Glass>()) {
      // The opacity and colour are those of the tint, if there is one. The whole paint goes along
      // as well, since the glass arguments have no fields of their own in the item.
      const PaintParts parts = paint_parts(layer.paint, resolve);
      out.push_back(EffectItem{.source = EffectSource::Fills, .index = at(i), .kind = EffectKind::Glass,
                               .visible = !layer.off, .blur = 0.0, .opacity = parts.opacity,
                               .color = parts.color, .color_token = parts.color_token,
                               .opacity_token = parts.opacity_token, .paint = layer.paint});
    }
  }
  return out;
}

// The id is left out on purpose of the comparison: equal settings under different ids count as the
// same effect.
bool params_eq(const doc::EffectParams& a, const doc::EffectParams& b) {
  return color_eq(a.color, b.color) && bound_eq(a.opacity, b.opacity) && opt_eq(a.x, b.x) && opt_eq(a.y, b.y) &&
         opt_eq(a.blur, b.blur) && opt_eq(a.spread, b.spread) && opt_eq(a.density, b.density) &&
         a.blend == b.blend && a.off == b.off && a.behind == b.behind && raw_eq(a.extra, b.extra);
}

// Like params_eq this ignores the id, here that of the layer.
bool fill_eq(const doc::FillLayer& a, const doc::FillLayer& b) {
  return a.off == b.off && a.blend == b.blend && paint_eq(a.paint, b.paint);
}

// Unset and default are kept apart: a stroke with no position differs from one set to Center,
// although stroke_items shows the two alike.
bool stroke_eq(const doc::StrokeLayer& a, const doc::StrokeLayer& b) {
  return a.off == b.off && a.blend == b.blend && paint_eq(a.paint, b.paint) && a.width == b.width &&
         a.pos == b.pos && a.join == b.join && opt_eq(a.miter, b.miter) && opt_eq(a.dash, b.dash) &&
         a.dashcap == b.dashcap && raw_eq(a.extra, b.extra);
}

bool effect_eq(const doc::Effect& a, const doc::Effect& b) {
  // Needed before the lines below, which read the same alternative from b without checking it. It
  // also makes an ElementBlur and a LayerBlur of equal radius different, although both show as
  // layer blurs.
  if (a.index() != b.index()) return false;
  if (const auto* s = a.get_if<doc::Effect::Shadow>()) return params_eq(s->params, b.get_if<doc::Effect::Shadow>()->params);
  if (const auto* g = a.get_if<doc::Effect::OuterGlow>())
    return params_eq(g->params, b.get_if<doc::Effect::OuterGlow>()->params);
  if (const auto* l = a.get_if<doc::Effect::LayerBlur>()) {
    const auto* m = b.get_if<doc::Effect::LayerBlur>();
    return opt_eq(l->radius, m->radius) && params_eq(l->params, m->params);
  }
  // Takes for granted that ElementBlur is the one alternative left, so a new effect type needs its
  // own branch above this line.
  return a.get_if<doc::Effect::ElementBlur>()->radius == b.get_if<doc::Effect::ElementBlur>()->radius;
}

bool same_fills(const doc::Element& a, const doc::Element& b) {
  // A shortcut that avoids building the row lists when the stored lists already agree.
  if (a.fills.size() == b.fills.size() && std::ranges::equal(a.fills, b.fills, fill_eq)) {
    // Equal stored lists show equal rows, except where only one of two empty lists is implied.
    if (!a.fills.empty() || has_implied_fill(a) == has_implied_fill(b)) return true;
  }
  // Lists that differ may still show the same paint rows: solid plus inner shadow equals the solid
  // alone, and a stored copy of the implied fill equals the implied fill itself. The stored
  // indices are not compared.
  const auto ra = paint_fills(a);
  const auto rb = paint_fills(b);
  return std::ranges::equal(ra, rb, [](const auto& x, const auto& y) { return fill_eq(*x.second, *y.second); });
}

bool same_strokes(const doc::Element& a, const doc::Element& b) {
  return std::ranges::equal(a.strokes, b.strokes, stroke_eq);
}

bool same_effects(const doc::Element& a, const doc::Element& b) {
  if (!std::ranges::equal(a.effects, b.effects, effect_eq)) return false;
  // Only the order among the effect-like layers counts, so moving a paint between two of them
  // makes no difference.
  auto ia = a.fills | std::views::filter([](const doc::FillLayer& l) { return is_effect_like(l.paint); });
  auto ib = b.fills | std::views::filter([](const doc::FillLayer& l) { return is_effect_like(l.paint); });
  return std::ranges::equal(ia, ib, fill_eq);
}

// Goes from stored index to row: with solid, inner shadow, linear, index 2 is row 1, while index 1
// has no row because it is an effect. An index past the end has none either.
std::optional<uint64_t> paint_row(const doc::Element& e, uint64_t fill_index) {
  if (has_implied_fill(e)) return fill_index == 0 ? std::optional<uint64_t>(0) : std::nullopt;
  if (fill_index >= e.fills.size() || is_effect_like(e.fills[fill_index].paint)) return std::nullopt;
  uint64_t row = 0;
  for (uint64_t i = 0; i < fill_index; ++i) row += is_effect_like(e.fills[i].paint) ? 0 : 1;
  return row;
}

// The reverse of paint_row: in the same list row 1 gives index 2. A row past the last paint gives
// nothing.
std::optional<uint64_t> paint_index(const doc::Element& e, uint64_t row) {
  if (has_implied_fill(e)) return row == 0 ? std::optional<uint64_t>(0) : std::nullopt;
  for (uint64_t i = 0; i < e.fills.size(); ++i) {
    if (is_effect_like(e.fills[i].paint)) continue;
    // The row counts down once for each paint passed, so it reaches 0 at the paint that was asked
    // for.
    if (row == 0) return i;
    --row;
  }
  return std::nullopt;
}

// Both ids are passed in because the kind decides which is used: shadows and glows in the effects
// list take effect_id in their parameters, and fill layers take layer_id. A plain layer blur uses
// neither.
EffectEntry default_effect(EffectKind kind, doc::Id effect_id, doc::Id layer_id) {
  switch (kind) {
    case EffectKind::DropShadow:
      return doc::Effect{doc::Effect::Shadow{shadow_params(0.0, 4.0, 4, 0.0, BLACK, 0.25, std::nullopt, effect_id)}};
    case EffectKind::InnerShadow:
      return new_layer(P::InnerShadow{shadow_params(0.0, 4.0, 4, 0.0, BLACK, 0.25, std::nullopt, std::nullopt)},
                       layer_id);
    case EffectKind::LayerBlur: return doc::Effect{doc::Effect::ElementBlur{4}};
    case EffectKind::BackgroundBlur: return new_layer(P::BackgroundBlur{4}, layer_id);
    case EffectKind::OuterGlow:
      return doc::Effect{doc::Effect::OuterGlow{
          shadow_params(std::nullopt, std::nullopt, 8, std::nullopt, WHITE, 0.6, doc::BlendMode::Screen, effect_id)}};
    case EffectKind::InnerGlow:
      // Inner glow parameters carry no id, as the layer around them has one. Unlike the outer
      // glow, the blend is left unset rather than Screen.
      return new_layer(
          P::InnerGlow{shadow_params(std::nullopt, std::nullopt, 8, std::nullopt, WHITE, 0.6, std::nullopt, std::nullopt)},
          layer_id);
    case EffectKind::Glass: return new_layer(P::Glass{}, layer_id);
  }
  // Reached only for a value that is none of the enumerators.
  return doc::Effect{doc::Effect::ElementBlur{4}};
}

// Starts from the default of the new kind and carries over what fits. The radius counts only when
// there are no old parameters: a radius of 12 turned into a drop shadow gives a blur of 12 with
// the default offset, colour and opacity. With neither, the plain default comes back.
EffectEntry convert_effect(const std::optional<doc::EffectParams>& old, std::optional<double> radius,
                           EffectKind kind, doc::Id effect_id, doc::Id layer_id) {
  EffectEntry out = default_effect(kind, effect_id, layer_id);
  if (kind == EffectKind::Glass) return out;
  if (old) {
    if (doc::EffectParams* p = params_of(out)) {
      // Offsets are carried only into shadows, so a drop shadow at y 4 that becomes a glow loses
      // its offset.
      merge(*p, *old, kind == EffectKind::DropShadow || kind == EffectKind::InnerShadow);
    } else {
      // A blur has only its radius to take over, so a glow with blur 8 becomes a blur of radius 8
      // and its colour and opacity are dropped.
      take_radius(out, old->blur.value_or(4.0));
    }
  } else if (radius) {
    take_radius(out, *radius);
  }
  return out;
}

// Works through a list of stops as the common form, so each source only has to give stops and each
// target only has to take them. Targets other than solid and the four gradients give nothing,
// unless the paint already has that class.
std::optional<doc::Paint> convert_paint(const doc::Paint& paint, PaintClass cls) {
  // Returns the paint untouched, with any settings that the route through stops would lose.
  if (paint_class(paint) == cls) return paint;
  std::vector<doc::Stop> stops;
  if (const auto* s = paint.get_if<P::Solid>()) {
    // A solid becomes a fade of its own colour to opacity 0. Its colour and opacity sit in the
    // first stop, so converting the gradient back to solid restores both.
    stops.push_back(doc::Stop{s->color, s->opacity, 0.0});
    stops.push_back(doc::Stop{s->color, doc::Bound<double>{0.0}, 1.0});
  } else if (const auto* l = paint.get_if<P::Linear>()) {
    stops = l->stops;
  } else if (const auto* r = paint.get_if<P::Radial>()) {
    stops = r->stops;
  } else if (const auto* a = paint.get_if<P::Angular>()) {
    stops = a->stops;
  } else if (const auto* d = paint.get_if<P::Diamond>()) {
    stops = d->stops;
  } else {
    // Sources without stops or a single colour, such as an image, start from black to white, and
    // so turn into plain black when the target is solid.
    stops.push_back(doc::Stop{doc::ColorSpec::Hex{BLACK}, std::nullopt, 0.0});
    stops.push_back(doc::Stop{doc::ColorSpec::Hex{WHITE}, std::nullopt, 1.0});
  }
  switch (cls) {
    case PaintClass::Solid:
      // A gradient may hold an empty stop list, and stops[0] below must not be read then.
      if (stops.empty()) return P::Solid{doc::ColorSpec::Hex{BLACK}, std::nullopt};
      return P::Solid{stops[0].color, stops[0].opacity};
    case PaintClass::Linear: return P::Linear{180, std::nullopt, std::move(stops), std::nullopt};
    case PaintClass::Radial: {
      P::Radial r;
      r.stops = std::move(stops);
      return r;
    }
    case PaintClass::Angular: return P::Angular{std::move(stops), std::nullopt, std::nullopt};
    case PaintClass::Diamond: {
      P::Diamond d;
      d.stops = std::move(stops);
      return d;
    }
    default: return std::nullopt;
  }
}

// Empties the whole stack that is named. For fills this takes the effect-like layers along with
// the paints, as both are in the same list.
void clear_stack(doc::Element& e, const PaintStack& stack) {
  if (std::holds_alternative<PaintStack::Fills>(stack.v)) {
    e.fills.clear();
    // Runs after the clear, so the key is recorded although the text has no fill left to show for
    // it.
    if (e.kind.is<doc::ElementKind::Text>()) ensure_key(e, "f");
    return;
  }
  if (stack.is_strokes()) {
    e.strokes.clear();
    return;
  }
  auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  // Regions exist only in vectors; for other elements there is nothing to clear.
  if (!v) return;
  auto& entries = v->network->region_fills;
  if (const auto* one = std::get_if<Regions::One>(&std::get<Regions>(stack.v).v)) {
    // Removes the entry of the one region with all its fills and leaves the other regions alone.
    std::erase_if(entries, [&](const auto& entry) { return entry.first == one->region; });
  } else {
    entries.clear();
  }
}

// Makes sure the element's key list contains the key, without adding it twice and without
// reordering what is there.
void ensure_key(doc::Element& e, std::string_view key) {
  const auto defaults = doc::bl::default_keys();
  const auto place = [&](std::string_view k) -> std::optional<size_t> {
    const auto it = std::ranges::find(defaults, k);
    return it == defaults.end() ? std::nullopt : std::optional(static_cast<size_t>(it - defaults.begin()));
  };
  // With no list stored, one is built from what the element holds, in default order. Storing the
  // single key alone would leave out the properties that are already set.
  if (e.keys.empty()) {
    std::vector<std::string> keys;
    doc::bl::PropCursor cursor;
    for (size_t i = 0; i < defaults.size(); ++i) {
      const std::string_view k = defaults[i];
      // These keys may occur several times in the list, once for each thing the cursor emits under
      // them; others stop after the first.
      const bool repeats = k == "fx" || k == "dir" || k == "?";
      bool any = false;
      while (cursor.emit_index(e, i, false)) {
        keys.emplace_back(k);
        any = true;
        if (!repeats) break;
      }
      // The key is added at its default place even though the element has nothing to emit for it.
      // A key that is not among the defaults is not added on this path.
      if (!any && k == key) keys.emplace_back(k);
    }
    e.keys = std::move(keys);
    return;
  }
  if (std::ranges::find(e.keys, key) != e.keys.end()) return;
  const auto mine = place(key);
  // Inserts before the first key that belongs later in the default order: if that order is a, b, c
  // and the list holds a and c, then b goes between them. Stored keys unknown to the defaults are
  // passed over, and with no later key, or an unknown key to add, it goes to the end.
  auto at = e.keys.end();
  if (mine)
    at = std::ranges::find_if(e.keys, [&](std::string_view k) {
      const auto p = place(k);
      return p && *p > *mine;
    });
  e.keys.insert(at, std::string(key));
}

}  // namespace pelm::editor::props::stacks
