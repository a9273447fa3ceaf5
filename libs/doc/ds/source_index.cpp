// The index reader of `DsText` and the queries on the index.
#include "doc/ds/source_index.h"

#include <algorithm>
#include <array>
#include <limits>

#include "doc/ds/lexer.h"
#include "doc/ds/parser.h"
#include "doc/ds/source_edit_internal.h"

namespace pelm::doc::ds {
namespace {

using internal::is_blank;
using internal::only_key;

template <class T>
using Read = std::expected<T, EditError>;

EditError at_line(size_t line, std::string_view message) {
  return EditError{"line " + std::to_string(line) + ": " + std::string(message)};
}

// A segment of a path: an identifier, or a number written without "%".
bool is_segment_tok(const Tok& t) {
  if (t.kind.is<Kind::Ident>()) return true;
  auto* n = t.kind.get_if<Kind::Number>();
  return n && !n->percent;
}

std::string segment_text(const Tok& t) {
  if (auto* id = t.kind.get_if<Kind::Ident>()) return id->text;
  return t.kind.get_if<Kind::Number>()->text;
}

// Reads statements from the lexer's tokens. The position never moves past the final Eof token.
// It stops at the first error; values nest at most MAX_NESTING deep, so the recursion of
// `value` is bounded whatever the input.
class Reader {
 public:
  explicit Reader(const std::vector<Tok>& tokens) : toks_(tokens) {}

  bool at_end() const { return peek().kind.is<Kind::Eof>(); }

  Read<Stmt> statement() {
    const Tok& first = peek();
    auto* id = first.kind.get_if<Kind::Ident>();
    if (!id) return std::unexpected(at_line(first.line, "expected a statement"));
    size_t start = first.start;
    Read<StmtKind> kind = std::unexpected(EditError{});
    const std::string& word = id->text;
    if (word == "pin" || word == "hide")
      kind = patterns(word == "pin");
    else if (word == "file" && at<Kind::LParen>(1))
      kind = file();
    else if (word == "modes")
      kind = modes();
    else if (word == "active")
      kind = active();
    else if (word == "unset" && at<Kind::LBrace>(1))
      kind = unset();
    else
      kind = token();
    if (!kind) return std::unexpected(std::move(kind.error()));
    return Stmt{std::move(*kind), {start, last_end_}};
  }

 private:
  const Tok& peek(size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  template <class K>
  bool at(size_t ahead = 0) const {
    return peek(ahead).kind.is<K>();
  }
  const Tok& bump() {
    const Tok& t = peek();
    if (pos_ + 1 < toks_.size()) {
      ++pos_;
      last_end_ = t.end;
    }
    return t;
  }
  EditError unexpected_token() const { return at_line(peek().line, "unexpected token"); }
  template <class K>
  Read<SrcSpan> expect() {
    if (!at<K>()) return std::unexpected(unexpected_token());
    const Tok& t = bump();
    return SrcSpan{t.start, t.end};
  }

  // A path segment, extended by ".segment" while one follows.
  Read<TextAt> path() {
    if (!is_segment_tok(peek())) return std::unexpected(at_line(peek().line, "expected a name"));
    const Tok& t = bump();
    TextAt out{segment_text(t), {t.start, t.end}};
    extend(out);
    return out;
  }
  void extend(TextAt& out) {
    while (at<Kind::Dot>() && is_segment_tok(peek(1))) {
      bump();
      const Tok& seg = bump();
      out.text += '.';
      out.text += segment_text(seg);
      out.span.end = seg.end;
    }
  }

  Read<TextAt> pattern() {
    auto p = path();
    if (p && at<Kind::Dot>() && at<Kind::Star>(1)) {
      bump();
      p->span.end = bump().end;
      p->text += ".*";
    }
    return p;
  }

  Read<Node> value() {
    if (nesting_ >= MAX_NESTING)
      return std::unexpected(
          at_line(peek().line, "values nest deeper than " + std::to_string(MAX_NESTING)));
    ++nesting_;
    auto out = value_inner();
    --nesting_;
    return out;
  }

  Read<Node> value_inner() {
    const Tok& t = peek();
    if (t.kind.is<Kind::Number>() || t.kind.is<Kind::Str>() || t.kind.is<Kind::HexColor>()) {
      bump();
      return Node{NodeKind::Literal{}, {t.start, t.end}};
    }
    if (t.kind.is<Kind::LBracket>()) return list();
    if (t.kind.is<Kind::LBrace>()) return record();
    if (t.kind.is<Kind::Ident>()) {
      if (at<Kind::LParen>(1)) return call();
      auto p = path();
      if (!p) return std::unexpected(std::move(p.error()));
      return Node{NodeKind::Word{std::move(p->text)}, p->span};
    }
    return std::unexpected(at_line(t.line, "expected a value"));
  }

  Read<Node> list() {
    auto open = expect<Kind::LBracket>();
    if (!open) return std::unexpected(std::move(open.error()));
    NodeKind::List out;
    for (;;) {
      if (at<Kind::RBracket>()) break;
      auto item = value();
      if (!item) return item;
      out.items.push_back(std::move(*item));
      if (at<Kind::RBracket>()) break;
      if (auto comma = expect<Kind::Comma>(); !comma) return std::unexpected(comma.error());
    }
    return Node{std::move(out), {open->start, bump().end}};
  }

  Read<Node> call() {
    const Tok& name = bump();
    bump();  // "("
    NodeKind::Call out{name.kind.get_if<Kind::Ident>()->text, {}};
    for (;;) {
      if (at<Kind::RParen>()) break;
      std::optional<std::string> arg_name;
      if (auto* id = peek().kind.get_if<Kind::Ident>(); id && at<Kind::Colon>(1)) {
        arg_name = id->text;
        bump();
        bump();
      }
      auto v = value();
      if (!v) return v;
      out.args.push_back(Arg{std::move(arg_name), std::move(*v)});
      if (at<Kind::RParen>()) break;
      if (auto comma = expect<Kind::Comma>(); !comma) return std::unexpected(comma.error());
    }
    return Node{std::move(out), {name.start, bump().end}};
  }

  Read<Node> record() {
    auto open = expect<Kind::LBrace>();
    if (!open) return std::unexpected(std::move(open.error()));
    NodeKind::Record out;
    for (;;) {
      if (at<Kind::Comma>()) bump();
      if (at<Kind::RBrace>()) break;
      const Tok& k = peek();
      TextAt key;
      if (auto* id = k.kind.get_if<Kind::Ident>())
        key.text = id->text;
      else if (auto* s = k.kind.get_if<Kind::Str>())
        key.text = s->text;
      else if (is_segment_tok(k))
        key.text = segment_text(k);
      else
        return std::unexpected(at_line(k.line, "expected a field name"));
      bump();
      key.span = {k.start, k.end};
      extend(key);
      if (auto colon = expect<Kind::Colon>(); !colon) return std::unexpected(colon.error());
      auto v = value();
      if (!v) return v;
      out.fields.push_back(Field{{std::move(key)}, std::move(*v)});
    }
    return Node{std::move(out), {open->start, bump().end}};
  }

  Read<StmtKind> patterns(bool pin) {
    bump();
    if (auto colon = expect<Kind::Colon>(); !colon) return std::unexpected(colon.error());
    std::vector<TextAt> out;
    for (;;) {
      auto p = pattern();
      if (!p) return std::unexpected(std::move(p.error()));
      out.push_back(std::move(*p));
      if (!at<Kind::Comma>()) break;
      bump();
    }
    if (pin) return StmtKind::Pin{std::move(out)};
    return StmtKind::Hide{std::move(out)};
  }

  Read<StmtKind> file() {
    bump();  // file
    bump();  // (
    bump();  // any one token
    if (auto close = expect<Kind::RParen>(); !close) return std::unexpected(close.error());
    return StmtKind::File{};
  }

  Read<StmtKind> modes() {
    bump();
    auto open = expect<Kind::LBrace>();
    if (!open) return std::unexpected(std::move(open.error()));
    StmtKind::Modes out{{}, *open, {}};
    for (;;) {
      if (at<Kind::Comma>()) bump();
      if (at<Kind::RBrace>()) {
        const Tok& close = bump();
        out.close = {close.start, close.end};
        return out;
      }
      auto name = path();
      if (!name) return std::unexpected(std::move(name.error()));
      if (auto colon = expect<Kind::Colon>(); !colon) return std::unexpected(colon.error());
      auto values = list();
      if (!values) return std::unexpected(std::move(values.error()));
      out.axes.push_back(AxisDecl{std::move(name->text), std::move(*values), name->span});
    }
  }

  Read<StmtKind> active() {
    bump();
    auto r = record();
    if (!r) return std::unexpected(std::move(r.error()));
    return StmtKind::Active{std::move(r->kind.get_if<NodeKind::Record>()->fields)};
  }

  Read<StmtKind> unset() {
    bump();  // unset
    bump();  // {
    StmtKind::Unset out;
    for (;;) {
      if (at<Kind::RBrace>()) {
        bump();
        return out;
      }
      if (at<Kind::Comma>()) {
        bump();
        continue;
      }
      if (at<Kind::Star>()) {
        const Tok& star = bump();
        TextAt wild{"*", {star.start, star.end}};
        while (at<Kind::Dot>()) {
          bump();
          if (!is_segment_tok(peek())) return std::unexpected(EditError{"bad unset path"});
          const Tok& seg = bump();
          wild.text += '.';
          wild.text += segment_text(seg);
          wild.span.end = seg.end;
        }
        out.paths.push_back(std::move(wild));
        continue;
      }
      auto p = path();
      if (!p) return std::unexpected(std::move(p.error()));
      out.paths.push_back(std::move(*p));
    }
  }

  Read<StmtKind> token() {
    auto name = path();
    if (!name) return std::unexpected(std::move(name.error()));
    if (at<Kind::Colon>()) {
      bump();
      auto v = value();
      if (!v) return std::unexpected(std::move(v.error()));
      std::optional<Node> overrides;
      bool block = v->kind.is<NodeKind::Record>() || v->kind.is<NodeKind::List>();
      if (!block && at<Kind::LBrace>()) {
        auto r = record();
        if (!r) return std::unexpected(std::move(r.error()));
        overrides = std::move(*r);
      }
      return StmtKind::Token{std::move(name->text), std::move(*v), std::move(overrides),
                             name->span};
    }
    auto open = expect<Kind::LBrace>();
    if (!open) return std::unexpected(std::move(open.error()));
    StmtKind::Moded out{std::move(name->text), {}, name->span, *open, {}};
    for (;;) {
      if (at<Kind::Comma>()) bump();
      if (at<Kind::RBrace>()) {
        const Tok& close = bump();
        out.close = {close.start, close.end};
        return out;
      }
      Field f;
      for (;;) {
        auto key = path();
        if (!key) return std::unexpected(std::move(key.error()));
        f.keys.push_back(std::move(*key));
        if (!at<Kind::Comma>()) break;
        bump();
      }
      if (auto colon = expect<Kind::Colon>(); !colon) return std::unexpected(colon.error());
      auto v = value();
      if (!v) return std::unexpected(std::move(v.error()));
      f.value = std::move(*v);
      out.fields.push_back(std::move(f));
    }
  }

  const std::vector<Tok>& toks_;
  size_t pos_ = 0;
  size_t last_end_ = 0;
  size_t nesting_ = 0;
};

// Moves every recorded position at or after `from` by `delta`, saturating at the bounds.
struct Shift {
  size_t from;
  std::ptrdiff_t delta;

  void pos(size_t& p) const {
    if (p < from) return;
    if (delta < 0) {
      size_t d = static_cast<size_t>(-delta);
      p = p < d ? 0 : p - d;
    } else {
      size_t d = static_cast<size_t>(delta);
      p = p > std::numeric_limits<size_t>::max() - d ? std::numeric_limits<size_t>::max() : p + d;
    }
  }
  void span(SrcSpan& s) const {
    pos(s.start);
    pos(s.end);
  }
  void fields(std::vector<Field>& fs) const {
    for (Field& f : fs) {
      for (TextAt& k : f.keys) span(k.span);
      node(f.value);
    }
  }
  void node(Node& n) const {  // recursion bounded by MAX_NESTING
    span(n.span);
    if (auto* c = n.kind.get_if<NodeKind::Call>()) {
      for (Arg& a : c->args) node(a.value);
    } else if (auto* r = n.kind.get_if<NodeKind::Record>()) {
      fields(r->fields);
    } else if (auto* l = n.kind.get_if<NodeKind::List>()) {
      for (Node& item : l->items) node(item);
    }
  }
  void stmt(Stmt& s) const {
    span(s.span);
    if (auto* m = s.kind.get_if<StmtKind::Modes>()) {
      for (AxisDecl& a : m->axes) {
        span(a.name_span);
        node(a.values);
      }
      span(m->open);
      span(m->close);
    } else if (auto* a = s.kind.get_if<StmtKind::Active>()) {
      fields(a->fields);
    } else if (auto* h = s.kind.get_if<StmtKind::Hide>()) {
      for (TextAt& p : h->patterns) span(p.span);
    } else if (auto* p = s.kind.get_if<StmtKind::Pin>()) {
      for (TextAt& q : p->patterns) span(q.span);
    } else if (auto* u = s.kind.get_if<StmtKind::Unset>()) {
      for (TextAt& q : u->paths) span(q.span);
    } else if (auto* t = s.kind.get_if<StmtKind::Token>()) {
      span(t->name_span);
      node(t->value);
      if (t->overrides) node(*t->overrides);
    } else if (auto* md = s.kind.get_if<StmtKind::Moded>()) {
      span(md->name_span);
      fields(md->fields);
      span(md->open);
      span(md->close);
    }
  }
};

// Whether a literal node with exactly this span lies in the node.
bool has_literal(const Node& n, SrcSpan target) {  // recursion bounded by MAX_NESTING
  if (n.span.start > target.start || n.span.end < target.end) return false;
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

std::vector<SrcSpan> comment_spans(std::string_view text) {
  std::vector<SrcSpan> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < n && text[j] != '"' && text[j] != '\n') ++j;
      if (j >= n) break;
      i = text[j] == '"' ? j + 1 : j;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t close = text.find("*/", i + 2);
      size_t end = close == std::string_view::npos ? n : close + 2;
      out.push_back({i, end});
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t lf = text.find('\n', i + 2);
      size_t end = lf == std::string_view::npos ? n : lf;
      if (end > i + 2 && text[end - 1] == '\r' && lf != std::string_view::npos) --end;
      out.push_back({i, end});
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

std::string_view indent_at(std::string_view text, size_t pos) {
  pos = std::min(pos, text.size());
  size_t start = pos == 0 ? 0 : text.rfind('\n', pos - 1);
  start = start == std::string_view::npos || pos == 0 ? 0 : start + 1;
  size_t end = start;
  while (end < text.size() && is_blank(text[end])) ++end;
  return text.substr(start, end - start);
}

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
  std::vector<TextAt> out;
  if (auto* l = values.kind.get_if<NodeKind::List>())
    for (const Node& item : l->items)
      if (auto* w = item.kind.get_if<NodeKind::Word>()) out.push_back({w->text, item.span});
  return out;
}

const std::string* Stmt::name() const {
  if (auto* t = kind.get_if<StmtKind::Token>()) return &t->name;
  if (auto* m = kind.get_if<StmtKind::Moded>()) return &m->name;
  return nullptr;
}

SrcSpan Stmt::name_span() const {
  if (auto* t = kind.get_if<StmtKind::Token>()) return t->name_span;
  if (auto* m = kind.get_if<StmtKind::Moded>()) return m->name_span;
  return {span.start, span.start};
}

// ---- Building ----

std::expected<DsText, EditError> DsText::build(std::string_view src) {
  Lexed lexed = lex(src);
  if (!lexed.errors.empty())
    return std::unexpected(
        EditError{"the file has a syntax error (" + lexed.errors.front().text() + ")"});
  DsText out;
  Reader reader(lexed.tokens);
  while (!reader.at_end()) {
    auto s = reader.statement();
    if (!s) return std::unexpected(std::move(s.error()));
    out.stmts_.push_back(std::move(*s));
  }
  out.src_ = std::string(src);
  out.comments_ = comment_spans(src);
  return out;
}

// ---- Positions ----

size_t DsText::line_start(size_t pos) const {
  pos = std::min(pos, src_.size());
  size_t lf = pos == 0 ? std::string::npos : src_.rfind('\n', pos - 1);
  return lf == std::string::npos ? 0 : lf + 1;
}

size_t DsText::line_end(size_t pos) const {
  size_t e = eol(pos);
  if (e > 0 && src_[e - 1] == '\r') --e;
  return e;
}

const SrcSpan* DsText::comment_around(size_t pos) const {
  // The last comment starting before pos; comments are sorted and never overlap.
  auto it = std::lower_bound(comments_.begin(), comments_.end(), pos,
                             [](const SrcSpan& c, size_t p) { return c.start < p; });
  if (it == comments_.begin()) return nullptr;
  --it;
  return pos < it->end ? &*it : nullptr;
}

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
      i = it->end - 1;
      ++it;
      continue;
    }
    if (src_[i] == c) return i;
  }
  return std::nullopt;
}

size_t DsText::bol(size_t pos) const {
  for (;;) {
    size_t start = line_start(pos);
    const SrcSpan* c = comment_around(start);
    if (!c) return start;
    pos = c->start;
  }
}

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
      if (const SrcSpan* c = comment_around(p + 1); c && c->start == p) {
        after = pos = c->end;
        continue;
      }
    }
    return {after, p};
  }
}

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
  if (next == src_.size() || src_[next] == '\n' ||
      (src_[next] == '\r' && next + 1 < src_.size() && src_[next + 1] == '\n'))
    return Trailing::LineEnd{{after, next}};
  return Trailing::Code{};
}

std::optional<SrcSpan> DsText::own_lines(SrcSpan span) const {
  size_t line = line_start(span.start);
  for (size_t i = line; i < span.start; ++i)
    if (!is_blank(src_[i])) return std::nullopt;
  if (comment_around(line)) return std::nullopt;
  size_t p = span.end;
  while (p < src_.size() && (is_blank(src_[p]) || src_[p] == ',')) ++p;
  if (const SrcSpan* c = comment_around(p + 1); c && c->start == p) {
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
  for (size_t i = stmts_.size(); i-- > 0;)
    if (const std::string* n = stmts_[i].name(); n && *n == name) return &stmts_[i];
  return nullptr;
}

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
      for (const TextAt& k : f.keys) {
        if (!keys.empty()) keys += ", ";
        keys += k.text;
      }
      out.entries.emplace_back(std::move(keys), std::string(src(f.value.span)));
    }
    return out;
  }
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
    if (name.size() <= base.size() + 1 || !name.starts_with(base) || name[base.size()] != '.')
      continue;
    std::string_view rest = name.substr(base.size() + 1);
    const auto& fields = t->overrides->kind.get_if<NodeKind::Record>()->fields;
    for (size_t k = fields.size(); k-- > 0;)
      if (only_key(fields[k], rest)) return std::pair{stmts_[i].span.start, &fields[k]};
  }
  return std::nullopt;
}

std::optional<SrcSpan> DsText::literal_span(std::string_view name,
                                            const std::optional<ModeParts>& key,
                                            std::span<const ModeAxis> axes) const {
  if (override_entry(name)) return std::nullopt;
  const Stmt* s = statement(name);
  if (!s) return std::nullopt;
  const Node* value = nullptr;
  if (auto* m = s->kind.get_if<StmtKind::Moded>()) {
    for (size_t i = m->fields.size(); i-- > 0 && !value;) {
      const Field& f = m->fields[i];
      if (key ? field_parts(f.keys, axes) == key : only_key(f, "$default")) value = &f.value;
    }
  } else {
    const auto& t = *s->kind.get_if<StmtKind::Token>();
    if (auto* c = t.value.kind.get_if<NodeKind::Call>(); c && is_generator(c->name))
      return std::nullopt;
    if (key || t.overrides) return std::nullopt;
    value = &t.value;
  }
  if (!value || !value->kind.is<NodeKind::Literal>()) return std::nullopt;
  return value->span;
}

bool DsText::replace_literal(SrcSpan span, std::string_view text) {
  if (span.start > span.end || span.end > src_.size()) return false;
  Lexed lexed = lex(text);
  if (!lexed.errors.empty() || lexed.tokens.size() != 2) return false;
  const Tok& t = lexed.tokens[0];
  bool literal = t.kind.is<Kind::Number>() || t.kind.is<Kind::Str>() || t.kind.is<Kind::HexColor>();
  if (!literal || t.start != 0 || t.end != text.size()) return false;
  // The statement holding the span: the first whose span ends at or after the literal's end.
  auto first = std::lower_bound(stmts_.begin(), stmts_.end(), span.end,
                                [](const Stmt& s, size_t end) { return s.span.end < end; });
  if (first == stmts_.end() || !stmt_has_literal(*first, span)) return false;

  src_.replace(span.start, span.size(), text);
  Shift shift{span.end,
              static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(span.size())};
  for (auto it = first; it != stmts_.end(); ++it) shift.stmt(*it);
  auto c = std::lower_bound(comments_.begin(), comments_.end(), span.end,
                            [](const SrcSpan& s, size_t end) { return s.end < end; });
  for (; c != comments_.end(); ++c) shift.span(*c);
  return true;
}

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

std::optional<std::string> DsText::description(std::string_view name) const {
  const Stmt* s = statement(name);
  if (!s) return std::nullopt;
  Trailing t = trailing(s->span.end);
  if (auto* c = t.get_if<Trailing::Comment>()) return c->text;
  return std::nullopt;
}

}  // namespace pelm::doc::ds
