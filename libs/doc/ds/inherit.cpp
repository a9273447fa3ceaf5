/*
 * Merges a child design system with its parent into a new one and leaves both inputs as they are.
 * `DesignSystem::inherit` copies the parent's rows, has `Unsetter` strip what the child unsets,
 * and then builds the output in a fixed order: file data, modes, active modes, tokens, hide and
 * pin. Unsetting must come before the output is built, because each later step reads the stripped
 * copy. Paths that match nothing become warnings, not errors.
 */
#include "doc/ds/inherit.h"

#include <algorithm>
#include <unordered_map>

namespace pelm::doc::ds {
namespace {

using Rows = std::vector<Row>;

// The name of a row that defines or types a token.
const std::string* token_row_name(const Entry& e) {
  // Type rows count as rows of their token, so they are unset with it and stay grouped with it in
  // the merge.
  if (auto* t = e.get_if<Entry::Type>()) return &t->name;
  return e.name();
}

// The merge of every `active` row, as `DesignSystem::active` builds it.
std::optional<Active> active_of(const Rows& rows) {
  // Stays empty when there is no `active` row, which the caller needs to tell whether to write one
  // at all.
  std::optional<Active> out;
  for (const Row& row : rows) {
    auto* a = row.entry.get_if<Entry::Active>();
    if (!a) continue;
    if (!out) out.emplace();
    merge_active(*out, a->active);
  }
  return out;
}

// A key made of "|"-separated key texts: one part is that key, several a combination.
ModeKey branch_key(std::string_view text) {
  std::vector<ModeKey> parts;
  for (size_t start = 0;;) {
    size_t bar = text.find('|', start);
    // Without a further bar, `bar` is npos and substr stops at the end of the text.
    // `theme.dark|density.compact` gives two parts and so a combination.
    parts.push_back(ModeKey::single(text.substr(start, bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() == 1) return std::move(parts.front());
  return ModeKey::Combo{std::move(parts)};
}

// Applies unset paths to a copy of the parent's rows.
class Unsetter {
 public:
  // Both arguments are held by reference and must outlive the object. `rows` is changed in place.
  Unsetter(Rows& rows, const std::vector<ModeAxis>& axes) : rows_(rows), axes_(axes) {}

  // Applies one path; true when it changed the rows.
  bool apply(std::string_view path) {
    // The first reading that fits wins, so the order matters: row kinds, then every token's
    // branch, a mode value, one token's branch, and last a whole token or field.
    if (path == "active") return remove_rows([](const Entry& e) { return e.is<Entry::Active>(); });
    if (path == "hide") return remove_rows([](const Entry& e) { return e.is<Entry::Hide>(); });
    if (path == "pin") return remove_rows([](const Entry& e) { return e.is<Entry::Pin>(); });
    if (path.starts_with("*.")) return all_tokens_branch(path.substr(2));
    if (mode_value(path)) return true;
    if (token_branch(path)) return true;
    return whole_token(path);
  }

 private:
  // Removes the branches `match` picks from the moded rows `which` picks, then the rows that
  // this left with no branch.
  template <class Which, class Match>
  bool remove_branches(Which which, Match match) {
    bool changed = false;
    // Marks only rows this call emptied, so a moded row that had no branches before is kept.
    std::vector<bool> emptied(rows_.size(), false);
    for (size_t i = 0; i < rows_.size(); ++i) {
      auto* m = rows_[i].entry.get_if<Entry::Moded>();
      if (!m || !which(*m)) continue;
      const size_t before = m->branches.size();
      std::erase_if(m->branches, [&](const auto& b) { return match(b.first); });
      if (m->branches.size() == before) continue;
      changed = true;
      emptied[i] = m->branches.empty();
    }
    if (changed) {
      // Moves the remaining rows forward in their order. The test on `kept` avoids moving a row
      // onto itself.
      size_t kept = 0;
      for (size_t i = 0; i < rows_.size(); ++i) {
        if (emptied[i]) continue;
        if (kept != i) rows_[kept] = std::move(rows_[i]);
        ++kept;
      }
      rows_.resize(kept);
    }
    return changed;
  }

  template <class Pred>
  bool remove_rows(Pred pred) {
    return std::erase_if(rows_, [&](const Row& r) { return pred(r.entry); }) > 0;
  }

  bool has_parts(const ModeKey& key, const ModeParts& want) const {
    // Compares canonical parts, so two spellings of one mode key count as equal. A key without
    // canonical parts never matches.
    auto parts = canon_parts(key, axes_);
    return parts && *parts == want;
  }

  // "*." then keys: that branch in every token.
  bool all_tokens_branch(std::string_view keys) {
    // Keys that can't be resolved against the axes match nothing, and the path ends up as a
    // warning.
    auto want = canon_parts(branch_key(keys), axes_);
    if (!want) return false;
    return remove_branches([](const Entry::Moded&) { return true; },
                           [&](const ModeKey& k) { return has_parts(k, *want); });
  }

  // axis.value: every branch that involves the mode value.
  bool mode_value(std::string_view path) {
    const size_t dot = path.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view axis = path.substr(0, dot), value = path.substr(dot + 1);
    // `theme` and `density` are known axes even when neither system declares them.
    const bool known_axis =
        axis == "theme" || axis == "density" ||
        std::any_of(axes_.begin(), axes_.end(), [&](const ModeAxis& a) { return a.name == axis; });
    if (!known_axis || value.find('.') != std::string_view::npos) return false;
    // A row of exactly this name takes precedence: with a token called `theme.dark`, the path
    // means that token and not the mode.
    for (const Row& r : rows_)
      if (const std::string* n = r.entry.name(); n && *n == path) return false;
    return remove_branches([](const Entry::Moded&) { return true; },
                           [&](const ModeKey& k) {
                             auto parts = canon_parts(k, axes_);
                             if (!parts) return false;
                             // One matching part is enough, so a combination of dark with another
                             // mode goes as well.
                             return std::any_of(parts->begin(), parts->end(), [&](const auto& p) {
                               return p.first == axis && p.second == value;
                             });
                           });
  }

  // token.keys: one branch of a moded token.
  bool token_branch(std::string_view path) {
    // Token names contain dots themselves, so each split is tried from the left: `color.bg.dark`
    // is read as `color` with `bg.dark`, then as `color.bg` with `dark`.
    for (size_t dot = path.find('.'); dot != std::string_view::npos;
         dot = path.find('.', dot + 1)) {
      const std::string_view prefix = path.substr(0, dot), rest = path.substr(dot + 1);
      const Entry* last = nullptr;
      for (const Row& r : rows_)
        if (const std::string* n = r.entry.name(); n && *n == prefix) last = &r.entry;
      // The last row of a name decides what the token is. If that row isn't moded, this split is
      // passed over.
      if (!last || !last->is<Entry::Moded>()) continue;
      auto want = canon_parts(branch_key(rest), axes_);
      // `$default` is accepted by its spelling when it has no mode parts, and is then matched by
      // the kind of key.
      const bool default_branch = !want && rest == "$default";
      if (!want && !default_branch) continue;
      // Acts on all moded rows of the name, not just the last one looked at above.
      bool changed =
          remove_branches([&](const Entry::Moded& m) { return m.name == prefix; },
                          [&](const ModeKey& k) {
                            return default_branch ? k.is<ModeKey::Default>() : has_parts(k, *want);
                          });
      if (changed) return true;
    }
    return false;
  }

  // The whole token, else one field of a record token.
  bool whole_token(std::string_view path) {
    // Takes out all rows of the name at once, type rows included.
    if (remove_rows([&](const Entry& e) {
          const std::string* n = token_row_name(e);
          return n && *n == path;
        }))
      return true;
    for (size_t dot = path.find('.'); dot != std::string_view::npos;
         dot = path.find('.', dot + 1)) {
      const std::string_view prefix = path.substr(0, dot), field = path.substr(dot + 1);
      bool removed = false;
      // The call stands before `|| removed` so that it runs for each row of the token. The other
      // way round, the first success would skip the rest.
      for (Row& r : rows_)
        if (auto* t = r.entry.get_if<Entry::Token>(); t && t->name == prefix)
          removed = merge::remove_field(t->value, field) || removed;
      if (removed) return true;
    }
    return false;
  }

  Rows& rows_;
  const std::vector<ModeAxis>& axes_;
};

// The first row of a kind, from the child when it has one, else from the parent's rows.
template <class Kind>
const Kind* first_of(const Rows& child, const Rows& parent) {
  // The child is searched in full first, so its row wins wherever it stands. The pointer leads
  // into one of the two lists, which must stay unchanged while it is used.
  for (const Rows* rows : {&child, &parent})
    for (const Row& r : *rows)
      if (auto* k = r.entry.get_if<Kind>()) return k;
  return nullptr;
}

// The last row of a kind, from the child when it has one, else from the parent's rows.
template <class Kind>
const Kind* last_of(const Rows& child, const Rows& parent) {
  // Hide and pin lists are not joined: the child's last row replaces the parent's entirely.
  for (const Rows* rows : {&child, &parent})
    for (size_t i = rows->size(); i-- > 0;)
      if (auto* k = (*rows)[i].entry.get_if<Kind>()) return k;
  return nullptr;
}

}  // namespace

namespace merge {

bool remove_field(Value& value, std::string_view path) {
  // Bounded by the nesting of values, which the grammar caps.
  auto* rec = value.get_if<Value::Record>();
  if (!rec) return false;
  auto& fields = rec->fields;
  // The full path is tried as a key before it is split, so a field whose own key contains a dot
  // can be removed.
  auto whole =
      std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == path; });
  if (whole != fields.end()) {
    fields.erase(whole);
    return true;
  }
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view head = path.substr(0, dot), rest = path.substr(dot + 1);
  // Goes on to the next field with the same key if the path isn't found in the first.
  for (auto& [key, inner] : fields)
    if (key == head && remove_field(inner, rest)) return true;
  return false;
}

}  // namespace merge

DesignSystem DesignSystem::inherit(const DesignSystem& parent) const {
  // 1. Opt-out.
  for (size_t i = rows.size(); i-- > 0;) {
    // Only the last `inherits` row counts. If its value is unset or false, the child comes back as
    // it is, without the parent's rows or warnings.
    if (auto* inh = rows[i].entry.get_if<Entry::Inherits>()) {
      if (!inh->value) return *this;
      break;
    }
  }

  // 2. Start.
  Rows r = parent.rows;
  DesignSystem out;
  out.warnings = parent.warnings;
  out.warnings.insert(out.warnings.end(), warnings.begin(), warnings.end());

  // 3. Merged axes.
  std::vector<ModeAxis> axes = parent.modes();
  // For an axis both declare, the child's value list replaces the parent's as a whole but keeps
  // the parent's position. New axes follow at the end.
  for (ModeAxis& axis : modes()) {
    auto same = std::find_if(axes.begin(), axes.end(),
                             [&](const ModeAxis& a) { return a.name == axis.name; });
    if (same != axes.end())
      same->values = std::move(axis.values);
    else
      axes.push_back(std::move(axis));
  }

  // 4. Unsetting.
  Unsetter unsetter(r, axes);
  // Paths are applied in order to the same copy, so one that repeats an earlier path finds nothing
  // left and is warned about.
  for (const Row& row : rows) {
    auto* u = row.entry.get_if<Entry::Unset>();
    if (!u) continue;
    for (const std::string& path : u->paths)
      if (!unsetter.apply(path))
        out.warnings.push_back(
            {"unset { " + path + " }: matches nothing the parent defines", row.line});
  }

  // 5. Output rows.
  Rows& o = out.rows;
  if (auto* f = first_of<Entry::File>(rows, r)) o.push_back({*f, 0});
  if (auto* v = first_of<Entry::Version>(rows, r)) o.push_back({*v, 0});
  if (!axes.empty()) o.push_back({Entry::Modes{axes}, 0});
  // Root and inherits rows come from the child alone. The parent's are dropped.
  for (const Row& row : rows)
    if (row.entry.is<Entry::Root>() || row.entry.is<Entry::Inherits>()) o.push_back(row);
  // Read after unsetting, so `unset { active }` leaves only what the child sets itself.
  std::optional<Active> active = active_of(r);
  if (auto child_active = active_of(rows)) {
    if (active)
      merge_active(*active, *child_active);
    else
      active = std::move(child_active);
  }
  if (active) o.push_back({Entry::Active{std::move(*active)}, 0});

  // Token rows: the parent's in order, each name's child rows right after its last parent row,
  // then the child's new names, grouped by name in order of first appearance.
  std::vector<const Row*> p;
  // The keys and row pointers refer into `r` and `rows`, so neither list may change from here on.
  std::unordered_map<std::string_view, size_t> last_in_p;
  for (const Row& row : r) {
    if (const std::string* n = token_row_name(row.entry)) {
      // Overwritten by each later row of the name, so it ends at the last. For parent rows a, b, a
      // and child rows a, c, the child's a is attached at index 2 and the output is a, b, a, a, c.
      last_in_p[*n] = p.size();
      p.push_back(&row);
    }
  }
  std::vector<std::vector<const Row*>> attached(p.size());
  std::vector<std::vector<const Row*>> groups;
  std::unordered_map<std::string_view, size_t> group_of;
  for (const Row& row : rows) {
    const std::string* n = token_row_name(row.entry);
    if (!n) continue;
    if (auto it = last_in_p.find(*n); it != last_in_p.end()) {
      attached[it->second].push_back(&row);
    } else {
      // The index offered is the one the new group is about to get, so map and list stay in step.
      // New child rows c, d, c come out as c, c, d.
      auto [g, fresh] = group_of.try_emplace(*n, groups.size());
      if (fresh) groups.emplace_back();
      groups[g->second].push_back(&row);
    }
  }
  for (size_t i = 0; i < p.size(); ++i) {
    o.push_back(*p[i]);
    for (const Row* c : attached[i]) o.push_back(*c);
  }
  for (const auto& group : groups)
    for (const Row* c : group) o.push_back(*c);

  if (auto* h = last_of<Entry::Hide>(rows, r)) o.push_back({*h, 0});
  if (auto* pin = last_of<Entry::Pin>(rows, r)) o.push_back({*pin, 0});
  // The child's unset rows are kept in the result although they have been applied. The parent's
  // are not carried over.
  for (const Row& row : rows)
    if (row.entry.is<Entry::Unset>()) o.push_back(row);
  return out;
}

}  // namespace pelm::doc::ds
