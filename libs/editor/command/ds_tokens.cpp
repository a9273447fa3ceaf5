// Creating and editing tokens by command: Create, CreateFrom, Duplicate, SetValue (with its
// in-place road for typing and dragging a value), ClearMode and SetDescription.
#include <algorithm>
#include <cmath>

#include "doc/ds/format_number.h"
#include "doc/ds/source_index.h"
#include "editor/command/bind_token.h"
#include "editor/command/ds_run.h"
#include "editor/command/stack_address.h"
#include "editor/project/internal/text.h"
#include "editor/props/read.h"
#include "editor/props/scope.h"
#include "editor/props/token_edit.h"
#include "editor/props/token_name.h"
#include "editor/session/tree.h"

namespace pelm::editor::command {

using session::EditorError;
using session::EditorResult;

namespace {

// Texts that end up in a sheet must keep it UTF-8, or the sheet would not load again.
EditorResult<void> check_utf8_text(std::string_view what, std::string_view text) {
  if (!project::internal::valid_utf8(text))
    return std::unexpected(err("the " + std::string(what) + " is not valid UTF-8"));
  return {};
}

// Checks and installs one new sheet text. Callers that know the changed tokens set `run.changed`
// first, because the restamp happens inside this call.
EditorResult<void> install_one(DsRun& run, const std::string& sheet, std::string text) {
  return apply_styles(run, SheetEdits{{sheet, std::move(text)}});
}

// A text edit that failed becomes a refusal here, before any set is built.
EditorResult<void> install_edit(DsRun& run, const std::string& sheet, doc::ds::Edit edit) {
  if (!edit) return std::unexpected(err(std::move(edit.error().message)));
  return install_one(run, sheet, std::move(*edit));
}

// The property's value as a token value text, or nothing.
std::optional<std::string> value_text(const props::Value& v) {
  // Infinity and NaN have no token text, so they yield nothing.
  if (const auto* n = std::get_if<props::Value::Number>(&v.v))
    return std::isfinite(n->value) ? std::optional(doc::ds::format_number(n->value)) : std::nullopt;
  if (const auto* t = std::get_if<props::Value::Text>(&v.v)) {
    // The text is put between quotes without escaping, so one that holds a quote cannot be
    // written. An empty text is refused as well, unlike in value_source.
    if (t->value.empty() || t->value.find('"') != std::string::npos) return std::nullopt;
    return "\"" + t->value + "\"";
  }
  if (const auto* c = std::get_if<props::Value::Color>(&v.v)) return c->value.to_hex();
  return std::nullopt;
}

}  // namespace

std::string copy_name(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  const std::string first = std::string(name) + "-copy";
  if (!taken(first)) return first;
  // The number goes after the first candidate, not after the last one tried: with `color.c1-copy`
  // and `color.c1-copy-2` taken, the result is `color.c1-copy-3`. The loop ends only when `taken`
  // says no.
  for (uint64_t n = 2;; ++n) {
    std::string next = first + "-" + std::to_string(n);
    if (!taken(next)) return next;
  }
}

std::optional<std::string> value_source(const doc::ds::TokenValue& value) {
  using TV = doc::ds::TokenValue;
  if (const auto* c = std::get_if<TV::Color>(&value.v)) return c->color.to_hex();
  if (const auto* n = std::get_if<TV::Number>(&value.v)) return doc::ds::format_number(n->value);
  if (const auto* t = std::get_if<TV::Text>(&value.v)) {
    // The same quoting limit as in value_text: a quote inside would end the literal early.
    if (t->text.find('"') != std::string::npos) return std::nullopt;
    return "\"" + t->text + "\"";
  }
  if (const auto* b = std::get_if<TV::Bool>(&value.v)) return b->value ? "true" : "false";
  return std::nullopt;
}

// The sheet name and the value's encoding are checked before any text is built from them. Without
// a named file, new_token_file picks the sheet from the command scope.
EditorResult<void> run_create(DsRun& run, const DsCommand::Create& c) {
  if (c.file)
    if (auto r = check_sheet_name(*c.file); !r) return r;
  if (auto r = check_utf8_text("value", c.value); !r) return r;
  const session::DesignSystems& ds = run.s.design_systems;
  const std::string sheet = c.file ? *c.file : props::new_token_file(ds, run.scope);
  auto text = props::create_text(ds, sheet, run.scope, c.name, c.value, c.type);
  if (!text) return std::unexpected(std::move(text.error()));
  // Set before the install, which reads it to limit the restamp to layers this name reaches.
  run.changed = std::vector{c.name};
  return install_one(run, sheet, std::move(*text));
}

// Makes a token of the first layer's property value, proves that it resolves for each selected
// layer, installs it and binds all of them to it. Everything up to the install only reads the
// session, so those refusals leave it as it was.
EditorResult<void> run_create_from(DsRun& run, const DsCommand::CreateFrom& c) {
  session::Session& s = run.s;
  if (c.ids.empty()) return std::unexpected(EditorError::NothingSelected{});
  const auto type = props::token_type(c.path);
  if (!type) return std::unexpected(EditorError::TakesNoTokens{props::label(c.path)});
  // Only the first id is resolved: its layer supplies the value, the path and the scope, even when
  // the others show something else.
  auto targets = resolve_path(s, std::span(c.ids).first(1), c.path);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (targets->empty()) return std::unexpected(EditorError::NothingSelected{});
  const auto& [id, path] = targets->front();
  const auto node = s.index.get(id);
  const doc::Element* el = node ? s.index.element(s.document, *node) : nullptr;
  if (!el) return std::unexpected(EditorError::NoElement{c.ids.front()});
  // Reading a property may depend on the kind of the parent; a node without a parent passes none.
  const auto& parent = s.index.nodes[*node].parent;
  const props::Read read = props::read(
      path, props::Here{el, &s.index.nodes[*node],
                        parent ? std::optional(s.index.nodes[*parent].kind) : std::nullopt});
  if (!read.is_value()) return std::unexpected(err("the property has no single value to make a token of"));
  const auto text = value_text(read.value);
  if (!text) return std::unexpected(err("the property has no value a token can hold"));
  const doc::ds::DsScope scope = props::scope_at(s, *node);
  // A name of nothing but blanks counts as no name and gets a suggestion based on the type and the
  // value.
  std::string name(trim_blank(c.name));
  if (name.empty()) name = props::suggest_name(*type, read.value);
  const std::string sheet = props::new_token_file(s.design_systems, scope);
  auto sheet_text = props::create_text(s.design_systems, sheet, scope, name, *text, *type);
  if (!sheet_text) return std::unexpected(std::move(sheet_text.error()));
  const SheetEdits edits{{sheet, std::move(*sheet_text)}};
  // Check and install are separate here, instead of one apply_styles call, so that the loop below
  // can test the new set before it goes in.
  auto next = checked_styles(s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  for (doc::Id each : c.ids) {
    const auto scope_here = props::scope_of(s, each);
    if (!scope_here) return std::unexpected(EditorError::NoElement{each});
    // The token is written for the first layer's scope. A selected layer under another design
    // system may not see that sheet, and binding it would leave it with an unresolved token.
    if (!props::resolve(next->sheets, name, *scope_here))
      return std::unexpected(err(ticked(name) + " would not resolve for every selected layer"));
  }
  // The set goes in before the bind, because bind_token gets only the session and the name and has
  // to find the new token there.
  install_styles(run, std::move(*next), edits);
  return bind_token(s, c.ids, c.path, name, run.before);
}

// Has two roads. A token the defining sheet states itself is copied as a statement in that sheet;
// any other is written as a new token holding its resolved value.
EditorResult<void> run_duplicate(DsRun& run, const DsCommand::Duplicate& c) {
  const session::DesignSystems& ds = run.s.design_systems;
  const doc::ds::Catalog* cat = props::catalog(ds.sheets, run.scope);
  if (!cat || !cat->has(c.name)) return std::unexpected(EditorError::UnknownToken{c.name});
  // The copy's name must be free in all design systems, not just in this scope, so that it does
  // not override or get overridden by a token elsewhere.
  const std::string copy =
      copy_name(c.name, [&](std::string_view n) { return props::taken_anywhere(ds, n).has_value(); });
  const std::optional<std::string> defining = props::defining_file(ds, run.scope, c.name);
  const props::SheetFile* own = defining ? ds.sheets.file(*defining) : nullptr;
  // A defining sheet alone is not enough: it may provide the token without a statement of that
  // name, and then there is no statement to duplicate.
  if (own && own->system.get(c.name)) {
    auto text = props::ds_text(ds, *defining);
    if (!text) return std::unexpected(std::move(text.error()));
    return install_edit(run, *defining, (*text)->duplicate(c.name, copy));
  }
  // This copies the single value the command scope gives. Values for other modes do not come
  // along, in contrast to the statement copy above.
  const auto value = cat->resolve(c.name, run.scope);
  const auto source = value ? value_source(*value) : std::nullopt;
  if (!source) return std::unexpected(err(ticked(c.name) + " has no value to copy"));
  const std::string sheet = defining ? *defining : props::new_token_file(ds, run.scope);
  auto text = props::ds_text(ds, sheet);
  if (!text) return std::unexpected(std::move(text.error()));
  return install_edit(run, sheet, (*text)->insert_token(copy, *source, std::nullopt));
}

namespace {

// Only colors, numbers, percents and strings can be swapped in place. References and other forms
// could change what the token depends on, so they take the full road.
bool plain_literal(const doc::ds::Value& v) {
  using V = doc::ds::Value;
  return std::holds_alternative<V::Color>(v.v) || std::holds_alternative<V::Number>(v.v) ||
         std::holds_alternative<V::Percent>(v.v) || std::holds_alternative<V::Str>(v.v);
}

// Counts declared axes only. A built-in axis, which `offers` in ds_scope.cpp accepts, sends the
// command down the full road.
bool has_mode(const doc::ds::Catalog& cat, const std::pair<std::string, std::string>& pick) {
  return std::ranges::any_of(cat.axes, [&](const doc::ds::ModeAxis& a) {
    return a.name == pick.first && std::ranges::find(a.values, pick.second) != a.values.end();
  });
}

enum class InPlace : uint8_t { Done, Declined };

// The in-place road: one literal of one sheet rewritten, the parsed sets updated without a
// re-parse, the page restamped from a basis. Declined when any condition does not hold.
EditorResult<InPlace> set_in_place(DsRun& run, const DsCommand::SetValue& c) {
  // Has three outcomes: Done ends the command, an error is its final refusal, and Declined has
  // changed no sheet, so the caller can start over on the full road. At most `run.changed` is set
  // by then, and the caller sets it to the same token again.
  session::Session& s = run.s;
  const doc::ds::Catalog* cat = props::catalog(s.design_systems.sheets, run.scope);
  if (!cat) return InPlace::Declined;
  const auto prov = cat->provenance(c.name);
  if (!prov || !std::holds_alternative<doc::ds::Provenance::Declared>(prov->v)) return InPlace::Declined;
  std::optional<doc::ds::ModeParts> key;
  if (c.modes && !c.modes->empty()) {
    if (!std::ranges::all_of(*c.modes, [&](const auto& p) { return has_mode(*cat, p); }))
      return InPlace::Declined;
    // Brings the picks into one order so that equal requests give equal keys: tone.loud,
    // size.large, tone.loud becomes size.large, tone.loud. The sort must come first, because
    // std::unique drops only neighboring repeats.
    key = *c.modes;
    std::ranges::sort(*key);
    key->erase(std::unique(key->begin(), key->end()), key->end());
  }
  const std::string_view text = trim_blank(c.value);
  // A value that does not parse is declined rather than refused, leaving the error message to the
  // full road.
  auto value = doc::ds::parse_value(text);
  if (!value || !plain_literal(*value)) return InPlace::Declined;
  // A value of another type would make the checks drop the token.
  const doc::ds::TokenType type = cat->token_type(c.name);
  // The only outright refusal on this road, for example for a color given to a number token.
  if (cat->literal_fits(*value, type) == false)
    return std::unexpected(err(ticked(c.name) + " is not a valid " +
                               std::string(doc::ds::token_type_name(type)) + " value"));
  std::optional<std::string> sheet;
  // The first sheet in the chain that states the token is the one edited; the break keeps later
  // sheets from taking its place.
  for (const std::string& f : props::file_chain(s.design_systems, run.scope))
    if (const props::SheetFile* file = s.design_systems.sheets.file(f); file && file->system.get(c.name)) {
      sheet = f;
      break;
    }
  if (!sheet) return InPlace::Declined;
  const auto editor = s.design_systems.edit_text(*sheet);
  if (!editor) return InPlace::Declined;
  // Without an existing literal for this token and mode there is nothing to overwrite, and the
  // full road has to do the edit.
  const auto span = editor->literal_span(c.name, key, cat->axes);
  if (!span) return InPlace::Declined;
  // The value is already written this way, so the command succeeds without a step or a restamp.
  if (editor->src(*span) == text) return InPlace::Done;
  // A copy of its own, because set_literal changes the sheet's text and the undo step needs the
  // old one.
  const std::string before_text = *s.design_systems.text(*sheet);
  run.changed = std::vector{c.name};
  // Must be read before set_literal. The set is changed in place, so afterwards no old set is left
  // to take the former values from.
  const props::Basis b = basis_for(run, nullptr);
  if (!s.design_systems.set_literal(*sheet, c.name, key, *value, text)) return InPlace::Declined;
  // Cached values still reflect the old literal; clearing them before the restamp keeps it from
  // stamping those again.
  s.token_cache.clear();
  session::StylesChange change;
  change.files.emplace_back(*sheet, before_text, *s.design_systems.text(*sheet));
  run.steps.push_back(session::Step{session::Step::Styles{std::move(change)}});
  props::restamp_since(s, b, run.before, false, std::nullopt);
  return InPlace::Done;
}

}  // namespace

// Tries the in-place road first, for speed while a value is being typed or dragged. Only when that
// declines does it build a new sheet text, which is then parsed and checked as a whole.
EditorResult<void> run_set_value(DsRun& run, const DsCommand::SetValue& c) {
  if (auto r = check_utf8_text("value", c.value); !r) return r;
  auto fast = set_in_place(run, c);
  if (!fast) return std::unexpected(std::move(fast.error()));
  if (*fast == InPlace::Done) return {};
  auto edit = props::set_value_text(run.s.design_systems, run.scope, c.name, c.modes, c.value);
  if (!edit) return std::unexpected(std::move(edit.error()));
  run.changed = std::vector{c.name};
  return install_one(run, edit->first, std::move(edit->second));
}

// Edits the sheet that holds the token's statement and passes the scope's axes along so the modes
// can be matched. `run.changed` stays unset, so the restamp reads all bound layers.
EditorResult<void> run_clear_mode(DsRun& run, const DsCommand::ClearMode& c) {
  const session::DesignSystems& ds = run.s.design_systems;
  auto sheet = props::statement_file(ds, run.scope, c.name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto text = props::ds_text(ds, *sheet);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto axes = props::axes(ds.sheets, run.scope);
  return install_edit(run, *sheet, (*text)->clear_mode(c.name, c.modes, axes));
}

EditorResult<void> run_set_description(DsRun& run, const DsCommand::SetDescription& c) {
  if (c.description) {
    if (auto r = check_utf8_text("description", *c.description); !r) return r;
    // Tab, line feed and carriage return are allowed. The cast matters where char is signed: a
    // UTF-8 byte such as 0xC3 would be negative there and count as below 0x20, refusing any
    // accented letter.
    for (char ch : *c.description)
      if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7f)
        return std::unexpected(err("a description cannot hold control characters"));
  }
  const session::DesignSystems& ds = run.s.design_systems;
  auto sheet = props::statement_file(ds, run.scope, c.name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto text = props::ds_text(ds, *sheet);
  if (!text) return std::unexpected(std::move(text.error()));
  // Only a view of the command's text, which outlives this call. Without a description the edit
  // receives nothing rather than a blank text.
  std::optional<std::string_view> desc;
  if (c.description) desc = *c.description;
  return install_edit(run, *sheet, (*text)->set_description(c.name, desc));
}

}  // namespace pelm::editor::command
