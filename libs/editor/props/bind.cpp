/*
 * Ties properties of a document element to named design tokens and releases them again. bind
 * checks that the path applies, then hands the token's value to a helper for that kind of
 * property, which stores the value and the token's name side by side; unbind takes the same
 * routes, drops the name and keeps or recovers a plain value. A token of the wrong kind is an
 * error, while false means nothing was changed. Helpers that could fail halfway work on a copy and
 * write it back only on success. Colours need most care, since a token's alpha is folded into the
 * opacity next to it.
 */
#include "editor/props/bind.h"

#include <algorithm>
#include <cmath>

#include "doc/bl/kind.h"
#include "editor/internal/round.h"
#include "editor/props/common.h"
#include "editor/props/paint_params.h"

namespace pelm::editor::props {
namespace {

using doc::ds::TokenType;
using doc::ds::is_numeric;
using doc::ds::TokenValue;
using common::clear_spans;
using internal::round4;
using session::EditorError;
using session::EditorResult;
namespace pp = paint_params;
using Opacity = std::optional<doc::Bound<double>>;

std::unexpected<EditorError> no_tokens(std::string_view what) {
  return std::unexpected(EditorError{EditorError::TakesNoTokens{what}});
}
std::unexpected<EditorError> not_a(const std::string& name, std::string_view kind) {
  return std::unexpected(EditorError{EditorError::WrongTokenKind{name, kind}});
}

// The token's number, or the wrong-token error with the kind "number".
EditorResult<double> number(const std::string& name, const TokenValue& v) {
  if (const auto* n = std::get_if<TokenValue::Number>(&v.v)) return n->value;
  return not_a(name, "number");
}

// Rounds to `scale` (10^decimals), halves away from zero; a result that is not finite keeps v.
double round_to(double v, double scale) {
  const double r = std::round(v * scale) / scale;
  if (!std::isfinite(r)) return v;
  // A small negative input rounds to -0.0, which equals 0 here and is returned as plain 0.0.
  return r == 0 ? 0.0 : r;
}

// Limits the number to 0 to 1 before rounding, so a token of 1.7 is stored as 1.
double unit(double n) { return round4(std::clamp(n, 0.0, 1.0)); }
double at_least(double n, double floor) { return round4(std::max(n, floor)); }
uint16_t weight_of(double n) {
  // NaN is caught first because it has no defined conversion to an integer. Other numbers are
  // rounded and limited to 1 to 1000, so 449.5 gives 450 and 1200 gives 1000.
  if (std::isnan(n)) return 400;
  return static_cast<uint16_t>(std::clamp(std::round(n), 1.0, 1000.0));
}
doc::Bound<double> bound(double v, const std::string& name) { return doc::Bound<double>{v, name}; }

bool paint_fits(const PaintField& f, TokenType t) {
  if (f.code == PaintCode::Opacity) return is_numeric(t);
  if (f.code == PaintCode::Color) return t == TokenType::Color;
  // A gradient stop has parts: part 0 is its colour and part 1 its opacity. Further parts take no
  // token of any type.
  if (f.code == PaintCode::Stop) return f.part == 0 ? t == TokenType::Color : f.part == 1 && is_numeric(t);
  return false;
}

// The auto-layout settings an element lays out by, edited through `change` (which answers whether
// it changed anything, or an error); an instance's settings are written back into its head.
template <class F>
auto edit_layout(doc::Element& e, F&& change) -> decltype(change(std::declval<doc::AutoLayout&>())) {
  // An auto-layout element is edited in place; the copy and comparison below are needed only for
  // instances.
  if (auto* a = e.kind.get_if<doc::ElementKind::AutoLayout>()) return change(*a->layout);
  auto* i = e.kind.get_if<doc::ElementKind::Instance>();
  if (!i) return false;
  // An instance's settings are derived from its head, so the change is made on a copy and has to
  // be written back as text. Without derived settings there is nothing to edit and the answer is
  // false.
  const auto derived = doc::bl::instance_auto_layout(*i->instance);
  if (!derived) return false;
  doc::AutoLayout al = *derived;
  auto r = change(al);
  // The test on r suits both callers: for bind_layout it means "no error", for unbind it means
  // "something changed". Comparing with the derived settings avoids rewriting the head when the
  // edit made no difference.
  if (r && !doc::same(al, *derived)) i->instance->embed_extra.front().text = doc::bl::fmt_auto_layout(al);
  return r;
}

doc::Bound<double>* side_of(doc::Padding& p, Side s) {
  // The order must match the numeric values of Side, which serve as the index.
  doc::Bound<double>* sides[] = {&p.top, &p.right, &p.bottom, &p.left};
  return sides[static_cast<uint8_t>(s)];
}

// Four equal bound values (value and token) collapse into one.
bool all_equal(const std::array<doc::Bound<double>, 4>& v) {
  // The token counts as well as the value: 8 bound to a token and a plain 8 are different, so such
  // a set stays as four.
  return std::all_of(v.begin() + 1, v.end(), [&](const doc::Bound<double>& b) {
    return doc::same(b.value, v[0].value) && b.token == v[0].token;
  });
}

// Drops a number's token, keeping the stored value; a value never stored is the token's current
// number, or 0.
bool unbind_number(doc::Bound<double>& b, const TokenResolver& resolve, double otherwise = 0) {
  if (!b.token) return false;
  // A value that is not finite marks a number that was never stored beside its token, so it has to
  // be looked up now, while the token's name is still there.
  if (!std::isfinite(b.value)) {
    const TokenRef r = resolve(*b.token);
    const auto* n = r.value ? std::get_if<TokenValue::Number>(&r.value->v) : nullptr;
    b.value = n ? n->value : otherwise;
  }
  b.token.reset();
  return true;
}
template <class Slot>
bool unbind_slot(Slot& slot, const TokenResolver& resolve) {
  // An empty slot has no token to drop and answers false.
  return slot ? unbind_number(*slot, resolve) : false;
}

// The colour a token currently resolves to, if it is a colour.
std::optional<doc::Color> current_color(const std::string& name, const TokenResolver& resolve) {
  const TokenRef r = resolve(name);
  const auto* c = r.value ? std::get_if<TokenValue::Color>(&r.value->v) : nullptr;
  return c ? std::optional(c->color) : std::nullopt;
}

// alpha ÷ 255 rounded to 2 decimals, and exactly 1 for an opaque colour.
double alpha_of(const doc::Color& c) { return c.a == 255 ? 1.0 : round_to(c.a / 255.0, 100); }

EditorResult<void> bind_params(doc::EffectParams& p, const EffectField& f, const std::string& name,
                               const TokenValue& value, const TokenResolver& resolve, std::string_view label) {
  if (f.code == EffectCode::Color) {
    // An effect without a colour starts from opaque black. Colour and opacity are both copied,
    // because bind_color may change the two together and a refusal must leave the effect as it
    // was.
    doc::ColorSpec spec = p.color.value_or(doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}});
    Opacity opacity = p.opacity;
    if (auto r = bind_color(spec, &opacity, name, value, resolve); !r) return r;
    p.color = std::move(spec);
    p.opacity = std::move(opacity);
    return {};
  }
  if (f.code == EffectCode::Opacity) {
    auto n = number(name, value);
    if (!n) return std::unexpected(std::move(n.error()));
    p.opacity = bound(unit(*n), name);
    return {};
  }
  return no_tokens(label);
}

bool unbind_params(doc::EffectParams& p, const EffectField& f, const TokenResolver& resolve) {
  if (f.code == EffectCode::Color) {
    // Without a colour there is no token to release, and none is created here.
    if (!p.color) return false;
    return unbind_color(*p.color, &p.opacity, resolve);
  }
  if (f.code == EffectCode::Opacity) return unbind_slot(p.opacity, resolve);
  return false;
}

EditorResult<bool> bind_corner(const PropPath& path, doc::Element& e, doc::Bound<double> b) {
  // The smoothing is read before the radius is replaced, so that binding a corner does not lose
  // it.
  const std::optional<double> smooth = e.radius ? e.radius->smooth : std::nullopt;
  if (path.kind == PathCase::Radius) {
    e.radius = doc::CornerRadius{doc::Radii::Uniform{std::move(b)}, smooth};
    return true;
  }
  // Corners start as plain zeros and are then filled from the current radius. With a uniform 8,
  // binding one corner to a token gives that token once and 8 three times.
  std::array<doc::Bound<double>, 4> c{common::plain(0), common::plain(0), common::plain(0), common::plain(0)};
  if (e.radius) {
    if (const auto* u = e.radius->radii.get_if<doc::Radii::Uniform>())
      c.fill(u->radius);
    else
      c = e.radius->radii.get_if<doc::Radii::PerCorner>()->corners;
  }
  // The numeric value of Corner is the index, so the enum and the stored order of corners must
  // agree.
  c[static_cast<uint8_t>(std::get<Corner>(path.payload))] = std::move(b);
  // Once the last differing corner gets the same value and token, the four collapse into a uniform
  // radius again.
  if (all_equal(c))
    e.radius = doc::CornerRadius{doc::Radii::Uniform{c[0]}, smooth};
  else
    e.radius = doc::CornerRadius{doc::Radii::PerCorner{c}, smooth};
  return true;
}

EditorResult<bool> bind_layout(const PropPath& path, doc::Element& e, const std::string& name, double n) {
  return edit_layout(e, [&](doc::AutoLayout& al) -> EditorResult<bool> {
    // Gaps are rounded but not limited, so a negative number is kept; padding below is raised to
    // at least 0.
    if (path.kind == PathCase::Gap) {
      al.gap = bound(round4(n), name);
    } else if (path.kind == PathCase::CrossGap) {
      // A cross gap is not stored without a main gap, so a missing one becomes a plain 0 first.
      if (!al.gap) al.gap = common::plain(0);
      al.cross_gap = bound(round4(n), name);
    } else {
      // Binding one side needs a value for all four, so missing padding starts as plain zeros and
      // the other sides stay unbound.
      doc::Padding pad = al.padding.value_or(
          doc::Padding{common::plain(0), common::plain(0), common::plain(0), common::plain(0)});
      *side_of(pad, std::get<Side>(path.payload)) = bound(at_least(n, 0), name);
      al.padding = pad;
    }
    return true;
  });
}

EditorResult<bool> bind_text(const PropPath& path, doc::Element& e, const std::string& name,
                             const TokenValue& value, const WriteContext& cx) {
  auto* text = e.kind.get_if<doc::ElementKind::Text>();
  if (!text) return false;
  // The style is edited in place, so each case checks the token's kind before its first write.
  // Cases that spans can override also clear the matching span settings, or parts of the text
  // would not show the token.
  doc::TextStyle& t = *text->style;
  switch (path.kind) {
    case PathCase::FontFamily: {
      const auto* s = std::get_if<TokenValue::Text>(&value.v);
      if (!s) return not_a(name, "text");
      t.family = doc::Bound<std::string>{s->text, name};
      clear_spans(e, [](doc::Span& sp) { sp.family.reset(); });
      break;
    }
    case PathCase::Typography: {
      if (!std::holds_alternative<TokenValue::Record>(value.v)) return not_a(name, "typography");
      // The record's fields are written first as plain values, then the token's name is kept on
      // the style as a whole. The single fields therefore carry no token of their own.
      apply_typography(t, value);
      t.typography = name;
      // A span's own size, family, weight, bold or letter spacing would hide the typography, so
      // all of them are cleared.
      clear_spans(e, [](doc::Span& sp) {
        sp.size.reset();
        sp.family.reset();
        sp.weight.reset();
        sp.bold = false;
        sp.letter_spacing.reset();
      });
      break;
    }
    default: {
      auto n = number(name, value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (path.kind == PathCase::FontWeight) {
        t.weight = doc::Weight::Numeric{doc::Bound<uint16_t>{weight_of(*n), name}};
        // Bold is a separate flag on a span, so clearing the span's weight alone would leave that
        // part bold.
        clear_spans(e, [](doc::Span& sp) {
          sp.weight.reset();
          sp.bold = false;
        });
      } else if (path.kind == PathCase::FontSize) {
        // The floor keeps a zero or negative token from giving text without a size; such a number
        // is stored as 0.0001.
        t.size = bound(at_least(*n, 0.0001), name);
        clear_spans(e, [](doc::Span& sp) { sp.size.reset(); });
      } else if (path.kind == PathCase::LineHeight) {
        t.line_height = doc::LineHeight::Multiplier{bound(at_least(*n, 0), name)};
      } else {
        // The token's number is not in em, so the flag is turned off, or the stored number would
        // be read in the wrong unit. This case returns at once and skips the line update that the
        // other cases end with.
        t.letter_spacing_em = false;
        t.letter_spacing = bound(round4(*n), name);
        clear_spans(e, [](doc::Span& sp) { sp.letter_spacing.reset(); });
        return true;
      }
    }
  }
  rederive_auto_line(e, cx.measurer);
  return true;
}

EditorResult<bool> bind_stroke(const PropPath& path, doc::Element& e, const std::string& name,
                               const TokenValue& value, const TokenResolver& resolve) {
  const auto& at = std::get<StrokeAt>(path.payload);
  // A stroke that does not exist answers false here, unlike a missing effect, which is reported as
  // an error.
  if (at.index >= e.strokes.size()) return false;
  // The whole layer is copied and put back at the end, so a refused token leaves the stroke
  // untouched.
  doc::StrokeLayer layer = e.strokes[at.index];
  if (auto pf = at.field.as_paint()) {
    if (auto r = bind_paint(layer.paint, *pf, name, value, resolve); !r) return std::unexpected(std::move(r.error()));
  } else if (at.field.code == StrokeCode::Width || at.field.code == StrokeCode::SideWidth) {
    auto n = number(name, value);
    if (!n) return std::unexpected(std::move(n.error()));
    const doc::Bound<double> b = bound(at_least(*n, 0), name);
    // Binding the full width replaces separate side widths with a single one, so their values and
    // tokens are dropped.
    if (at.field.code == StrokeCode::Width) {
      layer.width = doc::StrokeWidth::Uniform{b};
    } else {
      // One side is bound by spreading the current width over four sides and replacing one. A
      // uniform 2 with one side bound to 4 becomes three plain 2s and the bound 4; if all four
      // match again, they collapse into one.
      std::array<doc::Bound<double>, 4> sides;
      if (const auto* u = layer.width.get_if<doc::StrokeWidth::Uniform>())
        sides.fill(u->width);
      else
        sides = layer.width.get_if<doc::StrokeWidth::PerSide>()->sides;
      sides[static_cast<uint8_t>(at.field.side)] = b;
      if (all_equal(sides))
        layer.width = doc::StrokeWidth::Uniform{sides[0]};
      else
        layer.width = doc::StrokeWidth::PerSide{sides};
    }
  } else {
    return no_tokens(label(path));
  }
  e.strokes[at.index] = std::move(layer);
  return true;
}

EditorResult<bool> bind_effect(const PropPath& path, doc::Element& e, const std::string& name,
                               const TokenValue& value, const TokenResolver& resolve) {
  const auto& at = std::get<EffectAt>(path.payload);
  const std::string_view what = label(path);
  // A source other than 0 means the effect is stored among the fills, as an inner shadow, inner
  // glow or glass; 0 means the list of effects.
  if (at.slot.source != 0) {
    if (at.slot.index >= e.fills.size()) return no_tokens(what);
    // As with strokes, a copy is edited and stored only when the token was accepted.
    doc::FillLayer layer = e.fills[at.slot.index];
    EditorResult<void> r;
    if (auto* s = layer.paint.get_if<doc::Paint::InnerShadow>())
      r = bind_params(s->params, at.field, name, value, resolve, what);
    else if (auto* g = layer.paint.get_if<doc::Paint::InnerGlow>())
      r = bind_params(g->params, at.field, name, value, resolve, what);
    else if (layer.paint.is<doc::Paint::Glass>() &&
             (at.field.code == EffectCode::Color || at.field.code == EffectCode::Opacity))
      r = bind_paint(layer.paint,
                     PaintField::of(at.field.code == EffectCode::Color ? PaintCode::Color : PaintCode::Opacity),
                     name, value, resolve);
    else
      return no_tokens(what);
    if (!r) return std::unexpected(std::move(r.error()));
    e.fills[at.slot.index] = std::move(layer);
    return true;
  }
  if (at.slot.index >= e.effects.size()) return no_tokens(what);
  // Only shadows and outer glows have parameters that take tokens in this list; another effect is
  // refused before anything is written.
  doc::Effect fx = e.effects[at.slot.index];
  EditorResult<void> r;
  if (auto* s = fx.get_if<doc::Effect::Shadow>())
    r = bind_params(s->params, at.field, name, value, resolve, what);
  else if (auto* g = fx.get_if<doc::Effect::OuterGlow>())
    r = bind_params(g->params, at.field, name, value, resolve, what);
  else
    return no_tokens(what);
  if (!r) return std::unexpected(std::move(r.error()));
  e.effects[at.slot.index] = std::move(fx);
  return true;
}

// The region fill lists `regions` selects.
template <class F>
void each_region_list(doc::Element& e, const Regions& regions, F&& visit) {
  auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  if (!v) return;
  // When no single region is named, every region's fill list is visited.
  const auto* one = std::get_if<Regions::One>(&regions.v);
  for (auto& [region, fills] : v->network->region_fills)
    if (!one || region == one->region) visit(fills);
}

}  // namespace

TokenResolver resolver_for(const doc::ds::Catalog* catalog, doc::ds::DsScope scope) {
  // The resolver keeps the catalog as a plain pointer, so the catalog must outlive it. The scope
  // is moved in and belongs to the resolver.
  return [catalog, scope = std::move(scope)](const std::string& name) {
    // Without a catalog, each name resolves to no value and found stays false; callers then fall
    // back to stored or default values.
    TokenRef r{name, catalog ? catalog->resolve(name, scope) : std::nullopt, false};
    r.found = r.value.has_value();
    return r;
  };
}

bool token_fits(const PropPath& path, TokenType t) {
  // Judges by the path and the token's type alone, without looking at an element, so a fitting
  // type can still be refused by bind. Kinds of path that are not listed take no token.
  switch (path.kind) {
    case PathCase::Opacity:
    case PathCase::Radius:
    case PathCase::Corner:
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad:
    case PathCase::FontWeight:
    case PathCase::FontSize:
    case PathCase::LineHeight:
    case PathCase::LetterSpacing:
      return is_numeric(t);
    case PathCase::FontFamily:
      return t == TokenType::String || t == TokenType::FontFamily;
    case PathCase::Typography:
      return t == TokenType::Typography;
    case PathCase::Fill:
      return paint_fits(std::get<FillAt>(path.payload).field, t);
    case PathCase::RegionFill:
      return paint_fits(std::get<RegionFillAt>(path.payload).field, t);
    case PathCase::Stroke: {
      const StrokeField& f = std::get<StrokeAt>(path.payload).field;
      if (f.code == StrokeCode::Width || f.code == StrokeCode::SideWidth) return is_numeric(t);
      // A stroke field that is neither a width nor a paint field takes no token.
      const auto pf = f.as_paint();
      return pf && paint_fits(*pf, t);
    }
    case PathCase::Effect: {
      const EffectField& f = std::get<EffectAt>(path.payload).field;
      if (f.code == EffectCode::Color) return t == TokenType::Color;
      return f.code == EffectCode::Opacity && is_numeric(t);
    }
    default:
      return false;
  }
}

void apply_typography(doc::TextStyle& t, const TokenValue& value) {
  // Reads one number of the record. A missing field, or one of another type, gives nothing, and
  // that part of the style stays as it was.
  const auto num = [&](std::string_view field) -> std::optional<double> {
    const TokenValue* f = value.field(field);
    const auto* n = f ? std::get_if<TokenValue::Number>(&f->v) : nullptr;
    return n ? std::optional(n->value) : std::nullopt;
  };
  // Each field found is stored without a token, which also drops a token the style had on that
  // property.
  if (const TokenValue* f = value.field("fontFamily"))
    if (const auto* s = std::get_if<TokenValue::Text>(&f->v)) t.family = doc::Bound<std::string>{s->text};
  if (auto n = num("fontSize")) t.size = common::plain(*n);
  if (auto n = num("fontWeight")) t.weight = doc::Weight::Numeric{doc::Bound<uint16_t>{weight_of(*n)}};
  if (auto n = num("lineHeight")) t.line_height = doc::LineHeight::Multiplier{common::plain(*n)};
  if (auto n = num("letterSpacing")) {
    t.letter_spacing_em = false;
    t.letter_spacing = common::plain(*n);
  }
}

double own_opacity(const doc::ColorSpec& spec, const Opacity* opacity, const TokenResolver& resolve) {
  double stored = 1;
  // A missing opacity, or one that is not finite, counts as fully opaque.
  if (opacity && *opacity && std::isfinite((*opacity)->value)) stored = (*opacity)->value;
  double a = 1;
  // An opaque fallback is the sign that bind_color moved the token's alpha into the opacity.
  // Dividing by the token's current alpha gives back the part that belongs to the layer: a stored
  // 0.4 with a token alpha of 0.5 gives 0.8.
  if (const auto* t = spec.get_if<doc::ColorSpec::Token>(); t && t->fallback && t->fallback->a == 255)
    if (auto now = current_color(t->token, resolve)) {
      a = alpha_of(*now);
      // A fully transparent token would mean dividing by zero, so the stored opacity is taken as
      // it is.
      if (a == 0) a = 1;
    }
  // The token may have become more transparent since it was bound: a stored 0.8 over 0.5 gives
  // 1.6, which is limited to 1.
  return round4(std::clamp(stored / a, 0.0, 1.0));
}

EditorResult<void> bind_color(doc::ColorSpec& spec, Opacity* opacity, const std::string& name,
                              const TokenValue& value, const TokenResolver& resolve) {
  const auto* c = std::get_if<TokenValue::Color>(&value.v);
  if (!c) return not_a(name, "color");
  // With no opacity slot, or with one bound to its own token, the alpha cannot be folded in
  // without losing something. It then stays in the fallback colour.
  if (!opacity || (*opacity && (*opacity)->token)) {
    spec = doc::ColorSpec::Token{name, c->color};
    return {};
  }
  // This must run before spec is replaced, because own_opacity reads the old token to divide out
  // its alpha. With an own opacity of 0.8 and a new token at alpha 128, which counts as 0.5, the
  // product is 0.4. Binding one token after another therefore does not multiply their alphas
  // together.
  const double product = own_opacity(spec, opacity, resolve) * alpha_of(c->color);
  const double o = round_to(product, 1e6);
  doc::Color opaque = c->color;
  // The fallback is made opaque because the alpha now lives in the opacity, and this is the mark
  // own_opacity and unbind_color look for.
  opaque.a = 255;
  spec = doc::ColorSpec::Token{name, opaque};
  // Full opacity is stored as no opacity at all.
  if (o == 1)
    opacity->reset();
  else
    *opacity = common::plain(o);
  return {};
}

bool unbind_color(doc::ColorSpec& spec, Opacity* opacity, const TokenResolver& resolve) {
  const auto* t = spec.get_if<doc::ColorSpec::Token>();
  if (!t) return false;
  const std::optional<doc::Color> now = current_color(t->token, resolve);
  // The fallback stored with the token comes first, then the token's current colour, and opaque
  // black when neither is known.
  doc::Color plain = t->fallback ? *t->fallback : now.value_or(doc::Color{0, 0, 0, 255});
  // Undoes the folding of bind_color: the layer gets its own opacity back and the plain colour
  // takes over the token's alpha. A stored 0.4 with a token at alpha 128 becomes opacity 0.8 and a
  // colour with alpha 128. An opacity with a token of its own was never folded, so it is left
  // alone.
  if (t->fallback && t->fallback->a == 255 && now && now->a < 255 && opacity &&
      (!*opacity || !(*opacity)->token)) {
    // The own opacity has to be worked out while spec still holds the token.
    const double own = own_opacity(spec, opacity, resolve);
    if (own == 1)
      opacity->reset();
    else
      *opacity = common::plain(own);
    plain.a = now->a;
  }
  spec = doc::ColorSpec::Hex{plain};
  return true;
}

EditorResult<void> bind_paint(doc::Paint& paint, const PaintField& f, const std::string& name,
                              const TokenValue& value, const TokenResolver& resolve) {
  // Shared by the opacity cases: the number is checked first, so store runs only for a numeric
  // token.
  const auto opacity = [&](auto&& store) -> EditorResult<void> {
    auto n = number(name, value);
    if (!n) return std::unexpected(std::move(n.error()));
    store(*n);
    return {};
  };
  if (auto* s = paint.get_if<doc::Paint::Solid>()) {
    if (f.code == PaintCode::Opacity) return opacity([&](double n) { s->opacity = bound(unit(n), name); });
    if (f.code == PaintCode::Color) return bind_color(s->color, &s->opacity, name, value, resolve);
  } else if (auto* i = paint.get_if<doc::Paint::Image>()) {
    // An image keeps its opacity and the token's name in two separate fields, so both must be set
    // together. The number is stored as it is, without limiting or rounding.
    if (f.code == PaintCode::Opacity)
      return opacity([&](double n) {
        i->fill.opacity = n;
        i->fill.opacity_token = name;
      });
  } else if (auto* m = paint.get_if<doc::Paint::Motion>()) {
    if (f.code == PaintCode::Opacity) return opacity([&](double n) { m->fill.opacity = bound(n, name); });
  } else if (auto* g = paint.get_if<doc::Paint::Glass>()) {
    if (f.code == PaintCode::Color || f.code == PaintCode::Opacity) {
      // The tint is read out of the glass arguments, changed and written back. Glass without a
      // tint starts from opaque white.
      pp::Tint tint = pp::glass_tint(g->args).value_or(
          pp::Tint{doc::ColorSpec::Hex{doc::Color{255, 255, 255, 255}}, std::nullopt});
      auto r = f.code == PaintCode::Color
                   ? bind_color(tint.color, &tint.opacity, name, value, resolve)
                   : opacity([&](double n) { tint.opacity = bound(unit(n), name); });
      // Returning here keeps the arguments unchanged when the token is refused.
      if (!r) return r;
      pp::set_glass_tint(g->args, tint);
      return {};
    }
  } else if (f.code == PaintCode::Stop) {
    if (auto* stops = common::stops_of(paint)) {
      // A stop that does not exist is an error here, while unbind_paint answers false for it.
      if (f.index >= stops->size()) return no_tokens("paint");
      doc::Stop& stop = (*stops)[f.index];
      if (f.part == 0) return bind_color(stop.color, &stop.opacity, name, value, resolve);
      if (f.part == 1) return opacity([&](double n) { stop.opacity = bound(n, name); });
      return no_tokens("stop position");
    }
  }
  // Reached when the paint has no such field, for example a stop of a solid colour.
  return no_tokens("paint");
}

bool unbind_paint(doc::Paint& paint, const PaintField& f, const TokenResolver& resolve) {
  if (auto* s = paint.get_if<doc::Paint::Solid>()) {
    if (f.code == PaintCode::Opacity) return unbind_slot(s->opacity, resolve);
    if (f.code == PaintCode::Color) return unbind_color(s->color, &s->opacity, resolve);
    return false;
  }
  if (auto* m = paint.get_if<doc::Paint::Motion>())
    return f.code == PaintCode::Opacity && unbind_slot(m->fill.opacity, resolve);
  if (auto* i = paint.get_if<doc::Paint::Image>()) {
    if (f.code != PaintCode::Opacity || !i->fill.opacity_token) return false;
    // With no usable opacity stored, the token's current number is taken, or 1 when it has none.
    // An opacity of 1 is stored as no value.
    if (!i->fill.opacity || !std::isfinite(*i->fill.opacity)) {
      const TokenRef r = resolve(*i->fill.opacity_token);
      const auto* n = r.value ? std::get_if<TokenValue::Number>(&r.value->v) : nullptr;
      const double x = n ? n->value : 1;
      i->fill.opacity = x == 1 ? std::nullopt : std::optional(x);
    }
    i->fill.opacity_token.reset();
    return true;
  }
  if (auto* g = paint.get_if<doc::Paint::Glass>()) {
    // This is a copy of the tint, so releasing a token has no effect until it is written back,
    // which happens only when something changed.
    auto tint = pp::glass_tint(g->args);
    if (!tint) return false;
    bool changed = false;
    if (f.code == PaintCode::Color)
      changed = unbind_color(tint->color, &tint->opacity, resolve);
    else if (f.code == PaintCode::Opacity)
      changed = unbind_slot(tint->opacity, resolve);
    if (changed) pp::set_glass_tint(g->args, tint);
    return changed;
  }
  if (f.code != PaintCode::Stop) return false;
  // Paints without stops, and positions past the last stop, have nothing to release.
  auto* stops = common::stops_of(paint);
  if (!stops || f.index >= stops->size()) return false;
  doc::Stop& stop = (*stops)[f.index];
  if (f.part == 0) return unbind_color(stop.color, &stop.opacity, resolve);
  if (f.part == 1) return unbind_slot(stop.opacity, resolve);
  return false;
}

EditorResult<bool> bind(const PropPath& path, doc::Element& e, const std::string& name, const TokenValue& value,
                        const TokenResolver& resolve, const WriteContext& cx) {
  // Without a node, or when the path does not apply to this element, the answer is false and not
  // an error.
  if (!cx.node || !applies(path, Here{&e, cx.node, cx.parent})) return false;
  switch (path.kind) {
    case PathCase::Opacity: {
      auto n = number(name, value);
      if (!n) return std::unexpected(std::move(n.error()));
      e.opacity = bound(unit(*n), name);
      return true;
    }
    case PathCase::Radius:
    case PathCase::Corner: {
      auto n = number(name, value);
      if (!n) return std::unexpected(std::move(n.error()));
      // A negative radius is raised to 0 before it is stored.
      return bind_corner(path, e, bound(at_least(*n, 0), name));
    }
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad: {
      auto n = number(name, value);
      if (!n) return std::unexpected(std::move(n.error()));
      return bind_layout(path, e, name, *n);
    }
    case PathCase::FontFamily:
    case PathCase::FontWeight:
    case PathCase::FontSize:
    case PathCase::LineHeight:
    case PathCase::LetterSpacing:
    case PathCase::Typography:
      return bind_text(path, e, name, value, cx);
    case PathCase::Fill: {
      const auto& at = std::get<FillAt>(path.payload);
      // The layer is bound inside the callback of change_fill, and a refused token is passed back
      // through the callback's result.
      return change_fill(e, at.index, cx.layer_ids, [&](doc::FillLayer& layer) {
        return bind_paint(layer.paint, at.field, name, value, resolve);
      });
    }
    case PathCase::Stroke:
      return bind_stroke(path, e, name, value, resolve);
    case PathCase::Effect:
      return bind_effect(path, e, name, value, resolve);
    case PathCase::RegionFill: {
      const auto& at = std::get<RegionFillAt>(path.payload);
      // Every selected list is bound on a copy first; the copies replace the layers only when all
      // of them took the token, so a refusal leaves every list as it was.
      std::vector<std::pair<doc::FillLayer*, doc::FillLayer>> bound_layers;
      std::optional<EditorError> failed;
      each_region_list(e, at.regions, [&](std::vector<doc::FillLayer>& fills) {
        // Lists that are too short, or whose paint lacks the field, are passed over without an
        // error. After the first failure the remaining lists are not tried.
        if (failed || at.index >= fills.size() || !paint_field_applies(fills[at.index].paint, at.field, false))
          return;
        doc::FillLayer layer = fills[at.index];
        if (auto r = bind_paint(layer.paint, at.field, name, value, resolve); !r)
          failed = std::move(r.error());
        else
          bound_layers.emplace_back(&fills[at.index], std::move(layer));
      });
      if (failed) return std::unexpected(std::move(*failed));
      // The kept pointers still hold because no fill list has grown or shrunk since they were
      // taken.
      for (auto& [target, layer] : bound_layers) *target = std::move(layer);
      return true;
    }
    default:
      return no_tokens(label(path));
  }
}

bool unbind(const PropPath& path, doc::Element& e, const TokenResolver& resolve, const Here& here) {
  // Releasing cannot fail with an error: a path that does not apply, a missing part and a property
  // without a token all answer false.
  if (!here.node || !applies(path, Here{&e, here.node, here.parent})) return false;
  auto* text = e.kind.get_if<doc::ElementKind::Text>();
  // Stays null for an element that is not text, which is why each text case below tests t first.
  doc::TextStyle* t = text ? &*text->style : nullptr;
  switch (path.kind) {
    case PathCase::Opacity:
      return unbind_slot(e.opacity, resolve);
    case PathCase::FontSize:
      return t && unbind_slot(t->size, resolve);
    case PathCase::LetterSpacing:
      return t && unbind_slot(t->letter_spacing, resolve);
    case PathCase::LineHeight: {
      // Only a line height given as a multiplier can hold a token here.
      auto* m = t && t->line_height ? t->line_height->get_if<doc::LineHeight::Multiplier>() : nullptr;
      return m && unbind_number(m->value, resolve);
    }
    case PathCase::Radius:
    case PathCase::Corner: {
      if (!e.radius) return false;
      // A uniform radius has one token for all corners, so releasing a single corner releases it
      // for all four.
      if (auto* u = e.radius->radii.get_if<doc::Radii::Uniform>()) return unbind_number(u->radius, resolve);
      auto& c = e.radius->radii.get_if<doc::Radii::PerCorner>()->corners;
      if (path.kind == PathCase::Corner)
        return unbind_number(c[static_cast<uint8_t>(std::get<Corner>(path.payload))], resolve);
      bool any = false;
      // The |= form calls unbind_number for every corner; a short-circuit "or" would stop after
      // the first one released.
      for (auto& b : c) any |= unbind_number(b, resolve);
      return any;
    }
    case PathCase::Gap:
    case PathCase::CrossGap:
    case PathCase::Pad:
      return edit_layout(e, [&](doc::AutoLayout& al) {
        // The lambda answers whether a token was dropped, and edit_layout rewrites an instance's
        // head only in that case.
        if (path.kind == PathCase::Gap) return unbind_slot(al.gap, resolve);
        if (path.kind == PathCase::CrossGap) return unbind_slot(al.cross_gap, resolve);
        return al.padding && unbind_number(*side_of(*al.padding, std::get<Side>(path.payload)), resolve);
      });
    case PathCase::FontFamily: {
      if (!t || !t->family || !t->family->token) return false;
      // An empty family means no name was stored beside the token, so the token's current text is
      // taken. If it has none, the family is removed, as a plain empty name would be left
      // otherwise.
      if (t->family->value.empty()) {
        const TokenRef r = resolve(*t->family->token);
        const auto* s = r.value ? std::get_if<TokenValue::Text>(&r.value->v) : nullptr;
        if (s)
          t->family = doc::Bound<std::string>{s->text};
        else
          t->family.reset();
      } else {
        t->family->token.reset();
      }
      return true;
    }
    case PathCase::FontWeight: {
      if (!t || !t->weight) return false;
      if (auto* n = t->weight->get_if<doc::Weight::Numeric>()) {
        if (!n->weight.token) return false;
        // The numeric weight stored beside the token stays as the plain weight.
        n->weight.token.reset();
        return true;
      }
      const std::string& named = t->weight->get_if<doc::Weight::Named>()->name;
      // A named weight that starts with "$" is a token reference, and the name without that sign
      // is looked up. "named" points into the weight, so the lookup has to come before the
      // assignment below.
      if (!named.starts_with('$')) return false;
      const TokenRef r = resolve(named.substr(1));
      const auto* n = r.value ? std::get_if<TokenValue::Number>(&r.value->v) : nullptr;
      // When the token gives no number, the weight becomes 400, the same default weight_of uses
      // for NaN.
      t->weight = doc::Weight::Numeric{doc::Bound<uint16_t>{n ? weight_of(n->value) : uint16_t{400}}};
      return true;
    }
    case PathCase::Typography:
      if (!t || !t->typography) return false;
      // Only the name is dropped. The plain values that apply_typography wrote stay on the style,
      // so the text keeps its look.
      t->typography.reset();
      return true;
    case PathCase::Fill: {
      const auto& at = std::get<FillAt>(path.payload);
      return at.index < e.fills.size() && unbind_paint(e.fills[at.index].paint, at.field, resolve);
    }
    case PathCase::RegionFill: {
      const auto& at = std::get<RegionFillAt>(path.payload);
      bool any = false;
      each_region_list(e, at.regions, [&](std::vector<doc::FillLayer>& fills) {
        // Regions are released one by one in place, as there is no refusal that would have to
        // leave all of them unchanged.
        if (at.index < fills.size()) any |= unbind_paint(fills[at.index].paint, at.field, resolve);
      });
      return any;
    }
    case PathCase::Stroke: {
      const auto& at = std::get<StrokeAt>(path.payload);
      if (at.index >= e.strokes.size()) return false;
      doc::StrokeLayer& l = e.strokes[at.index];
      if (auto pf = at.field.as_paint()) return unbind_paint(l.paint, *pf, resolve);
      if (at.field.code != StrokeCode::Width && at.field.code != StrokeCode::SideWidth) return false;
      // With a uniform width, a path for one side also releases the shared token, and with it all
      // four sides.
      if (auto* u = l.width.get_if<doc::StrokeWidth::Uniform>()) return unbind_number(u->width, resolve);
      auto& sides = l.width.get_if<doc::StrokeWidth::PerSide>()->sides;
      if (at.field.code == StrokeCode::SideWidth)
        return unbind_number(sides[static_cast<uint8_t>(at.field.side)], resolve);
      bool any = false;
      // For the full width, each side is released on its own and keeps its own number.
      for (auto& b : sides) any |= unbind_number(b, resolve);
      return any;
    }
    case PathCase::Effect: {
      const auto& at = std::get<EffectAt>(path.payload);
      // The same split as in bind_effect: a source other than 0 looks among the fills, and glass
      // is passed on to the paint code because its tint holds the colour and opacity.
      if (at.slot.source != 0) {
        if (at.slot.index >= e.fills.size()) return false;
        doc::Paint& p = e.fills[at.slot.index].paint;
        if (auto* s = p.get_if<doc::Paint::InnerShadow>()) return unbind_params(s->params, at.field, resolve);
        if (auto* g = p.get_if<doc::Paint::InnerGlow>()) return unbind_params(g->params, at.field, resolve);
        if (p.is<doc::Paint::Glass>() && (at.field.code == EffectCode::Color || at.field.code == EffectCode::Opacity))
          return unbind_paint(
              p, PaintField::of(at.field.code == EffectCode::Color ? PaintCode::Color : PaintCode::Opacity), resolve);
        return false;
      }
      if (at.slot.index >= e.effects.size()) return false;
      doc::Effect& fx = e.effects[at.slot.index];
      if (auto* s = fx.get_if<doc::Effect::Shadow>()) return unbind_params(s->params, at.field, resolve);
      if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) return unbind_params(g->params, at.field, resolve);
      return false;
    }
    default:
      return false;
  }
}

}  // namespace pelm::editor::props
