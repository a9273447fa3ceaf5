// Renaming and deleting tokens by command: Rename and RenameGroup rewrite the name in every sheet
// and on the page's bindings; Delete and DeleteGroup refuse while layers anywhere in the project
// still use what they remove, unless asked to detach them.
#include <algorithm>

#include "doc/ds/name_rules.h"
#include "doc/ds/source_index.h"
#include "editor/command/ds_run.h"
#include "editor/props/design_systems.h"
#include "editor/props/scope.h"
#include "editor/props/token_edit.h"
#include "editor/props/token_name.h"

namespace pelm::editor::command {

using session::DsFollow;
using session::EditorError;
using session::EditorResult;
using session::follow_matches;

namespace {

// Cuts at the last dot, so `color.red.dark` gives `color.red`. A name without a dot is its own
// family.
std::string family_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The token a scale-made name comes from, as the refusal names it.
std::optional<std::string> maker_of(const doc::ds::Provenance& p) {
  using P = doc::ds::Provenance;
  return std::visit(
      [](const auto& k) -> std::optional<std::string> {
        using K = std::decay_t<decltype(k)>;
        // A seed is named by itself, a stop by its family, and a declared token has no maker. The
        // remaining kinds are read through their `scale` member, so a new kind without one fails
        // to compile here until it gets its own branch.
        if constexpr (std::is_same_v<K, P::Seed> || std::is_same_v<K, P::TextSeed>) return k.name;
        else if constexpr (std::is_same_v<K, P::FamilyStop>) return k.family;
        else if constexpr (std::is_same_v<K, P::Declared>) return std::nullopt;
        else return k.scale;
      },
      p.v);
}

// The scopes a rename or delete is checked in: the command scope, then each named design system
// alone; with the name of the design system each stands for.
std::vector<std::pair<doc::ds::DsScope, std::string>> checked_scopes(const session::Session& s,
                                                                     const doc::ds::DsScope& scope) {
  std::vector<std::pair<doc::ds::DsScope, std::string>> out;
  // The command scope goes first, so its problems are reported before those of other systems. It
  // may name a system that the loop adds again, but it can carry modes, while the later entries
  // have none.
  out.emplace_back(scope, props::brand_of(s.design_systems.sheets, scope).value_or("default"));
  for (const std::string& b : props::brands(s.design_systems.sheets))
    out.emplace_back(doc::ds::DsScope{b, {}}, b);
  return out;
}

EditorResult<void> rename_collisions(const session::Session& s, const doc::ds::DsScope& scope,
                                     std::string_view from, std::string_view to, bool group) {
  for (const auto& [sc, system] : checked_scopes(s, scope)) {
    const doc::ds::Catalog* cat = props::catalog(s.design_systems.sheets, sc);
    // A scope without a catalog has no names to collide with, so it is skipped, not refused.
    if (!cat) continue;
    if (!group) {
      if (cat->has(to)) return std::unexpected(err(ticked(to) + " exists already (in " + system + ")"));
      continue;
    }
    // Names under both prefixes are moved by the rename itself and are no collision. Renaming
    // group `color.brand` to `color` ignores `color.brand.x`, but an existing `color.red` refuses
    // it.
    for (const std::string& n : cat->token_names())
      if (follow_matches(n, to, true) && !follow_matches(n, from, true))
        return std::unexpected(err(ticked(n) + " exists already (in " + system + ")"));
  }
  return {};
}

// Compares the catalogs before and after the edit, since a rename that leaves the text well formed
// can still change how a token is read. It needs the finished new sheets, so it runs after the
// edits are built and before anything is installed.
EditorResult<void> rename_types(const session::Session& s, const session::DesignSystems& next,
                                const doc::ds::DsScope& scope, std::string_view from,
                                std::string_view to, bool group) {
  for (const auto& [sc, system] : checked_scopes(s, scope)) {
    const doc::ds::Catalog* cur = props::catalog(s.design_systems.sheets, sc);
    const doc::ds::Catalog* neu = props::catalog(next.sheets, sc);
    if (!cur || !neu) continue;
    std::vector<std::string> names;
    // Takes the old names that move, from the current catalog. For a single rename the list stays
    // empty in a system that lacks the token, and that system has nothing to compare.
    if (group) {
      for (const std::string& n : cur->token_names())
        if (follow_matches(n, from, true)) names.push_back(n);
    } else if (cur->has(from)) {
      names.emplace_back(from);
    }
    for (const std::string& n : names) {
      // Each member of a group gets its own new name: with `color` renamed to `ink`, `color.a` is
      // looked up as `ink.a` in the new catalog.
      const std::string renamed = session::renamed_name(n, from, to);
      const auto old_type = cur->token_type(n), new_type = neu->token_type(renamed);
      if (old_type != new_type)
        return std::unexpected(err(
            ticked(renamed) + " would be read as a " + std::string(doc::ds::token_type_name(new_type)) +
            " token, not a " + std::string(doc::ds::token_type_name(old_type)) +
            " one: a token's type follows its name's family; keep it under " + ticked(family_of(n)) +
            " (or give it a `$type`)"));
      // Only a lost value counts. A token that did not resolve before the rename does not block
      // it.
      if (cur->resolve(n, sc) && !neu->resolve(renamed, sc))
        return std::unexpected(err(ticked(renamed) + " would not resolve: " + ticked(n) +
                                   " is made from its family's seed"));
    }
  }
  return {};
}

}  // namespace

// All refusals come before the first change: the name is checked, then the new sheets are built
// and compared, and only after that are bindings, follow-up and sheets written.
EditorResult<void> run_rename(DsRun& run, std::string_view from, std::string_view to_text, bool group) {
  session::Session& s = run.s;
  const std::string to(trim_blank(to_text));
  // Asked after trimming and before any check, so renaming a token to its own name succeeds
  // without an undo step or an edit.
  if (to == from) return {};
  if (!doc::ds::is_token_name(to)) return std::unexpected(err(ticked(to) + " is not a valid token name"));
  const doc::ds::Catalog* cat = props::catalog(s.design_systems.sheets, run.scope);
  if (!cat) return std::unexpected(EditorError::UnknownToken{std::string(from)});
  const bool scale = cat->is_scale(from);
  // A scale's name stands for the tokens it makes, so renaming it has to move them too, even when
  // the caller asked for a single rename.
  group = group || scale;
  const std::vector<std::string> names = cat->token_names();
  const bool exists = scale || std::ranges::any_of(names, [&](const std::string& n) {
                        return group ? follow_matches(n, from, true) : n == from;
                      });
  if (!exists) return std::unexpected(EditorError::UnknownToken{std::string(from)});
  // Moving `color` to `color.new` would put the new names under the old prefix, where a later pass
  // for `color` would match them again.
  if (group && follow_matches(to, from, true))
    return std::unexpected(err(ticked(to) + " is inside " + ticked(from)));
  if (!group) {
    // A single rename needs a statement to rewrite, and one in any sheet is enough. A name that
    // exists merely because a scale or seed makes it has none.
    bool stated = false;
    for (const auto& [sheet, text] : s.design_systems.texts())
      if (auto editor = s.design_systems.edit_text(sheet); editor && editor->statement(from)) stated = true;
    if (!stated) {
      const auto prov = cat->provenance(from);
      // Falls back to the family when no maker is known, so the message can still point to
      // something to rename.
      const std::string maker = (prov ? maker_of(*prov) : std::nullopt).value_or(family_of(from));
      return std::unexpected(
          err(ticked(from) + " is made by " + ticked(maker) + ": rename " + ticked(maker) + " instead"));
    }
  }
  if (auto r = rename_collisions(s, run.scope, from, to, group); !r) return r;
  // The collision check looks at token names alone, so words that stand as plain values are
  // searched for separately.
  if (auto token = props::literal_word(s.design_systems, to))
    return std::unexpected(err(ticked(to) + " is written as a plain value of " + ticked(*token) +
                               ": a token of that name would make that value a reference to it"));
  // Each sheet's text is recorded, whether or not the rename changed it, so the combined check
  // sees the full set.
  SheetEdits edits;
  for (const auto& [sheet, text] : s.design_systems.texts()) {
    auto editor = props::ds_text(s.design_systems, sheet);
    if (!editor) return std::unexpected(std::move(editor.error()));
    auto renamed = (*editor)->rename(from, to, group ? doc::ds::Prefix::Yes : doc::ds::Prefix::No);
    if (!renamed) return std::unexpected(err(std::move(renamed.error().message)));
    edits.emplace_back(sheet, std::move(*renamed));
  }
  auto next = checked_styles(s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  if (auto r = rename_types(s, *next, run.scope, from, to, group); !r) return r;
  // Nothing below can refuse, so page and sheets change together. The install comes last because
  // it takes the new sheets by move.
  rename_bindings(run, from, to, group);
  follow_up(run, DsFollow{DsFollow::Renamed{std::string(from), to, group}});
  install_styles(run, std::move(*next), edits);
  return {};
}

namespace {

// The delete list: the sheets of the scope's chain whose own design system declares a match.
std::vector<std::string> delete_list(const session::DesignSystems& ds, const doc::ds::DsScope& scope,
                                     std::string_view name, bool group) {
  std::vector<std::string> out;
  // The result keeps the chain's order, and the delete loop relies on it when it stops early.
  for (const std::string& sheet : props::file_chain(ds, scope)) {
    const props::SheetFile* f = ds.sheets.file(sheet);
    if (!f) continue;
    // Looks at what the file itself declares, not at the merged catalog, so a name that a sheet
    // merely inherits does not put it on the list.
    const bool declares = group ? std::ranges::any_of(f->system.names(),
                                                      [&](const std::string& n) { return follow_matches(n, name, true); })
                                : f->system.get(name) != nullptr;
    if (declares) out.push_back(sheet);
  }
  return out;
}

// Refuses a delete that leaves a token outside the deleted ones without a value in a checked
// scope: the token's value refers to what goes.
EditorResult<void> broken_references(const session::Session& s, const session::DesignSystems& next,
                                     const doc::ds::DsScope& scope, std::string_view name, bool group) {
  for (const auto& [sc, system] : checked_scopes(s, scope)) {
    const doc::ds::Catalog* cur = props::catalog(s.design_systems.sheets, sc);
    const doc::ds::Catalog* neu = props::catalog(next.sheets, sc);
    if (!cur || !neu) continue;
    for (const std::string& token : cur->names) {
      // The deleted names are expected to lose their value; only tokens that stay behind are
      // tested.
      if (follow_matches(token, name, group)) continue;
      // Being referred to is not enough to refuse. If `color.b` refers to `color.a` and another
      // sheet in the chain still gives `color.a`, then `color.b` resolves after the delete and
      // passes.
      if (cur->resolve(token, sc) && !neu->resolve(token, sc))
        return std::unexpected(err(ticked(name) + " is used by the value of " + ticked(token) +
                                   ": change that value first"));
    }
  }
  return {};
}

// Adds a plain `s` unless the count is one: `0 layers`, `1 layer`, `2 layers`.
std::string counted(uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

// Works on copies up to the refusal over uses: it picks the sheets, removes the matches, checks
// the result and counts bindings. Only then does it detach, leave a follow-up and install.
EditorResult<void> run_delete(DsRun& run, std::string_view name, bool group, bool detach) {
  session::Session& s = run.s;
  const doc::ds::Catalog* cat = props::catalog(s.design_systems.sheets, run.scope);
  // Deleting a scale also removes what it makes, so it is handled as a group whatever the caller
  // passed. Without a catalog the caller's choice stands.
  group = group || (cat && cat->is_scale(name));
  const std::vector<std::string> list = delete_list(s.design_systems, run.scope, name, group);
  // No sheet in the chain declares the name. If the catalog still knows where it comes from, it is
  // made by a scale and there is no line to remove; otherwise it is unknown.
  if (list.empty()) {
    if (cat && cat->provenance(name))
      return std::unexpected(err(ticked(name) + " is made by its scale; delete the scale or reset it"));
    return std::unexpected(EditorError::UnknownToken{std::string(name)});
  }
  const auto matches = [&](std::string_view n) { return follow_matches(n, name, group); };
  SheetEdits edits;
  for (const std::string& sheet : list) {
    auto editor = props::ds_text(s.design_systems, sheet);
    if (!editor) return std::unexpected(std::move(editor.error()));
    auto text = doc::ds::apply((*editor)->src(), (*editor)->remove(matches));
    if (!text) return std::unexpected(err(std::move(text.error().message)));
    edits.emplace_back(sheet, std::move(*text));
    // Tries out the sheets with the edits made so far, just to see whether the name is still
    // there. The full check is made once, after the loop.
    auto partial = s.design_systems.with_files(edits);
    if (!partial) return std::unexpected(err(std::move(partial.error())));
    // A group is taken out of each listed sheet, so the early stop below is for single tokens.
    if (group) continue;
    const doc::ds::Catalog* after = props::catalog(partial->sheets, run.scope);
    // The name survives because another declaration now shows through. If a brand's sheet comes
    // before the default one and both declare it, the brand's goes and the default's stays, so the
    // delete acts as dropping an override.
    if (after && after->has(name)) break;
  }
  auto next = checked_styles(s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  if (auto r = broken_references(s, *next, run.scope, name, group); !r) return r;
  // A binding counts as lost only if the name is missing in the scope where it is used. Layers
  // whose own system still has the token keep their binding and do not block the delete.
  const props::ScopedNameTest gone = [&](std::string_view n, const doc::ds::DsScope& sc) {
    if (!matches(n)) return false;
    const doc::ds::Catalog* after = props::catalog(next->sheets, sc);
    return !after || !after->has(n);
  };
  // Shared by this page and the others, so both are judged alike, with each page's header and the
  // canvas scope read from the new sheets.
  const auto count = [&](const doc::Document& page) {
    return props::count_uses_in(s, page.roots, props::canvas_scope_with(*next, page.header), gone);
  };
  const auto [layers, bindings] = count(s.document);
  // Guards against a missing set of other pages as well as an empty one; in both cases the counts
  // in `elsewhere` stay at zero.
  const bool others = s.other_pages && !s.other_pages->empty();
  session::OtherPages::Uses elsewhere;
  if (others) elsewhere = s.other_pages->uses(count);
  // With 2 layers and 3 bindings here and 1 layer with 1 binding on one other page, the message
  // says 3 layers (4 bindings), 1 of them on 1 other page.
  if (bindings + elsewhere.bindings > 0 && !detach) {
    std::string suffix;
    if (elsewhere.pages > 0)
      suffix = ", " + std::to_string(elsewhere.layers) + " of them on " + counted(elsewhere.pages, "other page");
    return std::unexpected(err(ticked(name) + " is used by " + counted(layers + elsewhere.layers, "layer") +
                               " (" + counted(bindings + elsewhere.bindings, "binding") + ")" + suffix +
                               ": detach them to delete it"));
  }
  // Reads the new sheets to tell which bindings are really gone, so it has to run before the
  // install moves them away.
  if (bindings > 0) detach_gone(run, matches, *next);
  // A page that could not be read may still use the token: it gets the follow-up too.
  if (elsewhere.bindings > 0 || elsewhere.skipped > 0 || (detach && others))
    follow_up(run, DsFollow{DsFollow::Deleted{std::string(name), group}});
  run.changed = std::vector{std::string(name)};
  // Last on purpose: the tests above hold `next` by reference, and after this move they must not
  // be called again.
  install_styles(run, std::move(*next), edits);
  return {};
}

}  // namespace pelm::editor::command
