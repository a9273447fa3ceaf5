// Number field expressions: parse and evaluate a typical field text, and a 1 MB hostile text of
// each shape (deep parentheses, sign runs, a long sum, a long number, stray bytes).
#include <benchmark/benchmark.h>

#include <string>

#include "editor/command/expr.h"

namespace {

using namespace pelm::editor::expr;

FieldContext context() {
  FieldContext ctx;
  ctx.current = 10;
  ctx.percent_of = 200;
  ctx.px = 1;
  ctx.em = 16;
  ctx.tokens = [](std::string_view) -> std::expected<double, ExprError> { return 4; };
  return ctx;
}

void BM_ParseEvalTypical(benchmark::State& state) {
  const FieldContext ctx = context();
  for (auto _ : state) {
    auto f = parse("(12 + 4) * 2px");
    auto v = f->eval(ctx);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseEvalTypical);

std::string hostile(int shape) {
  const size_t n = 1 << 20;
  std::string s;
  switch (shape) {
    case 0: return std::string(n, '(');
    case 1: return std::string(n, '-');
    case 2:
      while (s.size() + 2 < n) s += "1+";
      return s + "1";
    case 3: return std::string(n, '7');
    case 4:
      while (s.size() + 4 < n) s += "(-1)";
      return s;
    default: return std::string(n, '\xE2');
  }
}

void BM_Hostile1MB(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)));
  const FieldContext ctx = context();
  for (auto _ : state) {
    auto f = parse(text);
    if (f) benchmark::DoNotOptimize(f->eval(ctx));
    benchmark::DoNotOptimize(f);
  }
  state.SetLabel(text.substr(0, 4));
}
BENCHMARK(BM_Hostile1MB)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
