// The token lists the inspector's pickers and the tokens panel show (built by
// editor/props/token_list.h), and the per-session cache of them. A list groups tokens by the dots
// of their names; the tree is walked, copied and released with work lists of its own, so a name
// of any depth is safe.
//
//   std::shared_ptr<const TokenList> l = s.token_cache.get(s.design_systems, scope, TokenType::Color);
//   for (const TokenEntry* e : l->root.all()) show(e->name, e->value);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/ds/scope.h"
#include "doc/ds/token_type.h"
#include "doc/ds/token_value.h"

namespace pelm::editor::session {

struct DesignSystems;

// One token of a list.
struct TokenEntry {
  std::string name;        // the full dotted name
  std::string short_name;  // after the last "." (the whole name without one)
  doc::ds::TokenValue value;
  bool pinned = false;
  doc::ds::TokenType type{};
  friend bool operator==(const TokenEntry&, const TokenEntry&) = default;
};

// The dotted path of a group: a prefix of the name that made the group, shared with the groups
// above it rather than copied at every level.
class GroupPath {
 public:
  GroupPath() = default;
  GroupPath(std::shared_ptr<const std::string> text, size_t size) : text_(std::move(text)), size_(size) {}
  std::string_view view() const { return text_ ? std::string_view(*text_).substr(0, size_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const GroupPath& a, const GroupPath& b) { return a.view() == b.view(); }
  friend bool operator==(const GroupPath& a, std::string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> text_;
  size_t size_ = 0;
};

// One level of the dotted-name tree.
struct TokenGroup {
  std::string name;  // the segment; empty for the root
  GroupPath path;    // from the root to here; empty for the root
  std::vector<TokenEntry> entries;
  std::vector<TokenGroup> groups;

  TokenGroup() = default;
  TokenGroup(const TokenGroup& other);
  TokenGroup(TokenGroup&&) noexcept = default;
  TokenGroup& operator=(const TokenGroup& other);
  TokenGroup& operator=(TokenGroup&& other) noexcept;
  ~TokenGroup();

  // Orders entries and groups by `stop_rank` of their short name or segment, then byte-wise
  // (stable), at every level.
  void sort();
  // Every entry below: the group's own in order, then each child group's, depth first.
  std::vector<const TokenEntry*> all() const;
};

// The tokens of one type in one scope.
struct TokenList {
  doc::ds::DsScope scope;
  TokenGroup root;
  size_t count = 0;
  doc::ds::TokenType type{};
};

// One row of the tokens panel.
struct PanelToken {
  std::string name;
  std::optional<doc::ds::TokenValue> value;  // absent when it does not resolve
  bool hidden = false;
  bool pinned = false;
  doc::ds::TokenType type{};
  friend bool operator==(const PanelToken&, const PanelToken&) = default;
};

struct TokenCacheKey {
  uint64_t generation = 0;
  doc::ds::DsScope scope;
  doc::ds::TokenType type{};
  friend bool operator==(const TokenCacheKey&, const TokenCacheKey&) = default;
};
struct TokenCacheKeyHash {
  size_t operator()(const TokenCacheKey& k) const;
};

// Built token lists by (design-system generation, scope, type). Lists of older generations go
// when the map next grows past LIMIT entries.
struct ListCache {
  static constexpr size_t LIMIT = 64;
  std::unordered_map<TokenCacheKey, std::shared_ptr<const TokenList>, TokenCacheKeyHash> map;

  // The shared list, built on the first ask (defined with the lists, editor/props/token_list.cpp).
  std::shared_ptr<const TokenList> get(const DesignSystems& set, const doc::ds::DsScope& scope,
                                       doc::ds::TokenType type);

  template <class... A>
  auto emplace(A&&... a) {
    return map.emplace(std::forward<A>(a)...);
  }
  size_t size() const { return map.size(); }
  bool empty() const { return map.empty(); }
  void clear() { map.clear(); }
};

}  // namespace pelm::editor::session
