// The index reader of `DsText` and the queries on the index.
#include "doc/ds/source_index.h"

#include <algorithm>
#include <array>

#include "doc/ds/lexer.h"
#include "doc/ds/parser.h"
#include "doc/ds/source_edit_internal.h"

namespace pelm::doc::ds {
namespace {

using internal::is_blank;
using internal::only_key;

EditError at_line(size_t line, std::string_view message) {
  return EditError{"line " + std::to_string(line) + ": " + std::string(message)};
}

// A segment of a path: an identifier, or a number written without "%".
bool is_segment_tok(const Tok& t) {
  if (t.kind.is<Kind::Ident>()) return true;
  auto* n = t.kind.get_if<Kind::Number>();
  return n && !n->percent;
}

// Reads statements from the lexer's tokens, filling each statement and node where it will stay
// (nothing is moved up a chain of results). The position never moves past the final Eof token.
// Reading stops at the first error, kept in `error`. Values nest at most MAX_NESTING deep, so the
// recursion of `value` is bounded whatever the input.
class Reader {
 public:
  // Keeps a view of the source and a reference to the tokens, so both must outlive the reader. The
  // token list must not be empty, since `peek` clamps to its last element.
  Reader(std::string_view src, const std::vector<Tok>& tokens) : src_(src), toks_(tokens) {}

  std::optional<EditError> error;

  bool at_end() const { return peek().kind.is<Kind::Eof>(); }

  // Reads one statement into a fresh `out`.
  bool statement(Stmt& out) {
    // A reference into the token list, which does not change while reading, so it still holds
    // after the tokens below are consumed.
    const Tok& first = peek();
    auto* id = first.kind.get_if<Kind::Ident>();
    if (!id) return fail(first.line, "expected a statement");
    // The first word picks the reader. `file` and `unset` count as keywords only before their
    // bracket, so `file: 4` still declares a token named file; `pin`, `hide`, `modes` and `active`
    // are keywords whatever follows.
    const std::string& word = id->text;
    bool ok;
    if (word == "pin") {
      ok = patterns(out.kind.v.emplace<StmtKind::Pin>().patterns);
    } else if (word == "hide") {
      ok = patterns(out.kind.v.emplace<StmtKind::Hide>().patterns);
    } else if (word == "file" && at<Kind::LParen>(1)) {
      out.kind.v.emplace<StmtKind::File>();
      ok = file();
    } else if (word == "modes") {
      ok = modes(out.kind.v.emplace<StmtKind::Modes>());
    } else if (word == "active") {
      ok = active(out.kind.v.emplace<StmtKind::Active>());
    } else if (word == "unset" && at<Kind::LBrace>(1)) {
      ok = unset(out.kind.v.emplace<StmtKind::Unset>());
    } else {
      ok = token(out);
    }
    // Ends at the last consumed token, so blanks and comments after the statement stay outside its
    // span.
    out.span = {first.start, last_end_};
    return ok;
  }

 private:
  // Looking ahead past the end yields the last token again, so callers can test the next token
  // without checking bounds.
  const Tok& peek(size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  template <class K>
  bool at(size_t ahead = 0) const {
    return peek(ahead).kind.is<K>();
  }
  // At the last token this returns it without advancing or touching `last_end_`. Blind calls near
  // the end of the input are therefore harmless: the next `expect` sees Eof and fails.
  const Tok& bump() {
    const Tok& t = peek();
    if (pos_ + 1 < toks_.size()) {
      ++pos_;
      last_end_ = t.end;
    }
    return t;
  }
  // Returns false so that callers can report and leave in one `return`.
  bool fail(size_t line, std::string_view message) {
    error = at_line(line, message);
    return false;
  }
  // Consumes a token of kind K, or fails with "unexpected token".
  template <class K>
  const Tok* expect() {
    if (!at<K>()) {
      fail(peek().line, "unexpected token");
      return nullptr;
    }
    return &bump();
  }

  // At the head of each entry of a braced block: skips one optional ",", then consumes a "}"
  // (recording its span) and returns true, or returns false.
  bool closes(SrcSpan& close) {
    // The comma is optional, so entries may follow each other without one and a comma may stand
    // before the first entry or the brace. Of two commas in a row the second is left over, and the
    // entry reader then rejects it as a name.
    if (at<Kind::Comma>()) bump();
    if (!at<Kind::RBrace>()) return false;
    const Tok& t = bump();
    close = {t.start, t.end};
    return true;
  }

  // A segment, extended by ".segment" while one follows. The text is the source between the
  // first and the last segment when nothing stands between them, else the segments joined.
  bool path(TextAt& out) {
    if (!is_segment_tok(peek())) return fail(peek().line, "expected a name");
    size_t first = pos_;
    const Tok& head = bump();
    size_t end = head.end;
    bool tight = true;
    // The dot is taken only when a segment follows it, which leaves the `.*` of a pattern unread
    // for `pattern`.
    while (at<Kind::Dot>() && is_segment_tok(peek(1))) {
      const Tok& dot = bump();
      const Tok& seg = bump();
      // Stays true while each dot starts where the last segment ended and each segment starts
      // where its dot ended. For `a . b` it turns false: the text becomes "a.b" while the span
      // covers all five characters.
      tight = tight && dot.start == end && seg.start == dot.end;
      end = seg.end;
    }
    out.span = {head.start, end};
    if (tight) {
      out.text.assign(src_.substr(head.start, end - head.start));
    } else {
      out.text.clear();
      // Segments and dots alternate from `first`, so a step of 2 visits just the segments.
      for (size_t k = first; k < pos_; k += 2) {
        if (k > first) out.text += '.';
        out.text += src_.substr(toks_[k].start, toks_[k].end - toks_[k].start);
      }
    }
    return true;
  }

  // A path with an optional `.*` at its end. The text gets ".*" without blanks even if the source
  // has some, and the span reaches to the star. A lone `*` is refused, because `path` needs a
  // segment first.
  bool pattern(TextAt& out) {
    if (!path(out)) return false;
    if (at<Kind::Dot>() && at<Kind::Star>(1)) {
      bump();
      out.span.end = bump().end;
      out.text += ".*";
    }
    return true;
  }

  // Lists, records and calls come back here for each value they hold, so this one counter bounds
  // them together. It is taken back on failure as well as on success.
  bool value(Node& out) {
    if (nesting_ >= MAX_NESTING)
      return fail(peek().line, "values nest deeper than " + std::to_string(MAX_NESTING));
    ++nesting_;
    bool ok = value_inner(out);
    --nesting_;
    return ok;
  }

  bool value_inner(Node& out) {
    const Tok& t = peek();
    // A literal keeps only its span; its text is read from the source when needed. As numbers are
    // caught here, a word value has to start with an identifier, though its later segments may be
    // numbers.
    if (t.kind.is<Kind::Number>() || t.kind.is<Kind::Str>() || t.kind.is<Kind::HexColor>()) {
      bump();
      out.kind.v.emplace<NodeKind::Literal>();
      out.span = {t.start, t.end};
      return true;
    }
    if (t.kind.is<Kind::LBracket>()) return list(out);
    if (t.kind.is<Kind::LBrace>()) return record(out);
    if (t.kind.is<Kind::Ident>()) {
      if (at<Kind::LParen>(1)) return call(out);
      TextAt p;
      if (!path(p)) return false;
      out.kind.v.emplace<NodeKind::Word>(std::move(p.text));
      out.span = p.span;
      return true;
    }
    return fail(t.line, "expected a value");
  }

  // Unlike the entries of a braced block, items need a comma between them. Testing for the bracket
  // both before and after an item accepts `[]` and `[a, b,]` but refuses `[a b]`.
  bool list(Node& out) {
    const Tok* open = expect<Kind::LBracket>();
    if (!open) return false;
    auto& items = out.kind.v.emplace<NodeKind::List>().items;
    for (;;) {
      if (at<Kind::RBracket>()) break;
      // The item is read in place. The vector grows again only after this call has returned, so
      // the reference stays valid through the recursion.
      if (!value(items.emplace_back())) return false;
      if (at<Kind::RBracket>()) break;
      if (!expect<Kind::Comma>()) return false;
    }
    out.span = {open->start, bump().end};
    return true;
  }

  // The caller has already seen an identifier followed by "(", so the first two tokens are taken
  // unchecked.
  bool call(Node& out) {
    const Tok& name = bump();
    bump();  // "("
    auto& c = out.kind.v.emplace<NodeKind::Call>();
    c.name = name.kind.get_if<Kind::Ident>()->text;
    for (;;) {
      if (at<Kind::RParen>()) break;
      Arg& a = c.args.emplace_back();
      // An identifier is an argument name only when a colon follows; otherwise it is left in place
      // as the start of the value.
      if (auto* id = peek().kind.get_if<Kind::Ident>(); id && at<Kind::Colon>(1)) {
        a.name = id->text;
        bump();
        bump();
      }
      if (!value(a.value)) return false;
      if (at<Kind::RParen>()) break;
      if (!expect<Kind::Comma>()) return false;
    }
    out.span = {name.start, bump().end};
    return true;
  }

  bool record(Node& out) {
    const Tok* open = expect<Kind::LBrace>();
    if (!open) return false;
    auto& fields = out.kind.v.emplace<NodeKind::Record>().fields;
    SrcSpan close;
    for (;;) {
      if (closes(close)) break;
      Field& f = fields.emplace_back();
      TextAt& key = f.keys.emplace_back();
      const Tok& k = peek();
      // A quoted key takes its text from the token but its span from the source. Dotted segments
      // after it are added to the text without blanks.
      if (auto* s = k.kind.get_if<Kind::Str>()) {
        bump();
        key.text = s->text;
        key.span = {k.start, k.end};
        while (at<Kind::Dot>() && is_segment_tok(peek(1))) {
          bump();
          const Tok& seg = bump();
          key.text += '.';
          key.text += src_.substr(seg.start, seg.end - seg.start);
          key.span.end = seg.end;
        }
      } else if (is_segment_tok(k)) {
        // The result needs no check: the condition above is the one thing `path` can fail on.
        path(key);
      } else {
        return fail(k.line, "expected a field name");
      }
      if (!expect<Kind::Colon>()) return false;
      if (!value(f.value)) return false;
    }
    out.span = {open->start, close.end};
    return true;
  }

  // Reads the list after `pin` or `hide`. It needs at least one pattern, and since a comma must be
  // followed by another pattern, a trailing comma is an error.
  bool patterns(std::vector<TextAt>& out) {
    bump();
    if (!expect<Kind::Colon>()) return false;
    for (;;) {
      if (!pattern(out.emplace_back())) return false;
      if (!at<Kind::Comma>()) return true;
      bump();
    }
  }

  // The argument is skipped unread and leaves nothing in the index beyond the statement's span. At
  // the end of the input the third `bump` stays on Eof, and `expect` reports the error.
  bool file() {
    bump();  // file
    bump();  // (
    bump();  // any one token
    return expect<Kind::RParen>() != nullptr;
  }

  // The spans of both braces are kept beside the axes. The values go straight to `list`, so an
  // axis must have a bracketed list even for one value.
  bool modes(StmtKind::Modes& m) {
    bump();
    const Tok* open = expect<Kind::LBrace>();
    if (!open) return false;
    m.open = {open->start, open->end};
    for (;;) {
      if (closes(m.close)) return true;
      AxisDecl& a = m.axes.emplace_back();
      TextAt name;
      if (!path(name)) return false;
      a.name = std::move(name.text);
      a.name_span = name.span;
      if (!expect<Kind::Colon>()) return false;
      if (!list(a.values)) return false;
    }
  }

  // Reads the block as an ordinary record, then keeps just its fields; moving them out leaves
  // their source positions as they were.
  bool active(StmtKind::Active& a) {
    bump();
    Node r;
    if (!record(r)) return false;
    a.fields = std::move(r.kind.get_if<NodeKind::Record>()->fields);
    return true;
  }

  // Entries are paths, or `*` with optional segments after it, as in `unset { ink.muted, *.dark
  // }`. Commas are skipped wherever they stand between entries, so none or several will do. After
  // the star a dot must be followed by a segment.
  bool unset(StmtKind::Unset& u) {
    bump();  // unset
    bump();  // {
    for (;;) {
      if (at<Kind::RBrace>()) {
        bump();
        return true;
      }
      if (at<Kind::Comma>()) {
        bump();
        continue;
      }
      TextAt& path_out = u.paths.emplace_back();
      if (!at<Kind::Star>()) {
        if (!path(path_out)) return false;
        continue;
      }
      const Tok& star = bump();
      path_out = {"*", {star.start, star.end}};
      while (at<Kind::Dot>()) {
        bump();
        if (!is_segment_tok(peek())) {
          error = EditError{"bad unset path"};
          return false;
        }
        const Tok& seg = bump();
        path_out.text += '.';
        path_out.text += src_.substr(seg.start, seg.end - seg.start);
        path_out.span.end = seg.end;
      }
    }
  }

  bool token(Stmt& out) {
    TextAt name;
    if (!path(name)) return false;
    // What follows the name decides the form: a colon makes a token with one value, a brace makes
    // a token with one value per mode.
    if (at<Kind::Colon>()) {
      bump();
      auto& t = out.kind.v.emplace<StmtKind::Token>();
      t.name = std::move(name.text);
      t.name_span = name.span;
      if (!value(t.value)) return false;
      // An override block may follow a literal, word or call, as in `ink: #000 { muted: #333 }`.
      // After a record or a list the brace is left unread, so it is not taken for overrides.
      bool block = t.value.kind.is<NodeKind::Record>() || t.value.kind.is<NodeKind::List>();
      if (!block && at<Kind::LBrace>()) return record(t.overrides.emplace());
      return true;
    }
    const Tok* open = expect<Kind::LBrace>();
    if (!open) return false;
    auto& m = out.kind.v.emplace<StmtKind::Moded>();
    m.name = std::move(name.text);
    m.name_span = name.span;
    m.open = {open->start, open->end};
    for (;;) {
      if (closes(m.close)) return true;
      Field& f = m.fields.emplace_back();
      // Commas inside this loop join the keys of one entry, as in `theme.dark, density.compact:
      // 4`. The comma between two entries comes after a value, where `closes` takes it, so the two
      // uses never meet.
      for (;;) {
        if (!path(f.keys.emplace_back())) return false;
        if (!at<Kind::Comma>()) break;
        bump();
      }
      if (!expect<Kind::Colon>()) return false;
      if (!value(f.value)) return false;
    }
  }

  std::string_view src_;
  const std::vector<Tok>& toks_;
  size_t pos_ = 0;
  size_t last_end_ = 0;
  size_t nesting_ = 0;
};

// Moves the recorded positions at or after `from` (the replaced literal's old end) by `delta`,
// except that an end at `from` (of the literal or of what ends with it) moves by `end_delta`,
// which differs when a space had to follow the new text. With `Every`, all positions move by
// `delta`: a statement that lies wholly after the literal, where no test is needed. Every
// position stays inside the new text, so the unsigned sums (which wrap for a negative change) are
// exact and never reach the numeric bounds. The numbers travel by value: a member read back after
// each store through a size_t& (which might alias it) costs more than the store.
template <bool Every>
void shift(SrcSpan& s, size_t from, size_t delta, size_t end_delta) {
  // Something that starts right at the old end follows the literal and has to move. With a literal
  // at 10..12 replaced by five characters, delta is 3: a span 5..12 becomes 5..15 and one at
  // 20..30 becomes 23..33.
  if (Every || s.start >= from) s.start += delta;
  if (Every || s.end > from)
    s.end += delta;
  else if (s.end == from)
    s.end += end_delta;
}

// Declared ahead because nodes and fields contain each other, so the two functions call each
// other.
template <bool Every>
void shift(Node& n, size_t from, size_t delta, size_t end_delta);

template <bool Every>
void shift(std::vector<Field>& fields, size_t from, size_t delta, size_t end_delta) {
  for (Field& f : fields) {
    for (TextAt& k : f.keys) shift<Every>(k.span, from, delta, end_delta);
    shift<Every>(f.value, from, delta, end_delta);
  }
}

template <bool Every>
void shift(Node& n, size_t from, size_t delta,
           size_t end_delta) {  // recursion bounded by MAX_NESTING
  shift<Every>(n.span, from, delta, end_delta);
  if (auto* c = n.kind.get_if<NodeKind::Call>()) {
    for (Arg& a : c->args) shift<Every>(a.value, from, delta, end_delta);
  } else if (auto* r = n.kind.get_if<NodeKind::Record>()) {
    shift<Every>(r->fields, from, delta, end_delta);
  } else if (auto* l = n.kind.get_if<NodeKind::List>()) {
    for (Node& item : l->items) shift<Every>(item, from, delta, end_delta);
  }
}

// Moves the positions a statement keeps, its span and those inside it. A position added to a
// statement kind needs its own line here, or it goes stale at the first replacement. A `file`
// statement matches no branch, so just its span moves.
template <bool Every>
void shift(Stmt& s, size_t from, size_t delta, size_t end_delta) {
  shift<Every>(s.span, from, delta, end_delta);
  if (auto* t = s.kind.get_if<StmtKind::Token>()) {
    shift<Every>(t->name_span, from, delta, end_delta);
    shift<Every>(t->value, from, delta, end_delta);
    if (t->overrides) shift<Every>(*t->overrides, from, delta, end_delta);
  } else if (auto* md = s.kind.get_if<StmtKind::Moded>()) {
    shift<Every>(md->name_span, from, delta, end_delta);
    shift<Every>(md->fields, from, delta, end_delta);
    shift<Every>(md->open, from, delta, end_delta);
    shift<Every>(md->close, from, delta, end_delta);
  } else if (auto* m = s.kind.get_if<StmtKind::Modes>()) {
    for (AxisDecl& a : m->axes) {
      shift<Every>(a.name_span, from, delta, end_delta);
      shift<Every>(a.values, from, delta, end_delta);
    }
    shift<Every>(m->open, from, delta, end_delta);
    shift<Every>(m->close, from, delta, end_delta);
  } else if (auto* a = s.kind.get_if<StmtKind::Active>()) {
    shift<Every>(a->fields, from, delta, end_delta);
  } else if (auto* h = s.kind.get_if<StmtKind::Hide>()) {
    for (TextAt& p : h->patterns) shift<Every>(p.span, from, delta, end_delta);
  } else if (auto* p = s.kind.get_if<StmtKind::Pin>()) {
    for (TextAt& q : p->patterns) shift<Every>(q.span, from, delta, end_delta);
  } else if (auto* u = s.kind.get_if<StmtKind::Unset>()) {
    for (TextAt& q : u->paths) shift<Every>(q.span, from, delta, end_delta);
  }
}

// Whether a literal node with exactly this span lies in the node.
bool has_literal(const Node& n, SrcSpan target) {  // recursion bounded by MAX_NESTING
  // A node that does not cover the target cannot contain it, so whole subtrees are passed over
  // without a visit.
  if (n.span.start > target.start || n.span.end < target.end) return false;
  // The spans must be equal: part of a literal is no match.
  if (n.kind.is<NodeKind::Literal>()) return n.span == target;
  if (auto* c = n.kind.get_if<NodeKind::Call>()) {
    for (const Arg& a : c->args)
      if (has_literal(a.value, target)) return true;
  } else if (auto* r = n.kind.get_if<NodeKind::Record>()) {
    for (const Field& f : r->fields)
      if (has_literal(f.value, target)) return true;
  } else if (auto* l = n.kind.get_if<NodeKind::List>()) {
    for (const Node& item : l->items)
      if (has_literal(item, target)) return true;
  }
  return false;
}

// Looks only where token values and active modes are written. Axis value lists, patterns and unset
// paths give false, so `replace_literal` refuses to touch them.
bool stmt_has_literal(const Stmt& s, SrcSpan target) {
  auto in_fields = [&](const std::vector<Field>& fs) {
    return std::any_of(fs.begin(), fs.end(),
                       [&](const Field& f) { return has_literal(f.value, target); });
  };
  if (auto* t = s.kind.get_if<StmtKind::Token>())
    return has_literal(t->value, target) || (t->overrides && has_literal(*t->overrides, target));
  if (auto* m = s.kind.get_if<StmtKind::Moded>()) return in_fields(m->fields);
  if (auto* a = s.kind.get_if<StmtKind::Active>()) return in_fields(a->fields);
  return false;
}

}  // namespace

// ---- Free helpers ----

bool is_generator(std::string_view name) {
  static constexpr std::array<std::string_view, 9> GENERATORS = {
      "color",   "scale",    "tshirt",   "number",   "linear",
      "modular", "boldness", "explicit", "looseness"};
  return std::find(GENERATORS.begin(), GENERATORS.end(), name) != GENERATORS.end();
}

// Scans the raw text instead of the tokens. Strings have to be stepped over, or the slashes in
// "a//b" would open a comment. A backslash means nothing special here, so a quote after it still
// closes the string.
std::vector<SrcSpan> comment_spans(std::string_view text) {
  std::vector<SrcSpan> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < n && text[j] != '"' && text[j] != '\n') ++j;
      // A string still open at the end of the text leaves nothing to scan.
      if (j >= n) break;
      // A newline also ends a string, and scanning goes on from there, so an unclosed quote hides
      // comments on its own line only.
      i = text[j] == '"' ? j + 1 : j;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t close = text.find("*/", i + 2);
      size_t end = close == std::string_view::npos ? n : close + 2;
      out.push_back({i, end});
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t lf = text.find('\n', i + 2);
      size_t end = lf == std::string_view::npos ? n : lf;
      // Leaves the "\r" of a "\r\n" line end out of the comment: "// a\r\n" gives 0..4.
      if (end > i + 2 && text[end - 1] == '\r' && lf != std::string_view::npos) --end;
      out.push_back({i, end});
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

// The blanks at the start of the line holding `pos`, as a view into `text`. A newline at `pos`
// itself belongs to the line it ends, hence the search from `pos - 1`; position 0 is handled apart
// because that subtraction would wrap.
std::string_view indent_at(std::string_view text, size_t pos) {
  pos = std::min(pos, text.size());
  size_t start = pos == 0 ? 0 : text.rfind('\n', pos - 1);
  start = start == std::string_view::npos || pos == 0 ? 0 : start + 1;
  size_t end = start;
  while (end < text.size() && is_blank(text[end])) ++end;
  return text.substr(start, end - start);
}

// Gathers words in source order and keeps duplicates. Argument names and field keys are not
// collected, and an argument named `transforms` is skipped with everything in it.
void collect_words(const Node& node, std::vector<std::string>& out) {
  // Recursion bounded by MAX_NESTING.
  if (auto* w = node.kind.get_if<NodeKind::Word>()) {
    out.push_back(w->text);
  } else if (auto* c = node.kind.get_if<NodeKind::Call>()) {
    for (const Arg& a : c->args)
      if (a.name != "transforms") collect_words(a.value, out);
  } else if (auto* r = node.kind.get_if<NodeKind::Record>()) {
    for (const Field& f : r->fields) collect_words(f.value, out);
  } else if (auto* l = node.kind.get_if<NodeKind::List>()) {
    for (const Node& item : l->items) collect_words(item, out);
  }
}

// Brings an entry's keys into canonical form, so that entries can be compared however their keys
// were written. No keys, or the default key alone, give nothing; two or more keys are treated as
// one combination.
std::optional<ModeParts> field_parts(std::span<const TextAt> keys, std::span<const ModeAxis> axes) {
  if (keys.empty()) return std::nullopt;
  if (keys.size() == 1) {
    ModeKey key = ModeKey::single(keys[0].text);
    if (key.is<ModeKey::Default>()) return std::nullopt;
    return canon_parts(key, axes);
  }
  ModeKey::Combo combo;
  for (const TextAt& k : keys) combo.parts.push_back(ModeKey::single(k.text));
  return canon_parts(ModeKey(std::move(combo)), axes);
}

// Writes the parts in the order given: (theme, dark) and (density, compact) become "theme.dark,
// density.compact".
std::string mode_key_text(const ModeParts& key) {
  std::string out;
  for (const auto& [axis, value] : key) {
    if (!out.empty()) out += ", ";
    out += axis;
    out += '.';
    out += value;
  }
  return out;
}

// ---- Index types ----

std::vector<TextAt> AxisDecl::value_names() const {
  // Items that are not plain words, such as numbers or strings, are left out, so the result can be
  // shorter than the list.
  std::vector<TextAt> out;
  if (auto* l = values.kind.get_if<NodeKind::List>())
    for (const Node& item : l->items)
      if (auto* w = item.kind.get_if<NodeKind::Word>()) out.push_back({w->text, item.span});
  return out;
}

// Points into the statement, so it is valid only while the statement stays where it is. Kinds
// other than the two token forms have no name.
const std::string* Stmt::name() const {
  if (auto* t = kind.get_if<StmtKind::Token>()) return &t->name;
  if (auto* m = kind.get_if<StmtKind::Moded>()) return &m->name;
  return nullptr;
}

SrcSpan Stmt::name_span() const {
  if (auto* t = kind.get_if<StmtKind::Token>()) return t->name_span;
  if (auto* m = kind.get_if<StmtKind::Moded>()) return m->name_span;
  // A statement without a name gets an empty span at its start.
  return {span.start, span.start};
}

// ---- Building ----

std::expected<DsText, EditError> DsText::build(std::string_view src) {
  Lexed lexed = lex(src);
  // Lexer errors are refused before any reading starts, and just the first is reported.
  if (!lexed.errors.empty())
    return std::unexpected(
        EditError{"the file has a syntax error (" + lexed.errors.front().text() + ")"});
  DsText out;
  // Most statements start a line at depth 0: reserving that many saves moving them as they come.
  size_t starts = 0;
  for (const Tok& t : lexed.tokens) starts += t.first_on_line && t.depth == 0;
  out.stmts_.reserve(starts);
  Reader reader(src, lexed.tokens);
  // A statement that succeeds has consumed at least one token, so the loop ends. One that fails
  // may be half filled, but it is dropped together with `out`.
  while (!reader.at_end())
    if (!reader.statement(out.stmts_.emplace_back())) return std::unexpected(*reader.error);
  out.src_ = std::string(src);
  out.comments_ = comment_spans(src);
  return out;
}

// ---- Positions ----

size_t DsText::line_start(size_t pos) const {
  // In "ab\ncd", position 2 is the newline and gives 0, while positions 3 to 5 give 3. Unlike
  // `bol`, this takes no notice of comments.
  pos = std::min(pos, src_.size());
  size_t lf = pos == 0 ? std::string::npos : src_.rfind('\n', pos - 1);
  return lf == std::string::npos ? 0 : lf + 1;
}

// Builds on `eol`, so a block comment that runs over several lines counts as part of the line. The
// "\r" before a newline is left out.
size_t DsText::line_end(size_t pos) const {
  size_t e = eol(pos);
  if (e > 0 && src_[e - 1] == '\r') --e;
  return e;
}

// The end of the last line that the statement or its line neighbours reach. If another statement
// starts on the same line and closes three lines below, the result moves to the end of that later
// line, and statements starting before it are taken in as well. The search relies on statements
// being stored in source order.
size_t DsText::after_line(const Stmt& stmt) const {
  size_t at = line_end(stmt.span.end);
  auto it = std::upper_bound(stmts_.begin(), stmts_.end(), stmt.span.start,
                             [](size_t p, const Stmt& s) { return p < s.span.start; });
  for (; it != stmts_.end() && it->span.start < at; ++it)
    if (it->span.end > at) at = line_end(it->span.end);
  return at;
}

// The comment must start before `pos` and end after it. A position on a comment's first character
// is therefore not inside it, which is why callers testing for a comment at `p` ask with `p + 1`.
const SrcSpan* DsText::comment_around(size_t pos) const {
  // The last comment starting before pos; comments are sorted and never overlap.
  auto it = std::lower_bound(comments_.begin(), comments_.end(), pos,
                             [](const SrcSpan& c, size_t p) { return c.start < p; });
  if (it == comments_.begin()) return nullptr;
  --it;
  return pos < it->end ? &*it : nullptr;
}

// Counts comments that start within [start, end); one that began earlier and reaches into the
// range does not count.
bool DsText::comment_in(size_t start, size_t end) const {
  auto it = std::lower_bound(comments_.begin(), comments_.end(), start,
                             [](const SrcSpan& c, size_t p) { return c.start < p; });
  return it != comments_.end() && it->start < end;
}

std::optional<size_t> DsText::find_outside_comments(char c, size_t start, size_t end) const {
  end = std::min(end, src_.size());
  // The comments that end after `start`, in order; a position inside one jumps past it.
  auto it = std::lower_bound(comments_.begin(), comments_.end(), start,
                             [](const SrcSpan& s, size_t p) { return s.end <= p; });
  for (size_t i = start; i < end; ++i) {
    if (it != comments_.end() && it->start <= i) {
      // Lands on the comment's last character, so the loop's own step moves to the first one after
      // it. Text inside strings is searched like other text.
      i = it->end - 1;
      ++it;
      continue;
    }
    if (src_[i] == c) return i;
  }
  return std::nullopt;
}

// When a line starts inside a block comment, the search goes on from the line where that comment
// began. The position falls with each round, so the loop ends.
size_t DsText::bol(size_t pos) const {
  for (;;) {
    size_t start = line_start(pos);
    const SrcSpan* c = comment_around(start);
    if (!c) return start;
    pos = c->start;
  }
}

// The mirror of `bol`: a newline inside a block comment does not end the line, and the search
// resumes after that comment. A line comment ends before its newline, so it never hides one.
size_t DsText::eol(size_t pos) const {
  pos = std::min(pos, src_.size());
  for (;;) {
    size_t lf = src_.find('\n', pos);
    size_t end = lf == std::string::npos ? src_.size() : lf;
    const SrcSpan* c = comment_around(end);
    if (!c || c->start >= end) return end;
    pos = c->end;
  }
}

std::pair<size_t, size_t> DsText::past_block_comments(size_t pos) const {
  size_t after = pos;
  for (;;) {
    size_t p = pos;
    while (p < src_.size() && is_blank(src_[p])) ++p;
    if (src_.compare(p, 2, "/*") == 0) {
      // The index must agree that a comment starts right here, since the same two characters can
      // also stand within another comment.
      if (const SrcSpan* c = comment_around(p + 1); c && c->start == p) {
        after = pos = c->end;
        continue;
      }
    }
    return {after, p};
  }
}

// Tells what follows `pos` on its line once block comments are passed: a line comment, the line's
// end or more code. In `ink: #000  // main ink`, asked at the end of the value, the text is "main
// ink" and the span includes the two blanks before the slashes.
Trailing DsText::trailing(size_t pos) const {
  auto [after, next] = past_block_comments(pos);
  if (src_.compare(next, 2, "//") == 0) {
    if (const SrcSpan* c = comment_around(next + 1); c && c->start == next) {
      std::string_view body = src(SrcSpan{next + 2, c->end});
      size_t b = body.find_first_not_of(" \t\r\n\v\f");
      size_t e = body.find_last_not_of(" \t\r\n\v\f");
      std::string text = b == std::string_view::npos ? "" : std::string(body.substr(b, e - b + 1));
      return Trailing::Comment{std::move(text), {after, c->end}};
    }
  }
  // A "\r" counts as a line end only before "\n"; alone it counts as code.
  if (next == src_.size() || src_[next] == '\n' ||
      (src_[next] == '\r' && next + 1 < src_.size() && src_[next + 1] == '\n'))
    return Trailing::LineEnd{{after, next}};
  return Trailing::Code{};
}

// The whole lines a span takes up, line break included, or nothing when they hold something else
// as well. Blanks before it, and blanks, commas and a line comment after it, are allowed and
// become part of the result.
std::optional<SrcSpan> DsText::own_lines(SrcSpan span) const {
  size_t line = line_start(span.start);
  for (size_t i = line; i < span.start; ++i)
    if (!is_blank(src_[i])) return std::nullopt;
  // The line starts inside a block comment, so removing it would cut that comment apart.
  if (comment_around(line)) return std::nullopt;
  size_t p = span.end;
  while (p < src_.size() && (is_blank(src_[p]) || src_[p] == ',')) ++p;
  if (const SrcSpan* c = comment_around(p + 1); c && c->start == p) {
    // A block comment may run on past this line or have code behind it, so it rules the lines out.
    if (src_.compare(p, 2, "//") != 0) return std::nullopt;
    p = c->end;
  }
  if (p == src_.size()) return SrcSpan{line, p};
  if (src_[p] == '\n') return SrcSpan{line, p + 1};
  if (src_[p] == '\r' && p + 1 < src_.size() && src_[p + 1] == '\n') return SrcSpan{line, p + 2};
  return std::nullopt;
}

// ---- Queries ----

const Stmt* DsText::statement(std::string_view name) const {
  // Searches from the back, so the last statement of a name wins. The test comes before the
  // decrement, which keeps the unsigned index from wrapping in the body.
  for (size_t i = stmts_.size(); i-- > 0;)
    if (const std::string* n = stmts_[i].name(); n && *n == name) return &stmts_[i];
  return nullptr;
}

// Axes of all `modes` statements in source order, with repeated names kept. The pointers lead into
// the statements and last no longer than they do.
std::vector<const AxisDecl*> DsText::axes() const {
  std::vector<const AxisDecl*> out;
  for (const Stmt& s : stmts_)
    if (auto* m = s.kind.get_if<StmtKind::Modes>())
      for (const AxisDecl& a : m->axes) out.push_back(&a);
  return out;
}

std::optional<TokenSource> DsText::token_source(std::string_view name) const {
  const Stmt* s = statement(name);
  if (!s) return std::nullopt;
  if (auto* m = s->kind.get_if<StmtKind::Moded>()) {
    TokenSource::Modes out;
    for (const Field& f : m->fields) {
      std::string keys;
      // Keys are joined as written, not in the canonical form of `field_parts`.
      for (const TextAt& k : f.keys) {
        if (!keys.empty()) keys += ", ";
        keys += k.text;
      }
      out.entries.emplace_back(std::move(keys), std::string(src(f.value.span)));
    }
    return out;
  }
  // `statement` finds only named statements, which are of the moded or the token kind, so this one
  // has to be a token.
  const auto& t = *s->kind.get_if<StmtKind::Token>();
  if (auto* c = t.value.kind.get_if<NodeKind::Call>(); c && is_generator(c->name))
    return TokenSource::Scale{std::string(src(t.value.span))};
  return TokenSource::Plain{std::string(src(t.value.span))};
}

std::optional<std::pair<size_t, const Field*>> DsText::override_entry(std::string_view name) const {
  for (size_t i = stmts_.size(); i-- > 0;) {
    auto* t = stmts_[i].kind.get_if<StmtKind::Token>();
    if (!t || !t->overrides) continue;
    const std::string& base = t->name;
    // The name must go on past the base with a dot and at least one more character. For
    // `ink.muted` the base `ink` fits and leaves `muted`, while `inky.muted` fails at the dot.
    if (name.size() <= base.size() + 1 || !name.starts_with(base) || name[base.size()] != '.')
      continue;
    std::string_view rest = name.substr(base.size() + 1);
    // Overrides are filled by `record` alone, so the node is always a record.
    const auto& fields = t->overrides->kind.get_if<NodeKind::Record>()->fields;
    // The last matching field wins, just as the last statement with a match does. An entry with
    // several keys never matches.
    for (size_t k = fields.size(); k-- > 0;)
      if (only_key(fields[k], rest)) return std::pair{stmts_[i].span.start, &fields[k]};
  }
  return std::nullopt;
}

std::optional<SrcSpan> DsText::literal_span(std::string_view name,
                                            const std::optional<ModeParts>& key,
                                            std::span<const ModeAxis> axes) const {
  // A name set in an override block gets no span, even if a statement of that name exists too.
  if (override_entry(name)) return std::nullopt;
  const Stmt* s = statement(name);
  if (!s) return std::nullopt;
  const Node* value = nullptr;
  if (auto* m = s->kind.get_if<StmtKind::Moded>()) {
    for (size_t i = m->fields.size(); i-- > 0 && !value;) {
      const Field& f = m->fields[i];
      // With a key, entries match by canonical parts; without one, just the `$default` entry does.
      // The loop runs from the back, so the last match counts.
      if (key ? field_parts(f.keys, axes) == key : only_key(f, "$default")) value = &f.value;
    }
  } else {
    const auto& t = *s->kind.get_if<StmtKind::Token>();
    if (auto* c = t.value.kind.get_if<NodeKind::Call>(); c && is_generator(c->name))
      return std::nullopt;
    // A token with one value has no entry for a mode key, and one with overrides is more than its
    // literal.
    if (key || t.overrides) return std::nullopt;
    value = &t.value;
  }
  if (!value || !value->kind.is<NodeKind::Literal>()) return std::nullopt;
  return value->span;
}

// Swaps one literal for another and moves the recorded positions instead of reading the file
// again. The refusals come before the first change, so a false result leaves both text and index
// as they were.
bool DsText::replace_literal(SrcSpan span, std::string_view text) {
  if (span.start > span.end || span.end > src_.size()) return false;
  Lexed lexed = lex(text);
  // Two tokens are the literal and the final Eof. Together with the bounds below, this refuses
  // blanks or a comment around the new text.
  if (!lexed.errors.empty() || lexed.tokens.size() != 2) return false;
  const Tok& t = lexed.tokens[0];
  bool literal = t.kind.is<Kind::Number>() || t.kind.is<Kind::Str>() || t.kind.is<Kind::HexColor>();
  if (!literal || t.start != 0 || t.end != text.size()) return false;
  // The statement holding the span: the first whose span ends at or after the literal's end.
  auto first = std::lower_bound(stmts_.begin(), stmts_.end(), span.end,
                                [](const Stmt& s, size_t end) { return s.span.end < end; });
  if (first == stmts_.end() || !stmt_has_literal(*first, span)) return false;
  // The new literal must stay one token: a space keeps it from running into a word after it
  // ("#fff" before "modes" may become 42, but not "42modes"). No valid file puts a word right
  // before a literal.
  if (span.start > 0 && internal::continues_token(src_[span.start - 1]) &&
      internal::continues_token(text.front()))
    return false;
  bool pad = span.end < src_.size() && internal::continues_token(src_[span.end]) &&
             internal::continues_token(text.back());

  src_.replace(span.start, span.size(), pad ? std::string(text) + " " : std::string(text));
  // If `#fff` at 10..14 becomes 42 with a space after it, end_delta stands for -2 and delta for
  // -1: the literal ends at 12, and the word that stood at 14 now starts at 13.
  size_t end_delta = text.size() - span.size();  // wraps for a shorter text
  size_t delta = end_delta + (pad ? 1 : 0);
  // This statement has positions on both sides of the literal, so each is tested. The statements
  // after it lie wholly behind and move without tests.
  shift<false>(*first, span.end, delta, end_delta);
  for (auto it = first + 1; it != stmts_.end(); ++it) shift<true>(*it, span.end, delta, delta);
  // No comment holds a literal: the comments ending after it lie wholly after it.
  auto c = std::lower_bound(comments_.begin(), comments_.end(), span.end,
                            [](const SrcSpan& s, size_t end) { return s.end < end; });
  for (; c != comments_.end(); ++c) shift<true>(*c, span.end, delta, delta);
  return true;
}

// Pairs each token's name with the words its values use, in source order and with duplicates. A
// word need not name an existing token; nothing is looked up here.
std::vector<std::pair<std::string, std::string>> DsText::references() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> words;
  for (const Stmt& s : stmts_) {
    words.clear();
    if (auto* t = s.kind.get_if<StmtKind::Token>()) {
      collect_words(t->value, words);
      if (t->overrides) collect_words(*t->overrides, words);
    } else if (auto* m = s.kind.get_if<StmtKind::Moded>()) {
      for (const Field& f : m->fields)
        if (!only_key(f, "$type")) collect_words(f.value, words);
    } else {
      continue;
    }
    for (std::string& w : words) out.emplace_back(*s.name(), std::move(w));
  }
  return out;
}

// The description is the line comment after the end of the token's last statement, block comments
// in between being passed over. An empty comment gives an empty text, not nothing.
std::optional<std::string> DsText::description(std::string_view name) const {
  const Stmt* s = statement(name);
  if (!s) return std::nullopt;
  Trailing t = trailing(s->span.end);
  if (auto* c = t.get_if<Trailing::Comment>()) return c->text;
  return std::nullopt;
}

}  // namespace pelm::doc::ds
