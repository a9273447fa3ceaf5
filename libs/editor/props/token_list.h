// Token lists in a designer's order: the tokens of one type for the inspector's pickers, grouped
// by the dots of their names, and the flat list of every token for the tokens panel. Siblings
// order by `stop_rank`: intensity words ("hint" ... "intense"), then sizes ("xs" ... "20xl"),
// then spacing words ("none" ... "loose"), then numbers in numeric order, then every other name
// byte-wise.
//
//   TokenList l = props::list(ds, scope, TokenType::Spacing);  // space.xs, space.sm, space.2 ...
//   std::vector<PanelToken> rows = props::panel(ds, scope);    // hidden tokens included
//   auto shared = session.token_cache.get(ds, scope, TokenType::Color);   // built once per generation
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "doc/ds/scope.h"
#include "doc/ds/token_type.h"
#include "editor/session/design_systems.h"
#include "editor/session/token_types.h"

namespace pelm::editor::props {

using session::PanelToken;
using session::TokenEntry;
using session::TokenGroup;
using session::TokenList;

// The sort key of a name segment: class 0 a named stop (the float is its scale: 0 intensity, 1
// sizes, 2 spacing words; the index its place there), 1 a number (the float), 2 anything else.
struct StopRank {
  uint8_t cls = 2;
  double value = 0;
  uint32_t index = 0;
};
StopRank stop_rank(std::string_view segment);
// Class, then the float in total order (-0 before +0), then the index.
int compare(const StopRank& a, const StopRank& b);

// The tokens of the type in the scope's design system that are not hidden and resolve to a value
// of the type's kind, grouped and sorted.
TokenList list(const session::DesignSystems& set, const doc::ds::DsScope& scope, doc::ds::TokenType type);
// Every token of the scope's design system in the catalog's order, resolved where it resolves.
std::vector<PanelToken> panel(const session::DesignSystems& set, const doc::ds::DsScope& scope);

}  // namespace pelm::editor::props
