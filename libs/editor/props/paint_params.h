// Paint parameters: the named parameters that glass paints and shader paints (shaders and
// filters) carry inside their argument text, each with a fixed row (name, aliases, label, kind,
// default, range or choices). Reads fall back to the default for text that does not parse;
// writes store a normal form at a fixed place. Also the one shader flag ("frozen") and the tint
// of a glass paint.
//
//   auto rows = paint_params::params(paint);               // the glass table, ...
//   paint_params::read(paint, 0);                          // Value::Number{frost}
//   paint_params::write(paint, 7, Value::Number{90});      // angle(1.5707963267948966rad)
//   paint_params::write_flag(shader, 0, true);             // appends "frozen"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/paint.h"
#include "editor/props/value.h"
#include "editor/session/error.h"

namespace pelm::editor::props::paint_params {

enum class ParamKind : uint16_t { Number, Angle, RadianAngle, Choice };

struct ParamSpec {
  ParamKind kind = ParamKind::Number;
  uint16_t default_choice = 0;
  double default_value = 0;
  double min = 0;
  double max = 0;
  std::span<const std::string_view> choices;
  std::string_view name;
  std::span<const std::string_view> aliases;
  std::string_view label;
};

// The rows of the paint's table, in parameter order; empty for paints without parameters.
std::span<const ParamSpec> params(const doc::Paint& paint);
// The value text the paint holds for parameter `index` (the later one when given twice).
std::optional<std::string_view> raw(const doc::Paint& paint, size_t index);
// The parameter as a number or a choice text, with defaults and clamping; none past the table.
std::optional<Value> read(const doc::Paint& paint, size_t index);
// Writes the parameter in normal form; `Value::None` removes it (under every alias).
session::EditorResult<void> write(doc::Paint& paint, size_t index, const Value& value);
// The choice a text names (ignoring case, "-" and "_"), or a position written as a number.
std::optional<size_t> choice_index(std::span<const std::string_view> choices,
                                   std::string_view text);

std::span<const std::string_view> flags(const doc::Paint& paint);
std::optional<bool> read_flag(const doc::Paint& paint, size_t index);
session::EditorResult<void> write_flag(doc::Paint& paint, size_t index, bool on);

// Glass argument order: parameters keep table order, the tint stays last.
bool is_tint(std::string_view arg);
std::optional<size_t> glass_rank(std::string_view arg);
void insert_glass(std::vector<doc::RawArg>& args, std::string arg, size_t rank);

// The tint of a glass paint: a solid colour with its opacity.
struct Tint {
  doc::ColorSpec color;
  std::optional<doc::Bound<double>> opacity;
};
std::optional<Tint> glass_tint(std::span<const doc::RawArg> args);
// Replaces the tint argument (at the place the old one stood), or only removes it.
void set_glass_tint(std::vector<doc::RawArg>& args, const std::optional<Tint>& tint);

}  // namespace pelm::editor::props::paint_params
