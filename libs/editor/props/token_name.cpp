/*
 * Checks, writes and names new tokens. `create_text` runs its refusals in order, inserts the
 * statement into the sheet's text, then builds a catalog from that text to see whether the token
 * resolves; it returns the text and installs nothing. On the naming side, `suggestion` reads the
 * first target's property and passes it to `suggest_name`. `suggest_token_name` then numbers that
 * name until it is free, while `existing_token_for` looks the same name up and compares values.
 */
#include "editor/props/token_name.h"

#include <cctype>

#include "doc/ds/catalog.h"
#include "doc/ds/format_number.h"
#include "doc/ds/name_rules.h"
#include "doc/ds/parse.h"
#include "doc/ds/source_index.h"
#include "editor/command/stack_address.h"
#include "editor/props/common.h"
#include "editor/props/read.h"
#include "editor/props/scope.h"
#include "editor/props/token_edit.h"

namespace pelm::editor::props {

namespace {

using doc::ds::TokenType;
using session::EditorError;

EditorError refuse(std::string sentence) { return EditorError{EditorError::Other{std::move(sentence)}}; }
std::string ticked(std::string_view name) { return "`" + std::string(name) + "`"; }

// Whether the type U the catalog gives a name by itself already serves the asked type T.
bool agrees(TokenType t, TokenType u) {
  // The match is loose on purpose of use: a font family is served by a plain string type, and one
  // numeric type serves another, so a spacing asked for under a name typed as a font size needs no
  // written type.
  if (t == TokenType::Color) return u == TokenType::Color;
  if (t == TokenType::FontFamily) return u == TokenType::String || u == TokenType::FontFamily;
  if (doc::ds::is_numeric(t)) return doc::ds::is_numeric(u);
  return u == t;
}

std::string_view family_of(TokenType type) {
  // Asked only for number values; types without a case of their own, such as opacity, land in
  // "visibility".
  switch (type) {
    case TokenType::Spacing: return "spacing";
    case TokenType::Radius: return "radius";
    case TokenType::FontSize: return "font.size";
    case TokenType::FontWeight: return "font.weight";
    case TokenType::LineHeight: return "font.lineHeight";
    case TokenType::LetterSpacing: return "font.letterSpacing";
    case TokenType::StrokeWidth: return "stroke.width";
    default: return "visibility";
  }
}

std::string lower(std::string s) {
  // `tolower` is undefined for negative values, which bytes of 0x80 and up would be where `char`
  // is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The design system a sheet text makes, laid over the default.
std::expected<doc::ds::Catalog, EditorError> catalog_of_text(const session::DesignSystems& ds,
                                                             std::string_view sheet, const std::string& text) {
  auto parsed = doc::ds::parse(text);
  if (!parsed) return std::unexpected(refuse(parsed.error().text()));
  // Layering lets the new token be checked beside the names its sheet inherits from the default.
  return doc::ds::Catalog(layered(ds, sheet, *parsed));
}

}  // namespace

std::optional<std::string> taken_anywhere(const session::DesignSystems& ds, std::string_view name) {
  // A named sheet's catalog also contains what it inherits, so the default is asked first;
  // otherwise an inherited token would be reported as belonging to the named sheet.
  if (ds.sheets.default_sheet && ds.sheets.default_sheet->catalog.has(name)) return std::string(DEFAULT_SHEET);
  for (const auto& [sheet, installed] : ds.sheets.named)
    if (installed->catalog.has(name)) return sheet;
  return std::nullopt;
}

std::optional<std::string> literal_word(const session::DesignSystems& ds, std::string_view name) {
  // A dotted name ends the search here; only a dotless one can be mistaken for a plain word.
  if (name.find('.') != std::string_view::npos) return std::nullopt;
  for (const auto& [sheet, text] : ds.texts()) {
    auto editor = ds.edit_text(sheet);
    if (!editor) continue;
    for (const auto& [from, word] : editor->references())
      if (word == name) return from;
  }
  return std::nullopt;
}

doc::ds::DesignSystem layered(const session::DesignSystems& ds, std::string_view sheet,
                              const doc::ds::DesignSystem& system) {
  // The default is the base itself, so it is returned as it is, as is a named system when there is
  // no default.
  if (sheet != DEFAULT_SHEET)
    if (const SheetFile* base = ds.sheets.file(DEFAULT_SHEET)) return system.inherit(base->system);
  return system;
}

session::EditorResult<std::string> create_text(const session::DesignSystems& ds, std::string_view sheet,
                                               const doc::ds::DsScope& scope, std::string_view asked,
                                               std::string_view value, std::optional<TokenType> type) {
  const std::string name(common::trim(asked));
  // The checks run from the name outwards: its form, its owner, its use as a word, then the value.
  // The first failure is the one reported.
  if (!doc::ds::is_token_name(name)) return std::unexpected(refuse(ticked(name) + " is not a valid token name"));
  if (auto owner = taken_anywhere(ds, name))
    return std::unexpected(refuse(ticked(name) + " exists already (in " + *owner + ")"));
  if (auto user = literal_word(ds, name))
    return std::unexpected(refuse(ticked(name) + " is written as a plain value of " + ticked(*user) +
                                  ": a token of that name would make that value a reference to it"));
  const std::string_view text = common::trim(value);
  // The parsed value is dropped; parsing here gives a message about the value itself before any
  // sheet text is touched.
  if (auto parsed = doc::ds::parse_value(text); !parsed) return std::unexpected(refuse(parsed.error().message));
  std::shared_ptr<const doc::ds::DsText> start;
  if (ds.text(std::string(sheet))) {
    auto editor = ds_text(ds, sheet);
    if (!editor) return std::unexpected(editor.error());
    start = std::move(*editor);
  } else {
    auto fresh = doc::ds::DsText::build("ds:v1\n");
    if (!fresh) return std::unexpected(refuse(fresh.error().message));
    start = std::make_shared<const doc::ds::DsText>(std::move(*fresh));
  }
  // First written without a type, so the catalog can tell which type the name gets by itself.
  auto out = start->insert_token(name, text, std::nullopt);
  if (!out) return std::unexpected(refuse(out.error().message));
  // The check below needs the catalog of the final text; when the type is kept as the name
  // gives it, that is the catalog already built to ask.
  std::optional<doc::ds::Catalog> checked;
  if (type) {
    auto cat = catalog_of_text(ds, sheet, *out);
    if (!cat) return std::unexpected(cat.error());
    // For `font.size.md` asked as a font size the name is enough and this text stands. For `title`
    // it is not, and the statement is written again with `$type: fontSize`.
    if (agrees(*type, cat->token_type(name))) {
      checked = std::move(*cat);
    } else {
      // Starts again from `start`, which the first insertion left unchanged, so the token has one
      // statement and not two.
      out = start->insert_token(name, text, doc::ds::token_type_name(*type));
      if (!out) return std::unexpected(refuse(out.error().message));
    }
  }
  // Reached when no type was asked for, or when the type was written and the earlier catalog
  // describes a text no longer used.
  if (!checked) {
    auto cat = catalog_of_text(ds, sheet, *out);
    if (!cat) return std::unexpected(cat.error());
    checked = std::move(*cat);
  }
  const doc::ds::Catalog* cat = &*checked;
  // One of the two scopes is enough: a token may have a value only under the modes of the caller's
  // scope.
  if (!cat->resolve(name, doc::ds::DsScope{}) && !cat->resolve(name, scope))
    return std::unexpected(refuse(ticked(name) + " is not a valid " +
                                  std::string(doc::ds::token_type_name(cat->token_type(name))) + " value"));
  return std::move(*out);
}

std::string suggest_name(TokenType type, const Value& value) {
  if (const auto* n = common::as<Value::Number>(value)) {
    std::string number = doc::ds::format_number(n->value);
    // "-" and "." are replaced because a dot would split the name into another group: -0.5 becomes
    // "m0p5" and, with the "v", `font.letterSpacing.vm0p5`.
    for (char& c : number) {
      if (c == '-') c = 'm';
      if (c == '.') c = 'p';
    }
    return std::string(family_of(type)) + ".v" + number;
  }
  if (const auto* c = common::as<Value::Color>(value); c && type == TokenType::Color)
    return "color.fixed.c" + lower(c->value.to_hex().substr(1));
  if (const auto* t = common::as<Value::Text>(value); t && type == TokenType::FontFamily) {
    // One "-" per character that is not an ASCII letter or digit (UTF-8 continuation bytes
    // belong to the character before them).
    std::string slug;
    for (char ch : lower(t->value)) {
      const auto u = static_cast<unsigned char>(ch);
      // Skipping continuation bytes leaves the lead byte to stand for the whole character, so a
      // three-byte one gives a single "-".
      if ((u & 0xC0) == 0x80) continue;
      slug.push_back(u < 0x80 && std::isalnum(u) ? ch : '-');
    }
    const size_t b = slug.find_first_not_of('-');
    // Dashes at both ends go, inner ones stay: "noto-sans-" becomes "noto-sans", and "---" is left
    // empty and turns into "custom".
    slug = b == std::string::npos ? std::string() : slug.substr(b, slug.find_last_not_of('-') - b + 1);
    return "font.family." + (slug.empty() ? std::string("custom") : slug);
  }
  return "token.new";
}

std::optional<std::tuple<std::string, uint64_t, Value>> suggestion(const session::Session& s,
                                                                   std::span<const doc::Id> ids,
                                                                   const PropPath& path) {
  const auto type = token_type(path);
  if (!type || ids.empty()) return std::nullopt;
  auto targets = command::resolve_path(s, ids, path);
  if (!targets || targets->empty()) return std::nullopt;
  // With several layers selected, the first target alone decides the name and value.
  const auto& [id, target_path] = targets->front();
  const auto node = s.index.get(id);
  if (!node) return std::nullopt;
  const doc::Element* el = s.index.element(s.document, *node);
  if (!el) return std::nullopt;
  const auto& parent = s.index.nodes[*node].parent;
  const Here here{el, &s.index.nodes[*node],
                  parent ? std::optional(s.index.nodes[*parent].kind) : std::nullopt};
  if (!applies(target_path, here)) return std::nullopt;
  Read r = read_applied(target_path, here);
  // A read that is not a single value gives nothing to name.
  if (!r.is_value()) return std::nullopt;
  // The braces evaluate left to right, so the name is made before the value is moved out.
  return std::tuple{suggest_name(*type, r.value), *node, std::move(r.value)};
}

std::optional<std::string> suggest_token_name(const session::Session& s, std::span<const doc::Id> ids,
                                              const PropPath& path) {
  auto found = suggestion(s, ids, path);
  if (!found) return std::nullopt;
  std::string name = std::get<0>(*found);
  const doc::ds::Catalog* cat = catalog(s.design_systems.sheets, scope_at(s, std::get<1>(*found)));
  // Without a catalog there is nothing to collide with.
  if (!cat || !cat->has(name)) return name;
  // Counting starts at 2, the bare name being the first; a catalog holds finitely many names, so a
  // free one is reached.
  for (uint64_t n = 2;; ++n) {
    std::string next = name + "-" + std::to_string(n);
    if (!cat->has(next)) return next;
  }
}

std::optional<std::string> existing_token_for(const session::Session& s, std::span<const doc::Id> ids,
                                              const PropPath& path) {
  auto found = suggestion(s, ids, path);
  if (!found) return std::nullopt;
  const auto& [name, node, value] = *found;
  const doc::ds::DsScope scope = scope_at(s, node);
  const doc::ds::Catalog* cat = catalog(s.design_systems.sheets, scope);
  if (!cat) return std::nullopt;
  // Only the suggested name is looked up; a token with the same value under another name is not
  // found.
  const auto v = cat->resolve(name, scope);
  if (!v) return std::nullopt;
  using TV = doc::ds::TokenValue;
  // A name does not prove the value: `visibility.v0p5` may hold 0.25. Both sides must be of one
  // kind and equal exactly, with no tolerance for numbers.
  if (const auto* n = std::get_if<TV::Number>(&v->v); n && common::as<Value::Number>(value))
    if (n->value == common::as<Value::Number>(value)->value) return name;
  if (const auto* t = std::get_if<TV::Text>(&v->v); t && common::as<Value::Text>(value))
    if (t->text == common::as<Value::Text>(value)->value) return name;
  if (const auto* c = std::get_if<TV::Color>(&v->v); c && common::as<Value::Color>(value))
    if (c->color == common::as<Value::Color>(value)->value) return name;
  return std::nullopt;
}

}  // namespace pelm::editor::props
