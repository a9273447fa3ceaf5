/*
 * Converts mode keys between text, structure and canonical (axis, value) pairs. `ModeKey::single`
 * and `ModeKey::text` work on the key alone, while `canon_parts` resolves it against the declared
 * axes and asks `bare_axis` about values written without one. No state is kept, so the same bare
 * value may resolve differently under other axes.
 */
#include "doc/ds/mode_key.h"

#include <algorithm>

namespace pelm::doc::ds {
namespace {

bool lists(const ModeAxis& axis, std::string_view value) {
  return std::find(axis.values.begin(), axis.values.end(), value) != axis.values.end();
}

bool is_builtin_axis(std::string_view name) {
  return name == "theme" || name == "density" || name == "accessibility";
}

}  // namespace

std::string ModeKey::text() const {
  struct Visit {
    std::string operator()(const Default&) const { return "$default"; }
    std::string operator()(const Pair& p) const { return p.axis + "." + p.value; }
    std::string operator()(const Bare& b) const { return b.value; }
    std::string operator()(const Combo& c) const {
      // Lowered combinations hold no nested combinations, so one level of parts is all there is;
      // a nested one prints through a work list rather than recursion.
      std::string out;
      std::vector<std::pair<const ModeKey*, bool>> work;  // (key, needs a separator before it)
      // Pushed in reverse so that the stack pops the parts in written order.
      for (size_t i = c.parts.size(); i-- > 0;) work.push_back({&c.parts[i], i > 0});
      while (!work.empty()) {
        auto [k, sep] = work.back();
        work.pop_back();
        if (sep) out += ", ";
        if (auto* inner = k->get_if<Combo>()) {
          // The first inner part needs no separator, as the one before the nested key is already
          // written: a, (b, c) prints "a, b, c".
          for (size_t i = inner->parts.size(); i-- > 0;) work.push_back({&inner->parts[i], i > 0});
        } else {
          out += std::visit(*this, k->v);
        }
      }
      return out;
    }
  };
  return std::visit(Visit{}, v);
}

ModeKey ModeKey::single(std::string_view text) {
  if (text == "$default") return Default{};
  if (auto dot = text.find('.'); dot != std::string_view::npos)
    return Pair{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
  return Bare{std::string(text)};
}

std::optional<std::string> bare_axis(std::string_view value, std::span<const ModeAxis> axes) {
  // Runs before the fixed names below, so a declared `density` axis listing "dark" claims it,
  // while a custom axis listing "dark" does not.
  for (const ModeAxis& a : axes)
    if (is_builtin_axis(a.name) && lists(a, value)) return a.name;
  if (value == "dark" || value == "light") return "theme";
  for (const ModeAxis& a : axes)
    if (!is_builtin_axis(a.name) && lists(a, value)) return a.name;
  if (value == "compact" || value == "comfortable") return "density";
  if (value == "standard" || value == "large-text" || value == "high-contrast")
    return "accessibility";
  return std::nullopt;
}

std::optional<ModeParts> canon_parts(const ModeKey& key, std::span<const ModeAxis> axes) {
  auto one = [&](const ModeKey& k) -> std::optional<std::pair<std::string, std::string>> {
    if (auto* p = k.get_if<ModeKey::Pair>()) return std::pair{p->axis, p->value};
    if (auto* b = k.get_if<ModeKey::Bare>()) {
      auto axis = bare_axis(b->value, axes);
      if (!axis) return std::nullopt;
      return std::pair{std::move(*axis), b->value};
    }
    // A default or nested combination has no single pair, which makes the whole key unresolvable.
    return std::nullopt;
  };
  if (auto* combo = key.get_if<ModeKey::Combo>()) {
    ModeParts parts;
    for (const ModeKey& k : combo->parts) {
      auto p = one(k);
      if (!p) return std::nullopt;
      parts.push_back(std::move(*p));
    }
    std::stable_sort(parts.begin(), parts.end());
    // `std::unique` removes adjacent repeats only, so the sort must come first; "dark, theme.dark"
    // can then shrink to one pair.
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts;
  }
  auto p = one(key);
  if (!p) return std::nullopt;
  return ModeParts{std::move(*p)};
}

}  // namespace pelm::doc::ds
