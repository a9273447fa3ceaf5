// libFuzzer target for the number field parser: any bytes parse to a field or an error, a field
// evaluates to a finite number or an error, and every error has its message. Built only with
// clang and -DPELM_FUZZ=ON:
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DPELM_FUZZ=ON
//   cmake --build build/fuzz --target command_expr_fuzz
//   build/fuzz/libs/editor/command_expr_fuzz -max_len=100000 -max_total_time=600
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/command/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::editor::expr;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto field = parse(text);
  if (!field) {
    if (field.error().message().empty() || field.error().at > size) std::abort();
    return 0;
  }
  FieldContext ctx;
  ctx.current = 3;
  ctx.percent_of = 50;
  ctx.px = 2;
  ctx.em = 16;
  ctx.degrees = true;
  ctx.minus_is_relative = size % 2 == 0;
  ctx.tokens = [](std::string_view name) -> std::expected<double, ExprError> {
    if (name.size() == 1) return 7;
    return std::unexpected(ExprError::unknown_token(name));
  };
  const auto v = field->eval(ctx);
  if (v ? !std::isfinite(*v) : v.error().message().empty()) std::abort();
  if (const auto* e = std::get_if<Field::Expr>(&field->value)) (void)e->expr.uses_percent();
  return 0;
}
