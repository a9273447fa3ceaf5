/*
 * Finds the places in an element that can refer to a design token and reads or rewrites them. One
 * walk, `each_slot`, goes through the element and hands out short-lived `Slot` values that point
 * straight into it. Detaching, restamping and renaming are function objects with one overload per
 * slot kind, which `apply` runs over that walk, while the name readers run the same walk with
 * `token_of`. A value that the walk does not reach is therefore missed by all of these at once.
 * Color slots carry their opacity along, because a token's alpha may be folded into it, and the
 * color helpers keep the two in step.
 */
#include "editor/props/slots.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "editor/props/bind.h"
#include "editor/session/session.h"

namespace pelm::editor::props {

namespace {

using doc::ds::TokenValue;
using session::NumKind;
using session::Slot;

// ---- Visiting ----

template <class V>
void number(doc::Bound<double>& b, NumKind kind, V& v) {
  // Plain numbers are not reported, so code handling a number slot may read the token without
  // checking for it.
  if (!b.token) return;
  Slot s{Slot::Number{kind, &b}};
  v(s);
}
template <class V>
void number(std::optional<doc::Bound<double>>& b, NumKind kind, V& v) {
  if (b) number(*b, kind, v);
}
template <class V>
void padding(std::optional<doc::Padding>& p, V& v) {
  if (!p) return;
  number(p->top, NumKind::NonNegative, v);
  number(p->right, NumKind::NonNegative, v);
  number(p->bottom, NumKind::NonNegative, v);
  number(p->left, NumKind::NonNegative, v);
}
// The color is reported before its opacity. `detach_color` leaves an opacity alone while it has a
// token; in the other order that token could already be detached, and the opacity would be taken
// for a plain number and rewritten.
template <class V>
void color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity, V& v) {
  if (spec.is<doc::ColorSpec::Token>()) {
    Slot s{Slot::PaintColor{&spec, &opacity}};
    v(s);
  }
  number(opacity, NumKind::Unit, v);
}
// An effect's color is optional, and its slot carries the whole parameter block so that a handler
// can reach the opacity too. The color goes first for the same reason as in `color`.
template <class V>
void effect(doc::EffectParams& p, V& v) {
  if (p.color && p.color->is<doc::ColorSpec::Token>()) {
    Slot s{Slot::EffectColor{&p}};
    v(s);
  }
  number(p.opacity, NumKind::Unit, v);
}
template <class V>
void stops(std::vector<doc::Stop>& list, V& v) {
  for (doc::Stop& st : list) color(st.color, st.opacity, v);
}

template <class V>
void paint_of(doc::Paint& paint, V& v) {
  using P = doc::Paint;
  if (auto* s = paint.get_if<P::Solid>()) return color(s->color, s->opacity, v);
  if (auto* g = paint.get_if<P::Linear>()) return stops(g->stops, v);
  if (auto* g = paint.get_if<P::Radial>()) return stops(g->stops, v);
  if (auto* g = paint.get_if<P::Angular>()) return stops(g->stops, v);
  if (auto* g = paint.get_if<P::Diamond>()) return stops(g->stops, v);
  if (auto* i = paint.get_if<P::Image>()) {
    // An image keeps its opacity token apart from the number, not in a `Bound`, so it needs a slot
    // kind of its own. An image without the token reports nothing, even when it has an opacity.
    if (!i->fill.opacity_token) return;
    Slot s{Slot::ImageOpacity{&i->fill}};
    return v(s);
  }
  if (auto* e = paint.get_if<P::InnerShadow>()) return effect(e->params, v);
  if (auto* e = paint.get_if<P::InnerGlow>()) return effect(e->params, v);
  if (auto* m = paint.get_if<P::Motion>()) return number(m->fill.opacity, NumKind::Unit, v);
  if (auto* sh = paint.get_if<P::Shader>()) return stops(sh->shader.colors, v);
}

template <class V>
void family(std::optional<doc::Bound<std::string>>& f, V& v) {
  if (!f || !f->token) return;
  Slot s{Slot::FontFamily{&f}};
  v(s);
}
// Unlike the other slots, a weight is reported whenever it is present, with or without a token.
// Handlers have to test for a numeric weight with a token or a name starting with `$`.
template <class V>
void weight(std::optional<doc::Weight>& w, V& v) {
  if (!w) return;
  Slot s{Slot::FontWeight{&w}};
  v(s);
}

template <class V>
void text_style(doc::TextStyle& st, V& v) {
  family(st.family, v);
  number(st.size, NumKind::Positive, v);
  weight(st.weight, v);
  if (st.line_height)
    if (auto* m = st.line_height->get_if<doc::LineHeight::Multiplier>())
      number(m->value, NumKind::NonNegative, v);
  number(st.letter_spacing, NumKind::Free, v);
  // The typography slot comes last, after the style's individual fields. Restamping thus updates
  // fields with tokens of their own first, and the typography step then passes over them.
  if (st.typography) {
    Slot s{Slot::Typography{&st}};
    v(s);
  }
}

template <class V>
void each_slot(doc::Element& el, V& v) {
  if (el.opacity) number(*el.opacity, NumKind::Unit, v);
  if (el.radius) {
    if (auto* u = el.radius->radii.get_if<doc::Radii::Uniform>()) number(u->radius, NumKind::NonNegative, v);
    if (auto* p = el.radius->radii.get_if<doc::Radii::PerCorner>())
      for (auto& c : p->corners) number(c, NumKind::NonNegative, v);
  }
  if (auto* al = el.kind.get_if<doc::ElementKind::AutoLayout>()) {
    number(al->layout->gap, NumKind::Free, v);
    number(al->layout->cross_gap, NumKind::Free, v);
    padding(al->layout->padding, v);
  }
  // Mutable access is requested only once a stored patch is known to exist, so elements without
  // one are not touched by the walk.
  if (el.rare.stored() && el.rare->al_patch) {
    doc::AutoLayoutPatch& patch = *el.rare.mut().al_patch;
    number(patch.gap, NumKind::Free, v);
    number(patch.cross_gap, NumKind::Free, v);
    padding(patch.padding, v);
  }
  if (auto* t = el.kind.get_if<doc::ElementKind::Text>()) text_style(*t->style, v);
  for (doc::Span& sp : el.spans) {
    number(sp.size, NumKind::Positive, v);
    family(sp.family, v);
    weight(sp.weight, v);
    if (sp.paint) paint_of(*sp.paint, v);
    number(sp.opacity, NumKind::Unit, v);
    number(sp.letter_spacing, NumKind::Free, v);
  }
  for (doc::FillLayer& f : el.fills) paint_of(f.paint, v);
  for (doc::StrokeLayer& s : el.strokes) {
    paint_of(s.paint, v);
    if (auto* u = s.width.get_if<doc::StrokeWidth::Uniform>()) number(u->width, NumKind::NonNegative, v);
    if (auto* p = s.width.get_if<doc::StrokeWidth::PerSide>())
      for (auto& w : p->sides) number(w, NumKind::NonNegative, v);
  }
  if (auto* vec = el.kind.get_if<doc::ElementKind::Vector>())
    for (auto& [region, fills] : vec->network->region_fills)
      for (doc::FillLayer& f : fills) paint_of(f.paint, v);
  for (doc::Effect& fx : el.effects) {
    if (auto* s = fx.get_if<doc::Effect::Shadow>()) effect(s->params, v);
    if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) effect(g->params, v);
    if (auto* b = fx.get_if<doc::Effect::LayerBlur>()) effect(b->params, v);
  }
}

// The token a slot reports, if any (a weight only when it is a token reference).
std::optional<std::string_view> token_of(const Slot& slot) {
  // The views point into the element's own strings. They must be used before the slot is changed,
  // and copied if they are to outlive the visit.
  return std::visit(
      [](const auto& s) -> std::optional<std::string_view> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Slot::Number>) {
          return *s.value->token;
        } else if constexpr (std::is_same_v<S, Slot::PaintColor>) {
          return std::string_view(s.color->template get_if<doc::ColorSpec::Token>()->token);
        } else if constexpr (std::is_same_v<S, Slot::EffectColor>) {
          return std::string_view(s.params->color->template get_if<doc::ColorSpec::Token>()->token);
        } else if constexpr (std::is_same_v<S, Slot::FontFamily>) {
          return *(*s.family)->token;
        } else if constexpr (std::is_same_v<S, Slot::FontWeight>) {
          const doc::Weight& w = **s.weight;
          if (const auto* n = w.template get_if<doc::Weight::Numeric>(); n && n->weight.token)
            return *n->weight.token;
          // A named weight refers to a token by a leading `$`, which is not part of the token's
          // name: `$heavy` reports `heavy`, and a plain `heavy` reports nothing.
          if (const auto* n = w.template get_if<doc::Weight::Named>(); n && n->name.starts_with('$'))
            return std::string_view(n->name).substr(1);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Slot::ImageOpacity>) {
          return std::string_view(*s.fill->opacity_token);
        } else {
          return std::string_view(*s.style->typography);
        }
      },
      slot.v);
}

// ---- Numbers ----

double round_to(double v, double scale) {
  const double r = std::round(v * scale) / scale;
  // Scaling a huge value can overflow to infinity; the input is then returned unrounded, as NaN
  // and infinities are. The last line turns a negative zero into a plain one.
  if (!std::isfinite(r)) return v;
  return r == 0 ? 0.0 : r;
}
double round4(double v) { return round_to(v, 1e4); }
// An alpha byte as a fraction rounded to 2 decimals; 255 is 1.
double alpha_fraction(uint8_t a) { return a == 255 ? 1.0 : round_to(a / 255.0, 100); }
// Clamping comes before the cast so that the number fits the integer type: 0 gives 1, 649.6 gives
// 650 and 1200 gives 1000.
uint16_t weight_number(double n) { return static_cast<uint16_t>(std::clamp(std::round(n), 1.0, 1000.0)); }

std::optional<double> number_of(const std::optional<TokenValue>& v) {
  const auto* n = v ? std::get_if<TokenValue::Number>(&v->v) : nullptr;
  return n ? std::optional(n->value) : std::nullopt;
}
std::optional<doc::Color> color_of(const std::optional<TokenValue>& v) {
  const auto* c = v ? std::get_if<TokenValue::Color>(&v->v) : nullptr;
  return c ? std::optional(c->color) : std::nullopt;
}
const std::string* text_of(const TokenValue* v) {
  const auto* t = v ? std::get_if<TokenValue::Text>(&v->v) : nullptr;
  return t ? &t->text : nullptr;
}
std::optional<double> number_in(const TokenValue* v) {
  const auto* n = v ? std::get_if<TokenValue::Number>(&v->v) : nullptr;
  return n ? std::optional(n->value) : std::nullopt;
}

// A missing opacity means fully opaque, and a stored NaN or infinity is read the same way.
double current_opacity(const std::optional<doc::Bound<double>>& o) {
  return o && std::isfinite(o->value) ? o->value : 1.0;
}
// Full opacity is stored as no value at all. Any other value replaces the whole `Bound`, token
// included, so callers first make sure that the opacity has no token.
void set_opacity(std::optional<doc::Bound<double>>& o, double value) {
  if (value == 1) o.reset();
  else o = doc::Bound<double>{value};
}

// ---- Detaching ----

struct Detacher {
  const TokenChoice& choice;
  const TokenResolve& resolve;

  void operator()(Slot::Number& s) const {
    if (!choice(*s.value->token)) return;
    // The name is copied before the token is cleared, because `resolve` may still need it. A
    // finite stored number is kept as it is; the token is resolved only when there is none, with 0
    // standing in for a token that gives no number, passed through `hold` for the slot's kind.
    const std::string name(*s.value->token);
    s.value->token = std::nullopt;
    if (std::isfinite(s.value->value)) return;
    s.value->value = round4(session::hold(s.kind, number_of(resolve(name)).value_or(0)));
  }
  void operator()(Slot::PaintColor& s) const { detach_color(*s.color, *s.opacity, choice, resolve); }
  void operator()(Slot::EffectColor& s) const {
    if (s.params->color) detach_color(*s.params->color, s.params->opacity, choice, resolve);
  }
  void operator()(Slot::FontFamily& s) const {
    doc::Bound<std::string>& f = **s.family;
    if (!choice(*f.token)) return;
    const std::string name(*f.token);
    f.token = std::nullopt;
    // The stored family wins over the token's current text. If it is empty and the token gives no
    // text either, it stays empty.
    if (!f.value.empty()) return;
    const auto v = resolve(name);
    if (const std::string* t = text_of(v ? &*v : nullptr)) f.value = *t;
  }
  void operator()(Slot::FontWeight& s) const {
    doc::Weight& w = **s.weight;
    if (auto* n = w.get_if<doc::Weight::Numeric>()) {
      // A numeric weight already carries its number, so dropping the token is enough. A `$` name
      // carries none, so below it is turned into a numeric weight from the token, or 400 when the
      // token gives no number.
      if (n->weight.token && choice(*n->weight.token)) n->weight.token = std::nullopt;
      return;
    }
    auto* named = w.get_if<doc::Weight::Named>();
    if (!named || !named->name.starts_with('$')) return;
    const std::string name = named->name.substr(1);
    if (!choice(name)) return;
    const auto n = number_of(resolve(name));
    w = doc::Weight::Numeric{doc::Bound<uint16_t>{weight_number(n.value_or(400))}};
  }
  void operator()(Slot::ImageOpacity& s) const {
    doc::ImageFill& f = *s.fill;
    if (!choice(*f.opacity_token)) return;
    const std::string name = *f.opacity_token;
    f.opacity_token.reset();
    if (f.opacity && std::isfinite(*f.opacity)) return;
    f.opacity = number_of(resolve(name)).value_or(1.0);
  }
  void operator()(Slot::Typography& s) const {
    // Only the reference to the style goes; size, family and the other fields keep the values they
    // have.
    if (choice(*s.style->typography)) s.style->typography.reset();
  }
};

// ---- Restamping ----

struct Restamper {
  const TokenResolve& now;
  const TokenResolve& before;

  void operator()(Slot::Number& s) const {
    // A NaN value is left alone, so restamping does not put a number where none was held. A token
    // that no longer gives a number also leaves the old value in place.
    if (std::isnan(s.value->value)) return;
    const auto n = number_of(now(*s.value->token));
    if (!n) return;
    const double v = round4(session::hold(s.kind, *n));
    if (v != s.value->value) s.value->value = v;
  }
  void operator()(Slot::PaintColor& s) const { restamp_color(*s.color, *s.opacity, now, before); }
  void operator()(Slot::EffectColor& s) const {
    if (s.params->color) restamp_color(*s.params->color, s.params->opacity, now, before);
  }
  void operator()(Slot::FontFamily& s) const {
    doc::Bound<std::string>& f = **s.family;
    if (f.value.empty()) return;
    const auto v = now(*f.token);
    if (const std::string* t = text_of(v ? &*v : nullptr); t && *t != f.value) f.value = *t;
  }
  void operator()(Slot::FontWeight& s) const {
    // A weight named with `$` holds no number that could go stale, so only numeric weights with a
    // token are refreshed.
    auto* n = (*s.weight)->get_if<doc::Weight::Numeric>();
    if (!n || !n->weight.token) return;
    if (const auto v = number_of(now(*n->weight.token))) n->weight.value = weight_number(*v);
  }
  void operator()(Slot::ImageOpacity& s) const {
    doc::ImageFill& f = *s.fill;
    if (!f.opacity || !std::isfinite(*f.opacity)) return;
    if (const auto v = number_of(now(*f.opacity_token))) {
      const double held = round4(std::clamp(*v, 0.0, 1.0));
      if (held != *f.opacity) f.opacity = held;
    }
  }
  void operator()(Slot::Typography& s) const { restamp_typography(*s.style); }

  // Carries a changed typography token into the fields that still follow it. A field follows when
  // it has no token of its own and equals what the token gave before; anything else counts as an
  // override and stays. If `fontSize` goes from 14 to 16, a size of 14 becomes 16 while a size of
  // 15 is kept. Nothing happens when the token is missing on either side or its value is
  // unchanged.
  void restamp_typography(doc::TextStyle& st) const {
    const auto nv = now(*st.typography);
    const auto ov = before(*st.typography);
    if (!nv || !ov || *nv == *ov) return;
    const auto old_text = text_of(ov->field("fontFamily"));
    const auto new_text = text_of(nv->field("fontFamily"));
    if (old_text && new_text && st.family && !st.family->token && st.family->value == *old_text)
      st.family->value = *new_text;
    const auto follow = [&](std::optional<doc::Bound<double>>& b, const char* field) {
      const auto o = number_in(ov->field(field));
      const auto n = number_in(nv->field(field));
      if (o && n && b && !b->token && b->value == *o) b->value = round4(*n);
    };
    follow(st.size, "fontSize");
    follow(st.letter_spacing, "letterSpacing");
    // The old token number is rounded and clamped before comparing, since the stored weight is a
    // whole number: a token value of 650.4 matches a stored 650.
    if (const auto o = number_in(ov->field("fontWeight")), n = number_in(nv->field("fontWeight")); o && n)
      if (st.weight)
        if (auto* w = st.weight->get_if<doc::Weight::Numeric>();
            w && !w->weight.token && w->weight.value == weight_number(*o))
          w->weight.value = weight_number(*n);
    if (const auto o = number_in(ov->field("lineHeight")), n = number_in(nv->field("lineHeight")); o && n)
      if (st.line_height)
        if (auto* m = st.line_height->get_if<doc::LineHeight::Multiplier>();
            m && !m->value.token && m->value.value == *o)
          m->value.value = round4(*n);
  }
};

// ---- Renaming ----

struct Renamer {
  const TokenRenaming& renaming;

  // The token must be present. A renaming that returns nothing leaves the name as it is.
  void bound(doc::OptShortText& token) const {
    if (auto to = renaming(*token)) token = *to;
  }
  void operator()(Slot::Number& s) const { bound(s.value->token); }
  void operator()(Slot::PaintColor& s) const { spec(*s.color); }
  void operator()(Slot::EffectColor& s) const {
    if (s.params->color) spec(*s.params->color);
  }
  void spec(doc::ColorSpec& c) const {
    auto* t = c.get_if<doc::ColorSpec::Token>();
    if (!t) return;
    if (auto to = renaming(t->token)) t->token = std::move(*to);
  }
  void operator()(Slot::FontFamily& s) const { bound((*s.family)->token); }
  void operator()(Slot::FontWeight& s) const {
    doc::Weight& w = **s.weight;
    if (auto* n = w.get_if<doc::Weight::Numeric>(); n && n->weight.token) bound(n->weight.token);
    // The renaming sees the name without its `$`, and the sign is put back afterwards. Without it
    // the new name would read as a plain weight name and lose its link to the token.
    if (auto* n = w.get_if<doc::Weight::Named>(); n && n->name.starts_with('$'))
      if (auto to = renaming(std::string_view(n->name).substr(1))) n->name = "$" + *to;
  }
  void operator()(Slot::ImageOpacity& s) const {
    if (auto to = renaming(*s.fill->opacity_token)) s.fill->opacity_token = std::move(*to);
  }
  void operator()(Slot::Typography& s) const {
    if (auto to = renaming(*s.style->typography)) s.style->typography = std::move(*to);
  }
};

template <class Op>
void apply(doc::Element& el, const Op& op) {
  auto visitor = [&](Slot& s) { std::visit(op, s.v); };
  each_slot(el, visitor);
}

}  // namespace

// The slots point into the element, so they must not be kept past the call, and the visitor must
// not add or remove fills, strokes, spans, effects or stops while the walk is looping over them.
void visit(doc::Element& el, const SlotVisitor& visitor) { each_slot(el, visitor); }

void paint_slots(doc::Paint& paint, const SlotVisitor& visitor) { paint_of(paint, visitor); }

void tokens_of(const doc::Element& el, const NameVisitor& f) {
  // The walk only reads through the slots it hands out here.
  auto reader = [&](Slot& s) {
    if (auto name = token_of(s)) f(*name);
  };
  each_slot(const_cast<doc::Element&>(el), reader);
}

void paint_names(const doc::Paint& paint, const NameVisitor& f) {
  auto reader = [&](Slot& s) {
    if (auto name = token_of(s)) f(*name);
  };
  paint_of(const_cast<doc::Paint&>(paint), reader);
}

bool has_tokens(const doc::Element& el) {
  bool any = false;
  // The presence of a slot is not enough, because weights are reported without a token too;
  // `token_of` decides.
  auto reader = [&](Slot& s) { any = any || token_of(s).has_value(); };
  each_slot(const_cast<doc::Element&>(el), reader);
  return any;
}

void detach(doc::Element& el, const TokenChoice& choice, const TokenResolve& resolve) {
  apply(el, Detacher{choice, resolve});
}

void rename(doc::Element& el, const TokenRenaming& renaming) { apply(el, Renamer{renaming}); }

void restamp(doc::Element& el, const TokenResolve& now, const TokenResolve& before) {
  apply(el, Restamper{now, before});
}

void detach_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity,
                  const TokenChoice& choice, const TokenResolve& resolve) {
  const auto* t = spec.get_if<doc::ColorSpec::Token>();
  if (!t || !choice(t->token)) return;
  const auto resolved = color_of(resolve(t->token));
  // The kept color is the stored fallback, else what the token resolves to, else opaque black. It
  // is a copy, because assigning `spec` at the end destroys the token that `t` points to.
  doc::Color kept = t->fallback ? *t->fallback : resolved.value_or(doc::Color{0, 0, 0, 255});
  // An opaque fallback beside a translucent token can mean that the token's alpha was folded into
  // the opacity. It is split out again only if the product comes back exactly. With alpha 51 and
  // opacity 0.1, the fraction is 0.2 and the rest 0.5, and 0.2 * 0.5 is 0.1, so the color gets
  // alpha 51 and the opacity 0.5. With alpha 128 and opacity 0.4, the rest is 0.8 but 128/255 *
  // 0.8 is about 0.4016, so color and opacity stay as they were.
  if (t->fallback && t->fallback->a == 255 && resolved && resolved->a != 255 &&
      !(opacity && opacity->token)) {
    const double c = current_opacity(opacity);
    double f = alpha_fraction(resolved->a);
    // Very small alphas round to a fraction of 0, which must not become a divisor.
    if (f <= 0) f = 1;
    const double b = round4(std::clamp(c / f, 0.0, 1.0));
    if (std::fabs(resolved->a / 255.0 * b - c) <= 0.000001) {
      kept.a = resolved->a;
      set_opacity(opacity, b);
    }
  }
  spec = doc::ColorSpec::Hex{kept};
}

void restamp_color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity,
                   const TokenResolve& now, const TokenResolve& before) {
  auto* t = spec.get_if<doc::ColorSpec::Token>();
  if (!t || !t->fallback) return;
  const auto n = color_of(now(t->token));
  if (!n) return;
  // Here the opacity is taken as the layer's own opacity times the token's old alpha. Dividing by
  // the old alpha recovers the layer's part, and multiplying by the new alpha folds that in:
  // opacity 0.1 with alpha going from 51 to 128 gives 0.1 / 0.2 = 0.5, then 0.5 * 0.5 = 0.25. If
  // the token had no color before, its new alpha serves as the old one.
  if (t->fallback->a == 255 && !(opacity && opacity->token)) {
    const uint8_t o = color_of(before(t->token)).value_or(*n).a;
    double d = alpha_fraction(o);
    if (d <= 0) d = 1;
    const double c = current_opacity(opacity);
    const double b = round4(std::clamp(c / d, 0.0, 1.0));
    const double next = round_to(b * alpha_fraction(n->a), 1e6);
    const doc::Color opaque{n->r, n->g, n->b, 255};
    if (*t->fallback != opaque) t->fallback = opaque;
    if (next != c) set_opacity(opacity, next);
    return;
  }
  // With a translucent fallback or an opacity that has its own token, the alpha stays in the
  // color, so the whole color is copied and the opacity is not touched.
  if (*t->fallback != *n) t->fallback = *n;
}

// Lets the session use these walks through its hooks. The lambdas capture nothing from this call,
// so they stay valid after it returns. The name hook passes each name on as a string of its own,
// since its callback takes a string and not a view.
void install_slot_hooks(session::Hooks& hooks) {
  hooks.visit_slots = [](doc::Element& el, const std::function<void(Slot&)>& v) { visit(el, v); };
  hooks.tokens_of = [](const doc::Element& el, const std::function<void(const std::string&)>& f) {
    tokens_of(el, [&](std::string_view name) { f(std::string(name)); });
  };
  hooks.apply_typography = [](doc::TextStyle style, const TokenValue& value) {
    apply_typography(style, value);
    return style;
  };
}

}  // namespace pelm::editor::props
