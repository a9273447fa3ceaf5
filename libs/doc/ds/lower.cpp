/*
 * Lowers parsed statements into the rows and warnings of a `DesignSystem`. `statement` picks a
 * handler by kind; a token's value then goes either to `generator`, when it is a call, or to
 * `lower`, which converts values recursively. Handlers add results through `push` and complaints
 * through `note`, so a bad part is usually dropped or replaced with a warning while the rest of
 * the input is still processed. Row order follows the order of the calls, and `finish` hands over
 * both lists at the end.
 */
#include "doc/ds/lower.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "doc/ds/color.h"
#include "doc/ds/format_number.h"
#include "doc/ds/lexer.h"
#include "doc/ds/token_type.h"

namespace pelm::doc::ds {
namespace {

// A number argument as a generator reads it: a percentage is divided by 100.
double num(const Ast::Number& n) {
  return n.percent ? n.value / 100 : n.value;
}

// Gives null both for a value that is not a call and for a call by another name. The pointer leads
// into `a` and is valid only as long as `a` is.
const Ast::Call* call_named(const Ast& a, std::string_view name) {
  auto* c = a.get_if<Ast::Call>();
  return c && c->name == name ? c : nullptr;
}

const std::string* word(const Ast& a) {
  auto* w = a.get_if<Ast::Word>();
  return w ? &w->text : nullptr;
}

// The value of the last named argument `name` that is a number.
std::optional<double> named_number(const CallArgs& args, std::string_view name) {
  // A later argument of the same name that is not a number leaves the earlier number standing:
  // `step: 2, step: x` gives 2.
  std::optional<double> out;
  for (const auto& [n, a] : args)
    if (n && *n == name)
      if (auto* x = a.get_if<Ast::Number>()) out = num(*x);
  return out;
}

// "v" and digits; an upper-case "V" also names the version, so that the check refuses it instead
// of reading the line as a token named ds.
bool is_version(const std::string& w) {
  // The length check keeps a bare `v` from passing as a version, since `all_of` is true for an
  // empty range.
  return w.size() >= 2 && (w[0] == 'v' || w[0] == 'V') &&
         std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number without "%" whose magnitude is below 1e9 (a transform's N).
std::optional<int64_t> small_integer(const Ast::Call& call) {
  if (call.args.size() != 1 || call.args[0].first) return std::nullopt;
  auto* n = call.args[0].second.get_if<Ast::Number>();
  // The bound also turns away infinity, which equals its own floor, and keeps the cast below
  // within range. `-3` passes here; `2.5` and `3%` do not.
  if (!n || n->percent || n->value != std::floor(n->value) || !(std::fabs(n->value) < 1e9))
    return std::nullopt;
  return static_cast<int64_t>(n->value);
}

// Rounds halves away from zero, so 127.5 becomes 128, and limits the result to 0..255 before the
// cast, which would be undefined outside the byte's range.
uint8_t channel_byte(double v) {
  double r = std::round(v);
  // Written as a negation so that NaN also ends up as 0.
  if (!(r >= 0)) return 0;
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

using StopNumbers = std::vector<std::pair<std::string, double>>;

// Sets a stop's number in place, or appends it.
void set_stop(StopNumbers& list, std::unordered_map<std::string, size_t>& index,
              const std::string& stop, double value) {
  // `index` holds each stop's position in `list`, which keeps the order of first appearance.
  // Setting md 1, lg 2, md 3 leaves md 3, lg 2. The two must be passed as a matching pair.
  auto [it, fresh] = index.try_emplace(stop, list.size());
  if (fresh)
    list.emplace_back(stop, value);
  else
    list[it->second].second = value;
}

}  // namespace

// Text that starts with `#` but is not a valid hex color, such as `#12345`, is not an error: it is
// kept as plain text like any other seed.
ScaleBase verbatim(std::string_view text) {
  if (text.starts_with('#'))
    if (auto c = hex_color(text.substr(1))) {
      Oklch o = color::color_to_oklch(*c);
      return ScaleBase::Oklch{o.l, o.c, o.h};
    }
  return ScaleBase::Text{std::string(text)};
}

std::vector<double> linear(double start, double range_step, double explicit_step, bool has_range,
                           bool has_step, size_t count) {
  // An explicit step wins over the range's, and without either the start value is its own step:
  // start 4 and count 3 give 4, 8, 12. A zero start would repeat zero, so it steps by 1 instead:
  // 0, 1, 2.
  double step = has_step ? explicit_step : has_range ? range_step : start != 0 ? start : 1.0;
  std::vector<double> out;
  out.reserve(count);
  // Multiplying by the index, not adding the step repeatedly, keeps rounding errors from piling up
  // along the scale.
  for (size_t i = 0; i < count; ++i) out.push_back(start + step * static_cast<double>(i));
  return out;
}

void Builder::note(size_t line, std::string message) {
  warnings.push_back(DsWarning{std::move(message), line});
}

void Builder::push(size_t line, Entry entry) {
  rows.push_back(Row{std::move(entry), line});
}

void Builder::scale(size_t line, std::string name, ScaleKind kind, ScaleBase base,
                    std::vector<std::pair<std::string, double>> min,
                    std::vector<std::pair<std::string, double>> max, Transforms transforms) {
  push(line, Entry::Scale{ds::Scale{.base = std::move(base),
                                    .min = std::move(min),
                                    .max = std::move(max),
                                    .transforms = std::move(transforms),
                                    .kind = kind},
                          std::move(name)});
}

// Callable only on an rvalue, because it moves the rows and warnings out and leaves the builder
// spent.
DesignSystem Builder::finish() && {
  return DesignSystem{std::move(rows), std::move(warnings)};
}

// The first matching kind handles the statement and returns. Redeclared mode axes are only warned
// about; the Modes row is still added.
void Builder::statement(const Statement& st, size_t line) {
  if (auto* f = st.get_if<Statement::File>()) return push(line, Entry::File{f->path});
  if (auto* m = st.get_if<Statement::Modes>()) {
    for (const std::string& axis : m->redeclared)
      note(line, "mode axis `" + axis + "` is declared twice; the later values win");
    return push(line, Entry::Modes{m->axes});
  }
  if (auto* a = st.get_if<Statement::Active>()) return active(*a, line);
  if (auto* h = st.get_if<Statement::Hide>()) return push(line, Entry::Hide{h->patterns});
  if (auto* p = st.get_if<Statement::Pin>()) return push(line, Entry::Pin{p->patterns});
  if (auto* u = st.get_if<Statement::Unset>()) return push(line, Entry::Unset{u->paths});
  if (auto* t = st.get_if<Statement::Token>()) return token(*t, line);
  if (auto* m = st.get_if<Statement::Moded>()) return moded(*m, line);
}

void Builder::token(const Statement::Token& st, size_t line) {
  const std::string& name = st.name;
  const std::string* w = word(st.value);
  // `ds` is special only with a version word. `ds: v2` gives a Version row, while `ds: 4` falls
  // through and makes an ordinary token named ds.
  if (name == "ds" && w && is_version(*w)) {
    push(line, Entry::Version{*w});
  } else if (name == "root") {
    // Anything but the word `true` counts as false, so `root: yes` warns and still adds a Root row
    // with false.
    bool value = w && *w == "true";
    if (!w || (*w != "true" && *w != "false")) note(line, "root: expected 'true' or 'false'");
    push(line, Entry::Root{value});
  } else if (name == "inherits") {
    // Here an unknown value falls back to true, the opposite of `root`.
    bool value = true;
    if (w && (*w == "none" || *w == "false"))
      value = false;
    else if (!w || (*w != "default" && *w != "true"))
      note(line, "inherits: expected 'default' or 'none'");
    push(line, Entry::Inherits{value});
  } else if (auto* call = st.value.get_if<Ast::Call>()) {
    // Calls must branch off before `lower`, which would accept an unknown function name as a plain
    // call value. `generator` reports it instead.
    generator(name, *call, line);
  } else if (auto v = lower(st.value)) {
    push(line, Entry::Token{name, std::move(*v)});
  }
  // The stop block makes tokens of their own, whatever the value made.
  for (const auto& [key, ast] : st.stops)
    if (auto v = lower(ast)) push(line, Entry::Token{name + "." + key, std::move(*v)});
}

// `line` is the statement's line and goes on rows, while `call.line` is where the call stands and
// goes on warnings. The `family` generators get no statement line and use the call's line for
// both.
void Builder::generator(const std::string& name, const Ast::Call& call, size_t line) {
  const std::string& fn = call.name;
  if (fn == "rgb" || fn == "rgba" || fn == "oklch") {
    // The color functions yield a single token, not a scale, so the call is wrapped in an Ast
    // again to share the code in `lower`.
    if (auto v = lower(Ast(call))) push(line, Entry::Token{name, std::move(*v)});
  } else if (fn == "color" || fn == "scale") {
    if (auto base = color_seed(name, fn, call.args, call.line))
      scale(line, name, ScaleKind::Plain, std::move(*base), {}, {}, Transforms::Off{});
  } else if (fn == "number") {
    if (auto base = number(name, call.args, call.line))
      scale(line, name, ScaleKind::Plain, std::move(*base), {}, {}, Transforms::Off{});
  } else if (fn == "linear" || fn == "modular") {
    linear_or_modular(name, call, line);
  } else if (fn == "tshirt") {
    family(name, call, ScaleKind::Tshirt);
  } else if (fn == "looseness") {
    family(name, call, ScaleKind::Looseness);
  } else if (fn == "boldness") {
    family(name, call, ScaleKind::Boldness);
  } else if (fn == "explicit") {
    explicit_stops(name, call, line);
  } else {
    note(call.line, name + " = " + fn + "(...): unknown generator function");
  }
}

// Turns the one seed of `color`, `scale` or an inner `color` into a scale base. An empty result
// means that no token is to be made.
std::optional<ScaleBase> Builder::color_seed(std::string_view name, std::string_view function,
                                             const CallArgs& args, size_t line) {
  const std::string prefix = std::string(name) + ": " + std::string(function) + "() ";
  if (args.size() != 1 || args[0].first) {
    note(line, prefix + "takes one seed; no token");
    return std::nullopt;
  }
  const Ast& a = args[0].second;
  if (auto* c = a.get_if<Ast::Color>()) {
    Oklch o = color::color_to_oklch(c->color);
    return ScaleBase::Oklch{o.l, o.c, o.h};
  }
  if (auto* s = a.get_if<Ast::Str>()) return verbatim(s->text);
  // A word with a dot is not taken as a seed; it matches none of the later cases either and ends
  // at the final warning.
  if (auto* w = a.get_if<Ast::Word>(); w && w->text.find('.') == std::string::npos)
    return verbatim(w->text);
  if (auto* n = a.get_if<Ast::Number>()) {
    // The function name decides how a number is read: `scale(5)` gives the number 5, `color(5)`
    // the text "5".
    if (function == "scale") return ScaleBase::Number{num(*n)};
    if (n->percent) return std::nullopt;  // refused without a word
    return ScaleBase::Text{format_number(n->value)};
  }
  if (auto* o = call_named(a, "oklch")) {
    if (auto t = oklch(o->args, o->line)) return ScaleBase::Oklch{(*t)[0], (*t)[1], (*t)[2]};
    note(o->line, std::string(name) + ": oklch() takes (L, C, H); no token");
    return std::nullopt;
  }
  note(line, prefix + "seed must be a color, string or word; no token");
  return std::nullopt;
}

// Accepts three shapes: a single list gives a List, a single number gives a Number, and a seed or
// range with a count and optional ramp gives a Ramp. Every refusal leaves its own warning, so
// callers need not add one.
std::optional<ScaleBase> Builder::number(std::string_view name, const CallArgs& args, size_t line) {
  const std::string n = std::string(name);
  auto refuse = [&](std::string_view reason) -> std::optional<ScaleBase> {
    note(line, n + ": number(...) " + std::string(reason) + "; no token");
    return std::nullopt;
  };
  for (const auto& arg : args)
    if (arg.first) {
      note(line, n + ": number() takes positional arguments; no token");
      return std::nullopt;
    }
  if (args.empty()) return refuse("needs arguments");
  // A list is accepted only as the sole argument. With a count after it, it is refused further
  // down because the seed is not a number.
  if (args.size() == 1)
    if (auto* list = args[0].second.get_if<Ast::List>()) {
      std::vector<double> values;
      for (const Ast& item : list->items) {
        auto* x = item.get_if<Ast::Number>();
        if (!x) return refuse("list elements must be numbers");
        values.push_back(num(*x));
      }
      if (values.empty()) return refuse("needs at least one value");
      return ScaleBase::List{std::move(values)};
    }

  double start = 0;
  // Set only by `range(a, b)`; whether it holds a value later decides if the spacing comes from
  // the range.
  std::optional<double> end;
  const Ast& first = args[0].second;
  if (auto* x = first.get_if<Ast::Number>()) {
    start = num(*x);
    if (args.size() == 1) return ScaleBase::Number{start};
  } else if (auto* range = call_named(first, "range")) {
    if (range->args.size() != 2 || range->args[0].first || range->args[1].first)
      return refuse("range() takes exactly two numbers");
    auto* a = range->args[0].second.get_if<Ast::Number>();
    auto* b = range->args[1].second.get_if<Ast::Number>();
    if (!a || !b) return refuse("range() takes two numbers");
    start = num(*a);
    end = num(*b);
    if (args.size() == 1) return refuse("range() needs a count");
  } else {
    return refuse("seed must be a number");
  }
  if (args.size() > 3) return refuse("takes (seed, count, ramp)");

  // At least two arguments are present here, because each single-argument form has returned above.
  auto* c = args[1].second.get_if<Ast::Number>();
  // The limits are tested before the cast, since converting a double that does not fit in `size_t`
  // is undefined.
  if (!c || c->percent || c->value != std::floor(c->value) || !(c->value >= 1) || !(c->value < 1e9))
    return refuse("count must be a positive integer");
  auto count = static_cast<size_t>(c->value);
  if (count > MAX_SCALE_COUNT) {
    note(line, n + ": number(...) count capped at " + std::to_string(MAX_SCALE_COUNT));
    count = MAX_SCALE_COUNT;
  }
  double range_step = 0;
  // The capped count is used, so a shortened range still reaches its end. `range(0, 10)` with
  // count 5 steps by 10 / 4 = 2.5 and gives 0, 2.5, 5, 7.5, 10. A count of 1 would divide by zero;
  // it keeps step 0 and yields just the start.
  if (end && count > 1) range_step = (*end - start) / static_cast<double>(count - 1);

  std::vector<double> values;
  const Ast* ramp = args.size() == 3 ? &args[2].second : nullptr;
  if (!ramp || call_named(*ramp, "linear")) {
    std::optional<double> step;
    // A ramp that reaches this point is known to be a `linear` call, so the pointer cannot be
    // null. Its `step` overrides the spacing of a range.
    if (ramp) step = named_number(ramp->get_if<Ast::Call>()->args, "step");
    values = linear(start, range_step, step.value_or(0), end.has_value(), step.has_value(), count);
  } else if (auto* geo = call_named(*ramp, "geometric")) {
    // Without a ratio each value doubles: start 4 and count 3 give 4, 8, 16. The end of a range
    // plays no part here.
    double ratio = named_number(geo->args, "ratio").value_or(2);
    for (size_t i = 0; i < count; ++i)
      values.push_back(start * color::powi(ratio, static_cast<int>(i)));
  } else {
    std::string shown = "?";
    if (auto* w = ramp->get_if<Ast::Word>()) shown = w->text;
    if (auto* call = ramp->get_if<Ast::Call>()) shown = call->name;
    note(line, n + ": unknown ramp `" + shown + "` (expected linear(...) or geometric(...))");
    // An unknown ramp costs a warning, not the token: the scale keeps its length, with the start
    // value at every place.
    values.assign(count, start);
  }
  // Large ratios or steps can run to infinity. One such value refuses the whole ramp, so no
  // partial scale is made.
  if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
    return refuse("overflows");
  return ScaleBase::Ramp{std::move(values)};
}

// Returns empty without a warning when the arguments have the wrong shape, leaving the wording to
// the caller. Values that are merely out of range are corrected and, for lightness, noted here.
std::optional<std::array<double, 3>> Builder::oklch(const CallArgs& args, size_t line) {
  if (args.size() != 3) return std::nullopt;
  const Ast::Number* n[3];
  for (size_t i = 0; i < 3; ++i) {
    if (args[i].first) return std::nullopt;
    n[i] = args[i].second.get_if<Ast::Number>();
    if (!n[i]) return std::nullopt;
  }
  double l = num(*n[0]), c = num(*n[1]), h = num(*n[2]);
  // A plain 62 is taken as 62% and becomes 0.62. The percent check prevents a second division:
  // `150%` is already 1.5 here and goes on to the clamp, which makes it 1.
  if (l > 1 && !n[0]->percent) {
    std::string written = format_number(n[0]->value);
    note(line, "oklch() lightness " + written + " read as " + written + "%");
    l /= 100;
  }
  if (!(l >= 0 && l <= 1)) {
    note(line, "oklch() lightness " + format_number(l) + " clamped to 0..1");
    l = std::clamp(l, 0.0, 1.0);
  }
  if (c < 0) c = 0;
  return std::array<double, 3>{l, c, h};
}

std::optional<Value> Builder::rgb(const Ast::Call& call) {
  const bool with_alpha = call.name == "rgba";
  const size_t want = with_alpha ? 4 : 3;
  const Ast::Number* n[4] = {};
  bool ok = call.args.size() == want;
  for (size_t i = 0; ok && i < want; ++i) {
    // The `ok` test in the loop condition stops at the first bad argument and keeps a wrong count
    // from indexing past the end.
    n[i] = call.args[i].first ? nullptr : call.args[i].second.get_if<Ast::Number>();
    ok = n[i] != nullptr;
  }
  if (!ok) {
    note(call.line, call.name + "() takes " + (with_alpha ? "(r, g, b, a)" : "(r, g, b)"));
    return std::nullopt;
  }
  auto channel = [](const Ast::Number& x) {
    // Percentages are of 255, so 50% is 127.5 and rounds to 128. Plain numbers are already on the
    // 0..255 scale.
    return channel_byte(x.percent ? x.value / 100 * 255 : x.value);
  };
  doc::Color c{channel(*n[0]), channel(*n[1]), channel(*n[2]), 255};
  // Alpha differs from the channels: a plain number is a fraction of 1, so 0.5 and 50% both give
  // 128.
  if (with_alpha) c.a = channel_byte((n[3]->percent ? n[3]->value / 100 : n[3]->value) * 255);
  return Value::Color{c};
}

// Converts one value and whatever it contains. An empty result means a color call was refused with
// a warning; records, lists and calls leave out such a part and keep the rest.
std::optional<Value> Builder::lower(const Ast& ast) {
  if (auto* c = ast.get_if<Ast::Color>()) return Value::Color{c->color};
  if (auto* n = ast.get_if<Ast::Number>()) {
    // The percentage stays as written, 50 for 50%, unlike in `num`, which divides for generators.
    if (n->percent) return Value::Percent{n->value};
    return Value::Number{n->value};
  }
  if (auto* s = ast.get_if<Ast::Str>()) return Value::Str{s->text};
  if (auto* w = ast.get_if<Ast::Word>()) return Value::Word{w->text};
  if (auto* r = ast.get_if<Ast::Record>()) {
    Value::Record out;
    for (const auto& [key, a] : r->fields)
      if (auto v = lower(a)) out.fields.emplace_back(key, std::move(*v));
    return out;
  }
  if (auto* l = ast.get_if<Ast::List>()) {
    Value::List out;
    for (const Ast& a : l->items)
      if (auto v = lower(a)) out.items.push_back(std::move(*v));
    return out;
  }
  // A call is the one kind left after the checks above, so the pointer is used untested. A new Ast
  // kind would need its own branch before this line.
  const Ast::Call& call = *ast.get_if<Ast::Call>();
  if (call.name == "rgb" || call.name == "rgba") return rgb(call);
  if (call.name == "oklch") {
    auto t = oklch(call.args, call.line);
    if (!t) {
      note(call.line, "oklch() takes three positional numbers (L, C, H)");
      return std::nullopt;
    }
    return Value::Color{color::oklch_to_color(Oklch{(*t)[0], (*t)[1], (*t)[2]})};
  }
  if (call.name == "drop" || call.name == "inset") {
    bool positional =
        std::any_of(call.args.begin(), call.args.end(), [](const auto& a) { return !a.first; });
    if (positional)
      note(call.line,
           call.name + "() takes named arguments (x, y, blur, spread, color); positional ignored");
  }
  // The function name is not checked, and each argument keeps its own name or lack of one.
  Value::Call out{.name = call.name, .args = {}};
  for (const auto& [n, a] : call.args)
    if (auto v = lower(a)) out.args.emplace_back(n, std::move(*v));
  return out;
}

// Only `base:` is used, and the last numeric one wins: `linear(base: 4, count: 3)` gives a scale
// with the number 4 and a warning about the count.
void Builder::linear_or_modular(const std::string& name, const Ast::Call& call, size_t line) {
  const bool is_linear = call.name == "linear";
  std::optional<double> base;
  for (const auto& [n, a] : call.args) {
    if (!n) continue;
    if (*n == "base")
      if (auto* x = a.get_if<Ast::Number>()) base = num(*x);
    if (is_linear && *n == "count") note(call.line, name + ": linear(count: ...) is not supported");
  }
  if (!is_linear) note(call.line, name + ": modular(...) is not supported; only its base: is kept");
  if (base)
    scale(line, name, ScaleKind::Plain, ScaleBase::Number{*base}, {}, {}, Transforms::Off{});
  else if (is_linear)
    note(call.line, name + ": linear(...) needs base: N");
}

// `none` switches transforms off, a value of the wrong type falls back to the default, and a
// record gives a table even if all its entries were dropped.
Transforms Builder::transforms(const std::string& name, const Ast& value, size_t line) {
  if (const std::string* w = word(value); w && *w == "none") return Transforms::Off{};
  auto* rec = value.get_if<Ast::Record>();
  if (!rec) {
    note(line, name + ": transforms: must be `none` or a { axis.value: op } record; ignored");
    return Transforms::Default{};
  }
  Transforms::Table table;
  for (const auto& [key, op] : rec->fields) {
    // The key splits at its first dot: `mode.dark` becomes axis `mode` and value `dark`. `.dark`
    // and `mode.` lack one half and are dropped, as is a key starting with `$`.
    size_t dot = key.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= key.size() || key[0] == '$') {
      note(line,
           name + ": transform key `" + key + "` must be axis-qualified (axis.value); dropped");
      continue;
    }
    // Stays empty for an unknown operation and for a bad argument alike, such as `outward(-1)`, so
    // one warning below serves both. `shift` does accept negative numbers.
    std::optional<Transform> t;
    const std::string* w = word(op);
    if (w && *w == "mirror") {
      t = Transform::Mirror{};
    } else if (auto* shift = call_named(op, "shift")) {
      if (auto n = small_integer(*shift)) t = Transform::Shift{*n};
    } else if (auto* outward = call_named(op, "outward")) {
      if (auto n = small_integer(*outward); n && *n >= 0) t = Transform::Outward{*n};
    }
    if (!t) {
      note(line,
           name + ": transform `" + key + "` must be mirror, shift(N) or outward(N >= 0); dropped");
      continue;
    }
    table.entries.emplace_back(ModeKey::Pair{key.substr(0, dot), key.substr(dot + 1)},
                               std::move(*t));
  }
  return table;
}

void Builder::family(const std::string& name, const Ast::Call& call, ScaleKind kind) {
  const size_t line = call.line;
  const std::string& fn = call.name;
  const Ast* inner = nullptr;
  // The bounds are gathered first and read later, because arguments may come in any order. The
  // pointers lead into `call`, which outlives this function.
  std::vector<std::pair<const std::string*, const Ast*>> bounds;
  Transforms tr = Transforms::Default{};
  for (const auto& [n, a] : call.args) {
    if (!n) {
      if (!inner)
        inner = &a;
      else
        note(line, name + ": " + fn + "() takes one inner generator; extra argument ignored");
    } else if (*n == "min" || *n == "max") {
      bounds.emplace_back(&*n, &a);
    } else if (*n == "transforms") {
      tr = transforms(name, a, line);
    } else {
      note(line, name + ": unknown " + fn + "() argument `" + *n + "` ignored");
    }
  }
  if (!inner) {
    note(line, name + ": " + fn + "() needs an inner generator; no token");
    return;
  }
  const bool boldness = kind == ScaleKind::Boldness;
  const Ast::Call* ic = call_named(*inner, "number");
  // Only boldness may wrap a color; the other families need a number scale inside.
  if (!ic && boldness) ic = call_named(*inner, "color");
  if (!ic) {
    note(line, name + ": " + fn + "() needs a " +
                   (boldness ? "color(...) or number(...)" : "number(...)") +
                   " inner generator; no token");
    return;
  }
  auto base = ic->name == "number" ? number(name, ic->args, ic->line)
                                   : color_seed(name, "color", ic->args, ic->line);
  // The inner generator has done its own reporting. Returning before the bounds are read also
  // avoids warnings about stops of a scale that will not exist.
  if (!base) return;

  StopNumbers min, max;
  // These live outside the loop, so a repeated `min:` or `max:` record merges with the earlier one
  // stop by stop, and the later number wins.
  std::unordered_map<std::string, size_t> min_index, max_index;
  std::vector<std::pair<std::string, Value>> stop_tokens;
  for (const auto& [which, value] : bounds) {
    auto* rec = value->get_if<Ast::Record>();
    if (!rec) {
      note(line, name + ": " + *which + ": must be a { stop: value } record; ignored");
      continue;
    }
    const bool is_min = *which == "min";
    for (const auto& [stop, v] : rec->fields) {
      // Numbers become limits on the scale. Other values, from `min` and `max` alike, become
      // separate tokens named after the stop.
      if (auto* x = v.get_if<Ast::Number>())
        set_stop(is_min ? min : max, is_min ? min_index : max_index, stop, num(*x));
      else if (auto lowered = lower(v))
        stop_tokens.emplace_back(stop, std::move(*lowered));
    }
  }
  scale(line, name, kind, std::move(*base), std::move(min), std::move(max), std::move(tr));
  // Pushed after the scale, so the stop tokens follow the row of the scale they belong to.
  for (auto& [stop, v] : stop_tokens) push(line, Entry::Token{name + "." + stop, std::move(v)});
}

// Makes no scale row, just a token per stop: for `gap`, the record `{ sm: 1, lg: 2 }` gives
// `gap.sm` and `gap.lg`.
void Builder::explicit_stops(const std::string& name, const Ast::Call& call, size_t line) {
  const Ast::Record* rec = nullptr;
  if (call.args.size() == 1 && !call.args[0].first) rec = call.args[0].second.get_if<Ast::Record>();
  if (!rec) {
    note(call.line, name + ": explicit(...) takes one { stop: value } record");
    return;
  }
  for (const auto& [stop, a] : rec->fields)
    if (auto v = lower(a)) push(line, Entry::Token{name + "." + stop, std::move(*v)});
}

// Fields other than `brand` and `modes` are passed over in silence, as is a `brand` that is not a
// word. A repeated axis keeps its first position and takes the last value.
void Builder::active(const Statement::Active& st, size_t line) {
  ds::Active out;
  std::unordered_map<std::string, size_t> index;  // axis -> position in out.modes
  for (const auto& [field, value] : st.fields) {
    if (field == "brand") {
      if (const std::string* w = word(value)) out.brand = *w;
    } else if (field == "modes") {
      auto* rec = value.get_if<Ast::Record>();
      if (!rec) continue;
      for (const auto& [axis, v] : rec->fields) {
        const std::string* w = word(v);
        if (!w || w->find('.') != std::string::npos) {
          note(line, "active.modes." + axis + ": unsupported value type (expected a mode value)");
          continue;
        }
        auto [it, fresh] = index.try_emplace(axis, out.modes.size());
        if (fresh)
          out.modes.emplace_back(axis, *w);
        else
          out.modes[it->second].second = *w;
      }
    }
  }
  // An empty block adds no row; one with fields adds a row even if none of them could be used.
  if (!st.fields.empty()) push(line, Entry::Active{std::move(out)});
}

// Builds one Moded row from the branches. `$type` entries become rows of their own, which come
// before it.
void Builder::moded(const Statement::Moded& st, size_t line) {
  const std::string who = "Token \"" + st.name + "\": ";
  std::vector<std::pair<ModeKey, Value>> branches;
  // Lowered keys print to distinct texts exactly when they differ, so the text indexes them.
  std::unordered_map<std::string, size_t> index;
  // Remembers that a Type row was made, so that a block holding only `$type` is not reported as
  // having no values.
  bool typed = false;
  for (const auto& [keys, ast] : st.branches) {
    ModeKey key;
    if (keys.size() == 1) {
      const std::string& k = keys[0];
      if (k == "$type") {
        const std::string* type = word(ast);
        if (auto* s = ast.get_if<Ast::Str>()) type = &s->text;
        if (!type) {
          note(line, who + "$type must be a type name");
          continue;
        }
        if (!token_type_from_name(*type))
          note(line, who + "unknown $type `" + *type + "`; inferring the type from the key");
        // The name is recorded even when it is unknown; the warning above does not stop the row.
        push(line, Entry::Type{st.name, *type});
        typed = true;
        continue;
      }
      if (k.starts_with('$') && k != "$default") {
        note(line, who + "metadata key `" + k + "` is not supported; ignored");
        continue;
      }
      key = ModeKey::single(k);
    } else {
      std::vector<std::pair<std::string, ModeKey>> parts;
      bool has_default = false;
      for (const std::string& k : keys) {
        ModeKey part = ModeKey::single(k);
        has_default = has_default || part.is<ModeKey::Default>();
        // The text is computed before `part` is moved from, as the move itself happens inside
        // `emplace_back`.
        parts.emplace_back(part.text(), std::move(part));
      }
      if (has_default) {
        note(line, who + "`$default` cannot be part of a combo key; dropped");
        continue;
      }
      // Sorting by text makes the order of the parts irrelevant, so `a.x` with `b.y` and `b.y`
      // with `a.x` name the same branch. It also puts equal parts side by side, which `unique`
      // needs to find them.
      std::stable_sort(parts.begin(), parts.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      parts.erase(std::unique(parts.begin(), parts.end(),
                              [](const auto& a, const auto& b) { return a.second == b.second; }),
                  parts.end());
      // A combo that repeats one key shrinks to that single key and so matches a branch written
      // without the repetition.
      if (parts.size() == 1) {
        key = std::move(parts[0].second);
      } else {
        ModeKey::Combo combo;
        for (auto& p : parts) combo.parts.push_back(std::move(p.second));
        key = std::move(combo);
      }
    }
    auto v = lower(ast);
    if (!v) continue;
    // The text must be taken before `key` is moved into `branches`. A repeated key replaces the
    // value but keeps the place of its first branch.
    auto [it, fresh] = index.try_emplace(key.text(), branches.size());
    if (fresh)
      branches.emplace_back(std::move(key), std::move(*v));
    else
      branches[it->second].second = std::move(*v);
  }
  if (!branches.empty())
    push(line, Entry::Moded{st.name, std::move(branches)});
  else if (!typed)
    note(line, who + "block has no values; no token");
}

}  // namespace pelm::doc::ds
