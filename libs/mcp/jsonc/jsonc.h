// A reader and minimal editor of JSON with comments and trailing commas, for the settings files
// of other programs that people also edit by hand. `parse` reads the text into a tree of byte
// spans; `set` and `remove` make the smallest textual edit that changes one member, so every
// byte outside the edited span stays: comments, blank lines, key order, indentation, line ends
// and the exact text of untouched values. No state, no input or output: whole texts in and out.
//
//   auto text = set(R"({ "a": 1 // one\n})", {"mcpServers"}, "vyx", entry);
//   // {"a": 1, // one   ... a new "mcpServers" object at the end, the comment kept
//   auto gone = remove(*text, {"mcpServers"}, "vyx");       // none when nothing was there
//   auto value = get(*text, {"mcpServers", "vyx"});          // the member's JSON value
//
// Rules worth knowing:
// - Trivia are blanks, "//" line comments, "/* */" block comments and a byte order mark at
//   offset 0. A comma may stand before a closing bracket or brace; an empty element may not.
// - Duplicate keys stay in the tree; lookups take the last member of a key, as JSON readers do.
// - At most 256 arrays and objects may be open at once; the parser keeps its own stack.
// - New lines are written with a line feed alone and indented with the file's own unit (a tab,
//   or the smallest run of leading spaces, at most 8; two spaces when nothing tells).
// - `set` of a value equal to the present one (member order aside) returns the text unchanged.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace pelm::mcp::jsonc {

enum class NodeKind { Object, Array, Scalar };

using NodeId = size_t;

struct Member {
  std::string key;        // decoded
  size_t key_start = 0;   // offset of the key's opening quote
  NodeId value = 0;
};

// One value and its span [start, end) in the text.
struct Node {
  NodeKind kind = NodeKind::Scalar;
  size_t start = 0;
  size_t end = 0;
  std::vector<Member> members;  // Object, in text order
  std::vector<NodeId> items;    // Array, in text order
};

// The parsed tree: nodes live in one list, children named by their index.
struct Document {
  std::vector<Node> nodes;
  NodeId root = 0;

  const Node& node(NodeId id) const { return nodes[id]; }
  // The last member of an object with that key; null for none or for a non-object.
  const Member* member(NodeId object, std::string_view key) const;
};

struct Error {
  enum class Kind { Syntax, NotObject } kind = Kind::Syntax;
  std::string message;  // Syntax
  size_t line = 0;      // Syntax, from 1
  size_t column = 0;    // Syntax, from 1, counted in bytes
  std::string path;     // NotObject: the display form of the key path

  // "<message> at line <l>, column <c>", or "`<path>` is not an object".
  std::string display() const;
  bool operator==(const Error&) const = default;
};

using Path = std::vector<std::string>;

// The tree, or none when the text holds only trivia.
std::expected<std::optional<Document>, Error> parse(std::string_view text);
// The JSON value at the path; none when a key is missing or a value on the way is no object.
std::expected<std::optional<json::Value>, Error> get(std::string_view text, const Path& path);
// The text with the member `key` of the object at `path` set to `value` (objects on the path
// created as needed).
std::expected<std::string, Error> set(std::string_view text, const Path& path, std::string_view key,
                                      const json::Value& value);
// The text without every member `key` of the object at `path`; none when nothing was removed.
std::expected<std::optional<std::string>, Error> remove(std::string_view text, const Path& path,
                                                        std::string_view key);

// The JSON value of a node: members in text order, a duplicated key at its first place with
// its last value.
json::Value to_value(std::string_view text, const Document& doc, NodeId id);

// "a.b.c", or "(root)" for the empty path.
std::string display_path(const Path& path);

// The file's indentation unit: one tab, or 1 to 8 spaces.
std::string indent_unit(std::string_view text);

}  // namespace pelm::mcp::jsonc
