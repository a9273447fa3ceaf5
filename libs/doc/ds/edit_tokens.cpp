// Token edits of `DsText`: insert, set a value, rename, duplicate, describe; and reading one value
// typed by the user.
#include <algorithm>
#include <cctype>

#include "doc/ds/name_rules.h"
#include "doc/ds/parse.h"
#include "doc/ds/source_edit_internal.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using internal::fail;
using internal::only_key;
using internal::quoted;

// Gives the same answer in any locale and for a negative char, neither of which holds for
// std::isspace.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number of leading dotted parts two names share.
size_t shared_parts(std::string_view a, std::string_view b) {
  // Whole parts are compared, so `color.brand` and `color.text` share one part, while `color` and
  // `colors` share none.
  size_t count = 0;
  for (;;) {
    size_t da = a.find('.'), db = b.find('.');
    if (a.substr(0, da) != b.substr(0, db)) return count;
    ++count;
    // Must come before the prefixes are cut: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would never end on two equal names.
    if (da == std::string_view::npos || db == std::string_view::npos) return count;
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

// Builds the new line first, then chooses its place: below the statement whose name shares the
// most leading parts, else before a trailing hide and pin run, else at the end. The value and the
// type are written as given, without being parsed here.
Edit DsText::insert_token(std::string_view name, std::string_view value,
                          std::optional<std::string_view> type) const {
  if (!is_token_name(name)) return fail(quoted(name) + " is not a valid token name");
  if (statement(name)) return fail(quoted(name) + " exists already");

  const Stmt* anchor = nullptr;
  size_t best = 0;
  for (const Stmt& s : stmts_) {
    const std::string* n = s.name();
    // Unnamed statements and those named by a reserved word can't be the anchor.
    if (!n || is_reserved_word(*n)) continue;
    size_t count = shared_parts(*n, name);
    // With >= the last of several equally close names wins, so a new member lands at the bottom of
    // its family. A name that shares no part is never an anchor, whatever its place.
    if (count >= 1 && count >= best) {
      best = count;
      anchor = &s;
    }
  }

  std::string line(name);
  if (type) {
    line += " { $type: " + std::string(*type) + ", $default: " + std::string(value) + " }";
  } else {
    // One space follows the colon unless the anchor is a plain token whose value stands further
    // right.
    size_t spaces = 1;
    if (anchor)
      if (auto* t = anchor->kind.get_if<StmtKind::Token>()) {
        // The anchor's value column, counted from its line start.
        size_t column = t->value.span.start - line_start(t->value.span.start);
        // The test also keeps the unsigned subtraction from wrapping when the new name reaches to
        // or past the anchor's value column. For a value at column 12 and a name of 6 characters,
        // 12 - 6 - 1 gives 5 spaces.
        if (column > name.size() + 1) spaces = column - name.size() - 1;
      }
    line += ':';
    line.append(spaces, ' ');
    line += value;
  }

  if (anchor) return patched({insert_line(anchor, line)});

  // A trailing run of hide and pin statements, with the comment lines directly above it, stays
  // last: the token goes before them, followed by a blank line.
  size_t first = stmts_.size();
  // Walks back from the end, so hide and pin statements with a token after them are not part of
  // the run.
  while (first > 0 && (stmts_[first - 1].kind.is<StmtKind::Hide>() ||
                       stmts_[first - 1].kind.is<StmtKind::Pin>()))
    --first;
  if (first == stmts_.size()) return patched({insert_line(nullptr, line)});
  size_t pos = stmts_[first].span.start;
  size_t line_at = line_start(pos);
  // Only blanks before the statement allow a move to its line start. When other code shares the
  // line, the insertion point stays right at the hide or pin, after that code.
  if (std::all_of(src_.begin() + static_cast<std::ptrdiff_t>(line_at),
                  src_.begin() + static_cast<std::ptrdiff_t>(pos),
                  [](char c) { return c == ' ' || c == '\t'; })) {
    pos = line_at;
    // Move up over the comment lines directly above, stopping at a blank line, at code, and at a
    // line that starts inside a block comment.
    while (pos > 0) {
      // `pos` is a line start here, so pos - 1 is the line feed that ends the line above.
      size_t above = line_start(pos - 1);
      if (comment_around(above)) break;
      size_t text = above;
      while (text < pos && (src_[text] == ' ' || src_[text] == '\t')) ++text;
      // A blank line stops here too, as the scan over blanks ends on its line break and not on a
      // slash.
      if (src_.compare(text, 2, "//") != 0) break;
      pos = above;
    }
  }
  std::string br(line_break());
  // An empty span makes this a pure insertion. The first break ends the token's line and the
  // second leaves the blank line.
  return patched({Patch{{pos, pos}, line + br + br}});
}

// Finds what defines the name and edits only that: an entry in a scale's override block, a plain
// token, or a moded statement. An empty `key` stands for the default value, and `axes` serves to
// compare the keys already written with the one asked for.
Edit DsText::set_value(std::string_view name, const std::optional<ModeParts>& key,
                       std::string_view value, std::span<const ModeAxis> axes) const {
  std::vector<Patch> patches;
  const Stmt* s = statement(name);
  auto o = override_entry(name);
  // When the name has both a statement and an override entry, the one that starts later in the
  // text is edited.
  if (o && (!s || s->span.start < o->first)) {
    if (key)
      return fail(quoted(name) + " is made by its scale's override block: it has no mode values");
    // `replace` keeps comments that lie inside the old value, as the same call does for the other
    // values below.
    replace(o->second->value.span, value, patches);
    return patched(std::move(patches));
  }
  if (!s) return fail("no statement defines " + quoted(name));

  if (auto* t = s->kind.get_if<StmtKind::Token>()) {
    // A generator's value can't be overwritten through this call. This test precedes the one for
    // overrides, so a scale with an override block gets the message about its seed.
    if (auto* c = t->value.kind.get_if<NodeKind::Call>(); c && is_generator(c->name))
      return fail(quoted(name) + " is a scale: edit its seed");
    if (t->overrides) return fail(quoted(name) + " cannot take a value here");
    if (!key) {
      replace(t->value.span, value, patches);
      return patched(std::move(patches));
    }
    // The old value becomes `$default`, so the token keeps it where the new mode doesn't apply.
    std::string block = "{ $default: " + std::string(src(t->value.span)) + ", " +
                        mode_key_text(*key) + ": " + std::string(value) + " }";
    // With no comment in between, one patch from the end of the name to the end of the value also
    // takes out the colon: `x: 1` turns into `x { $default: 1, ... }`.
    if (!comment_in(t->name_span.end, t->value.span.start)) {
      patches.push_back({{t->name_span.end, t->value.span.end}, " " + block});
    } else {
      // A comment between name and value must survive, so the colon and the value are patched
      // separately. The search skips colons written inside comments.
      auto colon = find_outside_comments(':', t->name_span.end, t->value.span.start);
      if (!colon) return fail(quoted(name) + " cannot take a value here");
      patches.push_back({{*colon, *colon + 1}, ""});
      patches.push_back({t->value.span, block});
    }
    return patched(std::move(patches));
  }

  // Whatever gets this far has to be a moded statement, because the pointer is dereferenced
  // without a test.
  const auto& m = *s->kind.get_if<StmtKind::Moded>();
  // Goes from the last field to the first, so of two entries with the same key the later is
  // edited. Keys are compared as axis and value parts: a bare `dark` matches theme.dark when the
  // axes place it there.
  for (size_t i = m.fields.size(); i-- > 0;) {
    const Field& f = m.fields[i];
    if (key ? field_parts(f.keys, axes) == key : only_key(f, "$default")) {
      replace(f.value.span, value, patches);
      return patched(std::move(patches));
    }
  }

  std::string key_text = key ? mode_key_text(*key) : "$default";
  std::string entry = key_text + ": " + std::string(value);
  SrcSpan body{m.open.end, m.close.start};
  if (src(body).find('\n') != std::string_view::npos) {
    // A block over several lines gets the entry on a line of its own, unless that line would
    // start before the opening brace (the first entry or a comment shares the brace's line).
    size_t first_key = m.fields.empty() ? 0 : m.fields.front().keys.front().span.start;
    // A default goes above the first entry, a mode entry directly above the line of the closing
    // brace.
    size_t at = !key && !m.fields.empty() ? bol(first_key) : bol(m.close.start);
    // A line start before the opening brace would put the entry outside the block. That case falls
    // through to the one-line forms below.
    if (at >= m.open.end) {
      std::string indent =
          m.fields.empty() ? std::string("  ") : std::string(indent_at(src_, first_key));
      patches.push_back({{at, at}, indent + entry + std::string(line_break())});
      return patched(std::move(patches));
    }
  }
  if (!m.fields.empty() && key) {
    // The comma goes after block comments that follow the last value, which keeps them next to the
    // entry they describe.
    size_t at = past_block_comments(m.fields.back().value.span.end).first;
    patches.push_back({{at, at}, ", " + entry});
  } else if (!m.fields.empty()) {
    size_t at = m.fields.front().keys.front().span.start;
    patches.push_back({{at, at}, entry + ", "});
  } else if (comment_in(body.start, body.end)) {
    // Inserting at the start of the body, rather than replacing it, keeps the comment of a block
    // without entries.
    patches.push_back({{body.start, body.start}, " " + entry});
  } else {
    patches.push_back({body, " " + entry + " "});
  }
  return patched(std::move(patches));
}

// Walks a value and adds a patch for each word `accept` takes. The first `old_len` characters are
// exchanged and the rest is kept: renaming `color` to `tint` turns `color.a` into `tint` plus
// `.a`.
void word_patches(const DsText& text, const Node& node, const NameMatcher& accept, size_t old_len,
                  std::string_view new_name, std::vector<Patch>& out) {
  // Recursion bounded by MAX_NESTING.
  if (auto* w = node.kind.get_if<NodeKind::Word>()) {
    // A reference may carry one leading "$"; it names the same token and stays written.
    std::string_view word = w->text;
    bool dollar = word.starts_with('$');
    if (dollar) word.remove_prefix(1);
    // The length test keeps substr from being called past the end of a word shorter than the old
    // name.
    if (word.size() >= old_len && accept(word))
      text.replace(node.span,
                   (dollar ? "$" : "") + std::string(new_name) + std::string(word.substr(old_len)),
                   out);
  } else if (auto* c = node.kind.get_if<NodeKind::Call>()) {
    // An argument named `transforms` is skipped with everything below it, so words there stay as
    // written.
    for (const Arg& a : c->args)
      if (a.name != "transforms") word_patches(text, a.value, accept, old_len, new_name, out);
  } else if (auto* r = node.kind.get_if<NodeKind::Record>()) {
    // Only field values are visited. A key that happens to equal the old name is not a reference
    // and stays.
    for (const Field& f : r->fields) word_patches(text, f.value, accept, old_len, new_name, out);
  } else if (auto* l = node.kind.get_if<NodeKind::List>()) {
    for (const Node& item : l->items) word_patches(text, item, accept, old_len, new_name, out);
  }
}

// Checks every target name before collecting patches, then rewrites statement names, references in
// values, and the paths of hide, pin and unset in one edit.
Edit DsText::rename(std::string_view old_name, std::string_view new_name, Prefix prefix) const {
  NameMatcher accept = [&](std::string_view n) {
    return prefix == Prefix::Yes ? under(n, old_name) : n == old_name;
  };
  // Valid only for names `accept` has taken, since it cuts off the length of the old name without
  // comparing.
  auto renamed = [&](std::string_view n) {
    return std::string(new_name) + std::string(n.substr(old_name.size()));
  };
  // Refused as insert_token and duplicate refuse: a name that is not one token name (reserved
  // words included), or one that another statement holds already, which would merge two tokens
  // or write a reference cycle.
  if (!is_token_name(new_name)) return fail(quoted(new_name) + " is not a valid token name");
  if (new_name != old_name) {
    for (const Stmt& s : stmts_) {
      const std::string* n = s.name();
      if (!n || !accept(*n)) continue;
      const std::string to = renamed(*n);
      // A target that is itself being renamed is no conflict, because its statement moves away in
      // the same edit. With `color` to `color.old`, an existing `color.old.x` becomes
      // `color.old.old.x` and makes room for `color.x`.
      if (!accept(to) && statement(to)) return fail(quoted(to) + " exists already");
    }
  }
  std::vector<Patch> patches;
  auto word_in = [&](const Node& node) {
    word_patches(*this, node, accept, old_name.size(), new_name, patches);
  };
  auto patterns = [&](const std::vector<TextAt>& list) {
    for (const TextAt& p : list) {
      std::string_view text = p.text;
      // The wildcard is set aside so that `color.*` is matched as `color`. It therefore follows an
      // exact rename of `color` as well as a prefix rename.
      bool star = text.size() >= 2 && text.ends_with(".*");
      if (star) text.remove_suffix(2);
      if (accept(text)) replace(p.span, renamed(text) + (star ? ".*" : ""), patches);
    }
  };
  for (const Stmt& s : stmts_) {
    if (const std::string* n = s.name(); n && accept(*n))
      replace(s.name_span(), renamed(*n), patches);
    if (auto* t = s.kind.get_if<StmtKind::Token>()) {
      word_in(t->value);
      if (t->overrides) word_in(*t->overrides);
    } else if (auto* m = s.kind.get_if<StmtKind::Moded>()) {
      // The value of `$type` names a type. Without this test, renaming a token called `color`
      // would also change `$type: color`.
      for (const Field& f : m->fields)
        if (!only_key(f, "$type")) word_in(f.value);
    } else if (auto* h = s.kind.get_if<StmtKind::Hide>()) {
      patterns(h->patterns);
    } else if (auto* p = s.kind.get_if<StmtKind::Pin>()) {
      patterns(p->patterns);
    } else if (auto* u = s.kind.get_if<StmtKind::Unset>()) {
      patterns(u->paths);
    }
  }
  return patched(std::move(patches));
}

// Copies the source text from the end of the name to the end of the statement, so spacing and
// inner comments carry over, while a comment after the statement stays with the original.
Edit DsText::duplicate(std::string_view name, std::string_view new_name) const {
  const Stmt* s = statement(name);
  if (!s) return fail("no statement defines " + quoted(name));
  if (!is_token_name(new_name)) return fail(quoted(new_name) + " is not a valid token name");
  if (statement(new_name)) return fail(quoted(new_name) + " exists already");
  std::string line(indent_at(src_, s->span.start));
  line += new_name;
  line += src(SrcSpan{s->name_span().end, s->span.end});
  return patched({insert_line(s, line)});
}

// Folds the text to one line first, then replaces, adds or removes the comment behind the
// statement. A text of nothing but white space counts as no description.
Edit DsText::set_description(std::string_view name, std::optional<std::string_view> text) const {
  std::string desc;
  if (text) {
    for (char c : *text) {
      if (is_space(c)) {
        // Each run of white space becomes one space, and a leading run is dropped because `desc`
        // is still empty. A line break left in would end the // comment and turn the rest into
        // code.
        if (!desc.empty() && desc.back() != ' ') desc += ' ';
      } else {
        desc += c;
      }
    }
    if (!desc.empty() && desc.back() == ' ') desc.pop_back();
  }
  const Stmt* s = statement(name);
  if (!s) return fail("no statement defines " + quoted(name));
  std::string comment = desc.empty() ? "" : "  // " + desc;
  // The span of a trailing comment includes the blanks before it, so replacing it with an empty
  // string leaves no spaces at the line's end.
  Trailing t = trailing(s->span.end);
  if (auto* c = t.get_if<Trailing::Comment>()) return patched({Patch{c->span, comment}});
  // With nothing to remove the text comes back unchanged, even when another statement shares the
  // line. Only adding a comment fails there, as it would swallow that statement.
  if (desc.empty()) return src_;
  if (auto* e = t.get_if<Trailing::LineEnd>()) return patched({Patch{e->span, comment}});
  return fail("another statement shares the line");
}

// Reads the text as the value of a single token in a small file made for the purpose, so it
// accepts the same values as the parser.
std::expected<Value, EditError> parse_value(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return fail("a value is needed");
  if (text.find_first_of("\r\n") != std::string_view::npos || !comment_spans(text).empty())
    return fail("a value is one line, without comments");
  ParseOutcome out = parse_recovering("__value: " + std::string(text) + "\n");
  if (!out.errors.empty()) return fail(out.errors.front().message);
  // Warnings refuse the value too. The placeholder name is taken out of the message, since the
  // user never typed it.
  if (!out.system.warnings.empty()) {
    std::string message = out.system.warnings.front().message;
    // Resumes 5 characters on, the length of "value", just past the text put in.
    for (size_t at = 0; (at = message.find("__value", at)) != std::string::npos; at += 5)
      message.replace(at, 7, "value");
    return fail(std::move(message));
  }
  const auto& rows = out.system.rows;
  // Text can parse cleanly and still be more than a value, such as `1 x: 2`. Exactly one plain
  // token row under the placeholder name is accepted.
  if (rows.size() == 1)
    if (auto* t = rows[0].entry.get_if<Entry::Token>(); t && t->name == "__value") return t->value;
  return fail(quoted(text) + " is not a token value");
}

}  // namespace pelm::doc::ds
