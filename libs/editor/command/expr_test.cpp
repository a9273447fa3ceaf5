/*
 * Checks the number field language from text to result: expected numbers and messages, tree
 * shapes, percentage detection, the nesting cap and very long inputs. `base_context` supplies the
 * field values, and `run` folds parsing and evaluation into one string so that numbers and error
 * messages compare alike. One test generates random trees, prints each as text and compares the
 * parsed result with a plain recursive evaluator. That comparison relies on the printer's
 * parentheses, the value of the token `a` and the order of arithmetic matching the code under
 * test.
 */
#include "editor/command/expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>

#include "base/stack_thread.h"

namespace pelm::editor::expr {
namespace {

using Kind = ExprError::Kind;

// Expected results depend on these numbers: "+8" is 18 because `current` is 10, and "50%" is 100
// because `percent_of` is 200. `minus_is_relative` stays false, so a case that needs it sets it
// itself.
FieldContext base_context() {
  FieldContext ctx;
  ctx.current = 10;
  ctx.percent_of = 200;
  ctx.px = 1;
  ctx.em = 16;
  ctx.degrees = true;
  ctx.tokens = [](std::string_view name) -> std::expected<double, ExprError> {
    if (name == "a") return 5;
    if (name == "space.s-md_2") return 16;
    if (name == "color") return std::unexpected(ExprError::wrong_kind(name, "colour", "number"));
    return std::unexpected(ExprError::unknown_token(name));
  };
  return ctx;
}

// The text's parse and evaluation: the number as text, or the error's message.
std::string run(std::string_view text, const FieldContext& ctx) {
  auto field = parse(text);
  if (!field) return field.error().message();
  auto v = field->eval(ctx);
  if (!v) return v.error().message();
  // The stream prints six significant digits by default, so expected numbers in the tables must
  // fit that form.
  std::ostringstream out;
  out << *v;
  return out.str();
}

TEST(Expr, FieldTexts) {
  struct Case {
    std::string text;
    std::string result;
    // A plain function pointer, so the lambdas given here cannot capture anything.
    void (*adjust)(FieldContext&) = nullptr;
  };
  const auto relative = [](FieldContext& c) { c.minus_is_relative = true; };
  // Several texts appear twice with different contexts: "-4" is -4 by default and 6 with a
  // relative minus, while "-4+1" is -3 in both, because a sum after the minus makes it an ordinary
  // sign.
  const Case cases[] = {
      {"", "nothing to evaluate"},
      {"   ", "nothing to evaluate"},
      {"10", "10"},
      {"+8", "18"},
      {"+8", "no current value to apply this to", [](FieldContext& c) { c.current.reset(); }},
      {"*2", "20"},
      {"×2", "20"},
      {"/4", "2.5"},
      {"/0", "division by zero"},
      {"-4", "-4"},
      {"-4", "6", relative},
      {"-2*3", "4", relative},
      {"-4+1", "-3"},
      {"-4+1", "-3", relative},
      {"2 + 3 * 4", "14"},
      {"(2 + 3) * 4", "20"},
      {"2 x 3", "6"},
      {"x3", "unexpected `x` at 0"},
      {"(1+2", "unclosed parenthesis opened at 0"},
      {"1+", "expected a number at 2"},
      {"1 2", "unexpected `2` at 2"},
      {".", "expected a number at 0"},
      {"$", "expected a number at 0"},
      {"1,5", "1.5"},
      {"1,5+1.5", "unexpected `,` at 1"},
      {"−3", "-3"},
      {"50%", "100"},
      {"50%", "this field does not take %", [](FieldContext& c) { c.percent_of.reset(); }},
      {"10 PX", "10"},
      {"2em", "32"},
      {"90°", "90"},
      {"90deg", "this field does not take °", [](FieldContext& c) { c.degrees = false; }},
      {"1e3", "1000"},
      {"2e", "unexpected `e` at 1"},
      {"1e999", "the result is not a finite number"},
      {"3pxx2", "6"},
      {"$a-1", "4"},
      // Beyond the table: tokens, units, operators and positions.
      {"  $a  ", "5"},
      {"$space.s-md_2", "16"},
      {"$space.s-md_2.", "unexpected `.` at 13"},
      {"$spacing-4", "unknown token $spacing"},
      {"$a.. + 1", "unexpected `.` at 2"},
      {"$nope", "unknown token $nope"},
      {"2 * $nope", "unknown token $nope"},
      {"$color", "$color is a colour token, not a number"},
      {"$a", "this field does not take tokens", [](FieldContext& c) { c.tokens = nullptr; }},
      {"1px", "this field does not take px", [](FieldContext& c) { c.px.reset(); }},
      {"1em", "this field does not take em", [](FieldContext& c) { c.em.reset(); }},
      {"2px", "4", [](FieldContext& c) { c.px = 2; }},
      {"1.5 Em", "24"},
      {"45 DEG", "45"},
      {"2de", "unexpected `d` at 1"},
      {"÷4", "2.5"},
      {"8 ÷ 2 X 3", "12"},
      {"1e-999", "0"},
      {"1E+2", "100"},
      {"1/(2-2)", "division by zero"},
      {"- - 3", "3"},
      {"+ + 3", "13"},
      {"2 - -3", "5"},
      {"1\t+\u00A02\u3000", "3"},
      {"1 + ٣", "unexpected `٣` at 4"},
      {"0x10", "0"},  // 0 × 10
      {"1e308 * 10", "the result is not a finite number"},
      {"é)", "unexpected `é` at 0"},
      {"1 + \xE2\x82", "unexpected `\uFFFD` at 4"},
      {"\xFF", "unexpected `\uFFFD` at 0"},
      {"1 ) ", "unexpected `)` at 2"},
      {"(", "expected a number at 1"},
      {"-", "expected a number at 1"},
      {"1,5 px", "1.5"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh context, so one case's adjustment cannot leak into the next.
    FieldContext ctx = base_context();
    if (c.adjust) c.adjust(ctx);
    EXPECT_EQ(run(c.text, ctx), c.result) << "text: " << c.text;
  }
}

TEST(Expr, ParsedShapes) {
  auto token = parse(" \t$spacing-md ");
  ASSERT_TRUE(token);
  EXPECT_EQ(std::get<Field::Token>(token->value).name, "spacing-md");

  auto sum = parse("$a + 1");
  ASSERT_TRUE(sum);
  const auto& e = std::get<Field::Expr>(sum->value);
  EXPECT_FALSE(e.op);
  // Post-order puts the token at 0, the number at 1 and the sum, as the root, at 2.
  ASSERT_EQ(e.expr.nodes.size(), 3u);
  EXPECT_EQ(std::get<Expr::Token>(e.expr.nodes[0]).name, "a");
  EXPECT_EQ(std::get<Expr::Infix>(e.expr.nodes[2]), (Expr::Infix{Op::Add, 0, 1}));

  // The operator is recorded by the parser whatever the context says; whether it is relative is
  // settled at evaluation.
  auto rel = parse("- 2*3");
  ASSERT_TRUE(rel);
  EXPECT_EQ(std::get<Field::Expr>(rel->value).op, Op::Sub);
  auto signed_sum = parse("-2*3+1");
  ASSERT_TRUE(signed_sum);
  EXPECT_FALSE(std::get<Field::Expr>(signed_sum->value).op);
}

TEST(Expr, UsesPercent) {
  const struct {
    const char* text;
    bool uses;
  } cases[] = {
      {"50%", true},  {"-(1 + 2 * 3%)", true}, {"10", false},      {"$a", false},
      {"$a + 1", false}, {"+5 %", true},       {"2em * 3px", false}, {"((1)) - -(4%)", true},
  };
  for (const auto& c : cases) {
    auto f = parse(c.text);
    ASSERT_TRUE(f) << c.text;
    const bool uses = std::visit(
        [](const auto& v) {
          // A field that is a lone token has no expression tree to ask, so it counts as using no
          // percentage.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Field::Expr>)
            return v.expr.uses_percent();
          else
            return false;
        },
        f->value);
    EXPECT_EQ(uses, c.uses) << c.text;
  }
}

// A plain recursive evaluator over a generated tree, and the tree's text.
struct Gen {
  // The order matters: `generate` casts a random number to this type, with the two leaves first,
  // and `text_of` indexes its operator table by the distance from `Add`.
  enum Type { Num, Tok, Neg, Add, Sub, Mul, Div } type = Num;
  int value = 0;
  std::optional<Unit> unit;
  std::unique_ptr<Gen> l, r;
};

std::unique_ptr<Gen> generate(std::mt19937& rng, int depth) {
  auto g = std::make_unique<Gen>();
  // At depth 0 the choice is limited to the leaves Num and Tok, which ends the recursion.
  const int pick = depth <= 0 ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % 7);
  g->type = static_cast<Gen::Type>(pick);
  if (g->type == Gen::Num) {
    g->value = static_cast<int>(rng() % 100);
    if (rng() % 3 == 0) g->unit = static_cast<Unit>(rng() % 4);
  } else if (g->type == Gen::Neg) {
    g->l = generate(rng, depth - 1);
  } else if (g->type != Gen::Tok) {
    g->l = generate(rng, depth - 1);
    g->r = generate(rng, depth - 1);
  }
  return g;
}

int precedence(const Gen& g) {
  switch (g.type) {
    case Gen::Add: case Gen::Sub: return 1;
    case Gen::Mul: case Gen::Div: return 2;
    default: return 3;
  }
}

std::string text_of(const Gen& g, std::mt19937& rng) {
  const char* blanks[] = {"", " ", "\t", "  "};
  auto blank = [&] { return std::string(blanks[rng() % 4]); };
  auto wrap = [&](const Gen& child, bool paren) {
    const std::string t = text_of(child, rng);
    return paren ? "(" + blank() + t + blank() + ")" : t;
  };
  switch (g.type) {
    case Gen::Num: {
      std::string t = std::to_string(g.value);
      if (g.unit) {
        // Rows follow the order of `Unit`, since the unit's numeric value is the index.
        const char* words[][2] = {{"px", "PX"}, {"%", "%"}, {"deg", "°"}, {"em", "Em"}};
        t += blank() + words[static_cast<int>(*g.unit)][rng() % 2];
      }
      return t;
    }
    case Gen::Tok: return "$a ";  // a blank ends the name before an "x"
    // An operand that is itself a sum, product or negation is put in parentheses, so the printed
    // text keeps the shape of the tree.
    case Gen::Neg: return "-" + blank() + wrap(*g.l, precedence(*g.l) < 3 || g.l->type == Gen::Neg);
    default: {
      const int p = precedence(g);
      const char* ops[] = {"+", "-", "*", "/"};
      const char* op = ops[g.type - Gen::Add];
      if (g.type == Gen::Mul && rng() % 2) op = "x";
      // Equal precedence needs parentheses on the right side but not on the left: 1-(2-3) would
      // otherwise be read as (1-2)-3.
      return wrap(*g.l, precedence(*g.l) < p) + blank() + op + blank() +
             wrap(*g.r, precedence(*g.r) <= p);
    }
  }
}

// Evaluates the left operand before the right and stops at the first error, as the forward pass
// over post-order nodes does, so both sides report the same kind when several parts fail.
std::expected<double, Kind> reference(const Gen& g, const FieldContext& ctx) {
  auto fin = [](double v) -> std::expected<double, Kind> {
    if (!std::isfinite(v)) return std::unexpected(Kind::NotFinite);
    return v;
  };
  switch (g.type) {
    case Gen::Num:
      if (!g.unit) return g.value;
      switch (*g.unit) {
        case Unit::Px: return fin(g.value * *ctx.px);
        // Divides before multiplying, like the code under test; another order could round
        // differently and break the exact comparison.
        case Unit::Percent: return fin(g.value / 100.0 * *ctx.percent_of);
        case Unit::Degrees: return g.value;
        case Unit::Em: return fin(g.value * *ctx.em);
      }
      return g.value;
    case Gen::Tok: return 5;
    case Gen::Neg: {
      auto v = reference(*g.l, ctx);
      if (!v) return v;
      return -*v;
    }
    default: {
      auto a = reference(*g.l, ctx);
      if (!a) return a;
      auto b = reference(*g.r, ctx);
      if (!b) return b;
      switch (g.type) {
        case Gen::Add: return fin(*a + *b);
        case Gen::Sub: return fin(*a - *b);
        case Gen::Mul: return fin(*a * *b);
        default:
          if (*b == 0) return std::unexpected(Kind::DivisionByZero);
          return fin(*a / *b);
      }
    }
  }
}

TEST(Expr, GeneratedExpressionsMatchAPlainEvaluator) {
  // The fixed seed makes the sequence of trees repeatable, so a failing text comes up again on the
  // next run.
  std::mt19937 rng(45);
  const FieldContext ctx = base_context();
  // Tree depths cycle from 1 to 6, which keeps the texts far below the nesting cap.
  for (int i = 0; i < 3000; ++i) {
    const auto g = generate(rng, 1 + i % 6);
    std::string text = text_of(*g, rng);
    // A leading minus before a single product would be a relative edit: keep the text absolute.
    if (text.starts_with("-")) text = "(" + text + ")";
    auto field = parse(text);
    ASSERT_TRUE(field) << text << ": " << field.error().message();
    const auto got = field->eval(ctx);
    const auto want = reference(*g, ctx);
    // Both sides must agree on success before either is dereferenced, hence the assertion that
    // stops the test.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want)
      EXPECT_EQ(*got, *want) << text;
    else
      EXPECT_EQ(got.error().kind, want.error()) << text;
  }
}

TEST(Expr, NestingIsCapped) {
  // Parentheses and minus signs share one allowance of 256. 200 parentheses and 56 signs use it
  // up, so the next "(", at position 256, fails. Of 1000 plus signs the first is the leading
  // operator, applied to 10, and the others cost nothing, which gives 11.
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {std::string(256, '(') + "1" + std::string(256, ')'), "1"},
      {std::string(257, '(') + "1" + std::string(257, ')'), "expression nested too deeply at 256"},
      {std::string(256, '-') + "2", "2"},
      {"1+" + std::string(257, '-') + "2", "expression nested too deeply at 258"},
      {std::string(200, '(') + std::string(56, '-') + "(1", "expression nested too deeply at 256"},
      {"(" + std::string(256, '-') + "1)", "expression nested too deeply at 256"},
      {std::string(1000, '+') + "1", "11"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, base_context()), c.result) << c.text.size();
}

// Hostile texts of 1 MB parse and evaluate, or fail, on a small stack.
TEST(Expr, LongTextsOnASmallStack) {
  const size_t n = 1 << 20;
  std::string sum;
  // Each round adds one term and its operator, so the finished text of 2k + 1 characters holds k +
  // 1 ones, which is the `size() / 2 + 1` expected below.
  for (size_t i = 0; sum.size() + 2 < n; ++i) sum += "1+";
  sum += "1";
  std::string minus;
  for (size_t i = 0; minus.size() + 2 < n; ++i) minus += "1-";
  minus += "1";
  // Each text stresses a different loop: operators, nesting, digits, a token name, blanks and
  // malformed bytes. The million nines with a huge negative exponent underflow to 0, while the
  // million ones overflow.
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {sum, std::to_string(sum.size() / 2 + 1)},
      {"-" + minus, "-" + std::to_string(minus.size() / 2 + 1)},
      {std::string(n, '('), "expression nested too deeply at 256"},
      {std::string(n, '-'), "expression nested too deeply at 256"},
      {std::string(n, '1'), "the result is not a finite number"},
      {std::string(n, '9') + "e-9999999999", "0"},
      {"$" + std::string(n, 'a'), "unknown token $" + std::string(n, 'a')},
      {std::string(n, ' ') + "x", "unexpected `x` at " + std::to_string(n)},
      {std::string(n / 2, '\xE2'), "unexpected `\uFFFD` at 0"},
  };
  for (const auto& c : cases) {
    std::string got;
    // One call per term would need over half a million nested frames for the sums, so a recursive
    // parser or evaluator would not get through on this stack.
    ASSERT_TRUE(base::run_with_stack(256 << 10, [&] { got = run(c.text, base_context()); }));
    EXPECT_EQ(got, c.result) << c.text.substr(0, 20);
  }
}

}  // namespace
}  // namespace pelm::editor::expr
