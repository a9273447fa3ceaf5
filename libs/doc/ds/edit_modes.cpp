// Mode edits of `DsText`: the active selection, declaring axes and values, renaming and removing
// modes everywhere the source names them, and clearing one mode value of a token.
#include <algorithm>

#include "doc/ds/source_edit_internal.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using internal::fail;
using internal::quoted;

std::string joined(std::span<const std::string> values) {
  std::string out;
  for (const std::string& v : values) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

// The spans keep the order of the fields, so an index collected while walking the fields also
// picks the right span when both go to `remove_items`.
std::vector<SrcSpan> spans_of(const std::vector<Field>& fields) {
  std::vector<SrcSpan> out;
  for (const Field& f : fields) out.push_back(f.span());
  return out;
}

// Null for a field with several keys, another key or a value that is no record, so callers pass
// over entries such as `brand: acme`.
const NodeKind::Record* modes_record(const Field& f) {
  if (f.keys.size() != 1 || f.keys[0].text != "modes") return nullptr;
  return f.value.kind.get_if<NodeKind::Record>();
}

// The axis and value of an `active` modes entry written axis: value.
std::optional<std::pair<std::string_view, std::string_view>> selection(const Field& f) {
  auto* w = f.value.kind.get_if<NodeKind::Word>();
  if (f.keys.size() != 1 || !w) return std::nullopt;
  // Both views borrow the text of the field, so the pair must not outlive the parsed statement.
  return std::pair<std::string_view, std::string_view>{f.keys[0].text, w->text};
}

}  // namespace

// Builds the statement on one line: brand `acme` with the pair theme/dark gives `active { brand:
// acme, modes: { theme: dark } }`. With no brand and no pairs there is no text at all, which
// `set_active` takes as the order to delete.
std::optional<std::string> active_text(std::optional<std::string_view> brand,
                                       std::span<const std::pair<std::string, std::string>> pairs) {
  std::string parts;
  if (brand) parts = "brand: " + std::string(*brand);
  if (!pairs.empty()) {
    if (!parts.empty()) parts += ", ";
    parts += "modes: { ";
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i) parts += ", ";
      parts += pairs[i].first + ": " + pairs[i].second;
    }
    parts += " }";
  }
  if (parts.empty()) return std::nullopt;
  return "active { " + parts + " }";
}

// The first `active` statement is overwritten where it stands and each later one is deleted, so
// one is left at the end. Without text the first is deleted too. If the source has none, a new
// statement goes after the last `modes` statement, else after the `ds` header, else at the very
// start.
Edit DsText::set_active(std::optional<std::string_view> brand,
                        std::span<const std::pair<std::string, std::string>> pairs) const {
  std::optional<std::string> text = active_text(brand, pairs);
  std::vector<Patch> patches;
  bool first = true;
  for (const Stmt& s : stmts_) {
    if (!s.kind.is<StmtKind::Active>()) continue;
    if (first && text)
      replace(s.span, *text, patches);  // comments inside the old statement stay after it
    else
      patches.push_back({removal_range(s), ""});
    first = false;
  }
  // `first` is still true here only if the loop met no `active` statement, so it also tells
  // whether one has to be inserted.
  if (!first) return patched(std::move(patches));
  if (!text) return src_;

  std::string br(line_break());
  // The loop has no break on purpose of order: the last `modes` statement wins, and the header is
  // looked up only when there is none.
  const Stmt* after = nullptr;
  for (const Stmt& s : stmts_)
    if (s.kind.is<StmtKind::Modes>()) after = &s;
  if (!after)
    for (const Stmt& s : stmts_)
      if (const std::string* n = s.name(); n && *n == "ds") {
        after = &s;
        break;
      }
  if (after) {
    // The inserted text starts with two line breaks and ends with none, because the break that
    // ended the anchor's line now ends the new one: `ds:v1`, a blank line, then the statement.
    size_t at = after_line(*after);
    return patched({Patch{{at, at}, br + br + *text}});
  }
  // At offset 0 there is no line to follow, so the breaks come after the text instead and leave a
  // blank line before the old first line.
  return patched({Patch{{0, 0}, *text + br + br}});
}

// The axis joins the last `modes` statement, in the layout found there: an empty body, a body on
// one line, or one axis per line. Without such a statement a new one is written, placed by the
// same rule as in `set_active`.
Edit DsText::add_axis(std::string_view axis, std::span<const std::string> values) const {
  std::string list = "[" + joined(values) + "]";
  std::string entry = std::string(axis) + ": " + list;
  std::string br(line_break());
  const StmtKind::Modes* modes = nullptr;
  for (const Stmt& s : stmts_)
    if (auto* m = s.kind.get_if<StmtKind::Modes>()) modes = m;

  if (!modes) {
    for (const Stmt& s : stmts_)
      if (const std::string* n = s.name(); n && *n == "ds") {
        size_t at = after_line(s);
        return patched({Patch{{at, at}, br + br + "modes { " + entry + " }"}});
      }
    return patched({Patch{{0, 0}, "modes { " + entry + " }" + br + br}});
  }

  // The body is the text between the braces, without the braces themselves.
  SrcSpan body{modes->open.end, modes->close.start};
  if (modes->axes.empty()) {
    // Comments in an empty body stay: the axis goes right after the brace.
    if (comment_in(body.start, body.end))
      return patched({Patch{{body.start, body.start}, " " + entry}});
    // The blank body is replaced whole, so `{ }` and `{}` both end up with one space on each side
    // of the entry.
    return patched({Patch{body, " " + entry + " "}});
  }
  const AxisDecl& last = modes->axes.back();
  // With no line break between the braces the axis follows the last list after a single space;
  // axes need no comma between them.
  if (src(body).find('\n') == std::string_view::npos) {
    size_t at = last.values.span.end;
    return patched({Patch{{at, at}, " " + entry}});
  }
  // After the last axis's line, but inside the braces when the closing one shares that line.
  size_t at = std::min(line_end(last.values.span.end), modes->close.start);
  // Lines the new bracket up with the one above. In `theme:   [` the bracket is 9 characters after
  // the name starts; `density` and its colon take 8, so 1 space is left. The comparison comes
  // first because the subtraction is unsigned and would wrap for a longer name: after `ab: [`,
  // with a gap of 4, `longer` gets the fallback of 1 space.
  size_t gap = last.values.span.start - last.name_span.start;
  size_t spaces = gap > axis.size() + 1 ? gap - axis.size() - 1 : 1;
  // The line break leads, since the insertion point is the end of an existing line, and the indent
  // is copied from the line of the last axis.
  std::string line = br + std::string(indent_at(src_, last.name_span.start)) + std::string(axis) +
                     ":" + std::string(spaces, ' ') + list;
  return patched({Patch{{at, at}, std::move(line)}});
}

// Returns the whole new source, or nothing if the axis is not declared. When several declarations
// share the name, the last one gets the value.
std::optional<std::string> DsText::add_mode_value(std::string_view axis,
                                                  std::string_view value) const {
  const AxisDecl* decl = nullptr;
  for (const AxisDecl* a : axes())
    if (a->name == axis) decl = a;
  if (!decl) return std::nullopt;
  // The value is added to the list as written, so that its comments, spacing and line layout
  // stay.
  std::vector<Patch> patches;
  const SrcSpan& list = decl->values.span;
  // Relies on the values of an axis declaration being a List node.
  const auto& items = decl->values.kind.get_if<NodeKind::List>()->items;
  if (!items.empty()) {
    // The comma and the value go directly behind the last item, ahead of a trailing comment: `dark
    // // night` becomes `dark, dim  // night`. Put at the end of the line, they would become part
    // of the comment.
    size_t at = items.back().span.end;
    patches.push_back({{at, at}, ", " + std::string(value)});
  } else if (SrcSpan body{list.start + 1, list.end - 1}; comment_in(body.start, body.end)) {
    bool spaced = src_[body.start] == ' ' || src_[body.start] == '\t';
    patches.push_back({{body.start, body.start}, std::string(value) + (spaced ? "" : " ")});
  } else {
    // Only blanks can be lost here, so the body is replaced and `[ ]` becomes `[dim]`.
    patches.push_back({body, std::string(value)});
  }
  Edit out = patched(std::move(patches));
  if (!out) return std::nullopt;  // one insertion never overlaps
  return std::move(*out);
}

// Serves both renaming and removal: without `rename` the accepted entries are removed. Patches are
// appended to `out`, and a value that is no call adds none. Only the arguments of the outermost
// call are searched, not those of calls nested in it.
void DsText::transform_patches(const Node& value, const ModeMatcher& accept,
                               const std::optional<ModeRename>& rename,
                               std::vector<Patch>& out) const {
  auto* call = value.kind.get_if<NodeKind::Call>();
  if (!call) return;
  for (const Arg& arg : call->args) {
    auto* record = arg.value.kind.get_if<NodeKind::Record>();
    if (arg.name != "transforms" || !record) continue;
    std::vector<size_t> removed;
    for (size_t i = 0; i < record->fields.size(); ++i) {
      const Field& f = record->fields[i];
      if (f.keys.size() != 1) continue;
      std::string_view key = f.keys[0].text;
      // The key is split at its first dot, `theme.dark` into `theme` and `dark`. A key without a
      // dot names no axis here and is left alone.
      size_t dot = key.find('.');
      if (dot == std::string_view::npos) continue;
      std::string_view a = key.substr(0, dot), v = key.substr(dot + 1);
      if (!accept(a, v)) continue;
      if (!rename) {
        removed.push_back(i);
      } else if (rename->part == ModePart::Value) {
        // Only the span of the key is replaced, so the transform behind it stays as written.
        replace(f.keys[0].span, std::string(a) + "." + std::string(rename->to), out);
      } else {
        replace(f.keys[0].span, std::string(rename->to) + "." + std::string(v), out);
      }
    }
    // The span of the record ends just past its closing brace, so `end - 1` is the brace itself,
    // the same position that `close.start` gives for a statement.
    if (!removed.empty())
      remove_items(spans_of(record->fields), removed, arg.value.span.end - 1, out);
  }
}

// Without `value` the axis itself is renamed, otherwise that one value of it. Patches are
// collected over all statements and applied together at the end, so every span refers to the
// source before the edit. `axes` serves only to resolve the keys of tokens with mode values and
// has to describe the modes under their old names.
Edit DsText::rename_mode(std::string_view axis, std::optional<std::string_view> value,
                         std::string_view new_name, std::span<const ModeAxis> axes) const {
  ModeMatcher accept = [&](std::string_view a, std::string_view v) {
    return a == axis && (!value || v == *value);
  };
  ModeRename rename{value ? ModePart::Value : ModePart::Axis, new_name};
  std::string to(new_name);
  std::vector<Patch> patches;
  for (const Stmt& s : stmts_) {
    if (auto* m = s.kind.get_if<StmtKind::Modes>()) {
      for (const AxisDecl& decl : m->axes) {
        // The search goes on after a match, so a second declaration of the same axis is renamed as
        // well.
        if (decl.name != axis) continue;
        if (!value) {
          replace(decl.name_span, to, patches);
          continue;
        }
        for (const TextAt& item : decl.value_names())
          if (item.text == *value) {
            replace(item.span, to, patches);
            break;
          }
      }
    } else if (auto* a = s.kind.get_if<StmtKind::Active>()) {
      for (const Field& f : a->fields) {
        const NodeKind::Record* record = modes_record(f);
        if (!record) continue;
        for (const Field& inner : record->fields) {
          auto pick = selection(inner);
          if (!pick || !accept(pick->first, pick->second)) continue;
          // In `theme: dark` a value rename replaces `dark` and an axis rename replaces `theme`.
          replace(value ? inner.value.span : inner.keys[0].span, to, patches);
        }
      }
    } else if (auto* md = s.kind.get_if<StmtKind::Moded>()) {
      for (const Field& f : md->fields)
        for (const TextAt& key : f.keys) {
          // Each key is resolved on its own, not the entry as a whole, so in `dark, compact:
          // #333333` a rename of `theme.dark` touches only the first key.
          auto parts = canon_parts(ModeKey::single(key.text), axes);
          if (!parts || parts->size() != 1 || !accept((*parts)[0].first, (*parts)[0].second))
            continue;
          const auto& [canon_axis, canon_value] = (*parts)[0];
          if (key.text.find('.') == std::string::npos) {
            // A bare value names no axis: only a value rename reaches it.
            if (value) replace(key.span, to, patches);
          } else {
            // A dotted key is rebuilt from its resolved parts: `theme.dark` becomes `theme.night`
            // for a value rename and `scheme.dark` for an axis rename.
            replace(key.span, value ? canon_axis + "." + to : to + "." + canon_value, patches);
          }
        }
    } else if (auto* t = s.kind.get_if<StmtKind::Token>()) {
      transform_patches(t->value, accept, rename, patches);
    }
  }
  return patched(std::move(patches));
}

// Removes one value of an axis, or the whole axis when `value` is not set, from transforms, mode
// entries, declarations and selections. As in `rename_mode`, all spans refer to the unedited
// source until `patched` runs.
Edit DsText::remove_mode(std::string_view axis, std::optional<std::string_view> value,
                         std::span<const ModeAxis> axes) const {
  ModeMatcher accept = [&](std::string_view a, std::string_view v) {
    return a == axis && (!value || v == *value);
  };
  std::vector<Patch> patches;
  for (const Stmt& s : stmts_) {
    if (auto* t = s.kind.get_if<StmtKind::Token>()) {
      transform_patches(t->value, accept, std::nullopt, patches);
    } else if (auto* md = s.kind.get_if<StmtKind::Moded>()) {
      std::vector<size_t> removed;
      for (size_t i = 0; i < md->fields.size(); ++i) {
        // Here the keys of an entry are resolved together and one accepted part is enough:
        // removing `density` also drops `dark, compact: #333333`, since that entry can no longer
        // apply.
        auto parts = field_parts(md->fields[i].keys, axes);
        if (parts && std::any_of(parts->begin(), parts->end(),
                                 [&](const auto& p) { return accept(p.first, p.second); }))
          removed.push_back(i);
      }
      remove_items(spans_of(md->fields), removed, md->close.start, patches);
    } else if (auto* m = s.kind.get_if<StmtKind::Modes>()) {
      std::vector<size_t> removed;
      for (size_t i = 0; i < m->axes.size(); ++i) {
        const AxisDecl& decl = m->axes[i];
        if (decl.name != axis) continue;
        if (!value) {
          removed.push_back(i);
          continue;
        }
        // `remove_items` gets the spans of all values and not just the one to delete, because the
        // separators around an item depend on its neighbours.
        std::vector<TextAt> names = decl.value_names();
        for (size_t k = 0; k < names.size(); ++k)
          if (names[k].text == *value) {
            std::vector<SrcSpan> spans;
            for (const TextAt& n : names) spans.push_back(n.span);
            size_t index[] = {k};
            remove_items(spans, index, decl.values.span.end - 1, patches);
            break;
          }
      }
      // Also taken after a single value was removed: its patch is already in `patches`, and the
      // declaration itself stays.
      if (removed.empty()) continue;
      // Removing the only axis would leave empty braces, so the statement goes instead.
      if (m->axes.size() == 1) {
        patches.push_back({removal_range(s), ""});
      } else {
        std::vector<SrcSpan> spans;
        for (const AxisDecl& decl : m->axes) spans.push_back(decl.span());
        remove_items(spans, removed, m->close.start, patches);
      }
    } else if (auto* a = s.kind.get_if<StmtKind::Active>()) {
      // Only the selections of the removed mode go; every other entry of the statement stays as
      // written. A modes record left empty goes with them, and a statement left empty goes whole.
      std::vector<Patch> local;
      std::vector<size_t> dropped_fields;
      bool changed = false;
      for (size_t i = 0; i < a->fields.size(); ++i) {
        const NodeKind::Record* record = modes_record(a->fields[i]);
        if (!record) continue;
        std::vector<size_t> removed;
        for (size_t k = 0; k < record->fields.size(); ++k) {
          auto pick = selection(record->fields[k]);
          if (pick && accept(pick->first, pick->second)) removed.push_back(k);
        }
        if (removed.empty()) continue;
        changed = true;
        // When all selections go, the `modes` field is dropped as a whole and no patch is made
        // inside it; otherwise the two edits would overlap.
        if (removed.size() == record->fields.size())
          dropped_fields.push_back(i);
        else
          remove_items(spans_of(record->fields), removed, a->fields[i].value.span.end - 1, local);
      }
      if (!changed) continue;
      // If every field is dropped, none was edited inside, so `local` is empty and nothing is lost
      // by skipping it.
      if (dropped_fields.size() == a->fields.size()) {
        patches.push_back({removal_range(s), ""});
        continue;
      }
      remove_items(spans_of(a->fields), dropped_fields, s.span.end - 1, local);
      patches.insert(patches.end(), local.begin(), local.end());
    }
  }
  return patched(std::move(patches));
}

// Removes the entries whose resolved keys equal `key` as a whole. Clearing `theme.dark` therefore
// keeps `dark, compact`, which `remove_mode` would delete. The name must belong to a token with
// mode values and the entry must exist, else an error is returned.
Edit DsText::clear_mode(std::string_view name, const ModeParts& key,
                        std::span<const ModeAxis> axes) const {
  const Stmt* s = statement(name);
  if (!s) return fail("no statement defines " + quoted(name));
  auto* m = s->kind.get_if<StmtKind::Moded>();
  if (!m) return fail(quoted(name) + " has no mode values");
  std::vector<size_t> removed;
  for (size_t i = 0; i < m->fields.size(); ++i)
    if (field_parts(m->fields[i].keys, axes) == key) removed.push_back(i);
  if (removed.empty())
    return fail(quoted(name) + " has no " + quoted(mode_key_text(key)) + " value");

  // With one entry left, the token may shrink to its plain form: `x { $default: #111, theme.dark:
  // #222 }` becomes `x: #111`. That holds only for a lone `$default`, since any other key still
  // carries a condition, and only without a comment between the name and the closing brace, as the
  // patch overwrites that whole range.
  if (m->fields.size() - removed.size() == 1) {
    // The index of the survivor is the first one not in `removed`; the test above makes sure there
    // is one, so the search ends.
    size_t keep = 0;
    while (std::find(removed.begin(), removed.end(), keep) != removed.end()) ++keep;
    const Field& rest = m->fields[keep];
    if (rest.keys.size() == 1 && rest.keys[0].text == "$default" &&
        !comment_in(m->name_span.end, m->close.end))
      return patched(
          {Patch{{m->name_span.end, m->close.end}, ": " + std::string(src(rest.value.span))}});
  }
  std::vector<Patch> patches;
  remove_items(spans_of(m->fields), removed, m->close.start, patches);
  return patched(std::move(patches));
}

}  // namespace pelm::doc::ds
