/*
 * Reads JSON with comments into a tree of byte spans and edits the original text by splicing at
 * those spans. `parse` builds the tree; `get` follows keys through it and `to_value` turns a node
 * into a JSON value. `set` parses, walks the path, then replaces one value span or has
 * `insert_member` add a member, while `remove` repeats a single deletion until nothing matches.
 * Spans fit only the text they were parsed from, so each edit builds a new string and a further
 * edit must parse again.
 */
#include "mcp/jsonc/jsonc.h"

#include <functional>
#include <span>

#include "json/equal.h"
#include "json/read.h"
#include "mcp/jsonc/parser.h"

namespace pelm::mcp::jsonc {

using internal::Parser;

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Offset 0 is handled apart because `offset - 1` would wrap around. The search starts before
// `offset`, so a line feed at `offset` itself still ends the current line.
size_t line_start(std::string_view text, size_t offset) {
  size_t nl = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// Gives the leading blanks of the line holding `offset`, whatever stands between them and
// `offset`.
std::string line_indent(std::string_view text, size_t offset) {
  size_t start = line_start(text, offset);
  size_t end = start;
  while (end < text.size() && is_space_or_tab(text[end])) ++end;
  return std::string(text.substr(start, end - start));
}

bool is_first_on_line(std::string_view text, size_t offset) {
  for (size_t i = line_start(text, offset); i < offset; ++i) {
    if (!is_space_or_tab(text[i])) return false;
  }
  return true;
}

// Whether the rest of the line from `offset` is blank (or a line comment), and where a new
// line would be inserted: at the offset, or after the comment.
std::optional<size_t> line_end_if_blank(std::string_view text, size_t offset) {
  if (offset >= text.size()) return offset;
  size_t i = offset;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  // The answer is `offset`, not `i`, so trailing blanks and a carriage return end up behind the
  // inserted text.
  if (i >= text.size() || text[i] == '\n') return offset;
  if (text.substr(i).starts_with("//")) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) return text.size();
    // Stopping before the carriage return keeps the old CRLF pair whole; it then ends the inserted
    // line.
    return nl > 0 && text[nl - 1] == '\r' ? nl - 1 : nl;
  }
  return std::nullopt;
}

// Skipping trivia with the parser keeps a comma inside a comment from being taken for the
// separator. A failure to skip counts as no comma.
std::optional<size_t> comma_after(std::string_view text, size_t offset) {
  Parser p(text, offset);
  if (!p.skip_trivia() || p.at_end() || p.peek() != ',') return std::nullopt;
  return p.pos();
}

// Dumping the key as a JSON string supplies the quotes and escapes; invalid UTF-8 is substituted
// instead of making the dump throw.
std::string key_text(std::string_view key) { return json::Value(std::string(key)).dump(-1, ' ', false, json::Value::error_handler_t::replace); }

std::string render(const json::Value& value, const std::string& unit, const std::string& indent) {
  bool tab = !unit.empty() && unit[0] == '\t';
  std::string text = value.dump(tab ? 1 : static_cast<int>(unit.size()), tab ? '\t' : ' ', false,
                                json::Value::error_handler_t::replace);
  if (indent.empty()) return text;
  std::string out;
  out.reserve(text.size());
  // The dump is laid out from column zero, so each later line is shifted by `indent`. Line feeds
  // inside strings are escaped in a dump, so those met here are layout only. The first line gets
  // no indent, since it follows its key.
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += indent;
  }
  return out;
}

using Render = std::function<std::string(const std::string& indent)>;

// Wraps the inner value in one object per key, going one unit deeper each time. Path {a, b} with a
// two-space unit and no indent puts "a" at two spaces and "b" at four, and `inner` gets the
// four-space indent, that of the line its key is on.
std::string nest(std::span<const std::string> path, const Render& inner, const std::string& unit,
                 const std::string& indent) {
  if (path.empty()) return inner(indent);
  std::string deeper = indent + unit;
  return "{\n" + deeper + key_text(path[0]) + ": " + nest(path.subspan(1), inner, unit, deeper) + "\n" + indent + "}";
}

// The new member goes after the last one, or right behind the opening brace of an empty object.
// `inner` is called with the indent chosen for the member's line, so that nested lines align with
// it.
std::string insert_member(std::string_view text, const Node& object, const Document& doc, std::string_view key,
                          const Render& inner, const std::string& unit) {
  std::string base = line_indent(text, object.start);
  auto member = [&](const std::string& indent) { return key_text(key) + ": " + inner(indent); };
  std::string out;
  if (object.members.empty()) {
    std::string indent = base + unit;
    out.append(text.substr(0, object.start + 1));
    out += "\n" + indent + member(indent);
    // `object.end` is one past the closing brace, so this is the text strictly between the braces.
    std::string_view between = text.substr(object.start + 1, object.end - 1 - (object.start + 1));
    bool only_space = between.find_first_not_of(" \t\r\n") == std::string_view::npos;
    // Plain blanks give way to a fresh line for the closing brace. Anything else, such as a
    // comment, is kept and follows the new member.
    if (only_space) {
      out += "\n" + base;
    } else {
      out.append(between);
    }
    out.append(text.substr(object.end - 1));
    return out;
  }
  const Member& first = object.members.front();
  // Siblings set the indent only when the first one begins its line; in `{ "a": 1 }` the line's
  // indent says nothing about members, so one unit is added to the base.
  std::string indent = is_first_on_line(text, first.key_start) ? line_indent(text, first.key_start) : base + unit;
  size_t last = doc.node(object.members.back().value).end;
  // An existing trailing comma already separates the new member, which gets a comma of its own to
  // keep the style. It goes below a line comment that follows the comma, or directly after the
  // comma when other text follows.
  if (auto comma = comma_after(text, last)) {
    size_t p = line_end_if_blank(text, *comma + 1).value_or(*comma + 1);
    out.append(text.substr(0, p));
    out += "\n" + indent + member(indent) + ",";
    out.append(text.substr(p));
    return out;
  }
  out.append(text.substr(0, last));
  // The comma must touch the old value: placed after a line comment it would become part of it.
  // `"a": 1 // one` turns into `"a": 1, // one` with the new member on the next line.
  out += ",";
  if (auto t = line_end_if_blank(text, last)) {
    out.append(text.substr(last, *t - last));
    out += "\n" + indent + member(indent);
    out.append(text.substr(*t));
  } else {
    // Here more text shares the line, as in `{"a":1}`; the new member starts a line and the
    // closing brace stays right behind it.
    out += "\n" + indent + member(indent);
    out.append(text.substr(last));
  }
  return out;
}

// Follows the path from the root; the node reached, or the length of the path prefix whose
// value is not an object, or none when a key is missing (with the object and the key's index).
struct Walk {
  NodeId node = 0;
  size_t depth = 0;  // keys followed
  bool missing = false;
  bool not_object = false;
};

// `depth` says where the walk stopped. With a missing key, `path[depth]` is that key and `node`
// the object lacking it; with a non-object, the first `depth` keys lead to it. For path {a, b} in
// `{"a": 1}` it stops at depth 1 with `not_object`.
Walk walk(const Document& doc, const Path& path) {
  Walk w{doc.root};
  for (; w.depth < path.size(); ++w.depth) {
    if (doc.node(w.node).kind != NodeKind::Object) {
      w.not_object = true;
      return w;
    }
    const Member* m = doc.member(w.node, path[w.depth]);
    if (m == nullptr) {
      w.missing = true;
      return w;
    }
    w.node = m->value;
  }
  // The loop checks a node only before stepping out of it, so the last node reached still needs
  // the check.
  if (doc.node(w.node).kind != NodeKind::Object) w.not_object = true;
  return w;
}

// Only the keys up to the offending value are named; depth 0 displays as "(root)".
Error not_object(const Path& path, size_t depth) {
  return Error{Error::Kind::NotObject, {}, 0, 0, display_path(Path(path.begin(), path.begin() + static_cast<long>(depth)))};
}

}  // namespace

const Member* Document::member(NodeId object, std::string_view key) const {
  const Node& n = nodes[object];
  if (n.kind != NodeKind::Object) return nullptr;
  // The returned pointer aims into the node's own member list, so it holds only while the document
  // lives unchanged. `remove_once` relies on this to reach the neighbouring member.
  for (auto it = n.members.rbegin(); it != n.members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

std::string Error::display() const {
  if (kind == Kind::NotObject) return "`" + path + "` is not an object";
  return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string display_path(const Path& path) {
  if (path.empty()) return "(root)";
  std::string out;
  for (const auto& k : path) out += (out.empty() ? "" : ".") + k;
  return out;
}

std::expected<std::optional<Document>, Error> parse(std::string_view text) {
  Parser p(text, 0);
  if (auto t = p.skip_trivia(); !t) return std::unexpected(t.error());
  // Text with trivia alone is no error; `set` uses this outcome to start a new root object.
  if (p.at_end()) return std::nullopt;
  Document doc;
  auto root = p.value(doc);
  if (!root) return std::unexpected(root.error());
  doc.root = *root;
  if (auto t = p.skip_trivia(); !t) return std::unexpected(t.error());
  if (!p.at_end()) return std::unexpected(p.error("unexpected text after the value", p.pos()));
  return doc;
}

// Uses an explicit work list rather than recursion, so deep nesting does not grow the call stack.
json::Value to_value(std::string_view text, const Document& doc, NodeId id) {
  json::Value out;
  // Slots are filled from a work list; every slot of a container is made before any pointer
  // to one is taken, so no later insertion moves them.
  std::vector<std::pair<NodeId, json::Value*>> work{{id, &out}};
  while (!work.empty()) {
    auto [node_id, slot] = work.back();
    work.pop_back();
    const Node& n = doc.node(node_id);
    if (n.kind == NodeKind::Scalar) {
      auto v = json::read(text.substr(n.start, n.end - n.start));
      *slot = v ? std::move(*v) : json::Value(nullptr);
    } else if (n.kind == NodeKind::Array) {
      *slot = json::Value::array();
      for (size_t i = 0; i < n.items.size(); ++i) slot->push_back(nullptr);
      // Pushed backwards because the list is popped from its end, so item 0 is handled first.
      for (size_t i = n.items.size(); i-- > 0;) work.emplace_back(n.items[i], &(*slot)[i]);
    } else {
      *slot = json::Value::object();
      // Duplicate keys share one slot. An earlier duplicate's whole subtree is finished before the
      // later one is popped and overwrites the slot, so no pending pointer is left aiming into the
      // discarded value.
      for (const Member& m : n.members) (*slot)[m.key] = nullptr;
      // The first member in text order is filled first, so a later duplicate wins.
      for (size_t i = n.members.size(); i-- > 0;) work.emplace_back(n.members[i].value, &(*slot)[n.members[i].key]);
    }
  }
  return out;
}

std::expected<std::optional<json::Value>, Error> get(std::string_view text, const Path& path) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!*doc) return std::nullopt;
  NodeId node = (*doc)->root;
  // An empty path skips the loop and yields the root, of whatever kind it is.
  for (const auto& key : path) {
    const Member* m = (*doc)->member(node, key);
    if (m == nullptr) return std::nullopt;
    node = m->value;
  }
  return to_value(text, **doc, node);
}

// The first indented line that starts with a tab decides at once, even after space-indented ones.
// Otherwise the shortest run wins: leads of 4 and 8 give 4, and a lone lead of 12 is cut to 8.
std::string indent_unit(std::string_view text) {
  std::optional<size_t> smallest;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t lead = 0;
    while (lead < line.size() && is_space_or_tab(line[lead])) ++lead;
    std::string_view rest = line.substr(lead);
    // Unindented lines tell nothing, and the inner lines of block comments often start with an
    // asterisk set one column off.
    bool skip = rest.empty() || rest.starts_with("//") || rest.starts_with("*") || lead == 0;
    if (!skip) {
      if (line[0] == '\t') return "\t";
      if (!smallest || lead < *smallest) smallest = lead;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::string(smallest ? (*smallest < 8 ? *smallest : 8) : 2, ' ');
}

std::expected<std::string, Error> set(std::string_view text, const Path& path, std::string_view key,
                                      const json::Value& value) {
  std::string unit = indent_unit(text);
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  Render rendered = [&](const std::string& indent) { return render(value, unit, indent); };
  if (!*parsed) {
    std::string out(text);
    // Without this line feed, a closing line comment would swallow the new object.
    if (!out.empty() && !out.ends_with('\n')) out += "\n";
    Path full = path;
    full.emplace_back(key);
    return out + nest(full, rendered, unit, "") + "\n";
  }
  const Document& doc = **parsed;
  Walk w = walk(doc, path);
  if (w.not_object) return std::unexpected(not_object(path, w.depth));
  if (w.missing) {
    // Skips the missing key itself. For path {a, b, c} with only "a" present, `depth` is 1, "b" is
    // inserted, and `rest` becomes {c, key}.
    Path rest(path.begin() + static_cast<long>(w.depth) + 1, path.end());
    rest.emplace_back(key);
    // The missing key itself is the member inserted; the rest of the path nests inside it.
    Render value_text = [&](const std::string& indent) { return nest(rest, rendered, unit, indent); };
    return insert_member(text, doc.node(w.node), doc, path[w.depth], value_text, unit);
  }
  const Member* m = doc.member(w.node, key);
  if (m == nullptr) return insert_member(text, doc.node(w.node), doc, key, rendered, unit);
  const Node& old = doc.node(m->value);
  if (json::equal(to_value(text, doc, m->value), value)) return std::string(text);
  std::string out(text.substr(0, old.start));
  // Later lines of the new value align with the line of its key; the first continues after the
  // colon.
  out += render(value, unit, line_indent(text, m->key_start));
  out.append(text.substr(old.end));
  return out;
}

namespace {

// Removes the last member `key` of the object at `path` once; none when there is none.
std::optional<std::string> remove_once(std::string_view text, const Path& path, std::string_view key) {
  // Parsed afresh for each deletion, because the previous one shifted the offsets.
  auto parsed = parse(text);
  if (!parsed || !*parsed) return std::nullopt;
  const Document& doc = **parsed;
  Walk w = walk(doc, path);
  if (w.missing || w.not_object) return std::nullopt;
  const Node& object = doc.node(w.node);
  const Member* m = doc.member(w.node, key);
  if (m == nullptr) return std::nullopt;
  size_t f = m->key_start;
  size_t u = doc.node(m->value).end;
  bool own_line = is_first_on_line(text, f);
  size_t s = own_line ? line_start(text, f) : f;
  std::optional<size_t> previous_comma;
  // The member leaves with the comma after it. A last member without one takes the comma before it
  // instead, which would otherwise be left trailing.
  if (auto comma = comma_after(text, u)) {
    u = *comma + 1;
  } else if (m != &object.members.front()) {
    previous_comma = comma_after(text, doc.node((m - 1)->value).end);
  }
  // A member that began its line takes the line feed too if only blanks follow; a comment behind
  // it stays. Elsewhere the blanks before it go, or those after it when none stand before:
  // removing "a" from `{"a": 1, "b": 2}` leaves `{"b": 2}`.
  if (own_line) {
    size_t i = u;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    if (i >= text.size()) u = text.size();
    else if (text[i] == '\n') u = i + 1;
  } else if (s > 0 && is_space_or_tab(text[s - 1])) {
    while (s > 0 && is_space_or_tab(text[s - 1])) --s;
  } else {
    while (u < text.size() && is_space_or_tab(text[u])) ++u;
  }
  std::string out;
  std::string_view before = text.substr(0, s);
  // Cuts out the comma alone, so comments between it and the member remain. Removing "b" from
  // `{"a": 1, "b": 2}` drops the comma at offset 7 and leaves `{"a": 1}`.
  if (previous_comma && *previous_comma < s) {
    out.append(before.substr(0, *previous_comma));
    out.append(before.substr(*previous_comma + 1));
  } else {
    out.append(before);
  }
  out.append(text.substr(u));
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, Error> remove(std::string_view text, const Path& path,
                                                        std::string_view key) {
  // Syntax errors must be reported here, since `remove_once` answers none for them just as for an
  // absent member.
  if (auto parsed = parse(text); !parsed) return std::unexpected(parsed.error());
  std::optional<std::string> current;
  while (auto next = remove_once(current ? std::string_view(*current) : text, path, key)) current = std::move(next);
  return current;
}

}  // namespace pelm::mcp::jsonc
