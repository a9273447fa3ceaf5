/*
 * Binds properties to design tokens and releases them again, over a list of target elements.
 * bind_token works in two passes: the first resolves and checks the token in the scope of each
 * target and collects what passed, and the second edits the collected elements. unbind_token needs
 * no token checks and edits as it goes. Both get their targets from resolve_path, look up scope
 * and catalog through token_place and make their changes inside edit, which is handed the caller's
 * `before` map.
 */
#include "editor/command/bind_token.h"

#include <string>
#include <utility>
#include <vector>

#include "editor/command/execute.h"
#include "editor/command/set_props.h"
#include "editor/command/stack_address.h"
#include "editor/props/bind.h"
#include "editor/props/design_systems.h"
#include "editor/props/scope.h"

namespace pelm::editor::command {
namespace {

using props::PropPath;
using session::EditorError;
using session::EditorResult;
using session::Session;
using session::StateMap;

std::string_view trim(std::string_view t) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const size_t first = t.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // Some character is known not to be blank here, so the search from the end can't fail.
  return t.substr(first, t.find_last_not_of(blanks) - first + 1);
}

// None means the node is a root of the page.
std::optional<session::Kind> parent_kind(const Session& s, uint64_t node) {
  const auto& p = s.index.nodes[node].parent;
  if (!p) return std::nullopt;
  return s.index.nodes[*p].kind;
}

// A target that passed every check, with the token's value in its scope.
struct Kept {
  uint64_t node = 0;
  PropPath path;
  TokenPlace place;
  doc::ds::TokenValue value;
};

}  // namespace

TokenPlace token_place(const Session& s, uint64_t node) {
  TokenPlace out;
  out.scope = props::scope_at(s, node);
  out.catalog = props::catalog(s.design_systems.sheets, out.scope);
  return out;
}

EditorResult<void> bind_token(Session& s, std::span<const doc::Id> ids, const PropPath& path,
                              std::string_view token, StateMap& before) {
  if (props::known(path) && !props::in_range(path))
    return std::unexpected(EditorError::WrongValueKind{props::label(path)});
  std::string_view name = trim(token);
  if (name.starts_with('$')) name.remove_prefix(1);
  const auto wanted = props::token_type(path);
  // Tested before the empty name, so a property that takes no tokens is reported as such even when
  // the token is blank.
  if (!wanted) return std::unexpected(EditorError::TakesNoTokens{props::label(path)});
  if (name.empty()) return std::unexpected(EditorError::UnknownToken{""});
  const std::string key(name);
  // A single id that isn't on the page fails the whole call here, before any element changes.
  auto targets = resolve_path(s, ids, path);
  if (!targets) return std::unexpected(std::move(targets.error()));

  // Every check for every target before the first element changes.
  std::vector<Kept> kept;
  kept.reserve(targets->size());
  for (auto& [id, own] : *targets) {
    const auto node = s.index.get(id);
    if (!node) continue;
    const doc::Element* el = s.index.element(s.document, *node);
    if (!el) continue;
    // A target the property doesn't apply to is skipped, not refused. Setting a gap on two plain
    // rectangles therefore keeps no target and succeeds without a change.
    if (!props::applies(own, props::Here{el, &s.index.nodes[*node], parent_kind(s, *node)})) continue;
    TokenPlace place = token_place(s, *node);
    if (!place.catalog) return std::unexpected(EditorError::UnknownToken{key});
    // A second "$" is part of the name, and no token has such a name (the catalog would drop it
    // again and bind the token under a name that is not its own).
    auto value = key.starts_with('$') ? std::nullopt : place.catalog->resolve(key, place.scope);
    if (!value) return std::unexpected(EditorError::UnknownToken{key});
    // A name that resolves although the catalog doesn't list it is taken to be a colour.
    const doc::ds::TokenType type =
        place.catalog->has(key) ? place.catalog->token_type(key) : doc::ds::TokenType::Color;
    if (!props::token_fits(own, type))
      return std::unexpected(EditorError::WrongTokenKind{key, doc::ds::token_type_name(*wanted)});
    kept.push_back(Kept{*node, std::move(own), std::move(place), std::move(*value)});
  }

  // Drawn after the checks, so a refused call takes no ids; the targets share this one list.
  std::vector<doc::Id> fresh = layer_ids(s, kept.size());
  for (const Kept& k : kept) {
    const props::TokenResolver resolve = props::resolver_for(k.place.catalog, k.place.scope);
    const props::WriteContext cx{&s.index.nodes[k.node], parent_kind(s, k.node), &fresh, s.measurer.get()};
    EditorResult<bool> bound = false;
    // The lambda hands bind's result out through `bound`, which is read once the edit is over.
    edit(s, before, k.node, [&](doc::Element& e) { bound = props::bind(k.path, e, key, k.value, resolve, cx); });
    if (!bound) return std::unexpected(std::move(bound.error()));
  }
  return {};
}

EditorResult<void> unbind_token(Session& s, std::span<const doc::Id> ids, const PropPath& path,
                                StateMap& before) {
  auto targets = resolve_path(s, ids, path);
  if (!targets) return std::unexpected(std::move(targets.error()));
  for (const auto& [id, own] : *targets) {
    const auto node = s.index.get(id);
    if (!node) continue;
    const TokenPlace place = token_place(s, *node);
    const props::TokenResolver resolve = props::resolver_for(place.catalog, place.scope);
    // The element is left out here and filled in inside the edit, so unbind reads the very element
    // it is changing.
    const props::Here here{nullptr, &s.index.nodes[*node], parent_kind(s, *node)};
    edit(s, before, *node, [&](doc::Element& e) {
      props::Here on = here;
      on.element = &e;
      props::unbind(own, e, resolve, on);
    });
  }
  return {};
}

}  // namespace pelm::editor::command
