// Resolution of token names: stored definitions, mode branches, role transforms, evaluation of
// values by type, and the values generated from seeds.
#include <algorithm>
#include <limits>

#include "doc/ds/catalog.h"
#include "doc/ds/color.h"
#include "doc/ds/lexer.h"
#include "doc/ds/name_util.h"

namespace pelm::doc::ds {
namespace {

constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

int64_t add_sat(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // An addition overflows only when both operands have the same sign, so the sign of `b` names the
  // end that was passed.
  return b > 0 ? I64_MAX : I64_MIN;
}

int64_t sub_sat(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  // Subtracting turns the sign around: 0 - I64_MIN passes the top, -2 - I64_MAX the bottom.
  return b < 0 ? I64_MAX : I64_MIN;
}

// The typography fields a record keeps, each evaluated with its own type.
struct TypographyField {
  std::string_view key;
  TokenType type;
};
constexpr std::array<TypographyField, 5> TYPOGRAPHY_FIELDS{{
    {"fontSize", TokenType::FontSize},
    {"letterSpacing", TokenType::LetterSpacing},
    {"fontFamily", TokenType::FontFamily},
    {"fontWeight", TokenType::FontWeight},
    {"lineHeight", TokenType::LineHeight},
}};

// The value of the first argument with that name, or null.
const Value* named_arg(const Value::Call& call, std::string_view name) {
  for (const auto& [n, v] : call.args)
    if (n && *n == name) return &v;
  return nullptr;
}

}  // namespace

std::optional<TokenValue> literal_word(std::string_view text, TokenType type) {
  switch (type) {
    case TokenType::String:
    case TokenType::FontFamily:
      return TokenValue::Text{std::string(text)};
    case TokenType::Boolean:
      if (text == "true") return TokenValue::Bool{true};
      if (text == "false") return TokenValue::Bool{false};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<TokenValue> Catalog::resolve(std::string_view name, const DsScope& scope) const {
  // Each outside call starts with an empty name stack and a fresh budget; the nested calls of one
  // resolution share both through `ctx`.
  resolve::Ctx ctx;
  return resolve_inner(name, scope, ctx);
}

std::optional<TokenValue> Catalog::resolve_inner(std::string_view name, const DsScope& scope,
                                                 resolve::Ctx& ctx) const {
  // Dropped before the cycle check, so that `$a.x` and `a.x` count as one name on the stack.
  name = drop_dollar(name);
  if (ctx.depth >= resolve::MAX_DEPTH) return std::nullopt;  // the nesting limit
  for (size_t i = 0; i < ctx.depth; ++i)
    if (ctx.stack[i] == name) return std::nullopt;  // a reference cycle
  // The stack holds the names being resolved right now, not all names met so far, so sibling
  // fields may refer to the same token.
  ctx.stack[ctx.depth++] = name;

  std::optional<TokenValue> out;
  auto it = toks.find(name);
  // Seeds are asked only for a name without a stored definition; a stored token that evaluates to
  // nothing stays nothing.
  if (it == toks.end()) {
    out = generated(name);
  } else if (auto* v = it->second.get_if<resolve::Tok::Value>()) {
    out = eval(v->value, it->second.type, scope, ctx);
  } else if (auto* n = it->second.get_if<resolve::Tok::Number>()) {
    out = TokenValue::Number{n->value};
  } else if (auto* m = it->second.get_if<resolve::Tok::Modes>()) {
    if (const Value* chosen = choose_branch(*m->map, scope))
      out = eval(*chosen, it->second.type, scope, ctx);
  } else if (auto* r = it->second.get_if<resolve::Tok::Role>()) {
    // `role_stop` computes size() - 1, so an empty stop list must not reach it. The stop is
    // resolved as a further name, which takes a level of nesting and lets a stored stop win over a
    // generated one.
    if (!r->role.stops->empty()) out = resolve_inner(role_stop(r->role, scope), scope, ctx);
  }

  // No return lies between the push and here, so the stack is restored on every path; the budget
  // spent is not given back.
  --ctx.depth;
  return out;
}

std::optional<std::string_view> Catalog::effective_mode(std::string_view axis,
                                                        const DsScope& scope) const {
  if (auto v = scope.modes.get(axis)) return v;
  return axis_default(axes, axis);
}

const Value* Catalog::choose_branch(const resolve::ModeMapC& map, const DsScope& scope) const {
  // 1. Combinations whose every pair holds; the most pairs win, the first among equals.
  const Value* best = nullptr;
  size_t best_count = 0;
  for (const auto& [parts, value] : map.branches) {
    // `<=` keeps the first of two equally long combinations and spares testing one that cannot
    // win.
    if (parts.size() < 2 || parts.size() <= best_count) continue;
    bool holds = std::all_of(parts.begin(), parts.end(), [&](const auto& p) {
      // Defaults count here: a pair on an axis the scope leaves unset holds when its value is the
      // axis default. An axis with neither gives nullopt, which equals no value.
      return effective_mode(p.first, scope) == std::string_view(p.second);
    });
    if (holds) best = &value, best_count = parts.size();
  }
  if (best) return best;
  // 2. Single branches the scope chooses; the scope's order is a priority.
  for (const auto& [axis, value] : scope.modes.pairs)
    for (const auto& [parts, v] : map.branches)
      if (parts.size() == 1 && parts[0].first == axis && parts[0].second == value) return &v;
  // 3. Single branches on the default of an axis the scope leaves unset.
  for (const auto& [parts, v] : map.branches) {
    // An axis the scope sets is out: had its value matched, step 2 would have returned, and a
    // default must not override the scope's choice.
    if (parts.size() != 1 || scope.modes.get(parts[0].first)) continue;
    if (axis_default(axes, parts[0].first) == std::string_view(parts[0].second)) return &v;
  }
  // 4. The $default.
  return map.fallback ? &*map.fallback : nullptr;
}

std::string_view Catalog::role_stop(const resolve::Role& role, const DsScope& scope) const {
  const auto max =
      static_cast<int64_t>(std::min<size_t>(role.stops->size() - 1, static_cast<size_t>(I64_MAX)));
  int64_t i = role.index;
  // Every entry whose pair holds is applied in program order, each to the index the previous one
  // left, which may lie outside the stops.
  for (const auto& [key, transform] : *role.program) {
    auto* pair = key.get_if<ModeKey::Pair>();
    if (!pair || effective_mode(pair->axis, scope) != std::string_view(pair->value)) continue;
    if (auto* s = transform.get_if<Transform::Shift>()) {
      i = add_sat(i, s->n);
    } else if (transform.is<Transform::Mirror>()) {
      i = sub_sat(max, i);
    } else if (auto* o = transform.get_if<Transform::Outward>()) {
      // Compare 2i with max without overflow: past max or below 0 the answer is plain, and in
      // between 2i is small.
      const bool upper = i > max || (i >= 0 && 2 * i > max);
      const bool lower = i < 0 || (i <= max && 2 * i < max);
      // With 5 stops max is 4: index 3 moves up by n, 1 moves down, and 2 is neither since 2 * 2
      // == 4. With 4 stops there is no middle and each index moves.
      if (upper)
        i = add_sat(i, o->n);
      else if (lower)
        i = sub_sat(i, o->n);
    }
  }
  // Clamped once, after the whole program.
  i = std::clamp<int64_t>(i, 0, max);
  return (*role.stops)[static_cast<size_t>(i)];
}

bool Catalog::is_reference(std::string_view word) const {
  std::string_view r = drop_dollar(word);
  // A dot alone makes a reference, even to a name that does not exist; such a word then resolves
  // to nothing rather than to its own text.
  if (r.find('.') != std::string_view::npos) return true;
  // One more dollar goes here because `eval` and `resolve_inner` each drop one from the same word,
  // so this looks up the name they will.
  std::string_view k = drop_dollar(r);
  return toks.contains(k) || generated(k).has_value();
}

std::optional<TokenValue> Catalog::eval(const Value& value, TokenType type, const DsScope& scope,
                                        resolve::Ctx& ctx) const {
  if (ctx.budget == 0) return std::nullopt;
  // Each value costs one unit, nested fields and shadow arguments included, which bounds
  // references that fan out without forming a cycle.
  --ctx.budget;

  if (auto* c = value.get_if<Value::Color>()) {
    if (type == TokenType::Color) return TokenValue::Color{c->color};
    return std::nullopt;
  }
  if (auto* n = value.get_if<Value::Number>()) {
    if (is_numeric(type)) return TokenValue::Number{n->value};
    return std::nullopt;
  }
  if (auto* p = value.get_if<Value::Percent>()) {
    if (is_numeric(type)) return TokenValue::Number{p->value / 100};
    return std::nullopt;
  }
  if (auto* s = value.get_if<Value::Str>()) {
    if (type == TokenType::Color) {
      // A quoted text is never taken as a reference; as a colour it needs the `#`, so "red" gives
      // nothing.
      if (!s->text.starts_with('#')) return std::nullopt;
      if (auto c = hex_color(std::string_view(s->text).substr(1))) return TokenValue::Color{*c};
      return std::nullopt;
    }
    if (type == TokenType::Boolean) return literal_word(s->text, type);
    if (type == TokenType::String || type == TokenType::FontFamily)
      return TokenValue::Text{s->text};
    return std::nullopt;
  }
  if (auto* w = value.get_if<Value::Word>()) {
    // A reference resolves with the type of the token that holds the value, not this one's.
    if (is_reference(w->text)) return resolve_inner(drop_dollar(w->text), scope, ctx);
    return literal_word(w->text, type);
  }
  // For another type a record falls through to the nullopt at the end, and so does a list for a
  // type other than Shadow.
  if (auto* r = value.get_if<Value::Record>(); r && type == TokenType::Typography) {
    TokenValue::Record out;
    out.fields.reserve(std::min(r->fields.size(), TYPOGRAPHY_FIELDS.size()));
    for (const auto& [key, field] : r->fields) {
      auto f = std::find_if(TYPOGRAPHY_FIELDS.begin(), TYPOGRAPHY_FIELDS.end(),
                            [&](const TypographyField& t) { return t.key == key; });
      if (f == TYPOGRAPHY_FIELDS.end()) continue;
      auto v = eval(field, f->type, scope, ctx);
      // The check is needed although `f->type` was passed: a reference yields the type of its own
      // token, so a fontSize that refers to a colour arrives as a Color. Such a field is left out
      // and the rest of the record stays.
      const bool wanted = f->type == TokenType::FontFamily ? v && v->is<TokenValue::Text>()
                                                           : v && v->is<TokenValue::Number>();
      if (wanted) out.fields.emplace_back(key, std::move(*v));
    }
    return out;
  }
  if (auto* l = value.get_if<Value::List>(); l && type == TokenType::Shadow)
    return eval_shadow(*l, scope, ctx);
  return std::nullopt;
}

std::optional<TokenValue> Catalog::eval_shadow(const Value::List& list, const DsScope& scope,
                                               resolve::Ctx& ctx) const {
  TokenValue::List out;
  for (const Value& item : list.items) {
    auto* call = item.get_if<Value::Call>();
    if (!call || (call->name != "drop" && call->name != "inset")) continue;
    TokenValue::Record layer;
    layer.fields.reserve(5);
    for (std::string_view key : {"x", "y", "blur", "spread"}) {
      double n = 0;
      if (const Value* arg = named_arg(*call, key)) {
        // Opacity serves as a numeric type here, so 8 gives 8 and 50% gives 0.5; a reference to a
        // colour yields no Number and leaves n at 0.
        auto v = eval(*arg, TokenType::Opacity, scope, ctx);
        if (auto* num = v ? v->get_if<TokenValue::Number>() : nullptr) n = num->value;
      }
      layer.fields.emplace_back(std::string(key), TokenValue::Number{n});
    }
    doc::Color color{0, 0, 0, 255};
    if (const Value* arg = named_arg(*call, "color")) {
      auto v = eval(*arg, TokenType::Color, scope, ctx);
      if (auto* c = v ? v->get_if<TokenValue::Color>() : nullptr) color = c->color;
    }
    layer.fields.emplace_back("color", TokenValue::Color{color});
    out.items.emplace_back(std::move(layer));
  }
  return out;
}

std::optional<TokenValue> Catalog::generated(std::string_view name) const {
  // 1. A seed's own name: a colour scale is its seed colour; a font family seed its text.
  if (auto it = seeds.find(name); it != seeds.end()) {
    if (auto* c = it->second.get_if<Seed::Color>())
      return TokenValue::Color{color::oklch_to_color(Oklch{c->l, c->c, c->h})};
    if (auto* t = it->second.get_if<Seed::Text>(); t && in_family(name, "font.family"))
      return TokenValue::Text{t->text};
  }
  // 2. Ramp stops of a colour seed.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    auto it = seeds.find(name.substr(0, dot));
    auto* c = it != seeds.end() ? it->second.get_if<Seed::Color>() : nullptr;
    auto stop = canonical_index(name.substr(dot + 1));
    // The bound keeps the cast to uint16_t from wrapping a large index onto a valid stop, as 65936
    // would become 400.
    if (c && stop && *stop <= 65535) {
      auto color = color::ramp_stop(Oklch{c->l, c->c, c->h}, static_cast<uint16_t>(*stop));
      if (!color) return std::nullopt;
      return TokenValue::Color{*color};
    }
  }
  // 3. Stops of the number families.
  for (std::string_view family : STOP_FAMILIES) {
    // A name longer than the family keeps the `substr` below within range, and the + 1 there skips
    // the dot: `spacing.4` gives `4`.
    if (name.size() <= family.size() || !in_family(name, family)) continue;
    auto it = seeds.find(family);
    auto* seed = it != seeds.end() ? it->second.get_if<Seed::Number>() : nullptr;
    if (!seed) continue;
    if (auto v = family_stop_value(family, name.substr(family.size() + 1), seed->value))
      return TokenValue::Number{*v};
  }
  return std::nullopt;
}

}  // namespace pelm::doc::ds
