// Reading a whole design-system file (".ds", first line "ds:v1") into a `DesignSystem`.
//
//   auto ds = pelm::doc::ds::parse(text);
//   if (!ds) show(ds.error().text());          // "line 3: expected value, got comma ","
//   for (const DsWarning& w : ds->warnings) ...  // what lowering could not use
//
//   // Keep going past errors (for editors that show every problem at once):
//   ParseOutcome all = parse_recovering(text);  // rows of every good statement + all errors
//
// After a failed statement, parsing resumes at the next token that starts a line at bracket
// depth 0 and is not a closing bracket.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/lexer.h"
#include "doc/ds/model.h"
#include "doc/ds/statement.h"

namespace pelm::doc::ds {

// Every statement that parsed, with the line of its first token, in source order, and every
// lexical and grammar error sorted by line (a stable sort: on one line, lexical errors first,
// then grammar errors in the order found).
struct ParsedStatements {
  std::vector<std::pair<size_t, Statement>> statements;
  std::vector<DsError> errors;
};

// The design system lowered from every statement that parsed, and the sorted errors.
struct ParseOutcome {
  DesignSystem system;
  std::vector<DsError> errors;
};

// The statements of a text, with error recovery; no lowering.
ParsedStatements parse_statements(std::string_view src);

// Parses with error recovery and lowers every statement that parsed.
ParseOutcome parse_recovering(std::string_view src);

// The design system of a text without errors; otherwise the first error (the lowest line).
std::expected<DesignSystem, DsError> parse(std::string_view src);

}  // namespace pelm::doc::ds
