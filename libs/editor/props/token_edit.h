// Editing a design token's value: finding the sheet and the statement that really make the
// token, and rewriting that statement's text while keeping the rest of the file as written. A
// token may have its own statement, or come from a number scale's stop, a colour ramp's seed, a
// scale's boundary, a role standing for another token, or a generator; `set_value_text` picks the
// edit from the catalog's provenance of the token and answers the sheet's new text. Nothing here
// changes the design systems; the design-system commands install the answer.
//
//   auto r = props::set_value_text(ds, scope, "radius.md", std::nullopt, " 12 ");
//   if (r) install(r->first, r->second);   // ("default", the new text of default.ds)
//   else show(r.error().message());        // "unknown token $radius.md", ...
//
// The chain of a scope is its design system's sheet (when the project has it), then "default".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/scope.h"
#include "doc/ds/source_index.h"
#include "editor/session/design_systems.h"
#include "editor/session/error.h"

namespace pelm::editor::props {

// Mode picks: (axis, mode) pairs addressing one branch of a token's value.
using Picks = std::vector<std::pair<std::string, std::string>>;

// The most roles one value edit follows to the token that holds the value.
inline constexpr size_t MAX_ROLE_HOPS = 64;

std::vector<std::string> file_chain(const session::DesignSystems& ds, const doc::ds::DsScope& scope);
std::string new_token_file(const session::DesignSystems& ds, const doc::ds::DsScope& scope);
// The first sheet of the chain with a statement of its own for the name.
session::EditorResult<std::string> statement_file(const session::DesignSystems& ds,
                                                  const doc::ds::DsScope& scope, std::string_view name);
// The sheet that defines the token: its statement's, else the sheet declaring its nearest
// dotted prefix (declared tokens) or its scale, ramp or generator.
std::optional<std::string> defining_file(const session::DesignSystems& ds, const doc::ds::DsScope& scope,
                                         std::string_view name);
// The sheet's source editor (an empty text for a sheet that does not exist yet).
session::EditorResult<std::shared_ptr<const doc::ds::DsText>> ds_text(const session::DesignSystems& ds,
                                                                      std::string_view sheet);
// (sheet, its new text) with the token's value (or the branch the picks name) set to the text.
session::EditorResult<std::pair<std::string, std::string>> set_value_text(
    const session::DesignSystems& ds, const doc::ds::DsScope& scope, std::string_view name,
    const std::optional<Picks>& picks, std::string_view value);

}  // namespace pelm::editor::props
