// Creating tokens and naming them: `create_text` checks a new token's name and value against
// every design system of the project and answers the new text of the sheet that will hold it;
// `suggest_name` derives a name from a token type and a property value, `suggest_token_name`
// makes it unique in a layer's scope, and `existing_token_for` finds a token of that name that
// already holds exactly the property's value.
//
//   auto text = props::create_text(ds, "default", scope, "space.card", "24", TokenType::Spacing);
//   props::suggest_name(TokenType::LetterSpacing, Value::Number{-0.5});  // "font.letterSpacing.vm0p5"
//   auto name = props::suggest_token_name(session, {id}, PropPath{PathCase::Opacity});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "doc/ds/model.h"
#include "doc/ds/scope.h"
#include "doc/ds/token_type.h"
#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/session/design_systems.h"
#include "editor/session/error.h"
#include "editor/session/session.h"

namespace pelm::editor::props {

// The new text of `sheet` ("ds:v1\n" when it does not exist yet) with a statement for the token;
// a type is written only where the catalog would not give the name that type by itself.
session::EditorResult<std::string> create_text(const session::DesignSystems& ds, std::string_view sheet,
                                               const doc::ds::DsScope& scope, std::string_view name,
                                               std::string_view value,
                                               std::optional<doc::ds::TokenType> type);
// The first design system having the name: "default", then the named ones in order.
std::optional<std::string> taken_anywhere(const session::DesignSystems& ds, std::string_view name);
// The first token whose value writes the (dotless) name as a plain word.
std::optional<std::string> literal_word(const session::DesignSystems& ds, std::string_view name);
// The design system as its catalog sees it: laid over "default" unless it is the default.
doc::ds::DesignSystem layered(const session::DesignSystems& ds, std::string_view sheet,
                              const doc::ds::DesignSystem& system);

std::string suggest_name(doc::ds::TokenType type, const Value& value);
// (suggested name, scene-index position of the first target, its value).
std::optional<std::tuple<std::string, uint64_t, Value>> suggestion(const session::Session& s,
                                                                   std::span<const doc::Id> ids,
                                                                   const PropPath& path);
std::optional<std::string> suggest_token_name(const session::Session& s, std::span<const doc::Id> ids,
                                              const PropPath& path);
std::optional<std::string> existing_token_for(const session::Session& s, std::span<const doc::Id> ids,
                                              const PropPath& path);

}  // namespace pelm::editor::props
