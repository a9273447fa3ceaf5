// Lowering: turns parsed statements, one at a time and in file order, into the rows and warnings
// of a `DesignSystem`. It checks what each statement means, converts values, and turns generator
// calls such as number(...) and color(...) into scale definitions. Lowering never fails: what
// cannot be used is dropped and named in a warning ("line <n>: <message>").
//
//   Builder b;
//   b.statement(Statement::Token{.name = "space", .value = number_call}, 4);
//   DesignSystem ds = std::move(b).finish();
//
// Most callers go through `parse` (doc/ds/parse.h), which runs the lexer, the parser and this.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/ds/ast.h"
#include "doc/ds/model.h"
#include "doc/ds/statement.h"

namespace pelm::doc::ds {

// Generated number scales are cut to this many values.
inline constexpr size_t MAX_SCALE_COUNT = 4096;

class Builder {
 public:
  std::vector<Row> rows;
  std::vector<DsWarning> warnings;

  // Appends the rows and warnings of one statement starting on `line`.
  void statement(const Statement& statement, size_t line);

  // An `Ast` as a `Value`: rgb, rgba and oklch calls become colours; what cannot be converted
  // gives nothing (with a warning). Record fields, list items and call arguments that give
  // nothing are left out.
  std::optional<Value> lower(const Ast& ast);

  // The seed of color(...) or scale(...) (`function`) for the token `name`.
  std::optional<ScaleBase> color_seed(std::string_view name, std::string_view function,
                                      const CallArgs& args, size_t line);

  // The base of number(...) for the token `name`: one number, a list, or a generated ramp.
  std::optional<ScaleBase> number(std::string_view name, const CallArgs& args, size_t line);

  // The (l, c, h) of oklch(...) arguments, read with percentages and the lightness rules; nothing
  // (without a warning) unless there are exactly three positional numbers.
  std::optional<std::array<double, 3>> oklch(const CallArgs& args, size_t line);

  // Appends one `Entry::Scale` row.
  void scale(size_t line, std::string name, ScaleKind kind, ScaleBase base,
             std::vector<std::pair<std::string, double>> min,
             std::vector<std::pair<std::string, double>> max, Transforms transforms);

  // Appends one warning.
  void note(size_t line, std::string message);

  // The design system made of the rows and warnings so far.
  DesignSystem finish() &&;

 private:
  void token(const Statement::Token& st, size_t line);
  void generator(const std::string& name, const Ast::Call& call, size_t line);
  void linear_or_modular(const std::string& name, const Ast::Call& call, size_t line);
  void family(const std::string& name, const Ast::Call& call, ScaleKind kind);
  void explicit_stops(const std::string& name, const Ast::Call& call, size_t line);
  Transforms transforms(const std::string& name, const Ast& value, size_t line);
  void active(const Statement::Active& st, size_t line);
  void moded(const Statement::Moded& st, size_t line);
  std::optional<Value> rgb(const Ast::Call& call);
  void push(size_t line, Entry entry);
};

// A text seed: a "#" followed by a valid hex colour gives that colour's OKLCH (alpha ignored);
// any other text, the empty one included, is a `ScaleBase::Text`.
//   verbatim("#3366FF")  // ScaleBase::Oklch
//   verbatim("serif")    // ScaleBase::Text{"serif"}
ScaleBase verbatim(std::string_view text);

// `count` values start + step * i, where step is the explicit step when `has_step`, else the
// range step when `has_range`, else `start` when it is not 0, else 1.
std::vector<double> linear(double start, double range_step, double explicit_step, bool has_range,
                           bool has_step, size_t count);

}  // namespace pelm::doc::ds
