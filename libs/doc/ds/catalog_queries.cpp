// The catalog's questions about names for the editor and the checks: provenance, the names a
// token list offers, references between tokens, stop suggestions, whether a literal fits a type,
// and the in-place refresh of one token.
#include <algorithm>
#include <set>

#include "doc/ds/catalog.h"
#include "doc/ds/name_util.h"

namespace pelm::doc::ds {
namespace {

// The stop a token list suggests first for a family used alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> FAMILY_DEFAULTS{{
    {"spacing", "md"},
    {"radius", "lg"},
    {"font.size", "lg"},
    {"font.weight", "bold"},
    {"font.lineHeight", "normal"},
    {"font.letterSpacing", "normal"},
    {"stroke.width", "md"},
    {"visibility", "subtle"},
}};

// The other two kinds, Role and Number, are what a scale stores for its role tokens and its listed
// or fixed stops, so a row edit must not replace them.
bool is_written_token(const resolve::Tok& tok) {
  return tok.is<resolve::Tok::Value>() || tok.is<resolve::Tok::Modes>();
}

}  // namespace

// The kind test alone would not do: a name with an entry in provenances was stored by a scale. A
// token row that takes over a listed stop, as n.1: 5 does over n: number([1, 2]), has no such
// entry and so counts as a row of its own.
bool Catalog::defines_row(std::string_view name) const {
  auto it = toks.find(name);
  return it != toks.end() && is_written_token(it->second) && !provenances.contains(name);
}

bool Catalog::refresh(std::string_view name, const Row& row) {
  const std::string* row_name = row.entry.name();
  if (!row_name || *row_name != name || !defines_row(name)) return false;
  auto tok = tok_of(axes, row);
  if (!tok) return false;  // a scale row defines no stored value
  // The lookup cannot miss, because defines_row has just found this name and nothing was inserted
  // or erased since.
  resolve::Tok& stored = toks.find(name)->second;
  // tok_of sees just the axes and the row, so it cannot infer a type from the catalog's scales.
  // The old type has to be copied before the next assignment overwrites it.
  tok->type = stored.type;  // types stay as built
  stored = std::move(*tok);
  return true;
}

// Stored names are answered first and without evaluating them, so a stored token that resolves to
// nothing still has a provenance. A generated name must yield a value before its origin is worked
// out.
std::optional<Provenance> Catalog::provenance(std::string_view name) const {
  name = drop_dollar(name);
  if (toks.contains(name)) {
    if (auto it = provenances.find(name); it != provenances.end()) return it->second;
    return Provenance::Declared{};
  }
  if (!generated(name)) return std::nullopt;
  // A number seed matches neither case and falls through to the stop checks below.
  if (auto it = seeds.find(name); it != seeds.end()) {
    if (it->second.is<Seed::Color>()) return Provenance::Seed{std::string(name)};
    if (it->second.is<Seed::Text>()) return Provenance::TextSeed{std::string(name)};
  }
  // The split is at the last dot because scale names may contain dots themselves: color.brand.400
  // is looked up as scale color.brand with stop 400. The upper bound keeps the cast to uint16_t
  // from wrapping.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    auto it = seeds.find(name.substr(0, dot));
    auto stop = canonical_index(name.substr(dot + 1));
    if (it != seeds.end() && it->second.is<Seed::Color>() && stop && *stop <= 65535)
      return Provenance::RampColor{std::string(name.substr(0, dot)), static_cast<uint16_t>(*stop)};
  }
  // The size test leaves out the bare family name, which is not a stop of itself.
  for (std::string_view family : STOP_FAMILIES)
    if (name.size() > family.size() && in_family(name, family))
      return Provenance::FamilyStop{std::string(family)};
  return std::nullopt;
}

std::vector<std::string> Catalog::token_names() const {
  // The set gives the byte order and removes duplicates, such as a family stop that is also stored
  // by a scale or a token row.
  std::set<std::string, std::less<>> all;
  for (const auto& [name, tok] : toks) all.insert(name);
  for (const auto& [name, seed] : seeds) {
    if (seed.is<Seed::Color>()) {
      all.insert(name);
      // Together with the seed's own name this offers 12 names for one colour scale.
      for (std::string_view stop : COLOR_STOPS) all.insert(name + "." + std::string(stop));
    } else if (seed.is<Seed::Text>() && in_family(name, "font.family")) {
      all.insert(name);
    }
  }
  for (std::string_view family : STOP_FAMILIES) {
    // The seed must sit under exactly the family's name; a scale called spacing.inner would not
    // make the family generate stops.
    auto it = seeds.find(family);
    if (it == seeds.end() || !it->second.is<Seed::Number>()) continue;
    for (const std::string& stop : family_stop_names(family))
      all.insert(std::string(family) + "." + stop);
  }
  std::vector<std::string> out;
  out.reserve(all.size());
  // Names were gathered without asking whether they have a value, so has drops the stops that this
  // seed does not generate.
  for (const std::string& name : all)
    if (has(name)) out.push_back(name);
  return out;
}

void Catalog::word_refs(const Value& value, std::vector<std::string>& out) const {
  // Lists, records and calls are not searched for words. The "$" is dropped so that the result can
  // be compared with the keys of toks.
  auto* w = value.get_if<Value::Word>();
  if (w && is_reference(w->text)) out.emplace_back(drop_dollar(w->text));
}

std::vector<std::pair<std::string, std::vector<std::string>>> Catalog::edges() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [name, tok] : toks) {
    std::vector<std::string> refs;
    if (auto* v = tok.get_if<resolve::Tok::Value>()) {
      word_refs(v->value, refs);
    } else if (auto* m = tok.get_if<resolve::Tok::Modes>()) {
      // The default's reference comes before those of the branches, and repeats stay: a default of
      // a with branches b.1 and a gives a, b.1, a.
      if (m->map->fallback) word_refs(*m->map->fallback, refs);
      for (const auto& [parts, value] : m->map->branches) word_refs(value, refs);
    } else if (auto* r = tok.get_if<resolve::Tok::Role>()) {
      const auto& stops = *r->role.stops;
      // A negative index turns into a huge unsigned number, so the one bound check below covers
      // both ends. The index is used as stored, without running the role's program, so the edge
      // does not depend on a scope.
      auto i = static_cast<size_t>(r->role.index);
      if (i < stops.size()) refs.push_back(stops[i]);
    }
    // References to generated names and to nothing are no edges.
    std::erase_if(refs, [&](const std::string& ref) { return !toks.contains(ref); });
    if (!refs.empty()) out.emplace_back(name, std::move(refs));
  }
  // The hash map yields its entries in no fixed order; sorting makes the result repeatable.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::optional<std::string> Catalog::suggest_stop(std::string_view name) const {
  name = drop_dollar(name);
  if (!number_scales.contains(name)) return std::nullopt;
  std::string_view self = drop_dollar(name);
  if (toks.contains(self) || generated(self)) return std::nullopt;  // resolves by itself

  // Candidates are tried in order: the family's usual stop, the default of the scale's kind, then
  // stop 1. For a plain size: number([1, 2, 3]) the result is size.1.
  std::vector<std::string_view> candidates;
  for (const auto& [family, stop] : FAMILY_DEFAULTS)
    if (family == name) candidates.push_back(stop);
  if (auto it = kinds.find(name); it != kinds.end()) candidates.push_back(default_stop(it->second));
  candidates.push_back("1");
  for (std::string_view stop : candidates) {
    std::string full = std::string(name) + "." + std::string(stop);
    if (has(full)) return full;
  }
  return std::nullopt;
}

// Lists and records are judged by shape alone and their contents are not evaluated, so an empty
// record fits Typography. Words are split first into references, which get no verdict, and
// keywords, which literal_word decides.
std::optional<bool> Catalog::literal_fits(const Value& value, TokenType type) const {
  if (value.is<Value::List>()) return type == TokenType::Shadow;
  if (value.is<Value::Record>()) return type == TokenType::Typography;
  if (value.is<Value::Call>()) return false;
  if (auto* w = value.get_if<Value::Word>()) {
    if (is_reference(w->text)) return std::nullopt;  // not judged
    return literal_word(w->text, type).has_value();
  }
  // References have returned above, so the empty scope has no modes to choose between, and a small
  // budget replaces the default one.
  resolve::Ctx ctx;
  ctx.budget = 16;
  return eval(value, type, DsScope{}, ctx).has_value();
}

}  // namespace pelm::doc::ds
