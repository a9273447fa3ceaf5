// Questions about design tokens for the tokens panel and the agent (a token's value, the panel's
// list, the detail of one token, the layers that use a token) and the means to bring layers up
// to date after token values change: a `Basis` records which layers use which tokens in which
// scope and what those tokens were worth; `restamp_since` restamps every layer whose tokens
// changed since.
//
//   auto v = props::resolve_token(s, "color.text");          // in the active scope
//   auto rows = props::panel_tokens(s);                      // cached per generation and scope
//   auto ids = props::token_users(s, [](std::string_view n) { return n == "brand"; });
//   props::Basis before = props::make_basis(s);
//   s.design_systems = *s.design_systems.with_files(...);
//   props::restamp_since(s, before, touched, false, std::nullopt);
//
// Every walk keeps its own work list; none of these fails (a missing catalog or element gives
// nothing or is skipped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/ds/catalog.h"
#include "doc/ds/scope.h"
#include "doc/ds/source_index.h"
#include "doc/ds/token_value.h"
#include "editor/session/session.h"
#include "editor/props/token_list.h"
#include "editor/session/state.h"

namespace pelm::editor::props {

using NameTest = std::function<bool(std::string_view)>;
using ScopedNameTest = std::function<bool(std::string_view, const doc::ds::DsScope&)>;

// The values of one mode axis: each mode with the token's value in it.
struct AxisValues {
  std::string axis;
  std::vector<std::pair<std::string, std::optional<doc::ds::TokenValue>>> modes;
};

// What the detail pane shows for one token.
struct TokenDetail {
  std::optional<doc::ds::TokenSource> source;
  std::string name;
  std::vector<AxisValues> modes;
  std::vector<std::string> referenced_by;
  std::optional<std::string> file;
  std::optional<std::string> description;
  std::optional<doc::ds::TokenValue> value;
  doc::ds::Provenance provenance;
  uint64_t layers = 0;
  uint64_t uses = 0;
  doc::ds::TokenType token_type{};
};

// Distinct scopes, each listed once; a scope's number is its place.
struct Scopes {
  std::vector<doc::ds::DsScope> list;
  // The scope's number, appending it when it is new.
  uint32_t id(const doc::ds::DsScope& scope);
};

// The elements with token bindings, as (scene-index position, scope number) in index order.
struct TokenNodes {
  std::vector<std::pair<uint64_t, uint32_t>> nodes;
  Scopes scopes;
};

// Token name to its value, or nothing when it does not resolve (searchable by string_view).
using TokenValues = doc::ds::NameMap<std::optional<doc::ds::TokenValue>>;

// The snapshot taken before a design-system change.
struct Basis {
  doc::ds::DsScope active;
  TokenNodes token_nodes;
  std::vector<TokenValues> values;  // per scope number
};

// The catalog of a scope: its named design system's, else the default's, else none.
const doc::ds::Catalog* catalog_of(const session::Session& s, const doc::ds::DsScope& scope);

std::optional<doc::ds::TokenValue> resolve_token(const session::Session& s, std::string_view name);
std::shared_ptr<const std::vector<PanelToken>> panel_tokens(const session::Session& s);
std::shared_ptr<const TokenDetail> token_detail(const session::Session& s, std::string_view name);

// The page's elements, in walk order, with at least one bound token the test accepts.
std::vector<doc::Id> token_users(const session::Session& s, const NameTest& test);
// (layers, uses) over the page: uses counts every accepted binding, layers the elements with one.
std::pair<uint64_t, uint64_t> count_uses(const session::Session& s, const NameTest& test);
// The same over other roots (another page), each element in its own scope under `base`.
std::pair<uint64_t, uint64_t> count_uses_in(const session::Session& s, std::span<const doc::Element> roots,
                                            const doc::ds::DsScope& base, const ScopedNameTest& test);

// The bound elements of the page in scope under `base`; with a filter, only those within the
// subtrees of its positions (an empty filter admits none).
TokenNodes token_nodes(const session::Session& s, const doc::ds::DsScope& base,
                       const std::optional<std::vector<uint64_t>>& filter);
// Each bound token of the nodes resolved in its scope, one map per scope number.
std::vector<TokenValues> values_of(const session::Session& s, const TokenNodes& nodes);
// The canvas scope, its token nodes without a filter and their values.
Basis make_basis(const session::Session& s);
// The same limited to the elements bound to a name the test accepts: enough for a restamp when
// every token whose value may change passes it (props/token_reach.h gives such a test).
Basis make_basis(const session::Session& s, const NameTest& names);

// Restamps, through the element edit (first states go to `before`), every basis element one of
// whose bound tokens changed value since the basis. The scopes are recomputed when `force` is
// set or the canvas scope changed.
void restamp_since(session::Session& s, const Basis& basis, session::StateMap& before, bool force,
                   const std::optional<std::vector<uint64_t>>& filter);

}  // namespace pelm::editor::props
