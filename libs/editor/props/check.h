// check_number: the validation and normal form of every number written to a property. NaN and
// infinities are refused; other numbers are clamped to the path's range and normalised by its
// rule (most round to 4 decimals; weights and counts round to whole numbers; line heights and
// paint parameters are not rounded). `None` clears the clearable paths.
//
//   check_number(PathCase::Rotation, Value::Number{-90});   // 270
//   check_number(PathCase::MinW, Value{});                  // success, no number (cleared)
//   check_number(PathCase::Opacity, Value::Number{NAN});
//       // error "Set opacity must be a finite number in range, not NaN"
#pragma once

#include <optional>

#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/session/error.h"

namespace pelm::editor::props {

// The normalised number, none when `value` is None on a clearable path, or the error naming the
// path's label: not finite, or a different kind of value.
session::EditorResult<std::optional<double>> check_number(const PropPath& path, const Value& value);

// One rule applied to a finite number.
double apply_rule(NumberRule rule, double v);

}  // namespace pelm::editor::props
