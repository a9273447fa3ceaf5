// Design tokens on agent-written rows: `stamp_tokens` fills each token-bound slot that has no
// value yet with the token's current value, `unknown_tokens` lists the names that resolve to
// nothing. Both walk the row tree with an explicit stack, entering each element's design-system
// binding on the way down. Names resolve in the session's installed design systems: the named
// one the scope asks for (which inherits from the default), else the default.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "editor/internal/round.h"
#include "editor/props/design_systems.h"
#include "editor/session/session.h"

namespace pelm::editor::session {

double hold(NumKind kind, double x) {
  switch (kind) {
    case NumKind::Unit:
      return x < 0 ? 0.0 : x > 1 ? 1.0 : x;
    case NumKind::NonNegative:
      return x >= 0 ? x : 0.0;
    case NumKind::Positive:
      return x >= 0.0001 ? x : 0.0001;
    case NumKind::Free:
      break;
  }
  return x;
}

namespace {

// round(v × 10^n) / 10^n, halves away from zero; a result that is not finite keeps v, a zero
// result is +0.
double round_to(double v, double scale) {
  const double r = std::round(v * scale) / scale;
  if (!std::isfinite(r)) return v;
  return r == 0 ? 0.0 : r;
}

// Walks the tree depth first with the scope in force at each element; children are pushed in
// order, so they are visited last to first.
template <class E, class F>
void walk_scoped(E& root, const doc::ds::DsScope& scope, F&& visit) {
  std::vector<doc::ds::DsScope> scopes{scope};
  std::vector<std::pair<E*, size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [el, at] = stack.back();
    stack.pop_back();
    if (el->rare->ds) {
      scopes.push_back(scopes[at].enter(*el->rare->ds));
      at = scopes.size() - 1;
    }
    visit(*el, scopes[at]);
    for (auto& child : el->children) stack.emplace_back(&child, at);
  }
}

const double* number_of(const std::optional<doc::ds::TokenValue>& v) {
  const auto* n = v ? std::get_if<doc::ds::TokenValue::Number>(&v->v) : nullptr;
  return n ? &n->value : nullptr;
}

// Stamps one slot; `changed` tells whether it changed.
struct Stamper {
  const TokenLookup& get;
  const ApplyTypography& apply;
  TokenNames& unresolved;
  bool changed = false;

  // A finite resolved number, or the name reported.
  std::optional<double> finite_number(const std::string& name) {
    const auto v = get(name);
    const double* n = number_of(v);
    if (!n || !std::isfinite(*n)) {
      unresolved.add(name);
      return std::nullopt;
    }
    return *n;
  }

  void operator()(Slot::Number& s) {
    doc::Bound<double>& b = *s.value;
    if (!b.token || std::isfinite(b.value)) return;
    const auto n = finite_number(std::string(*b.token));
    if (!n) return;
    const double held = hold(s.kind, *n);
    if (!std::isfinite(held)) return unresolved.add(std::string(*b.token));
    b.value = internal::round4(held);
    changed = true;
  }

  // A token colour not yet stamped takes the resolved colour. Unless the opacity is bound to a
  // token itself, the colour is stored opaque and its alpha moves into the opacity.
  void color(doc::ColorSpec& spec, std::optional<doc::Bound<double>>& opacity) {
    auto* t = spec.get_if<doc::ColorSpec::Token>();
    if (!t || t->fallback) return;
    const auto v = get(t->token);
    const auto* c = v ? std::get_if<doc::ds::TokenValue::Color>(&v->v) : nullptr;
    if (!c) return unresolved.add(t->token);
    changed = true;
    if (opacity && opacity->token) {
      t->fallback = c->color;
      return;
    }
    doc::Color opaque = c->color;
    opaque.a = 255;
    t->fallback = opaque;
    const double alpha = round_to(c->color.a / 255.0, 100);
    const double prior = opacity && std::isfinite(opacity->value) ? opacity->value : 1.0;
    const double o = round_to(prior * alpha, 1e6);
    if (o == 1)
      opacity.reset();
    else
      opacity = doc::Bound<double>{o};
  }
  void operator()(Slot::PaintColor& s) { color(*s.color, *s.opacity); }
  void operator()(Slot::EffectColor& s) {
    if (s.params->color) color(*s.params->color, s.params->opacity);
  }

  void operator()(Slot::FontFamily& s) {
    auto& f = *s.family;
    if (!f || !f->token || !f->value.empty()) return;
    const auto v = get(std::string(*f->token));
    const auto* t = v ? std::get_if<doc::ds::TokenValue::Text>(&v->v) : nullptr;
    if (!t) return unresolved.add(std::string(*f->token));
    f->value = t->text;
    changed = true;
  }

  // A weight written as "$name" becomes bound to `name` with the rounded, clamped number. A value
  // that is not finite cannot be rounded into 16 bits: it is reported like a wrong kind.
  void operator()(Slot::FontWeight& s) {
    auto& w = *s.weight;
    const auto* named = w ? w->get_if<doc::Weight::Named>() : nullptr;
    if (!named || !named->name.starts_with('$')) return;
    const std::string name = named->name.substr(1);
    const auto n = finite_number(name);
    if (!n) return;
    const auto weight = static_cast<uint16_t>(std::clamp(std::round(*n), 1.0, 1000.0));
    w = doc::Weight::Numeric{doc::Bound<uint16_t>{weight, name}};
    changed = true;
  }

  void operator()(Slot::ImageOpacity& s) {
    doc::ImageFill& f = *s.fill;
    if (!f.opacity_token || (f.opacity && std::isfinite(*f.opacity))) return;
    const auto n = finite_number(*f.opacity_token);
    if (!n) return;
    f.opacity = internal::round4(std::clamp(*n, 0.0, 1.0));
    changed = true;
  }

  // The typography token's fields fill what the style leaves unset; only a name that does not
  // resolve is reported.
  void operator()(Slot::Typography& s) {
    doc::TextStyle& st = *s.style;
    if (!st.typography) return;
    const auto v = get(*st.typography);
    if (!v) return unresolved.add(*st.typography);
    if (!apply) return;
    doc::TextStyle applied = apply(st, *v);
    auto take = [&](auto& mine, auto& theirs) {
      if (!mine && theirs) {
        mine = std::move(theirs);
        changed = true;
      }
    };
    take(st.family, applied.family);
    take(st.size, applied.size);
    take(st.weight, applied.weight);
    take(st.line_height, applied.line_height);
    if (!st.letter_spacing && applied.letter_spacing) {
      st.letter_spacing = std::move(applied.letter_spacing);
      st.letter_spacing_em = applied.letter_spacing_em;
      changed = true;
    }
  }
};

}  // namespace

bool stamp_own(Slot& slot, const TokenLookup& resolve, const ApplyTypography& apply,
               TokenNames& unresolved) {
  Stamper stamper{resolve, apply, unresolved};
  std::visit(stamper, slot.v);
  return stamper.changed;
}

std::vector<std::string> Session::stamp_tokens(doc::Element& root,
                                               const doc::ds::DsScope& scope) const {
  TokenNames unresolved;
  if (!hooks || !hooks->visit_slots) return {};
  const doc::ds::DsScope* in_force = nullptr;
  const TokenLookup lookup = [&](const std::string& name) {
    return props::resolve(design_systems.sheets, name, *in_force);
  };
  bool changed = false;
  const std::function<void(Slot&)> visitor = [&](Slot& s) {
    changed |= stamp_own(s, lookup, hooks->apply_typography, unresolved);
  };
  walk_scoped(root, scope, [&](doc::Element& el, const doc::ds::DsScope& at) {
    in_force = &at;
    changed = false;
    hooks->visit_slots(el, visitor);
    if (changed) el.edit([](doc::Element&) {});
  });
  return std::move(unresolved.list);
}

std::vector<std::string> Session::unknown_tokens(const doc::Element& root,
                                                 const doc::ds::DsScope& scope) const {
  TokenNames unknown;
  if (!hooks || !hooks->tokens_of) return {};
  const doc::ds::DsScope* in_force = nullptr;
  const std::function<void(const std::string&)> visitor = [&](const std::string& name) {
    if (!unknown.seen.contains(name) && !props::resolve(design_systems.sheets, name, *in_force))
      unknown.add(name);
  };
  walk_scoped(root, scope, [&](const doc::Element& el, const doc::ds::DsScope& at) {
    in_force = &at;
    hooks->tokens_of(el, visitor);
  });
  return std::move(unknown.list);
}

}  // namespace pelm::editor::session
