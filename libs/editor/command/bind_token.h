// Token binding commands: ApplyToken binds a property of every target to a design token, so it
// shows the token's value and follows it; DetachToken leaves a plain value behind. A binding
// resolves the token in each target's own design-system scope and checks that its type fits the
// property for every target before the first element changes, so a refusal changes nothing.
//
//   StateMap before;
//   auto r = command::bind_token(s, ids, PropPath{PathCase::Gap}, " $space.4 ", before);
//   // "Set rotation takes no tokens", "unknown token $space.4", "$brand is not a spacing token"
#pragma once

#include <span>
#include <string_view>

#include "doc/ds/catalog.h"
#include "doc/ds/scope.h"
#include "editor/props/path.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

// Where tokens resolve for one element: the scope in force there and the catalog of the design
// system it names (the default one when no design system of that name is installed); no catalog
// when the page has no design system for it.
struct TokenPlace {
  const doc::ds::Catalog* catalog = nullptr;
  doc::ds::DsScope scope;
};
TokenPlace token_place(const session::Session& s, uint64_t node);

session::EditorResult<void> bind_token(session::Session& s, std::span<const doc::Id> ids,
                                       const props::PropPath& path, std::string_view token,
                                       session::StateMap& before);
session::EditorResult<void> unbind_token(session::Session& s, std::span<const doc::Id> ids,
                                         const props::PropPath& path, session::StateMap& before);

}  // namespace pelm::editor::command
