/*
 * Answers an edit of one design token as a sheet name and that sheet's whole new text.
 * set_value_text asks the scope's catalog how the token is made, walks roles to the token behind
 * them, checks the value, then hands the trimmed text to the one DsText edit that suits that
 * origin. The sheet is found by walking the scope's chain, so a brand's statement wins over one in
 * default. No state is kept between calls, and a refusal comes back as an EditorError with no
 * text.
 */
#include "editor/props/token_edit.h"

#include <algorithm>
#include <unordered_set>

#include "doc/ds/catalog.h"
#include "doc/ds/token_type.h"
#include "editor/props/common.h"

namespace pelm::editor::props {

namespace {

using doc::ds::Provenance;
using session::EditorError;

EditorError refuse(std::string sentence) { return EditorError{EditorError::Other{std::move(sentence)}}; }
std::string ticked(std::string_view name) { return "`" + std::string(name) + "`"; }

bool declares(const session::DesignSystems& ds, const std::string& sheet, std::string_view name) {
  const SheetFile* f = ds.sheets.file(sheet);
  return f && f->system.get(name);
}

std::optional<std::string> first_declaring(const session::DesignSystems& ds,
                                           const std::vector<std::string>& chain, std::string_view name) {
  for (const std::string& sheet : chain)
    if (declares(ds, sheet, name)) return sheet;
  return std::nullopt;
}

// The name a provenance makes its token from (the ramp, scale, generator or source token).
std::optional<std::string> source_of(const Provenance& p) {
  using P = Provenance;
  // Declared has no branch and ends in nullopt, since such a token has no source. set_value_text
  // dereferences the answer for what is neither Declared nor Role, so a new kind of provenance
  // needs a branch here.
  if (const auto* s = p.get_if<P::Seed>()) return s->name;
  if (const auto* s = p.get_if<P::ListStop>()) return s->scale;
  if (const auto* s = p.get_if<P::RampStop>()) return s->scale;
  if (const auto* s = p.get_if<P::Role>()) return s->scale;
  if (const auto* s = p.get_if<P::Override>()) return s->scale;
  if (const auto* s = p.get_if<P::RampColor>()) return s->scale;
  if (const auto* s = p.get_if<P::FamilyStop>()) return s->family;
  if (const auto* s = p.get_if<P::TextSeed>()) return s->name;
  return std::nullopt;
}

// The sheet that receives the edit of a token made from `source`.
std::string source_sheet(const session::DesignSystems& ds, const doc::ds::DsScope& scope,
                         std::string_view source) {
  return defining_file(ds, scope, source).value_or(new_token_file(ds, scope));
}

// An axis of the catalog hides a built-in one of the same name: the first match answers at once,
// so a mode that only the built-in axis lists does not count.
bool has_mode(const doc::ds::Catalog& cat, std::string_view axis, std::string_view mode) {
  for (const doc::ds::ModeAxis& a : cat.axes)
    if (a.name == axis) return std::ranges::find(a.values, mode) != a.values.end();
  for (const auto& b : doc::ds::BUILTIN_AXES)
    if (b.name == axis) return std::ranges::find(b.values, mode) != b.values.end();
  return false;
}

session::EditorResult<std::pair<std::string, std::string>> answered(std::string sheet, doc::ds::Edit edit) {
  if (!edit) return std::unexpected(refuse(edit.error().message));
  return std::pair{std::move(sheet), std::move(*edit)};
}

// A value the token's type cannot hold would make the checks drop the token.
std::optional<EditorError> misfit(const doc::ds::Catalog& cat, std::string_view name, const doc::ds::Value& v) {
  const doc::ds::TokenType type = cat.token_type(name);
  if (cat.literal_fits(v, type) == false)
    return refuse(ticked(name) + " is not a valid " + std::string(doc::ds::token_type_name(type)) + " value");
  return std::nullopt;
}

session::EditorResult<std::pair<std::string, std::string>> insert_in(const session::DesignSystems& ds,
                                                                    const std::string& sheet,
                                                                    std::string_view name,
                                                                    std::string_view text) {
  auto editor = ds_text(ds, sheet);
  if (!editor) return std::unexpected(editor.error());
  return answered(sheet, (*editor)->insert_token(name, text, std::nullopt));
}

// A Declared token may have no statement in the chain, when its scale's override block makes it.
// It then gets a statement of its own in the sheet that defines it, but only without picks, as
// there is no statement whose branch they could address.
session::EditorResult<std::pair<std::string, std::string>> set_declared(
    const session::DesignSystems& ds, const doc::ds::DsScope& scope, const doc::ds::Catalog& cat,
    std::string_view name, const std::optional<Picks>& picks, std::string_view text) {
  auto sheet = statement_file(ds, scope, name);
  if (!sheet) {
    if (picks) return std::unexpected(refuse(ticked(name) + " is made by its scale's override block"));
    return insert_in(ds, defining_file(ds, scope, name).value_or(new_token_file(ds, scope)), name, text);
  }
  auto editor = ds_text(ds, *sheet);
  if (!editor) return std::unexpected(editor.error());
  std::optional<doc::ds::ModeParts> key;
  // Picks that are given but empty name no branch, so the key stays unset, as when no picks are
  // given.
  if (picks && !picks->empty()) key = *picks;
  return answered(*sheet, (*editor)->set_value(name, key, text, cat.axes));
}

}  // namespace

// The brand comes first so that its statements win. A scope whose brand has no sheet gets only
// default, and the chain is empty if default is absent too.
std::vector<std::string> file_chain(const session::DesignSystems& ds, const doc::ds::DsScope& scope) {
  std::vector<std::string> out;
  if (auto brand = brand_of(ds.sheets, scope)) out.push_back(std::move(*brand));
  if (ds.sheets.file(DEFAULT_SHEET)) out.emplace_back(DEFAULT_SHEET);
  return out;
}

// May name default even when the project has no such sheet; ds_text then starts it from an empty
// text.
std::string new_token_file(const session::DesignSystems& ds, const doc::ds::DsScope& scope) {
  return brand_of(ds.sheets, scope).value_or(std::string(DEFAULT_SHEET));
}

// Looks only at statements, not at the catalog, so a generated stop such as space.2 of space:
// tshirt(number(4, 8)) is refused although the token exists.
session::EditorResult<std::string> statement_file(const session::DesignSystems& ds,
                                                  const doc::ds::DsScope& scope, std::string_view name) {
  if (auto sheet = first_declaring(ds, file_chain(ds, scope), name)) return *sheet;
  return std::unexpected(refuse(ticked(name) + " is made by its scale; it has no statement of its own"));
}

std::optional<std::string> defining_file(const session::DesignSystems& ds, const doc::ds::DsScope& scope,
                                         std::string_view name) {
  const std::vector<std::string> chain = file_chain(ds, scope);
  if (auto sheet = first_declaring(ds, chain, name)) return sheet;
  const doc::ds::Catalog* cat = catalog(ds.sheets, scope);
  if (!cat) return std::nullopt;
  const auto prov = cat->provenance(name);
  if (!prov) return std::nullopt;
  if (prov->is<Provenance::Declared>()) {
    // Drops one segment per turn from the right, so the nearest prefix wins: a.b.c tries a.b, then
    // a, then gives up.
    for (std::string_view cut = name; cut.rfind('.') != std::string_view::npos;) {
      cut = cut.substr(0, cut.rfind('.'));
      if (auto sheet = first_declaring(ds, chain, cut)) return sheet;
    }
    return std::nullopt;
  }
  const auto source = source_of(*prov);
  return source ? first_declaring(ds, chain, *source) : std::nullopt;
}

session::EditorResult<std::shared_ptr<const doc::ds::DsText>> ds_text(const session::DesignSystems& ds,
                                                                      std::string_view sheet) {
  if (auto cached = ds.edit_text(sheet)) return cached;
  const std::string* text = ds.text(std::string(sheet));
  auto built = doc::ds::DsText::build(text ? std::string_view(*text) : std::string_view());
  if (!built) return std::unexpected(refuse(built.error().message));
  return std::make_shared<const doc::ds::DsText>(std::move(*built));
}

session::EditorResult<std::pair<std::string, std::string>> set_value_text(
    const session::DesignSystems& ds, const doc::ds::DsScope& scope, std::string_view asked,
    const std::optional<Picks>& picks, std::string_view value) {
  using P = Provenance;
  const doc::ds::Catalog* cat = catalog(ds.sheets, scope);
  // Names the token the caller asked for, even when the walk fails further along a role chain.
  const auto unknown = [&] { return std::unexpected(EditorError{EditorError::UnknownToken{std::string(asked)}}); };
  if (!cat) return unknown();
  const std::string_view text = common::trim(value);
  std::string name(asked);
  std::unordered_set<std::string> seen;
  // A role passes the edit on to the token it stands for; loaded sheets may chain or loop them.
  for (size_t hop = 0;; ++hop) {
    const auto prov = cat->provenance(name);
    // Two guards end the walk. seen catches a loop: with a standing for b and b for a, the third
    // turn meets a again. The hop count catches long chains: r10 to r70 takes 60 hops and passes,
    // while r0 to r70 would need 70 and stops at hop 65.
    if (!prov || hop > MAX_ROLE_HOPS || !seen.insert(name).second) return unknown();
    // The modes need checking once: a role given with picks is refused below, so picks do not
    // reach a second hop.
    if (hop == 0 && picks)
      for (const auto& [axis, mode] : *picks)
        if (!has_mode(*cat, axis, mode)) return std::unexpected(refuse("there is no mode `" + axis + "." + mode + "`"));
    auto parsed = doc::ds::parse_value(text);
    if (!parsed) return std::unexpected(refuse(parsed.error().message));
    // The test is on picks being given, so an empty list is refused here too, though on a token
    // with a statement it sets the whole value.
    if (!prov->is<P::Declared>() && picks)
      return std::unexpected(refuse(ticked(name) + " follows its scale; set a value of its own on a token instead"));
    if (const auto* role = prov->get_if<P::Role>()) {
      name = role->stop;
      continue;
    }
    if (prov->is<P::Declared>()) {
      if (auto bad = misfit(*cat, name, *parsed)) return std::unexpected(*bad);
      return set_declared(ds, scope, *cat, name, picks, text);
    }
    const std::string source = *source_of(*prov);
    const std::string sheet = source_sheet(ds, scope, source);
    auto editor = ds_text(ds, sheet);
    if (!editor) return std::unexpected(editor.error());
    // This edit and those for a list stop, a boundary and a text seed rewrite the source's
    // statement, not one under the token's own name.
    if (prov->is<P::Seed>()) {
      if (!parsed->is<doc::ds::Value::Color>()) return std::unexpected(refuse("a color scale's seed is a color"));
      return answered(sheet, (*editor)->set_seed(source, text));
    }
    if (const auto* stop = prov->get_if<P::ListStop>()) {
      if (!parsed->is<doc::ds::Value::Number>())
        return std::unexpected(refuse("a number scale's stop is a number"));
      return answered(sheet, (*editor)->set_stop(source, stop->index, text));
    }
    if (const auto* bound = prov->get_if<P::Override>()) {
      if (auto bad = misfit(*cat, name, *parsed)) return std::unexpected(*bad);
      return answered(sheet, (*editor)->set_boundary(source, bound->stop, text));
    }
    if (prov->is<P::TextSeed>()) return answered(sheet, (*editor)->set_seed(source, text));
    // A generated stop gets a statement of its own in its source's sheet.
    if (auto bad = misfit(*cat, name, *parsed)) return std::unexpected(*bad);
    return answered(sheet, (*editor)->insert_token(name, text, std::nullopt));
  }
}

}  // namespace pelm::editor::props
