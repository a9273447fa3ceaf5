#include "editor/command/field.h"

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/command/bind_token.h"
#include "editor/command/expr.h"
#include "editor/command/set_props.h"
#include "editor/command/stack_address.h"
#include "editor/props/check.h"
#include "editor/props/read.h"

namespace pelm::editor::command {
namespace {

using expr::ExprError;
using expr::FieldContext;
using props::DisplayClass;
using props::PathCase;
using props::PropPath;
using props::Value;
using session::EditorError;
using session::EditorResult;
using session::Session;

EditorError wrap_error(const ExprError& e) {
  return EditorError::Expr{session::ExprError{e.message()}};
}

// Hashes names so that the memo below is searched by a string_view without a copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

// The numbers of the tokens one element has resolved: a pasted text may name the same tokens
// many thousand times, and each element resolves each name once.
struct TokenMemo {
  std::optional<TokenPlace> place;
  std::unordered_map<std::string, double, NameHash, std::equal_to<>> numbers;
};

// One element the property reaches: its own path and what the field shows for it now.
struct Target {
  const Session* s = nullptr;
  doc::Id id;
  uint64_t node = 0;
  PropPath path;
  props::Here here;
  std::optional<double> current;  // in the field's units (percentages ×100)
  bool own_mixed = false;         // a compound property whose parts differ
  mutable TokenMemo tokens;
};

// Percent paths are typed and shown ×100, except the arc sweep, which is stored as shown.
bool scaled(const PropPath& p) {
  return p.kind != PathCase::ArcSweep && props::display(p) == DisplayClass::Percent;
}

const doc::TextStyle* text_style(const doc::Element& e) {
  const auto* t = e.kind.get_if<doc::ElementKind::Text>();
  return t ? &*t->style : nullptr;
}

bool usable_size(const std::optional<doc::Bound<double>>& size) {
  return size && std::isfinite(size->value) && size->value > 0;
}

// The size of one em: the text's own size when positive and finite, else 16; none for other kinds.
std::optional<double> font_size(const doc::Element& e) {
  const doc::TextStyle* t = text_style(e);
  if (!t) return std::nullopt;
  return usable_size(t->size) ? t->size->value : 16.0;
}

// A token's number in the scope in force at the target's element (remembered per element).
std::expected<double, ExprError> token_number(const Target& t, std::string_view name) {
  TokenMemo& memo = t.tokens;
  if (const auto it = memo.numbers.find(name); it != memo.numbers.end()) return it->second;
  if (!memo.place) memo.place = token_place(*t.s, t.node);
  if (!memo.place->catalog) return std::unexpected(ExprError::unknown_token(name));
  const auto v = memo.place->catalog->resolve(name, memo.place->scope);
  if (!v) return std::unexpected(ExprError::unknown_token(name));
  const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v);
  if (!n) return std::unexpected(ExprError::wrong_kind(name, "non-number", "number"));
  memo.numbers.emplace(name, n->value);
  return n->value;
}

// A token name inside the text, resolved as a number in the scope in force at the node.
// Captures two pointers, so the function holds them without allocating.
expr::TokenLookup token_lookup(const Target& t, const PropPath& path) {
  return [t = &t, p = &path](std::string_view name) -> std::expected<double, ExprError> {
    auto n = token_number(*t, name);
    if (!n) return n;
    return props::to_display(*p, *n);
  };
}

// What the text is evaluated against for one element and path.
FieldContext context(const Target& t, const PropPath& path,
                     std::optional<double> current, bool mixed) {
  FieldContext cx;
  cx.current = current;
  cx.minus_is_relative = mixed;
  cx.tokens = token_lookup(t, path);
  const std::optional<double> em = font_size(*t.here.element);
  switch (props::display(path)) {
    case DisplayClass::Degrees:
      cx.degrees = true;
      break;
    case DisplayClass::Percent:
      cx.percent_of = 100.0;
      if (path.kind == PathCase::LineHeight) {
        if (em) cx.px = 100.0 / *em;
        cx.em = 100.0;
      }
      break;
    case DisplayClass::Plain:
      break;
    case DisplayClass::Pixels:
      cx.px = 1.0;
      if (path.kind == PathCase::LetterSpacing) {
        cx.percent_of = em;
        cx.em = em;
      } else if (path.kind != PathCase::X && path.kind != PathCase::Y) {
        cx.percent_of = current;
      }
      break;
  }
  return cx;
}

// Evaluates and turns the field's number into the value to store (clamped and rounded).
EditorResult<double> number_for(const expr::Field& field, const FieldContext& cx,
                                const PropPath& path) {
  auto r = field.eval(cx);
  if (!r) return std::unexpected(wrap_error(r.error()));
  const double stored = scaled(path) ? *r / 100.0 : *r;
  auto checked = props::check_number(path, Value::Number{stored});
  if (!checked) return std::unexpected(std::move(checked.error()));
  return checked->value_or(stored);
}

// The current value of one path on the target's element, in the field's units.
std::optional<double> shown(const props::Here& here, const PropPath& path) {
  const props::Read r = props::read_applied(path, here);
  if (!r.is_value()) return std::nullopt;
  const auto* n = std::get_if<Value::Number>(&r.value.v);
  if (!n) return std::nullopt;
  return props::to_display(path, n->value);
}

using Triples = std::vector<Triple>;

// Sets each part of a compound property (the four corners, the four stroke sides) on its own.
EditorResult<void> split_parts(const Target& t, const expr::Field& field,
                               const std::vector<PropPath>& parts, Triples& out) {
  for (const PropPath& part : parts) {
    const std::optional<double> current = shown(t.here, part);
    auto v = number_for(field, context(t, part, current, true), part);
    if (!v) return std::unexpected(std::move(v.error()));
    out.emplace_back(t.id, part, Value::Number{*v});
  }
  return {};
}

// A text's font size with one entry per span: the text's new size first, then each span's (NaN
// for a span without a size of its own).
EditorResult<void> split_font_size(const Target& t, const expr::Field& field,
                                   Triples& out) {
  const doc::TextStyle* style = text_style(*t.here.element);
  if (!style) return std::unexpected(wrap_error(ExprError::of(ExprError::Kind::NoCurrent)));
  const double own = usable_size(style->size) ? style->size->value : 16.0;
  std::vector<double> sizes;
  sizes.reserve(t.here.element->spans.size() + 1);
  const auto one = [&](double current) -> EditorResult<void> {
    auto v = number_for(field, context(t, t.path, current, true), t.path);
    if (!v) return std::unexpected(std::move(v.error()));
    sizes.push_back(*v);
    return {};
  };
  if (auto r = one(own); !r) return r;
  for (const doc::Span& span : t.here.element->spans) {
    if (!span.size) {
      sizes.push_back(std::nan(""));
      continue;
    }
    if (auto r = one(usable_size(span.size) ? span.size->value : own); !r) return r;
  }
  out.emplace_back(t.id, t.path, Value::Numbers{std::move(sizes)});
  return {};
}

EditorResult<void> split(const Target& t, const expr::Field& field,
                         Triples& out) {
  const PropPath& p = t.path;
  if (p.kind == PathCase::Radius) {
    std::vector<PropPath> corners;
    for (uint8_t c = 0; c < 4; ++c) corners.push_back(PropPath::corner(static_cast<props::Corner>(c)));
    return split_parts(t, field, corners, out);
  }
  if (const auto* st = std::get_if<props::StrokeAt>(&p.payload);
      st && p.kind == PathCase::Stroke && st->field.code == props::StrokeCode::Width) {
    std::vector<PropPath> sides;
    for (uint8_t i = 0; i < 4; ++i)
      sides.push_back(PropPath::stroke(st->index, props::StrokeField::side_width(static_cast<props::Side>(i))));
    return split_parts(t, field, sides, out);
  }
  if (p.kind == PathCase::FontSize) return split_font_size(t, field, out);
  return std::unexpected(wrap_error(ExprError::of(ExprError::Kind::NoCurrent)));
}

// The elements the property reaches, each with its current value or own-mixed flag.
EditorResult<std::vector<Target>> targets_of(const Session& s, std::span<const doc::Id> ids,
                                             const PropPath& path) {
  auto resolved = resolve_path(s, ids, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::vector<Target> out;
  out.reserve(resolved->size());
  for (auto& [id, own] : *resolved) {
    const auto node = s.index.get(id);
    if (!node) continue;
    const doc::Element* el = s.index.element(s.document, *node);
    if (!el) continue;
    const session::Node& n = s.index.nodes[*node];
    std::optional<session::Kind> parent;
    if (n.parent) parent = s.index.nodes[*n.parent].kind;
    Target t{&s, id, *node, std::move(own), props::Here{el, &n, parent}, std::nullopt, false, {}};
    if (!props::applies(t.path, t.here)) continue;
    const props::Read r = props::read_applied(t.path, t.here);
    if (r.is_nothing()) continue;
    if (r.is_mixed()) {
      t.own_mixed = true;
    } else if (const auto* num = std::get_if<Value::Number>(&r.value.v)) {
      t.current = props::to_display(t.path, num->value);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Mixed: some target is own-mixed, or the targets do not all show the same number.
bool is_mixed(const std::vector<Target>& targets) {
  for (const Target& t : targets)
    if (t.own_mixed) return true;
  for (size_t i = 1; i < targets.size(); ++i) {
    const auto& a = targets[0].current;
    const auto& b = targets[i].current;
    if (a.has_value() != b.has_value()) return true;
    if (a && std::bit_cast<uint64_t>(*a) != std::bit_cast<uint64_t>(*b)) return true;
  }
  return false;
}

}  // namespace

EditorResult<Command> field_command_for(const Session& s, std::span<const doc::Id> ids,
                                        const PropPath& path, std::string_view text) {
  auto field = expr::parse(text);
  if (!field) return std::unexpected(wrap_error(field.error()));
  if (const auto* token = std::get_if<expr::Field::Token>(&field->value); token && props::token_type(path))
    return Command{ApplyToken{Ids(ids.begin(), ids.end()), token->name, path}};
  if (!props::is_numeric(path)) return std::unexpected(EditorError::WrongValueKind{props::label(path)});
  auto targets = targets_of(s, ids, path);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const bool mixed = is_mixed(*targets);
  const auto* e = std::get_if<expr::Field::Expr>(&field->value);
  const bool relative = e && (e->op || e->expr.uses_percent());
  SetProps out;
  out.triples.reserve(targets->size());
  for (const Target& t : *targets) {
    if (t.own_mixed && relative) {
      if (auto r = split(t, *field, out.triples); !r) return std::unexpected(std::move(r.error()));
      continue;
    }
    auto v = number_for(*field, context(t, t.path, t.current, mixed), t.path);
    if (!v) return std::unexpected(std::move(v.error()));
    out.triples.emplace_back(t.id, t.path, Value::Number{*v});
  }
  return Command{std::move(out)};
}

}  // namespace pelm::editor::command
