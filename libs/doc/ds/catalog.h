// The token catalog: the resolvable form of one design system. Built once from the rows, it
// answers what a token name is worth in a scope (brand and modes), where a name's value comes
// from, which names exist, and which tokens refer to which.
//
//   DesignSystem ds = *parse(text);
//   Catalog cat = ds.catalog();                       // or Catalog(ds)
//   DsScope dark{.brand = {}, .modes = Modes{}.with("theme", "dark")};
//   std::optional<TokenValue> v = cat.resolve("$color.text", dark);
//   cat.has("spacing.4");                             // stored or generated
//   cat.token_type("font.size.lg");                   // TokenType::FontSize
//   cat.provenance("brand.400");                      // Provenance::RampColor{"brand", 400}
//
// Names are looked up by hash on their exact text; every query drops one leading "$" first (where
// one does not, its comment says so). Scales store their listed stops, fixed stops and role
// tokens; the seed colour of a colour scale, its ramp stops and the stops of the number families
// (spacing, radius, font.size, opacity, stroke.width) are computed on demand and never stored.
//
// Resolution never fails loudly: a name that is neither stored nor generated, a value of the
// wrong kind for the token's type, a reference cycle, more than 64 nested names or more than
// 100000 value evaluations in one `resolve` all give nothing.
//
// Reading queries may run on many threads at once; `refresh` needs exclusive access. The mode
// maps, stop lists and programs are immutable once built and shared between copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/model.h"
#include "doc/ds/scope.h"
#include "doc/ds/stop_names.h"
#include "doc/ds/tagged.h"
#include "doc/ds/token_type.h"
#include "doc/ds/token_value.h"
#include "doc/ds/value.h"

namespace pelm::doc::ds {

// Hashes names so that maps keyed by std::string can be searched with a std::string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The stored definitions of token names.
namespace resolve {

// The branches of a moded token, keyed by canonical parts (no two equal), and its $default.
struct ModeMapC {
  std::vector<std::pair<ModeParts, Value>> branches;
  std::optional<Value> fallback;  // the $default branch
  friend bool operator==(const ModeMapC&, const ModeMapC&) = default;
};

// A role token of a scale: the stop it names is found by running the scale's program over the
// stop index. All roles of one scale share its stop list and program.
struct Role {
  std::shared_ptr<const std::vector<std::string>> stops;
  std::shared_ptr<const Program> program;
  int64_t index = 0;
};

struct Tok : Tagged<Tok> {
  // A literal or reference, evaluated with the token's type.
  struct Value {
    ds::Value value;
  };
  struct Modes {
    std::shared_ptr<const ModeMapC> map;
  };
  struct Role {
    resolve::Role role;
  };
  // A listed or fixed stop: the number is the value.
  struct Number {
    double value = 0;
  };
  using Variant = std::variant<Value, Modes, Role, Number>;
  Variant v;
  // `Catalog::token_type` of the name, worked out once when the catalog is built so that a
  // resolution needs no further lookups for it.
  TokenType type = TokenType::Color;

  Tok() = default;
  template <CaseOf<Tok, Variant> C>
  Tok(C&& c) : v(std::forward<C>(c)) {}
};

// The most names one resolution nests, and the most values it evaluates.
inline constexpr size_t MAX_DEPTH = 64;
inline constexpr uint32_t BUDGET = 100000;

// The state of one resolution: the names being resolved, outermost first, and the evaluations
// still allowed.
struct Ctx {
  std::array<std::string_view, MAX_DEPTH> stack{};
  size_t depth = 0;
  uint32_t budget = BUDGET;
};

}  // namespace resolve

// The seed of a scale.
struct Seed : Tagged<Seed> {
  struct Color {  // OKLCH
    double l;
    double c;
    double h;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  using Variant = std::variant<Color, Number, Text>;
  Variant v;

  Seed() = default;
  template <CaseOf<Seed, Variant> C>
  Seed(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const Seed&, const Seed&) = default;
};

// Where a name's value comes from.
struct Provenance : Tagged<Provenance> {
  // A token with a definition of its own.
  struct Declared {
    friend bool operator==(const Declared&, const Declared&) = default;
  };
  // The seed of a colour scale.
  struct Seed {
    std::string name;
    friend bool operator==(const Seed&, const Seed&) = default;
  };
  // Stop index (from 0) of a scale listing its numbers.
  struct ListStop {
    size_t index = 0;
    std::string scale;
    friend bool operator==(const ListStop&, const ListStop&) = default;
  };
  // A stop of a scale with a computed ramp of numbers.
  struct RampStop {
    std::string scale;
    friend bool operator==(const RampStop&, const RampStop&) = default;
  };
  // A role token; `stop` is the full name of the stop it names when no transform applies.
  struct Role {
    std::string scale;
    std::string stop;
    friend bool operator==(const Role&, const Role&) = default;
  };
  // A stop fixed by the scale's min or max record; `stop` is the key as written.
  struct Override {
    std::string scale;
    std::string stop;
    friend bool operator==(const Override&, const Override&) = default;
  };
  // A generated stop of a colour scale.
  struct RampColor {
    std::string scale;
    uint16_t stop = 0;
    friend bool operator==(const RampColor&, const RampColor&) = default;
  };
  // A generated stop of a family (spacing, radius, font.size, opacity, stroke.width).
  struct FamilyStop {
    std::string family;
    friend bool operator==(const FamilyStop&, const FamilyStop&) = default;
  };
  // The text seed of the font family.
  struct TextSeed {
    std::string name;
    friend bool operator==(const TextSeed&, const TextSeed&) = default;
  };
  using Variant = std::variant<Declared, Seed, ListStop, RampStop, Role, Override, RampColor,
                               FamilyStop, TextSeed>;
  Variant v;

  Provenance() = default;
  template <CaseOf<Provenance, Variant> C>
  Provenance(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const Provenance&, const Provenance&) = default;
};

class Catalog {
 public:
  // The declared axes (`DesignSystem::modes`).
  std::vector<ModeAxis> axes;
  // The names of scale and token rows, each once, in order of first appearance.
  std::vector<std::string> names;
  // Every name with a stored definition: declared tokens, listed stops, role tokens, fixed stops.
  NameMap<resolve::Tok> toks;
  // The seed of every scale.
  NameMap<Seed> seeds;
  // The kind of every scale.
  NameMap<ScaleKind> kinds;
  // Scales whose base is a number list, a ramp or one number.
  NameSet number_scales;
  // Types declared with $type keys.
  NameMap<TokenType> types;
  // The origin of every name a scale stores in `toks`.
  NameMap<Provenance> provenances;

  Catalog() = default;
  // Builds the catalog of a design system; later rows replace what earlier rows stored under the
  // same name.
  explicit Catalog(const DesignSystem& ds);

  // The value of a token name in a scope, or nothing. Only the scope's modes are read.
  //   cat.resolve("brand.hint", dark)   // brand.900's colour: the default program mirrors it
  std::optional<TokenValue> resolve(std::string_view name, const DsScope& scope) const;

  // Whether the name is stored or generated with a value.
  bool has(std::string_view name) const;

  // The type of a token: its $type, else inferred from its name (families such as spacing. or
  // font.size., then number scales, which give opacity, else colour).
  //   cat.token_type("spacings")      // Color: only "spacing" and "spacing.*" are spacing
  TokenType token_type(std::string_view name) const;

  // Whether the name is the name of a scale.
  bool is_scale(std::string_view name) const;

  // Whether the scale of exactly this name (no "$" dropped) has a text seed that generates
  // nothing: only font.family and font.family.* may have one.
  bool is_dropped_seed(std::string_view name) const;

  // The default value of an axis: the first value of the declared axis of that name (nothing
  // when it lists none), else of the built-in axis, else nothing.
  static std::optional<std::string_view> axis_default(std::span<const ModeAxis> axes,
                                                      std::string_view axis);

  // Where the name's value comes from; nothing for a name that neither is stored nor generates a
  // value.
  std::optional<Provenance> provenance(std::string_view name) const;

  // Every name a token list offers (stored names, colour seeds with their 11 stops, the font
  // family seed, the stops of number families), having a value, sorted by byte order, once each.
  std::vector<std::string> token_names() const;

  // For each stored token that refers to other stored tokens, the names it refers to (repeats
  // kept), sorted by token name.
  std::vector<std::pair<std::string, std::vector<std::string>>> edges() const;

  // Appends the reference a value makes, if any: only a word at the top of the value counts.
  void word_refs(const Value& value, std::vector<std::string>& out) const;

  // A stop to suggest for a number scale named alone, such as spacing.md for spacing; nothing for
  // other names and for names that resolve by themselves.
  std::optional<std::string> suggest_stop(std::string_view name) const;

  // Whether a literal can serve a type; nothing for a reference, which is not judged.
  //   cat.literal_fits(Value::Number{16}, TokenType::Color)   // false
  std::optional<bool> literal_fits(const Value& value, TokenType type) const;

  // Whether the name (no "$" dropped) is written in a token row of its own: stored as a value or
  // moded token and made by no scale.
  bool defines_row(std::string_view name) const;

  // Replaces the stored definition of one token row after an in-place edit, instead of a
  // rebuild; false (nothing changed) unless the row is the token or moded row of that name and
  // `defines_row` holds. Names, types, seeds and provenance stay as built.
  bool refresh(std::string_view name, const Row& row);

  // The stored definition of a token or moded row against the declared axes; nothing for other
  // rows. Mode keys that have no canonical parts are dropped.
  static std::optional<resolve::Tok> tok_of(std::span<const ModeAxis> axes, const Row& row);

  // The value of a name that has no stored definition, from the seeds; the scope plays no part.
  std::optional<TokenValue> generated(std::string_view name) const;

 private:
  void add_scale(const std::string& name, const Scale& scale);
  std::optional<TokenValue> resolve_inner(std::string_view name, const DsScope& scope,
                                          resolve::Ctx& ctx) const;
  std::optional<TokenValue> eval(const Value& value, TokenType type, const DsScope& scope,
                                 resolve::Ctx& ctx) const;
  std::optional<TokenValue> eval_shadow(const Value::List& list, const DsScope& scope,
                                        resolve::Ctx& ctx) const;
  std::optional<std::string_view> effective_mode(std::string_view axis, const DsScope& scope) const;
  const Value* choose_branch(const resolve::ModeMapC& map, const DsScope& scope) const;
  std::string_view role_stop(const resolve::Role& role, const DsScope& scope) const;
  bool is_reference(std::string_view word) const;
};

// A keyword as a value of a type: a text for string and fontFamily, true or false (exactly) for
// boolean, nothing otherwise. A keyword such as bold is no font weight: weights are numbers.
std::optional<TokenValue> literal_word(std::string_view text, TokenType type);

}  // namespace pelm::doc::ds
