/*
 * Turns JSON with comments and trailing commas into a flat list of nodes that record byte offsets
 * and refer to their children by id. The value method drives the work: it reads the start of a
 * value, then closes containers and attaches finished values until another value is due. Strings
 * and other scalars are only delimited here; json::read decides whether the slice is valid. All
 * methods share pos_, and the first error ends the parse. Trivia must be skipped before value is
 * called, and text after the value is left to the caller.
 */
#include "mcp/jsonc/parser.h"

#include <vector>

#include "json/read.h"

namespace pelm::mcp::jsonc::internal {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/' || c == ':' || c == ']' || c == '}'; }

}  // namespace

Error Parser::error(std::string message, size_t at) const {
  size_t n = at < text_.size() ? at : text_.size();
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{Error::Kind::Syntax, std::move(message), line, n - line_start + 1, {}};
}

// On success pos_ is at the end or on the first byte of a token. On failure it still points at the
// offending slash.
std::expected<void, Error> Parser::skip_trivia() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (is_blank(c)) {
      ++pos_;
    } else if (pos_ == 0 && text_.starts_with("\xEF\xBB\xBF")) {
      // The mark is skipped at offset 0 only; anywhere else it ends the trivia and is reported as
      // an unexpected token.
      pos_ = 3;
    } else if (c == '/') {
      if (pos_ + 1 >= text_.size()) return std::unexpected(error("unexpected `/`", pos_));
      char next = text_[pos_ + 1];
      if (next == '/') {
        size_t nl = text_.find('\n', pos_ + 2);
        // Stops on the line feed, which the next round takes as a blank. A comment on the last
        // line may end with the text.
        pos_ = nl == std::string_view::npos ? text_.size() : nl;
      } else if (next == '*') {
        size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return std::unexpected(error("unterminated comment", pos_));
        pos_ = close + 2;
      } else {
        return std::unexpected(error("unexpected `/`", pos_));
      }
    } else {
      break;
    }
  }
  return {};
}

// Expects pos_ on the opening quote. Finds the closing quote first, stepping over each backslash
// together with the byte after it, then lets json::read decode the slice. pos_ moves only on
// success.
std::expected<std::string, Error> Parser::string() {
  size_t open = pos_;
  size_t i = open + 1;
  while (i < text_.size() && text_[i] != '"' && text_[i] != '\n') i += text_[i] == '\\' ? 2 : 1;
  // A backslash as the last byte carries i beyond the size, so this has to be >= and must come
  // before the access to text_[i].
  if (i >= text_.size() || text_[i] != '"') return std::unexpected(error("unterminated string", open));
  auto decoded = json::read(text_.substr(open, i + 1 - open));
  if (!decoded || !decoded->is_string()) return std::unexpected(error("invalid string", open));
  pos_ = i + 1;
  return decoded->get<std::string>();
}

// The caller must have checked at_end: the first byte is read without a test.
std::expected<NodeId, Error> Parser::scalar(Document& doc) {
  size_t start = pos_;
  if (text_[pos_] == '"') {
    // The decoded text is dropped; the call validates the string and moves pos_ past it.
    if (auto s = string(); !s) return std::unexpected(s.error());
  } else {
    size_t end = start;
    while (end < text_.size() && !ends_token(text_[end])) ++end;
    bool valid = false;
    // An empty token means the value starts with a delimiter, as in [,]; valid then stays false.
    if (end > start) {
      auto v = json::read(text_.substr(start, end - start));
      valid = v && !v->is_structured();
    }
    if (!valid) return std::unexpected(error("expected a value", start));
    pos_ = end;
  }
  doc.nodes.push_back(Node{NodeKind::Scalar, start, pos_, {}, {}});
  return doc.nodes.size() - 1;
}

// Containers are kept on a stack: each frame is an open array or object, with the key read for
// the member whose value comes next.
std::expected<NodeId, Error> Parser::value(Document& doc) {
  struct Frame {
    // An id, not a reference, because doc.nodes grows while this container is open.
    NodeId id;
    bool after_value = false;  // an element was read: a comma or the close must follow
    std::string key;
    size_t key_start = 0;
  };
  std::vector<Frame> stack;
  for (;;) {
    // Read the start of a value.
    if (at_end()) return std::unexpected(error("expected a value", pos_));
    char c = peek();
    std::optional<NodeId> done;
    if (c == '[' || c == '{') {
      // The new container is counted in: with 256 open, 257 > 256 refuses the next one before a
      // node is made for it.
      if (stack.size() + 1 > MAX_DEPTH) return std::unexpected(error("nested too deeply", pos_));
      // The end offset stays 0 until the matching close is read.
      doc.nodes.push_back(Node{c == '[' ? NodeKind::Array : NodeKind::Object, pos_, 0, {}, {}});
      stack.push_back(Frame{doc.nodes.size() - 1});
      ++pos_;
    } else {
      auto id = scalar(doc);
      if (!id) return std::unexpected(id.error());
      done = *id;
    }
    // Close containers and attach finished values until a new value must be read.
    for (;;) {
      if (done) {
        // Nothing is open, so this is the outermost value.
        if (stack.empty()) return *done;
        Frame& top = stack.back();
        Node& parent = doc.nodes[top.id];
        if (parent.kind == NodeKind::Array) {
          parent.items.push_back(*done);
        } else {
          // Duplicate keys are all kept, in text order; choosing between them is left to users of
          // the tree.
          parent.members.push_back(Member{std::move(top.key), top.key_start, *done});
        }
        top.after_value = true;
        done.reset();
      }
      Frame& top = stack.back();
      bool array = doc.nodes[top.id].kind == NodeKind::Array;
      char close = array ? ']' : '}';
      if (auto t = skip_trivia(); !t) return std::unexpected(t.error());
      if (!at_end() && peek() == close) {
        ++pos_;
        doc.nodes[top.id].end = pos_;
        // Copied before pop_back, which destroys the frame that top refers to. The closed
        // container is now itself a finished value and is attached to its parent in the next
        // round.
        done = top.id;
        stack.pop_back();
        continue;
      }
      if (top.after_value) {
        if (at_end() || peek() != ',') {
          return std::unexpected(error(array ? "expected `,` or `]`" : "expected `,` or `}`", pos_));
        }
        ++pos_;
        // Clearing the flag lets a close follow, so [1,] is accepted. A second comma is then no
        // longer looked for and fails as a missing value, as in [1,,2].
        top.after_value = false;
        continue;  // a close may follow the comma
      }
      if (!array) {
        if (at_end() || peek() != '"') return std::unexpected(error("expected a key or `}`", pos_));
        top.key_start = pos_;
        auto key = string();
        if (!key) return std::unexpected(key.error());
        top.key = std::move(*key);
        if (auto t = skip_trivia(); !t) return std::unexpected(t.error());
        if (at_end() || peek() != ':') return std::unexpected(error("expected `:`", pos_));
        ++pos_;
        // Puts pos_ on the value's first byte, as the outer loop requires. For array elements the
        // skip before the close test has done this already.
        if (auto t = skip_trivia(); !t) return std::unexpected(t.error());
      }
      break;  // read the next value
    }
  }
}

}  // namespace pelm::mcp::jsonc::internal
