// A text measurer for a session that has none: every text measures empty, token numbers are
// their own finite values, and nothing else resolves. Laying out pasted or placed content before
// it joins a page uses it when the session was opened without a measurer.
//
//   internal::NoText none;
//   doc::layout::TextMeasurer& m = s.measurer ? *s.measurer : none;
#pragma once

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "doc/layout/measure.h"

namespace pelm::editor::internal {

struct NoText final : doc::layout::TextMeasurer {
  std::pair<double, double> measure(const doc::Element&, std::optional<double>) override {
    return {0, 0};
  }
  std::optional<double> token_number(const doc::Bound<double>& v) override {
    return std::isfinite(v.value) ? std::optional(v.value) : std::nullopt;
  }
  std::optional<uint16_t> token_weight(std::string_view) override { return std::nullopt; }
  std::optional<double> auto_line_height(const doc::Element&) override { return std::nullopt; }
};

}  // namespace pelm::editor::internal
