/*
 * Answers queries over the ordered rows of a design system and replaces single values inside an
 * entry. Precedence comes from row order alone: lookups for one winner stop at the first hit from
 * the end, while merging queries run forwards and overwrite in place, so an item keeps its first
 * position but takes its last value. Nothing is cached, and returned pointers refer into the rows,
 * so changing the rows can invalidate them.
 */
#include "doc/ds/model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pelm::doc::ds {

// A `Type` entry also carries a name but yields null here, which keeps a lone $type row out of
// `get` and `names`.
const std::string* Entry::name() const {
  if (auto* s = get_if<Scale>()) return &s->name;
  if (auto* t = get_if<Token>()) return &t->name;
  if (auto* m = get_if<Moded>()) return &m->name;
  return nullptr;
}

bool Entry::replace_value(const std::optional<ModeParts>& key, std::span<const ModeAxis> axes,
                          Value value) {
  if (auto* moded = get_if<Moded>(); moded && !moded->branches.empty()) {
    for (size_t i = moded->branches.size(); i-- > 0;) {
      const ModeKey& k = moded->branches[i].first;
      bool match = false;
      if (key) {
        // Comparing canonical parts lets different spellings match: a bare dark that resolves to
        // theme equals the key theme.dark. A branch key without canonical parts, such as $default,
        // never matches a given key.
        auto parts = canon_parts(k, axes);
        match = parts && *parts == *key;
      } else {
        match = k.is<ModeKey::Default>();
      }
      if (match) {
        moded->branches[i].second = std::move(value);
        return true;
      }
    }
    return false;
  }
  if (auto* token = get_if<Token>(); token && !key) {
    token->value = std::move(value);
    return true;
  }
  return false;
}

std::string DsWarning::text() const {
  return "line " + std::to_string(line) + ": " + message;
}

std::string DsDiagnostic::text() const {
  return "line " + std::to_string(line) + ": " + message;
}

const Entry* DesignSystem::get(std::string_view name) const {
  // The test reads `i` before decrementing it, so the body sees size - 1 down to 0 and an empty
  // list ends without unsigned wrap-around.
  for (size_t i = rows.size(); i-- > 0;) {
    const std::string* n = rows[i].entry.name();
    if (n && *n == name) return &rows[i].entry;
  }
  return nullptr;
}

std::vector<std::string> DesignSystem::names() const {
  std::vector<std::string> out;
  // The views refer to names held in `rows`, not to the copies in `out`, whose strings may move
  // when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const Row& row : rows) {
    const std::string* n = row.entry.name();
    if (n && seen.insert(*n).second) out.push_back(*n);
  }
  return out;
}

std::vector<ModeAxis> DesignSystem::modes() const {
  std::vector<ModeAxis> out;
  std::unordered_map<std::string_view, size_t> index;  // axis name -> position in out
  for (const Row& row : rows) {
    auto* m = row.entry.get_if<Entry::Modes>();
    if (!m) continue;
    for (const ModeAxis& axis : m->axes) {
      // `out.size()` is read before the append, so it is the position a new axis is about to take.
      auto [it, fresh] = index.try_emplace(axis.name, out.size());
      if (fresh)
        out.push_back(axis);
      else
        out[it->second] = axis;
    }
  }
  return out;
}

void merge_active(ds::Active& held, const ds::Active& row) {
  if (row.brand) held.brand = row.brand;
  for (const auto& [axis, value] : row.modes) {
    auto it = std::find_if(held.modes.begin(), held.modes.end(),
                           [&](const auto& p) { return p.first == axis; });
    if (it != held.modes.end())
      it->second = value;
    else
      held.modes.emplace_back(axis, value);
  }
}

std::optional<ds::Active> DesignSystem::active() const {
  // merge_active of every row in turn, with an index of the held axes so that many selections
  // merge in linear time.
  std::optional<ds::Active> held;
  std::unordered_map<std::string_view, size_t> index;  // axis -> position in held->modes
  for (const Row& row : rows) {
    auto* a = row.entry.get_if<Entry::Active>();
    if (!a) continue;
    // Created before any field is read, so an active row without brand or modes still gives an
    // empty selection instead of nothing.
    if (!held) held.emplace();
    if (a->active.brand) held->brand = a->active.brand;
    for (const auto& [axis, value] : a->active.modes) {
      auto [it, fresh] = index.try_emplace(axis, held->modes.size());
      if (fresh)
        held->modes.emplace_back(axis, value);
      else
        held->modes[it->second].second = value;
    }
  }
  return held;
}

namespace {

// Null means no row of this case exists. A last row with an empty list is still returned, so it
// cancels earlier rows and matches nothing.
template <class Case>
const std::vector<std::string>* last_patterns(const std::vector<Row>& rows) {
  for (size_t i = rows.size(); i-- > 0;)
    if (auto* c = rows[i].entry.get_if<Case>()) return &c->patterns;
  return nullptr;
}

}  // namespace

bool DesignSystem::is_hidden(std::string_view name) const {
  auto* p = last_patterns<Entry::Hide>(rows);
  return p && pattern_match(*p, name);
}

bool DesignSystem::is_pinned(std::string_view name) const {
  auto* p = last_patterns<Entry::Pin>(rows);
  return p && pattern_match(*p, name);
}

bool DesignSystem::inherits_base() const {
  for (size_t i = rows.size(); i-- > 0;)
    if (auto* in = rows[i].entry.get_if<Entry::Inherits>()) return in->value;
  return true;
}

bool pattern_match(std::span<const std::string> patterns, std::string_view name) {
  for (const std::string& pattern : patterns) {
    std::string_view p = pattern;
    if (p.size() >= 2 && p.ends_with(".*")) {
      std::string_view prefix = p.substr(0, p.size() - 2);
      if (name == prefix) return true;
      // The size test must come first, since it makes the index valid. For color.* the prefix has
      // 5 characters: "colors" has 's' at index 5 and fails, "color.brand" has '.' there and
      // matches.
      if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.')
        return true;
    } else if (name == p) {
      return true;
    }
  }
  return false;
}

}  // namespace pelm::doc::ds
