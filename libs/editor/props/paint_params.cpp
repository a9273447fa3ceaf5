/*
 * Reads and writes the parameters, flags and tint that glass and shader paints keep as text.
 * `params` picks a constant table for the paint, and a parameter is addressed by its index there,
 * so `raw`, `read` and `write` must all see the same table. Names match in any letter case and by
 * alias. Of repeated entries the last one is read, and a write replaces them all with a single
 * entry. Glass arguments also take their order from the table, which decides where a new one is
 * inserted.
 */
#include "editor/props/paint_params.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "doc/bl/call.h"
#include "doc/bl/lex.h"
#include "doc/bl/paint.h"
#include "editor/internal/round.h"
#include "editor/props/common.h"

namespace pelm::editor::props::paint_params {
namespace {

using session::EditorError;
using session::EditorResult;
using common::trim;

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 0> NO_NAMES{};
// Aliases are accepted when looking for an entry, but a write stores the table's own name:
// `blur(8)` reads as frost, and after a write it is `frost(...)`.
constexpr std::array<std::string_view, 1> A_BLUR{"blur"};
constexpr std::array<std::string_view, 1> A_SATURATION{"saturation"};
constexpr std::array<std::string_view, 1> A_GATHERING{"gathering"};
constexpr std::array<std::string_view, 1> A_MAGNIFICATION{"magnification"};
constexpr std::array<std::string_view, 1> A_TYPE{"type"};
constexpr std::array<std::string_view, 1> A_SIZE{"size"};
constexpr std::array<std::string_view, 1> A_MONO{"mono"};

// The order of choices is part of the stored format, since a choice may be stored as its position
// and the tables give defaults as positions. Reordering a list changes what such numbers mean.
constexpr std::array<std::string_view, 3> C_SHAPE{"element", "metaballs", "none"};
constexpr std::array<std::string_view, 7> C_DITHER_SHAPE{"simplex", "warp",   "dots",  "wave",
                                                         "ripple",  "swirl", "sphere"};
constexpr std::array<std::string_view, 4> C_DITHER_TYPE{"random", "2x2", "4x4", "8x8"};
constexpr std::array<std::string_view, 3> C_PATTERN{"bayer", "noise", "blueNoise"};
constexpr std::array<std::string_view, 3> C_HALFTONE_SHAPE{"circle", "diamond", "line"};
constexpr std::array<std::string_view, 2> C_HALFTONE_MODE{"standard", "cmyk"};
constexpr std::array<std::string_view, 5> C_PIXEL_SHAPE{"square", "hexagonal", "diamond",
                                                        "circle", "triangle"};
constexpr std::array<std::string_view, 3> C_POSTER_MODE{"rgb", "luminosity", "hsl"};
// In this order a stored 0 reads as "color" and a stored 1 as "mono".
constexpr std::array<std::string_view, 2> C_MONO{"color", "mono"};

// `lo` and `hi` bound the value both when it is read and when it is written.
constexpr ParamSpec num(std::string_view name, std::string_view label, double def, double lo,
                        double hi, Names aliases = NO_NAMES) {
  return ParamSpec{ParamKind::Number, 0, def, lo, hi, {}, name, aliases, label};
}
// The zero bounds are placeholders that nothing reads for an angle; `new_text` has its own limit
// of 3600 degrees either way.
constexpr ParamSpec angle(std::string_view name, std::string_view label, double def) {
  return ParamSpec{ParamKind::Angle, 0, def, 0, 0, {}, name, NO_NAMES, label};
}
// `def` is a position in `choices`, not a value.
constexpr ParamSpec choice(std::string_view name, std::string_view label, Names choices,
                           uint16_t def, Names aliases = NO_NAMES) {
  return ParamSpec{ParamKind::Choice, def, 0, 0, 0, choices, name, aliases, label};
}

// Seven rows that end each table using them. A macro can splice rows into an array whose size is
// deduced, which a constant array cannot do.
#define PELM_COMMON_TAIL                                                           \
  num("speed", "Speed", 1, -100, 100), num("scale", "Scale", 1, 0.01, 100),        \
      num("uvx", "Offset X", 0, -10000, 10000),                                    \
      num("uvy", "Offset Y", 0, -10000, 10000), angle("uvrot", "Rotation", 0),     \
      num("aspect", "Aspect", 1, 0.01, 100), num("opacity", "Opacity", 1, 0, 1)

// A row's position is both the parameter's index and its rank among the arguments. The rows take
// ranks 0 to 10 and the tint takes 11, a number written out in `glass_rank` and `set_glass_tint`,
// so adding a row means raising it there. The light angle's default is in degrees although it is
// stored in radians.
constexpr std::array GLASS{
    num("frost", "Frost", 0, 0, 256, A_BLUR),
    num("thickness", "Thickness", 64, 0, 64),
    num("bevel", "Bevel", 60, 0, 120),
    num("ior", "Refraction", 3, 1, 3),
    num("chroma", "Dispersion", 0.8, 0, 3),
    num("glow", "Glow", 0, 0, 1),
    num("edge", "Edge light", 0, 0, 1),
    ParamSpec{ParamKind::RadianAngle, 0, 135, 0, 0, {}, "angle", NO_NAMES, "Light angle"},
    num("sat", "Saturation", 1.05, 0, 2, A_SATURATION),
    num("gather", "Gathering", 1, 0, 1, A_GATHERING),
    num("mag", "Magnification", 1, 0, 2, A_MAGNIFICATION),
};

constexpr std::array IRID{
    num("intensity", "Intensity", 0.5, 0, 1), num("spread", "Spread", 0.5, 0, 1),
    num("metallic", "Metallic", 0.5, 0, 1),   num("noise", "Noise", 0.5, 0, 1),
    choice("shape", "Shape", C_SHAPE, 0),     PELM_COMMON_TAIL,
};

constexpr std::array METAL{
    num("softness", "Softness", 0.1, 0, 1),
    num("repetition", "Repetition", 2, 0, 50),
    num("shiftRed", "Red shift", 0.3, 0, 1),
    num("shiftBlue", "Blue shift", 0.3, 0, 1),
    num("contour", "Contour", 0.4, 0, 1),
    num("distortion", "Distortion", 0.1, 0, 1),
    angle("angle", "Angle", 70),
    num("tint", "Tint", 1, 0, 1),
    num("highlight", "Highlight", 1, 0, 1),
    choice("shape", "Shape", C_SHAPE, 0),
    PELM_COMMON_TAIL,
};

constexpr std::array STEEL{
    num("flow", "Flow", 0.5, 0, 1),       num("distortion", "Distortion", 0.5, 0, 1),
    num("roughness", "Roughness", 0.2, 0, 1), num("depth", "Depth", 0.5, 0, 1),
    angle("angle", "Angle", 45),          choice("shape", "Shape", C_SHAPE, 0),
    PELM_COMMON_TAIL,
};

constexpr std::array METABALLS{
    num("count", "Count", 10, 1, 64),
    num("size", "Size", 0.3, 0, 4),
    PELM_COMMON_TAIL,
};

// The defaults are positions: 1 is "warp" and 2 is "4x4".
constexpr std::array DITHERING{
    num("size", "Size", 4, 0.5, 512),
    choice("shape", "Shape", C_DITHER_SHAPE, 1),
    choice("ditherType", "Dither", C_DITHER_TYPE, 2, A_TYPE),
    PELM_COMMON_TAIL,
};
#undef PELM_COMMON_TAIL

// This table and those after it lack the common rows, and list their own opacity under the label
// "Strength".
constexpr std::array DITHER{
    num("levels", "Levels", 4, 2, 256),
    choice("pattern", "Pattern", C_PATTERN, 0),
    num("pixelSize", "Pixel size", 1, 0.25, 4096, A_SIZE),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array DUOTONE{
    num("contrast", "Contrast", 0, -100, 100),
    num("brightness", "Brightness", 0, -100, 100),
    num("saturation", "Saturation", 0, -100, 100),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array HALFTONE{
    num("dotSize", "Dot size", 8, 0.25, 4096, A_SIZE),
    angle("angle", "Angle", 45),
    choice("shape", "Shape", C_HALFTONE_SHAPE, 0),
    choice("mode", "Mode", C_HALFTONE_MODE, 0),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array PIXELATE{
    num("cellSize", "Cell size", 12, 0.25, 4096, A_SIZE),
    choice("shape", "Shape", C_PIXEL_SHAPE, 0),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array POSTERIZE{
    num("levels", "Levels", 4, 2, 256),
    choice("mode", "Mode", C_POSTER_MODE, 0),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array NOISEGRAIN{
    num("amount", "Amount", 0.3, 0, 1),
    num("size", "Size", 1.5, 0.25, 4096),
    choice("monochrome", "Colour", C_MONO, 1, A_MONO),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array COLORADJUST{
    num("exposure", "Exposure", 0, -5, 5),
    num("contrast", "Contrast", 0, -1, 4),
    num("saturation", "Saturation", 0, -1, 4),
    num("temperature", "Temperature", 0, -2, 2),
    num("hue", "Hue", 0, -360, 360),
    num("vibrance", "Vibrance", 0, -1, 2),
    num("whites", "Whites", 0, -1, 1),
    num("blacks", "Blacks", 0, -1, 1),
    num("vignette", "Vignette", 0, 0, 1),
    num("opacity", "Strength", 1, 0, 1),
};

constexpr std::array<std::string_view, 1> FROZEN{"frozen"};

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool names_param(const ParamSpec& p, std::string_view name) {
  if (iequal(name, p.name)) return true;
  return std::any_of(p.aliases.begin(), p.aliases.end(),
                     [&](std::string_view a) { return iequal(name, a); });
}

// The identifier name of a glass argument written as a call, or none.
struct GlassCall {
  std::string_view name;
  std::string_view inner;
};
// Nothing for an argument that is not a call or whose head is not an identifier. The name and
// inner text are views into the argument, so they must be used before it is changed or removed.
std::optional<GlassCall> glass_call(std::string_view arg) {
  auto c = doc::bl::paren_call(trim(arg));
  if (!c || !doc::bl::is_ident(c->head)) return std::nullopt;
  return GlassCall{c->head, c->inner};
}

bool matches(const ParamSpec& p, std::string_view arg) {
  auto c = glass_call(arg);
  return c && names_param(p, c->name);
}

// Two heads may share a table, as "irid" and "holo" do. An unknown head gets an empty table, which
// makes every parameter index out of range for the callers.
std::span<const ParamSpec> shader_table(std::string_view head) {
  std::string h(head);
  for (char& ch : h) ch = lower(ch);
  if (h == "irid" || h == "holo") return IRID;
  if (h == "metal" || h == "liquidmetal") return METAL;
  if (h == "steel") return STEEL;
  if (h == "metaballs") return METABALLS;
  if (h == "dithering") return DITHERING;
  if (h == "dither") return DITHER;
  if (h == "duotone") return DUOTONE;
  if (h == "halftone") return HALFTONE;
  if (h == "pixelate") return PIXELATE;
  if (h == "posterize") return POSTERIZE;
  if (h == "noisegrain") return NOISEGRAIN;
  if (h == "coloradjust") return COLORADJUST;
  return {};
}

// Makes spellings comparable: "Blue-Noise" and "blueNoise" both become "bluenoise".
std::string normal_choice(std::string_view text) {
  std::string out;
  for (char c : trim(text))
    if (c != '-' && c != '_') out.push_back(lower(c));
  return out;
}

// Turns a value into the text to store, or refuses it, without touching the paint. Out-of-range
// numbers are clamped rather than refused: a frost of 300 is stored as 256. A choice given as a
// number outside its list is refused.
EditorResult<std::string> new_text(const ParamSpec& p, const Value& value) {
  if (const auto* n = std::get_if<Value::Number>(&value.v)) {
    const double v = n->value;
    // Must come before the clamps, which let a NaN through.
    if (!std::isfinite(v)) return std::unexpected(EditorError::NotFinite{p.label, v});
    switch (p.kind) {
      case ParamKind::Number:
        return doc::bl::fmt_num(internal::round4(std::clamp(v, p.min, p.max)));
      case ParamKind::Angle:
        return doc::bl::fmt_num(internal::round4(std::clamp(v, -3600.0, 3600.0)));
      // The value arrives in degrees and is rounded before the conversion, so 135 is stored as
      // about 2.3562 with the suffix "rad".
      case ParamKind::RadianAngle:
        return doc::bl::fmt_num(internal::round4(std::clamp(v, -3600.0, 3600.0)) *
                                0.017453292519943295) +
               "rad";
      case ParamKind::Choice: {
        // A choice given as a number stays a position in the stored text. With three choices, 2.4
        // becomes 2, while 2.5 rounds to 3 and is refused.
        const double r = std::round(v);
        if (r < 0 || r >= static_cast<double>(p.choices.size()))
          return std::unexpected(EditorError::NotFinite{p.label, v});
        return doc::bl::fmt_num(r);
      }
    }
  }
  // A choice given as text is stored under the list's own spelling, even when the text was a
  // position such as "1".
  if (const auto* t = std::get_if<Value::Text>(&value.v); t && p.kind == ParamKind::Choice) {
    auto i = choice_index(p.choices, t->value);
    if (!i) return std::unexpected(EditorError::NotAvailable{"that option"});
    return std::string(p.choices[*i]);
  }
  return std::unexpected(EditorError::WrongValueKind{p.label});
}

// Removes every element `drop` picks and answers the position the last removed one held among
// those kept (none when nothing was removed).
template <class T, class F>
std::optional<size_t> remove_keeping_place(std::vector<T>& items, F&& drop) {
  // Counting kept items gives a position that is valid after the removal. Dropping x from a, x, b,
  // x, c leaves a, b, c and answers 2, so inserting there gives a, b, x, c.
  std::optional<size_t> place;
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (drop(items[i])) {
      place = kept;
      continue;
    }
    // Skips moving an item onto itself, which could empty a string.
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
  return place;
}

}  // namespace

std::span<const ParamSpec> params(const doc::Paint& paint) {
  if (paint.is<doc::Paint::Glass>()) return GLASS;
  if (const auto* s = paint.get_if<doc::Paint::Shader>()) return shader_table(s->shader.head);
  return {};
}

std::optional<std::string_view> raw(const doc::Paint& paint, size_t index) {
  const auto table = params(paint);
  if (index >= table.size()) return std::nullopt;
  const ParamSpec& p = table[index];
  if (const auto* g = paint.get_if<doc::Paint::Glass>()) {
    // Walks backwards so that the last of repeated arguments wins. The test `i-- > 0` compares
    // before decrementing, which lets an unsigned index stop at zero.
    for (size_t i = g->args.size(); i-- > 0;) {
      auto c = glass_call(g->args[i].text);
      if (c && names_param(p, c->name)) return c->inner;
    }
    return std::nullopt;
  }
  // Only glass and shader paints have a table, so a paint that passed the index check and is not
  // glass must be a shader; the pointer needs no null check.
  const auto& pairs = paint.get_if<doc::Paint::Shader>()->shader.params;
  for (size_t i = pairs.size(); i-- > 0;)
    if (names_param(p, pairs[i].first)) return std::string_view(pairs[i].second);
  return std::nullopt;
}

// Nothing only when the index is outside the table. A missing or unreadable entry gives the
// default, so callers cannot tell it from a stored default; `raw` can.
std::optional<Value> read(const doc::Paint& paint, size_t index) {
  const auto table = params(paint);
  if (index >= table.size()) return std::nullopt;
  const ParamSpec& p = table[index];
  const std::optional<std::string_view> text = raw(paint, index);
  switch (p.kind) {
    case ParamKind::Number: {
      auto n = text ? doc::bl::parse_num(trim(*text)) : std::nullopt;
      // Reading clamps without changing the stored text: `thickness(100)` reads as 64 until
      // something writes it.
      if (n && std::isfinite(*n)) return Value::Number{std::clamp(*n, p.min, p.max)};
      return Value::Number{p.default_value};
    }
    case ParamKind::Angle: {
      auto n = text ? doc::bl::parse_num(trim(*text)) : std::nullopt;
      // Unlike numbers, angles are not limited on reading; only a write limits them.
      if (n && std::isfinite(*n)) return Value::Number{*n};
      return Value::Number{p.default_value};
    }
    case ParamKind::RadianAngle: {
      if (!text) return Value::Number{p.default_value};
      std::string_view t = trim(*text);
      bool radians = false;
      // The suffix is taken off before parsing, and a number without one counts as degrees.
      if (t.ends_with("rad")) {
        t.remove_suffix(3);
        radians = true;
      } else if (t.ends_with("deg")) {
        t.remove_suffix(3);
      }
      auto n = doc::bl::parse_num(trim(t));
      if (!n || !std::isfinite(*n)) return Value::Number{p.default_value};
      // One radian reads as about 57.2958. Rounding hides the small error left by the trip through
      // radians.
      return Value::Number{internal::round4(radians ? *n * 57.29577951308232 : *n)};
    }
    case ParamKind::Choice: {
      if (text)
        if (auto i = choice_index(p.choices, *text)) return Value::Text{std::string(p.choices[*i])};
      // An unrecognised choice falls back to the default, and the bounds check yields an empty
      // text if the default lies outside the list.
      if (p.default_choice < p.choices.size())
        return Value::Text{std::string(p.choices[p.default_choice])};
      return Value::Text{};
    }
  }
  return std::nullopt;
}

std::optional<size_t> choice_index(std::span<const std::string_view> choices,
                                   std::string_view text) {
  // Names are tried before numbers. Among the dither types "2x2" is found by name, while "2"
  // matches no name and is taken as position 2, which is "4x4".
  const std::string wanted = normal_choice(text);
  for (size_t i = 0; i < choices.size(); ++i)
    if (normal_choice(choices[i]) == wanted) return i;
  auto n = doc::bl::parse_num(trim(text));
  if (n && std::isfinite(*n) && *n >= 0) {
    const double r = std::round(*n);
    if (r < static_cast<double>(choices.size())) return static_cast<size_t>(r);
  }
  return std::nullopt;
}

EditorResult<void> write(doc::Paint& paint, size_t index, const Value& value) {
  const auto table = params(paint);
  if (index >= table.size()) return std::unexpected(EditorError::WrongValueKind{"paint parameter"});
  const ParamSpec& p = table[index];
  std::optional<std::string> text;
  // `None` leaves `text` empty, which removes the entry so that the default applies again. The new
  // text is made before anything is removed, so a refused value leaves the paint unchanged.
  if (!std::holds_alternative<Value::None>(value.v)) {
    auto t = new_text(p, value);
    if (!t) return std::unexpected(std::move(t.error()));
    text = std::move(*t);
  }
  if (auto* g = paint.get_if<doc::Paint::Glass>()) {
    // Removes entries under the name and under its aliases, so that no old duplicate can win over
    // the new one.
    auto place = remove_keeping_place(g->args, [&](const doc::RawArg& a) { return matches(p, a.text); });
    if (!text) return {};
    std::string arg = std::string(p.name) + "(" + *text + ")";
    // An existing argument keeps its place in the author's order. A new one is placed by rank,
    // which for glass equals the parameter's index.
    if (place)
      g->args.insert(g->args.begin() + static_cast<ptrdiff_t>(std::min(*place, g->args.size())),
                     doc::RawArg{std::move(arg)});
    else
      insert_glass(g->args, std::move(arg), index);
    return {};
  }
  auto& pairs = paint.get_if<doc::Paint::Shader>()->shader.params;
  auto place = remove_keeping_place(
      pairs, [&](const std::pair<std::string, std::string>& kv) { return names_param(p, kv.first); });
  if (!text) return {};
  std::pair<std::string, std::string> kv{std::string(p.name), std::move(*text)};
  // Shader parameters have no rank, so a new one goes to the end.
  if (place)
    pairs.insert(pairs.begin() + static_cast<ptrdiff_t>(std::min(*place, pairs.size())), std::move(kv));
  else
    pairs.push_back(std::move(kv));
  return {};
}

std::span<const std::string_view> flags(const doc::Paint& paint) {
  const auto* s = paint.get_if<doc::Paint::Shader>();
  if (!s) return {};
  std::string h(s->shader.head);
  for (char& ch : h) ch = lower(ch);
  // These are the heads whose tables carry the common rows. The list is separate from
  // `shader_table`, so a new head of that sort must be added in both.
  if (h == "irid" || h == "holo" || h == "metal" || h == "steel" || h == "metaballs" ||
      h == "dithering" || h == "liquidmetal")
    return FROZEN;
  return {};
}

// Nothing means that the paint has no such flag; false means that it has one and it is not set.
std::optional<bool> read_flag(const doc::Paint& paint, size_t index) {
  const auto names = flags(paint);
  if (index >= names.size()) return std::nullopt;
  const auto& held = paint.get_if<doc::Paint::Shader>()->shader.flags;
  return std::any_of(held.begin(), held.end(),
                     [&](const std::string& f) { return iequal(f, names[index]); });
}

EditorResult<void> write_flag(doc::Paint& paint, size_t index, bool on) {
  const auto names = flags(paint);
  if (index >= names.size()) return std::unexpected(EditorError::WrongValueKind{"paint flag"});
  auto& held = paint.get_if<doc::Paint::Shader>()->shader.flags;
  const auto same = [&](const std::string& f) { return iequal(f, names[index]); };
  // Setting a flag that is already there in another letter case adds nothing, and clearing removes
  // every spelling of it.
  if (on) {
    if (std::none_of(held.begin(), held.end(), same)) held.emplace_back(names[index]);
  } else {
    std::erase_if(held, same);
  }
  return {};
}

// A call is judged by its head alone, and here letter case matters, unlike for parameter names.
// Other text counts when it looks like a colour.
bool is_tint(std::string_view arg) {
  const std::string_view t = trim(arg);
  if (auto c = glass_call(t)) return c->name == "tok" || c->name == "tint" || c->name == "solid";
  return doc::bl::looks_like_color(t);
}

// Nothing for an argument that is neither a tint nor a known parameter; `insert_glass` passes over
// those.
std::optional<size_t> glass_rank(std::string_view arg) {
  if (is_tint(arg)) return 11;
  auto c = glass_call(arg);
  if (!c) return std::nullopt;
  for (size_t i = 0; i < GLASS.size(); ++i)
    if (names_param(GLASS[i], c->name)) return i;
  return std::nullopt;
}

// Inserts before the first argument of higher rank, or at the end. With `frost(4)` and `glow(1)`
// present, a refraction of rank 3 goes between them, as glow has rank 5.
void insert_glass(std::vector<doc::RawArg>& args, std::string arg, size_t rank) {
  size_t at = args.size();
  for (size_t i = 0; i < args.size(); ++i) {
    auto r = glass_rank(args[i].text);
    if (r && *r > rank) {
      at = i;
      break;
    }
  }
  args.insert(args.begin() + static_cast<ptrdiff_t>(at), doc::RawArg{std::move(arg)});
}

std::optional<Tint> glass_tint(std::span<const doc::RawArg> args) {
  for (size_t i = args.size(); i-- > 0;) {
    if (!is_tint(args[i].text)) continue;
    std::string_view text = trim(args[i].text);
    // Takes off the `tint` or `solid` wrapper but keeps `tok(...)` whole, since that call is
    // itself the colour. Wrapping the rest in `solid(...)` lets the ordinary paint parser split
    // colour and opacity.
    if (auto c = glass_call(text); c && (c->name == "tint" || c->name == "solid")) text = c->inner;
    doc::Paint p = doc::bl::parse_paint("solid(" + std::string(text) + ")");
    if (auto* s = p.get_if<doc::Paint::Solid>()) return Tint{std::move(s->color), std::move(s->opacity)};
    // When the last tint does not parse as a solid paint the answer is nothing; earlier tints are
    // not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

void set_glass_tint(std::vector<doc::RawArg>& args, const std::optional<Tint>& tint) {
  auto place = remove_keeping_place(args, [](const doc::RawArg& a) { return is_tint(a.text); });
  if (!tint) return;
  std::string printed = doc::bl::fmt_solid(tint->color, tint->opacity);
  std::string_view kept = printed;
  // Takes 6 characters off the front and 1 off the end: `solid(#FF0000)` has 14, and the 7 left
  // are `#FF0000`. Text printed without that wrapper is used as it is.
  if (kept.starts_with("solid(") && kept.size() > 6 && kept.ends_with(")"))
    kept = kept.substr(6, kept.size() - 7);
  std::string arg = "tint(" + std::string(kept) + ")";
  // A replaced tint keeps its place. A new one goes to the end, because no argument ranks above
  // 11.
  if (place)
    args.insert(args.begin() + static_cast<ptrdiff_t>(std::min(*place, args.size())),
                doc::RawArg{std::move(arg)});
  else
    insert_glass(args, std::move(arg), 11);
}

}  // namespace pelm::editor::props::paint_params
