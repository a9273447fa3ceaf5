// The design-system source editor: `DsText` holds one ".ds" source text with an index of it
// (every statement with its kind, names, values as syntax nodes, and the byte spans of all of
// them, plus every comment), and edits the text in place: each edit computes patches from the
// index and returns the whole new text, so that layout, blank lines, alignment and comments
// survive. Nothing here reprints a file from the model.
//
//   auto text = DsText::build(file_text);           // or the EditError saying why not
//   if (!text) return show(text.error().message);
//   Edit next = text->set_value("color.bg", ModeParts{{"theme", "dark"}}, "#111111", axes);
//   if (next) store(*next);                         // then build a new DsText from it
//   else show(next.error().message);                // the text is unchanged
//
//   // Scrubbing a number: change one literal in place, keeping the index valid.
//   if (auto span = text->literal_span("radius.md", std::nullopt, axes))
//     text->replace_literal(*span, format_number(12));
//
// Every edit returns an `Edit`: the new text, or an `EditError` with one sentence and no change.
// Edits that have nothing to refuse fail only if their own patches would overlap, which `apply`
// reports instead of silently dropping a change. A replaced span keeps the comments inside it,
// after the new text.
//
// The index reader follows the statement shapes of the grammar but keeps values as untyped syntax
// nodes, stops at the first error, and refuses values nested deeper than `MAX_NESTING`
// (doc/ds/parser.h), so hostile input cannot exhaust the stack. The
// operations are defined in source_index.cpp (the index and its queries), patch.cpp (placing and
// removing text), edit_tokens.cpp (token edits), edit_modes.cpp (modes, axes, the active
// selection) and edit_scales.cpp (scale seeds, stops and bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/patch.h"
#include "doc/ds/tagged.h"
#include "doc/ds/value.h"
#include "doc/model/record.h"

namespace pelm::doc::ds {

struct Node;
struct Field;
struct Arg;

// A text with the span it was read from.
struct TextAt {
  std::string text;
  SrcSpan span;
  friend bool operator==(const TextAt&, const TextAt&) = default;
};

// What a value node is. Nodes nest at most `MAX_NESTING` deep (doc/ds/parser.h), so copies,
// comparisons and destruction recurse a bounded number of levels.
struct NodeKind : Tagged<NodeKind> {
  // A number (with or without %), a quoted string or a hex colour: one token, whose text is the
  // source at the node's span.
  struct Literal {
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  // A dotted path of identifiers and numbers: a reference or a keyword. A leading "$" belongs to
  // the first identifier.
  struct Word {
    std::string text;
    friend bool operator==(const Word&, const Word&) = default;
  };
  // An identifier directly followed by parentheses.
  struct Call {
    std::string name;
    std::vector<Arg> args;
    friend bool operator==(const Call&, const Call&);  // below Arg
  };
  // Braces with keyed entries, one key each.
  struct Record {
    std::vector<Field> fields;
    friend bool operator==(const Record&, const Record&);  // below Field
  };
  // Brackets with comma-separated values.
  struct List {
    std::vector<Node> items;
    friend bool operator==(const List&, const List&);  // below Node
  };
  using Variant = std::variant<Literal, Word, Call, Record, List>;
  Variant v;

  NodeKind() = default;
  template <CaseOf<NodeKind, Variant> C>
  NodeKind(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const NodeKind&, const NodeKind&) = default;
};

// A value as written: its kind and the span of the whole value.
struct Node {
  NodeKind kind;
  SrcSpan span;
  friend bool operator==(const Node&, const Node&) = default;
};

// One entry of a record (one key) or of a mode block (one key per comma-separated key).
struct Field {
  std::vector<TextAt> keys;
  Node value;
  // From the start of the first key to the end of the value.
  SrcSpan span() const {
    return {keys.empty() ? value.span.start : keys.front().span.start, value.span.end};
  }
  friend bool operator==(const Field&, const Field&) = default;
};

// One argument of a call; named when written as name, colon, value.
struct Arg {
  std::optional<std::string> name;
  Node value;
  friend bool operator==(const Arg&, const Arg&) = default;
};

inline bool operator==(const NodeKind::Call& a, const NodeKind::Call& b) {
  return a.name == b.name && a.args == b.args;
}
inline bool operator==(const NodeKind::Record& a, const NodeKind::Record& b) {
  return a.fields == b.fields;
}
inline bool operator==(const NodeKind::List& a, const NodeKind::List& b) {
  return a.items == b.items;
}

// One axis of a `modes` statement: its name and its value list (a `NodeKind::List`).
struct AxisDecl {
  std::string name;
  Node values;
  SrcSpan name_span;
  // From the start of the name to the end of the value list.
  SrcSpan span() const { return {name_span.start, values.span.end}; }
  // The text and span of every word item of the value list, in order.
  std::vector<TextAt> value_names() const;
  friend bool operator==(const AxisDecl&, const AxisDecl&) = default;
};

// What a statement is. The case order is binding.
struct StmtKind : Tagged<StmtKind> {
  // file(<one token>).
  struct File {
    friend bool operator==(const File&, const File&) = default;
  };
  // modes { axis: [values] ... }, with the spans of both braces.
  struct Modes {
    std::vector<AxisDecl> axes;
    SrcSpan open;
    SrcSpan close;
    friend bool operator==(const Modes&, const Modes&) = default;
  };
  // active { ... }: any record.
  struct Active {
    std::vector<Field> fields;
    friend bool operator==(const Active&, const Active&) = default;
  };
  // hide: patterns.
  struct Hide {
    std::vector<TextAt> patterns;
    friend bool operator==(const Hide&, const Hide&) = default;
  };
  // pin: patterns.
  struct Pin {
    std::vector<TextAt> patterns;
    friend bool operator==(const Pin&, const Pin&) = default;
  };
  // unset { paths }; wildcard paths start with "*".
  struct Unset {
    std::vector<TextAt> paths;
    friend bool operator==(const Unset&, const Unset&) = default;
  };
  // name: value, optionally followed by an override block (always a record). The block is held
  // on the heap: most tokens have none, and a small statement keeps the index compact.
  struct Token {
    std::string name;
    Node value;
    doc::OptBox<Node> overrides;
    SrcSpan name_span;
    friend bool operator==(const Token& a, const Token& b) {
      bool same_block = a.overrides ? b.overrides && *a.overrides == *b.overrides : !b.overrides;
      return a.name == b.name && a.value == b.value && same_block && a.name_span == b.name_span;
    }
  };
  // name { keys: value ... }, with the spans of both braces.
  struct Moded {
    std::string name;
    std::vector<Field> fields;
    SrcSpan name_span;
    SrcSpan open;
    SrcSpan close;
    friend bool operator==(const Moded&, const Moded&) = default;
  };
  using Variant = std::variant<File, Modes, Active, Hide, Pin, Unset, Token, Moded>;
  Variant v;

  StmtKind() = default;
  template <CaseOf<StmtKind, Variant> C>
  StmtKind(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const StmtKind&, const StmtKind&) = default;
};

// One statement: from the start of its first token to the end of the last token read for it.
struct Stmt {
  StmtKind kind;
  SrcSpan span;
  // The name of a token-defining statement (`Token` or `Moded`); null for the others.
  const std::string* name() const;
  // The span of that name; empty at the statement's start for the others.
  SrcSpan name_span() const;
  friend bool operator==(const Stmt&, const Stmt&) = default;
};

// How a token is written, as the token detail view shows it.
struct TokenSource : Tagged<TokenSource> {
  // The value as written (an override block is not part of it).
  struct Plain {
    std::string text;
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  // One (keys joined with ", ", value as written) pair per entry of a mode block.
  struct Modes {
    std::vector<std::pair<std::string, std::string>> entries;
    friend bool operator==(const Modes&, const Modes&) = default;
  };
  // The generator call as written.
  struct Scale {
    std::string text;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  using Variant = std::variant<Plain, Modes, Scale>;
  Variant v;

  TokenSource() = default;
  template <CaseOf<TokenSource, Variant> C>
  TokenSource(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const TokenSource&, const TokenSource&) = default;
};

// What follows a position on its line (after blanks and block comments).
struct Trailing : Tagged<Trailing> {
  // A line comment: its text (after the slashes, trimmed) and the span from after the skipped
  // block comments to the comment's end.
  struct Comment {
    std::string text;
    SrcSpan span;
    friend bool operator==(const Comment&, const Comment&) = default;
  };
  // The end of the line or of the text: the span of the blanks before it.
  struct LineEnd {
    SrcSpan span;
    friend bool operator==(const LineEnd&, const LineEnd&) = default;
  };
  // More code: another statement shares the line.
  struct Code {
    friend bool operator==(const Code&, const Code&) = default;
  };
  using Variant = std::variant<Comment, LineEnd, Code>;
  Variant v;

  Trailing() = default;
  template <CaseOf<Trailing, Variant> C>
  Trailing(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const Trailing&, const Trailing&) = default;
};

// Whether a rename also reaches the names under the old one (color.brand -> color.brand.500).
enum class Prefix : bool { No, Yes };

// Which part of a mode a rename gives a new name.
enum class ModePart : uint8_t { Axis, Value };
struct ModeRename {
  ModePart part = ModePart::Value;
  std::string_view to;
};

// Accepts a token name.
using NameMatcher = std::function<bool(std::string_view)>;
// Accepts a mode as (axis, value).
using ModeMatcher = std::function<bool(std::string_view, std::string_view)>;

class DsText {
 public:
  // ---- The index (source_index.cpp) ----

  // Reads the text into an index. Fails with "the file has a syntax error (line <n>: ...)" on a
  // lexical error, or with the first error of the index reader ("line <n>: expected a
  // statement", "... expected a name", "... expected a value", "... expected a field name",
  // "... unexpected token", "... values nest deeper than 32", "bad unset path").
  static std::expected<DsText, EditError> build(std::string_view src);

  // The whole source, and the source in a span.
  std::string_view src() const { return src_; }
  std::string_view src(SrcSpan span) const {
    return std::string_view(src_).substr(span.start, span.size());
  }
  const std::vector<Stmt>& stmts() const { return stmts_; }
  // Every line and block comment, in source order (see `comment_spans`).
  const std::vector<SrcSpan>& comments() const { return comments_; }

  // The last token-defining statement named exactly `name`, or null.
  const Stmt* statement(std::string_view name) const;
  // Every axis declaration of every `modes` statement, in source order.
  std::vector<const AxisDecl*> axes() const;
  // How the named token is written: a mode block, a generator call, or a plain value.
  std::optional<TokenSource> token_source(std::string_view name) const;
  // The span of the literal that holds the named token's value for the mode key (the $default
  // entry without a key); nothing when the value is not one literal, comes from a scale, or is
  // not written.
  std::optional<SrcSpan> literal_span(std::string_view name, const std::optional<ModeParts>& key,
                                      std::span<const ModeAxis> axes) const;
  // Replaces a literal in place and shifts every later position, so that the index stays valid
  // without being read again. `text` must be exactly one literal (a number, a quoted string or a
  // hex colour) and `span` a span of this text; otherwise nothing changes and the answer is false.
  //   text.replace_literal(*text.literal_span("radius.md", std::nullopt, {}), "12");
  bool replace_literal(SrcSpan span, std::string_view text);
  // The entry of a scale's override block that defines the name (spacing.md by the entry md of
  // spacing), with the start of its statement; the statement nearest the end wins.
  std::optional<std::pair<size_t, const Field*>> override_entry(std::string_view name) const;
  // (statement name, referenced word) for every word in every token's value, in source order.
  std::vector<std::pair<std::string, std::string>> references() const;
  // The line comment after the named token on its line.
  std::optional<std::string> description(std::string_view name) const;
  // What follows a position on its line.
  Trailing trailing(size_t pos) const;
  // (position after the block comments that follow, first non-blank position after them).
  std::pair<size_t, size_t> past_block_comments(size_t pos) const;
  // Start and end of the line holding a position; neither ever falls inside a block comment.
  size_t bol(size_t pos) const;
  size_t eol(size_t pos) const;
  // The whole lines a span occupies alone (with a trailing comma, line comment and line break).
  std::optional<SrcSpan> own_lines(SrcSpan span) const;

  // ---- Placing and removing text (patch.cpp) ----

  // The line break this file writes.
  std::string_view line_break() const { return ds::line_break(src_); }
  // A patch inserting a line after the anchor's line, or at the end of the text.
  Patch insert_line(const Stmt* anchor, std::string_view line) const;
  // Deletions of the code in [start, end) that keep the comments there and their line breaks.
  std::vector<Patch> cut(size_t start, size_t end) const;
  // Replaces a span by a text; comments inside the span are kept after the new text.
  void replace(SrcSpan span, std::string_view text, std::vector<Patch>& out) const;
  // Removes the items at the sorted `indices` from a bracketed or braced list whose closing
  // bracket or brace is at `close`, with their separators.
  void remove_items(std::span<const SrcSpan> items, std::span<const size_t> indices, size_t close,
                    std::vector<Patch>& out) const;
  // The range that deletes a statement: its whole lines when it stands alone on them.
  SrcSpan removal_range(const Stmt& stmt) const;
  // Deletions of every token-defining statement whose name the predicate accepts.
  std::vector<Patch> remove(const NameMatcher& accept) const;

  // ---- Token edits (edit_tokens.cpp) ----

  // Adds "<name>: <value>" after the statement sharing most leading name parts with it (value
  // aligned with that statement's), else before a trailing hide/pin block, else at the end.
  // With a type: "<name> { $type: <type>, $default: <value> }".
  Edit insert_token(std::string_view name, std::string_view value,
                    std::optional<std::string_view> type) const;
  // Sets the named token's value for a mode key ($default without one), turning a plain token
  // into a mode block when needed.
  Edit set_value(std::string_view name, const std::optional<ModeParts>& key, std::string_view value,
                 std::span<const ModeAxis> axes) const;
  // Renames a token (and, with `Prefix::Yes`, every name under it) everywhere it is named.
  Edit rename(std::string_view old_name, std::string_view new_name, Prefix prefix) const;
  // Copies the named statement under a new name on the line after it.
  Edit duplicate(std::string_view name, std::string_view new_name) const;
  // Writes, replaces or removes (nothing or blanks) the line comment after a token.
  Edit set_description(std::string_view name, std::optional<std::string_view> text) const;

  // ---- Modes, axes and the active selection (edit_modes.cpp) ----

  // Writes the active brand and modes; nothing removes every active statement.
  Edit set_active(std::optional<std::string_view> brand,
                  std::span<const std::pair<std::string, std::string>> pairs) const;
  // Declares an axis in the last modes statement (or a new one after the header).
  Edit add_axis(std::string_view axis, std::span<const std::string> values) const;
  // Appends a value to the last declaration of an axis; nothing when the axis is not declared.
  std::optional<std::string> add_mode_value(std::string_view axis, std::string_view value) const;
  // Renames an axis (no value given) or one of its values everywhere the source names it.
  Edit rename_mode(std::string_view axis, std::optional<std::string_view> value,
                   std::string_view new_name, std::span<const ModeAxis> axes) const;
  // Removes an axis (no value given) or one of its values everywhere the source names it.
  Edit remove_mode(std::string_view axis, std::optional<std::string_view> value,
                   std::span<const ModeAxis> axes) const;
  // Removes the named token's value for one canonical mode key.
  Edit clear_mode(std::string_view name, const ModeParts& key,
                  std::span<const ModeAxis> axes) const;
  // The patches that rename (or, without a rename, remove) the keys of `transforms` records in
  // a generator call that the matcher accepts.
  void transform_patches(const Node& value, const ModeMatcher& accept,
                         const std::optional<ModeRename>& rename, std::vector<Patch>& out) const;

  // ---- Scale seeds, stops and bounds (edit_scales.cpp) ----

  // The seed of a scale: the first positional argument of color, scale and number; of the ramp
  // inside tshirt, boldness and looseness.
  std::expected<Node, EditError> seed_node(std::string_view name) const;
  Edit set_seed(std::string_view name, std::string_view text) const;
  // Replaces item `index` (from 0) of a seed list.
  Edit set_stop(std::string_view name, size_t index, std::string_view text) const;
  // Replaces a stop of the scale's min or max record (the later argument wins).
  Edit set_boundary(std::string_view name, std::string_view stop, std::string_view text) const;

 private:
  DsText() = default;
  // The start of the line holding a position, not looking at comments.
  size_t line_start(size_t pos) const;
  // `eol` of a position, before the carriage return of a CR LF line end.
  size_t line_end(size_t pos) const;
  // Where a line after the statement's line goes: its line end, or, when a statement that starts
  // on that line runs on past it, the end of that statement's line (never inside a statement).
  size_t after_line(const Stmt& stmt) const;
  // The comment span strictly containing a position, if any.
  const SrcSpan* comment_around(size_t pos) const;
  // Whether a comment begins in [start, end).
  bool comment_in(size_t start, size_t end) const;
  // The first byte `c` in [start, end) outside comments, or nothing.
  std::optional<size_t> find_outside_comments(char c, size_t start, size_t end) const;
  Edit patched(std::vector<Patch> patches) const { return apply(src_, std::move(patches)); }

  std::string src_;
  std::vector<Stmt> stmts_;
  std::vector<SrcSpan> comments_;
};

// The generators whose calls make scales: color, scale, tshirt, number, linear, modular,
// boldness, explicit and looseness.
bool is_generator(std::string_view name);

// Every line and block comment of a text. Quoted strings (which end at a line break) are skipped;
// a line comment ends before its line break (and a carriage return before it); an unterminated
// block comment runs to the end.
std::vector<SrcSpan> comment_spans(std::string_view text);

// The blanks at the start of the line holding the position.
std::string_view indent_at(std::string_view text, size_t pos);

// Appends the text of every word in a node: through call arguments (except one named
// transforms), record values and list items.
void collect_words(const Node& node, std::vector<std::string>& out);

// The canonical mode key of an entry's keys, or nothing ($default, a key no axis resolves).
std::optional<ModeParts> field_parts(std::span<const TextAt> keys, std::span<const ModeAxis> axes);

// "theme.dark, density.compact".
std::string mode_key_text(const ModeParts& key);

// The text of an active statement: "active { brand: <brand>, modes: { <axis>: <value>, ... } }"
// with the parts given; nothing without a brand and pairs.
std::optional<std::string> active_text(std::optional<std::string_view> brand,
                                       std::span<const std::pair<std::string, std::string>> pairs);

// The value a one-line value text means, as the file would read it after "name: ".
//   parse_value("#fff // x");  // EditError "a value is one line, without comments"
std::expected<Value, EditError> parse_value(std::string_view text);

// The patches that rename every word in a node whose text (after one leading "$", which stays)
// the matcher accepts: the first `old_len` bytes of the name become `new_name`.
void word_patches(const DsText& text, const Node& node, const NameMatcher& accept, size_t old_len,
                  std::string_view new_name, std::vector<Patch>& out);

}  // namespace pelm::doc::ds
