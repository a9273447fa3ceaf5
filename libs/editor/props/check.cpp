/*
 * Turns a value written to a property into a finite, normalised number or an error carrying the
 * path's label. check_number looks up the path's rule and turns away what it cannot accept;
 * apply_rule then clamps and rounds what is left.
 */
#include "editor/props/check.h"

#include <algorithm>
#include <cmath>

#include "editor/internal/round.h"

namespace pelm::editor::props {

using internal::round4;
using session::EditorError;

double apply_rule(NumberRule rule, double v) {
  switch (rule) {
    case NumberRule::Signed:
      return round4(std::clamp(v, -1e9, 1e9));
    case NumberRule::Length:
    case NumberRule::Refused:
      // check_number turns Refused away before it gets here, so only a direct call clamps it like
      // a length.
      return round4(std::clamp(v, 0.0, 1e9));
    case NumberRule::Unit:
      return round4(std::clamp(v, 0.0, 1.0));
    case NumberRule::Angle:
      return internal::normal_angle(v);
    case NumberRule::Skew:
      return round4(std::clamp(v, -89.0, 89.0));
    case NumberRule::Sweep:
      return round4(std::clamp(v, 0.0, 100.0));
    case NumberRule::Weight:
      return std::clamp(std::round(v), 1.0, 1000.0);
    case NumberRule::LineHeight:
      return std::clamp(v, 0.0, 100.0);
    case NumberRule::Count:
      return std::clamp(std::round(v), 0.0, 4294967295.0);
    case NumberRule::Scale:
      // The lower bound is one step of four decimals, so a scale of 0 becomes 0.0001 and rounding
      // cannot bring it back to zero.
      return round4(std::clamp(v, 0.0001, 1e9));
    case NumberRule::Miter:
      return round4(std::clamp(v, 1.0, 1e9));
    case NumberRule::AnyFinite:
      return v;
  }
  return v;
}

session::EditorResult<std::optional<double>> check_number(const PropPath& path,
                                                          const Value& value) {
  const std::string_view what = label(path);
  const NumberRule rule = number_rule(path);
  if (const auto* n = std::get_if<Value::Number>(&value.v)) {
    // Tested before the Refused rule, so NaN on a refused path reports NotFinite, not
    // WrongValueKind.
    if (!std::isfinite(n->value)) return std::unexpected(EditorError::NotFinite{what, n->value});
    if (rule == NumberRule::Refused) return std::unexpected(EditorError::WrongValueKind{what});
    return apply_rule(rule, n->value);
  }
  if (std::holds_alternative<Value::None>(value.v) && clearable(path))
    return std::optional<double>{};
  return std::unexpected(EditorError::WrongValueKind{what});
}

}  // namespace pelm::editor::props
