// Building the catalog from the rows, and the queries about names and types.
#include "doc/ds/catalog.h"

#include <algorithm>

#include "doc/ds/name_util.h"

namespace pelm::doc::ds {
namespace {

// The indices the t-shirt roles xs, sm, md, lg, xl, 2xl, 3xl, 4xl, 5xl and 6xl take over a ramp:
// the 1st, 2nd, 4th, 6th, 8th, 12th, 16th, 20th, 24th and 32nd stops.
constexpr std::array<int64_t, 10> TSHIRT_RAMP_INDICES{0, 1, 3, 5, 7, 11, 15, 19, 23, 31};

// The families whose names give a type, in the order they are tried.
struct TypeFamily {
  std::string_view family;
  TokenType type;
};
constexpr std::array<TypeFamily, 12> TYPE_FAMILIES{{
    {"spacing", TokenType::Spacing},
    {"radius", TokenType::Radius},
    {"font.size", TokenType::FontSize},
    {"font.family", TokenType::FontFamily},
    {"font.weight", TokenType::FontWeight},
    {"font.lineHeight", TokenType::LineHeight},
    {"lineHeight", TokenType::LineHeight},
    {"font.letterSpacing", TokenType::LetterSpacing},
    {"stroke.width", TokenType::StrokeWidth},
    {"typography", TokenType::Typography},
    {"shadow", TokenType::Shadow},
    {"opacity", TokenType::Opacity},
}};

}  // namespace

Catalog DesignSystem::catalog() const {
  return Catalog(*this);
}

// Goes through the rows once in order, so a later row replaces what an earlier one stored under
// the same name. The list of names keeps each row name once, at its first appearance.
Catalog::Catalog(const DesignSystem& ds) : axes(ds.modes()) {
  NameSet seen;
  for (const Row& row : ds.rows) {
    const Entry& e = row.entry;
    const std::string* name = e.name();
    if (name && !seen.contains(*name)) {
      seen.insert(*name);
      names.push_back(*name);
    }
    // These are the two kinds for which tok_of gives a token, so its result can be dereferenced
    // unchecked; both must also have a name.
    if (e.is<Entry::Token>() || e.is<Entry::Moded>()) {
      // A declared token takes a generated name over.
      toks.insert_or_assign(*name, *tok_of(axes, row));
      provenances.erase(*name);
    } else if (auto* s = e.get_if<Entry::Scale>()) {
      add_scale(s->name, s->scale);
    } else if (auto* t = e.get_if<Entry::Type>()) {
      // A type name that is not recognised is skipped, and an earlier type for the same name
      // stays.
      if (auto type = token_type_from_name(t->type)) types.insert_or_assign(t->name, *type);
    }
  }
  // Types are set only after the last row, because a type row or a number scale may come after the
  // tokens it affects.
  for (auto& [name, tok] : toks) tok.type = token_type(name);
}

// Records the scale's seed and kind, then stores its tokens in three steps: listed stops, roles,
// fixed stops. Each step overwrites equal names from the one before, so their order decides which
// token wins. A list and a ramp both set `listed`; the other bases leave it null.
void Catalog::add_scale(const std::string& name, const Scale& scale) {
  const ScaleBase& base = scale.base;
  const std::vector<double>* listed = nullptr;
  bool ramp = false;
  if (auto* l = base.get_if<ScaleBase::List>()) listed = &l->values;
  if (auto* r = base.get_if<ScaleBase::Ramp>()) listed = &r->values, ramp = true;

  // The seed. Lowering never makes an empty list; one would have no seed, stops or roles.
  std::optional<Seed> seed;
  if (auto* o = base.get_if<ScaleBase::Oklch>()) seed = Seed::Color{o->l, o->c, o->h};
  if (listed && !listed->empty()) seed = Seed::Number{listed->front()};
  if (auto* n = base.get_if<ScaleBase::Number>()) seed = Seed::Number{n->value};
  if (auto* t = base.get_if<ScaleBase::Text>()) seed = Seed::Text{t->text};
  // Without a seed, one left by an earlier scale of this name must go, or is_scale would still
  // find it.
  if (seed)
    seeds.insert_or_assign(name, std::move(*seed));
  else
    seeds.erase(name);
  kinds.insert_or_assign(name, scale.kind);
  // Set or cleared each time, since a later row may turn a number scale into a color or text one,
  // and token_type reads this mark.
  if (listed || base.is<ScaleBase::Number>())
    number_scales.insert(name);
  else
    number_scales.erase(name);

  // Listed stops: name.1 ... name.n.
  std::vector<std::string> listed_names;
  if (listed) {
    listed_names.reserve(listed->size());
    // Names count from 1 but the stored list position counts from 0: for a scale named space with
    // the values 4 and 8, space.2 is 8 and a list records position 1 for it.
    for (size_t i = 0; i < listed->size(); ++i) {
      std::string stop = name + "." + std::to_string(i + 1);
      toks.insert_or_assign(stop, resolve::Tok::Number{(*listed)[i]});
      provenances.insert_or_assign(stop, ramp ? Provenance(Provenance::RampStop{name})
                                              : Provenance(Provenance::ListStop{i, name}));
      listed_names.push_back(std::move(stop));
    }
  }

  // Role tokens, sharing one stop list and one program.
  if (scale.kind != ScaleKind::Plain) {
    std::vector<std::pair<std::string_view, int64_t>> roles;  // (role, stop index)
    std::vector<std::string> stops;
    if (listed) {
      const auto n = static_cast<int64_t>(listed->size());
      std::span<const std::string_view> role_list = role_names(scale.kind);
      // A role is made only if the ramp reaches its stop. With 9 stops the indices 0, 1, 3, 5 and
      // 7 fit, giving xs to xl; 32 stops give all ten roles.
      if (ramp && scale.kind == ScaleKind::Tshirt) {
        for (size_t k = 0; k < TSHIRT_RAMP_INDICES.size(); ++k)
          if (n > TSHIRT_RAMP_INDICES[k]) roles.emplace_back(role_list[k], TSHIRT_RAMP_INDICES[k]);
      } else {
        // Otherwise the first role takes the first stop and so on, up to the shorter of the two:
        // three stops give three roles, and stops beyond the last role get none.
        const auto count = std::min(n, static_cast<int64_t>(role_list.size()));
        for (int64_t k = 0; k < count; ++k) roles.emplace_back(role_list[k], k);
      }
      stops = std::move(listed_names);
    } else if (base.is<ScaleBase::Oklch>()) {
      // A color scale takes the Boldness roles whatever its own kind is, as long as it is not
      // Plain. Only the stop names are built here; no tokens are stored for them.
      std::span<const std::string_view> role_list = role_names(ScaleKind::Boldness);
      for (size_t k = 0; k < COLOR_ROLE_STOPS.size(); ++k) {
        stops.push_back(name + "." + std::string(COLOR_ROLE_STOPS[k]));
        roles.emplace_back(role_list[k], static_cast<int64_t>(k));
      }
    }
    // Empty for a single number, a text or an empty list, which have no stops for a role to point
    // to.
    if (!roles.empty()) {
      // A table brings its own program and Default picks one by kind and by whether the base is a
      // color; with neither, the program stays empty.
      Program program;
      if (auto* table = scale.transforms.get_if<Transforms::Table>())
        program = table->entries;
      else if (scale.transforms.is<Transforms::Default>())
        program = default_program(scale.kind, base.is<ScaleBase::Oklch>());
      auto shared_stops = std::make_shared<const std::vector<std::string>>(std::move(stops));
      auto shared_program = std::make_shared<const Program>(std::move(program));
      for (const auto& [role, index] : roles) {
        std::string role_name = name + "." + std::string(role);
        // The provenance is stored first because the next statement moves role_name away.
        provenances.insert_or_assign(
            role_name, Provenance::Role{name, (*shared_stops)[static_cast<size_t>(index)]});
        toks.insert_or_assign(std::move(role_name),
                              resolve::Tok::Role{{shared_stops, shared_program, index}});
      }
    }
  }

  // Fixed stops replace whatever the steps above stored under their names.
  for (const auto* bounds : {&scale.min, &scale.max}) {
    // The minimum entries go in before the maximum ones, so a key in both keeps the maximum's
    // number.
    for (const auto& [key, number] : *bounds) {
      std::string stop = name + "." + key;
      toks.insert_or_assign(stop, resolve::Tok::Number{number});
      provenances.insert_or_assign(std::move(stop), Provenance::Override{name, key});
    }
  }
}

// A plain token gives its value and a moded one a map of branches; other rows give nothing. The
// default branch goes to the fallback, apart from the branches that name modes.
std::optional<resolve::Tok> Catalog::tok_of(std::span<const ModeAxis> axes, const Row& row) {
  if (auto* t = row.entry.get_if<Entry::Token>()) return resolve::Tok::Value{t->value};
  auto* m = row.entry.get_if<Entry::Moded>();
  if (!m) return std::nullopt;
  auto map = std::make_shared<resolve::ModeMapC>();
  for (const auto& [key, value] : m->branches) {
    if (key.is<ModeKey::Default>()) {
      map->fallback = value;
      continue;
    }
    auto parts = canon_parts(key, axes);
    if (!parts) continue;  // a bare value no axis lists, or a malformed combination
    // Keys with the same canonical parts are one branch: the later value replaces the earlier one,
    // which keeps its place in the order.
    auto same = std::find_if(map->branches.begin(), map->branches.end(),
                             [&](const auto& b) { return b.first == *parts; });
    if (same != map->branches.end())
      same->second = value;
    else
      map->branches.emplace_back(std::move(*parts), value);
  }
  return resolve::Tok::Modes{std::move(map)};
}

// True also for names that are not stored but that generated() can derive.
bool Catalog::has(std::string_view name) const {
  name = drop_dollar(name);
  return toks.contains(name) || generated(name).has_value();
}

// The first answer wins: a type row, then the families, then number scales, and Color for the
// rest. A number scale inside one of the families therefore gets that family's type, not Opacity.
TokenType Catalog::token_type(std::string_view name) const {
  name = drop_dollar(name);
  if (auto it = types.find(name); it != types.end()) return it->second;
  for (const TypeFamily& f : TYPE_FAMILIES)
    if (in_family(name, f.family)) return f.type;
  // A number scale's own name, or any name under it.
  if (number_scales.contains(name)) return TokenType::Opacity;
  // Tries each prefix that ends before a dot, shortest first: for a.b.c these are a and a.b. The
  // whole name was tried above.
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
    if (number_scales.contains(name.substr(0, dot))) return TokenType::Opacity;
  return TokenType::Color;
}

bool Catalog::is_scale(std::string_view name) const {
  return seeds.contains(drop_dollar(name));
}

// True for a scale seeded with text outside font.family. The name is looked up as given, without
// drop_dollar.
bool Catalog::is_dropped_seed(std::string_view name) const {
  auto it = seeds.find(name);
  return it != seeds.end() && it->second.is<Seed::Text>() && !in_family(name, "font.family");
}

// The default is the axis's first value; an axis that is neither declared nor built in has none.
// The result may point into `axes`, which must then outlive it.
std::optional<std::string_view> Catalog::axis_default(std::span<const ModeAxis> axes,
                                                      std::string_view axis) {
  for (const ModeAxis& a : axes) {
    if (a.name != axis) continue;
    // A declared axis hides the built-in one of the same name, even with no values.
    if (a.values.empty()) return std::nullopt;
    return a.values.front();
  }
  for (const BuiltinAxis& b : BUILTIN_AXES)
    if (b.name == axis) return b.values.front();
  return std::nullopt;
}

}  // namespace pelm::doc::ds
