/*
 * Sorts the tokens of one type into a tree of groups made from the dots in their names, and also
 * lists a sheet's tokens flat with their hidden and pinned marks. list filters the catalog's
 * names, places each entry and sorts the tree once at the end by stop_rank, so sizes and numbers
 * follow their scale rather than the alphabet. ListCache::get keeps finished trees by generation,
 * scope and type. Tree operations use a work list instead of recursion, so deeply nested names
 * cannot exhaust the call stack.
 */
#include "editor/props/token_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstring>
#include <numeric>
#include <utility>

#include "doc/ds/model.h"
#include "doc/ds/token_value.h"

namespace pelm::editor::session {

// ---- The group tree, kept off the call stack ----

namespace {
TokenGroup shallow(const TokenGroup& g) {
  TokenGroup out;
  out.name = g.name;
  out.path = g.path;
  out.entries = g.entries;
  return out;
}
}  // namespace

TokenGroup::TokenGroup(const TokenGroup& other) : name(other.name), path(other.path), entries(other.entries) {
  std::vector<std::pair<TokenGroup*, const TokenGroup*>> work{{this, &other}};
  while (!work.empty()) {
    auto [to, from] = work.back();
    work.pop_back();
    to->groups.reserve(from->groups.size());
    for (const TokenGroup& g : from->groups) to->groups.push_back(shallow(g));
    // Pointers to the children are taken only after the last push_back, and this vector does not
    // grow again, so they stay valid while they wait in work.
    for (size_t i = 0; i < from->groups.size(); ++i) work.emplace_back(&to->groups[i], &from->groups[i]);
  }
}

TokenGroup& TokenGroup::operator=(const TokenGroup& other) {
  if (this != &other) {
    // The full copy is made before anything here is released, so other may be a group inside this
    // very tree.
    TokenGroup copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TokenGroup& TokenGroup::operator=(TokenGroup&& other) noexcept {
  if (this == &other) return *this;
  TokenGroup old;
  old.groups = std::move(groups);  // released below without recursion
  name = std::move(other.name);
  path = std::move(other.path);
  entries = std::move(other.entries);
  groups = std::move(other.groups);
  other.groups.clear();
  return *this;
}

// Moves each child into one flat list before it dies, so a group is destroyed with no children
// left and the nesting depth costs heap, not stack.
TokenGroup::~TokenGroup() {
  std::vector<TokenGroup> work;
  for (TokenGroup& g : groups) work.push_back(std::move(g));
  groups.clear();
  while (!work.empty()) {
    TokenGroup g = std::move(work.back());
    work.pop_back();
    for (TokenGroup& c : g.groups) work.push_back(std::move(c));
    g.groups.clear();
  }
}

namespace {

// The stable order of `keys` with their ranks, as a permutation.
std::vector<size_t> order_of(const std::vector<std::string_view>& keys) {
  std::vector<std::pair<props::StopRank, std::string_view>> ranked;
  ranked.reserve(keys.size());
  for (std::string_view k : keys) ranked.emplace_back(props::stop_rank(k), k);
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Equal ranks fall back to byte order: 02 and 2 both rank as the number 2, and 02 goes first.
  // Names that are neither known words nor numbers share one rank, so this alone orders them.
  std::ranges::stable_sort(order, [&](size_t a, size_t b) {
    const int c = props::compare(ranked[a].first, ranked[b].first);
    return c != 0 ? c < 0 : ranked[a].second < ranked[b].second;
  });
  return order;
}

template <class T, class Key>
void sort_by(std::vector<T>& items, Key key) {
  if (items.size() < 2) return;
  // The keys are views into the items' own strings. The order must be complete before the first
  // item moves, since moving a string can leave its view dangling.
  std::vector<std::string_view> keys;
  keys.reserve(items.size());
  for (const T& t : items) keys.push_back(key(t));
  const std::vector<size_t> order = order_of(keys);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace

void TokenGroup::sort() {
  std::vector<TokenGroup*> work{this};
  while (!work.empty()) {
    TokenGroup* g = work.back();
    work.pop_back();
    sort_by(g->entries, [](const TokenEntry& e) { return std::string_view(e.short_name); });
    sort_by(g->groups, [](const TokenGroup& c) { return std::string_view(c.name); });
    // The children are queued only after the sort, which moves them to a new vector and would
    // leave earlier pointers dangling.
    for (TokenGroup& c : g->groups) work.push_back(&c);
  }
}

std::vector<const TokenEntry*> TokenGroup::all() const {
  std::vector<const TokenEntry*> out;
  std::vector<const TokenGroup*> work{this};
  while (!work.empty()) {
    const TokenGroup* g = work.back();
    work.pop_back();
    for (const TokenEntry& e : g->entries) out.push_back(&e);
    // Pushed in reverse so that the first group is popped first. The pointers in the answer hold
    // only until the tree is changed.
    for (size_t i = g->groups.size(); i-- > 0;) work.push_back(&g->groups[i]);
  }
  return out;
}

std::shared_ptr<const TokenList> ListCache::get(const DesignSystems& set, const doc::ds::DsScope& scope,
                                                doc::ds::TokenType type) {
  TokenCacheKey key{set.generation, scope, type};
  // LIMIT starts a sweep rather than capping the map: past it, lists of other generations go and
  // those of the current one stay. Callers still holding a swept list keep it alive through their
  // shared_ptr.
  if (map.size() > LIMIT) std::erase_if(map, [&](const auto& kv) { return kv.first.generation != set.generation; });
  if (auto it = map.find(key); it != map.end()) return it->second;
  auto built = std::make_shared<const TokenList>(props::list(set, scope, type));
  map.emplace(std::move(key), built);
  return built;
}

}  // namespace pelm::editor::session

namespace pelm::editor::props {

namespace {

using doc::ds::TokenType;
using doc::ds::TokenValue;

// Position is rank in these three lists, so moving a word changes the sort order.
constexpr std::array<std::string_view, 9> INTENSITY{"hint", "faint", "subtle", "soft",   "mid",
                                                    "firm", "bold",  "strong", "intense"};
constexpr std::array<std::string_view, 5> SIZES{"xs", "sm", "md", "lg", "xl"};
constexpr std::array<std::string_view, 6> SPACING{"none", "tight", "snug", "normal", "relaxed", "loose"};

std::optional<uint32_t> index_in(std::span<const std::string_view> words, std::string_view s) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == s) return static_cast<uint32_t>(i);
  return std::nullopt;
}

// "2xl" to "20xl": 5 to 23.
std::optional<uint32_t> big_size(std::string_view s) {
  if (s.size() < 3 || s.size() > 4 || !s.ends_with("xl")) return std::nullopt;
  const std::string_view digits = s.substr(0, s.size() - 2);
  if (digits.front() == '0') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size() || n < 2 || n > 20) return std::nullopt;
  // Continues where SIZES ends: xl has index 4, so 2xl gives 2 + 3 = 5.
  return n + 3;
}

size_t digits_at(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  return j - i;
}

// Optional sign, digits, optional "." and digits, optional exponent.
bool decimal_shape(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t n = digits_at(s, i);
  if (n == 0) return false;
  i += n;
  if (i < s.size() && s[i] == '.') {
    n = digits_at(s, ++i);
    if (n == 0) return false;
    i += n;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    n = digits_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return i == s.size();
}

// Types not named here must hold numbers, and so must a new TokenType until it gets a case.
bool kind_fits(const TokenValue& v, TokenType type) {
  switch (type) {
    case TokenType::Color:
      return v.is<TokenValue::Color>();
    case TokenType::String:
    case TokenType::FontFamily:
      return v.is<TokenValue::Text>();
    case TokenType::Boolean:
      return v.is<TokenValue::Bool>();
    case TokenType::Typography:
      return v.is<TokenValue::Record>();
    case TokenType::Shadow:
      return v.is<TokenValue::List>() || v.is<TokenValue::Record>();
    default:
      return v.is<TokenValue::Number>();
  }
}

// The last hide and pin patterns of a design system, found once for many names.
struct Marks {
  const std::vector<std::string>* hide = nullptr;
  const std::vector<std::string>* pin = nullptr;

  explicit Marks(const doc::ds::DesignSystem& ds) {
    // Searching from the end makes the last Hide row and the last Pin row count; earlier rows are
    // replaced whole, not merged. The pointers lead into the design system, which must outlive
    // this object.
    for (size_t i = ds.rows.size(); i-- > 0 && (!hide || !pin);) {
      if (const auto* h = ds.rows[i].entry.get_if<doc::ds::Entry::Hide>(); h && !hide) hide = &h->patterns;
      if (const auto* p = ds.rows[i].entry.get_if<doc::ds::Entry::Pin>(); p && !pin) pin = &p->patterns;
    }
  }
  bool hidden(std::string_view name) const { return hide && doc::ds::pattern_match(*hide, name); }
  bool pinned(std::string_view name) const { return pin && doc::ds::pattern_match(*pin, name); }
};

// Adds the entry below the groups its name's dots make, creating them in order.
void place(TokenGroup& root, TokenEntry entry) {
  const size_t last = entry.name.rfind('.');
  if (last == std::string::npos) {
    root.entries.push_back(std::move(entry));
    return;
  }
  // Each new group's path is a prefix length over one shared copy of the name. For
  // color.text.muted the groups are color with length 5 and color.text with length 10, and the
  // entry lands in the second.
  auto shared = std::make_shared<const std::string>(entry.name);
  const std::string_view prefix = std::string_view(*shared).substr(0, last);
  TokenGroup* at = &root;
  size_t from = 0;
  for (;;) {
    const size_t dot = prefix.find('.', from);
    const size_t end = dot == std::string_view::npos ? prefix.size() : dot;
    const std::string_view segment = prefix.substr(from, end - from);
    auto it = std::ranges::find(at->groups, segment, &TokenGroup::name);
    if (it == at->groups.end()) {
      TokenGroup g;
      g.name = std::string(segment);
      g.path = session::GroupPath(shared, end);
      at->groups.push_back(std::move(g));
      it = at->groups.end() - 1;
    }
    at = &*it;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  at->entries.push_back(std::move(entry));
}

}  // namespace

// cls puts known words before numbers and numbers before other names. For words, value tells the
// list and index the place in it: md is {0, 1, 2}, 2xl is {0, 1, 5}. For a number, value is the
// number itself: +1.5 is {1, 1.5, 0}.
StopRank stop_rank(std::string_view s) {
  if (auto i = index_in(INTENSITY, s)) return {0, 0, *i};
  if (auto i = index_in(SIZES, s)) return {0, 1, *i};
  if (auto i = big_size(s)) return {0, 1, *i};
  if (auto i = index_in(SPACING, s)) return {0, 2, *i};
  // from_chars alone would also take inf and nan, so the shape is checked first. It does not
  // accept a leading plus, hence the cut.
  if (decimal_shape(s)) {
    const std::string_view body = s.front() == '+' ? s.substr(1) : s;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc{} && end == body.data() + body.size() && std::isfinite(v)) return {1, v, 0};
  }
  return {2, 0, 0};
}

int compare(const StopRank& a, const StopRank& b) {
  if (a.cls != b.cls) return a.cls < b.cls ? -1 : 1;
  // strong_order is a total order on doubles, so -0 sorts before 0 and the sort gets a consistent
  // answer.
  if (const auto o = std::strong_order(a.value, b.value); o != 0) return o < 0 ? -1 : 1;
  if (a.index != b.index) return a.index < b.index ? -1 : 1;
  return 0;
}

TokenList list(const session::DesignSystems& set, const doc::ds::DsScope& scope, TokenType type) {
  TokenList out;
  out.scope = scope;
  out.type = type;
  const Sheet* sheet = set.sheets.sheet_for(scope);
  if (!sheet) return out;
  const Marks marks(sheet->system);
  for (const std::string& name : sheet->catalog.token_names()) {
    if (sheet->catalog.token_type(name) != type || marks.hidden(name)) continue;
    // A token that does not resolve in this scope, or whose value is of another kind than its
    // type, is left out, so count covers only entries in the tree.
    auto value = sheet->catalog.resolve(name, scope);
    if (!value || !kind_fits(*value, type)) continue;
    const size_t dot = name.rfind('.');
    TokenEntry e{name, dot == std::string::npos ? name : name.substr(dot + 1), std::move(*value),
                 marks.pinned(name), type};
    place(out.root, std::move(e));
    ++out.count;
  }
  out.root.sort();
  return out;
}

// Unlike list, keeps hidden tokens and those that do not resolve, in the order token_names gives.
std::vector<PanelToken> panel(const session::DesignSystems& set, const doc::ds::DsScope& scope) {
  std::vector<PanelToken> out;
  const Sheet* sheet = set.sheets.sheet_for(scope);
  if (!sheet) return out;
  const Marks marks(sheet->system);
  const std::vector<std::string> names = sheet->catalog.token_names();
  out.reserve(names.size());
  for (const std::string& name : names)
    out.push_back(PanelToken{name, sheet->catalog.resolve(name, scope), marks.hidden(name),
                             marks.pinned(name), sheet->catalog.token_type(name)});
  return out;
}

}  // namespace pelm::editor::props
