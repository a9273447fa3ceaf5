// Random JSONC texts (comments, blank lines, trailing commas, CRLF, tabs, a byte order mark and
// duplicate keys wherever trivia may stand) under random `set` and `remove`: every result parses,
// holds the expected value, and keeps every byte outside the edit: the comments in order, and
// nothing but the edit's own bytes added or taken away.
#include <random>

#include <gtest/gtest.h>

#include "json/equal.h"
#include "json/write.h"
#include "mcp/jsonc/jsonc.h"

namespace pelm::mcp::jsonc {
namespace {

// With only four names, random paths often hit existing members and duplicate keys are common.
const char* KEYS[] = {"a", "b", "mcpServers", "vyx"};

// Draws everything from one seeded generator, so a failing seed reproduces its text and edit,
// provided the calls keep their order.
class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  std::string text() {
    std::string out = pick(8) == 0 ? "\xEF\xBB\xBF" : "";
    out += trivia();
    value(out, 0, true);
    out += trivia();
    return out;
  }

  // The draw can match a value already in the text, such as the number 1, which reaches the case
  // where `set` must change nothing.
  json::Value small_value() {
    switch (pick(4)) {
      case 0: return static_cast<int>(pick(100));
      case 1: return "s" + std::to_string(pick(5));
      case 2: {
        json::Value o = json::Value::object();
        if (pick(2)) o["command"] = "/bin/x";
        o["args"] = json::Value::array({"mcp-bridge"});
        if (pick(2)) o["env"] = json::Value::object();
        return o;
      }
      default: return json::Value::array({1, "two"});
    }
  }

  // Zero to two keys; the empty path addresses the root object.
  Path path() {
    Path p;
    for (size_t n = pick(3); n > 0; --n) p.push_back(KEYS[pick(4)]);
    return p;
  }
  std::string key() { return KEYS[pick(4)]; }
  // Gives 0 to n - 1. `n` must be at least 1, or the upper bound wraps around.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

 private:
  std::string trivia() {
    std::string out;
    for (size_t n = pick(3); n > 0; --n) {
      switch (pick(8)) {
        case 0: out += " "; break;
        case 1: out += "\n"; break;
        case 2: out += "\r\n"; break;
        case 3: out += "\t"; break;
        // The line feed belongs to the comment; without it the next token would be swallowed. The
        // running number makes each comment of a text distinct.
        case 4: out += " //c" + std::to_string(comment_++) + "\n"; break;
        case 5: out += "/*c" + std::to_string(comment_++) + "*/"; break;
        case 6: out += "\n\n"; break;
        default: out += "\n    "; break;
      }
    }
    return out;
  }

  void value(std::string& out, int depth, bool root) {
    // From depth 3 on, `pick(1)` can only give 0, which the depth tests below turn into a scalar,
    // so nesting ends. The root is forced to be an object; elsewhere 0 is an object, 1 an array,
    // and 2 and 3 are scalars.
    size_t kind = root ? 0 : pick(depth >= 3 ? 1 : 4);
    if (kind == 0 && (root || depth < 3)) {
      out += "{";
      size_t n = pick(4);
      for (size_t i = 0; i < n; ++i) {
        out += trivia() + "\"" + KEYS[pick(4)] + "\"" + trivia() + ":" + trivia();
        value(out, depth + 1, false);
        out += trivia();
        // A comma is required between members; after the last it appears one time in three, as a
        // trailing comma.
        if (i + 1 < n || pick(3) == 0) out += "," ;
      }
      out += trivia() + "}";
    } else if (kind == 1 && depth < 3) {
      out += "[";
      size_t n = pick(3);
      for (size_t i = 0; i < n; ++i) {
        out += trivia();
        value(out, depth + 1, false);
        out += trivia();
        if (i + 1 < n || pick(3) == 0) out += ",";
      }
      out += trivia() + "]";
    } else {
      const char* scalars[] = {"1", "-2.5", "true", "null", "\"x\"", "\"a\\\"b\""};
      out += scalars[pick(6)];
    }
  }

  std::mt19937 rng_;
  int comment_ = 0;
};

// The comments of a text in order ("//cN" and "/*cN*/" tokens of the generator).
std::vector<std::string> comments(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; (i = text.find('c', i)) != std::string_view::npos; ++i) {
    // The digit and the marker before the "c" keep keys and values such as "mcpServers" or
    // "command" from counting as comments. Tokens are returned without markers, as in "c12".
    if (i > 0 && (text[i - 1] == '/' || text[i - 1] == '*') && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      size_t j = i + 1;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      out.emplace_back(text.substr(i, j - i));
    }
  }
  return out;
}

// Taking the earliest match for each element is enough, and moving past it keeps one entry from
// matching twice.
bool is_subsequence(const std::vector<std::string>& small, const std::vector<std::string>& big) {
  size_t j = 0;
  for (const auto& s : small) {
    while (j < big.size() && big[j] != s) ++j;
    if (j == big.size()) return false;
    ++j;
  }
  return true;
}

// Whether `small`'s bytes all appear in `big` in order, blanks aside.
bool bytes_kept(std::string_view small, std::string_view big) {
  size_t j = 0;
  for (char c : small) {
    // Blanks are left out because an insertion into an empty object replaces the blanks between
    // its braces.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    while (j < big.size() && big[j] != c) ++j;
    if (j == big.size()) return false;
    ++j;
  }
  return true;
}

// The pointer aims into `v`, so the caller can edit the expected value in place.
json::Value* object_at(json::Value& v, const Path& path) {
  json::Value* at = &v;
  for (const auto& k : path) {
    if (!at->is_object() || !at->contains(k)) return nullptr;
    at = &(*at)[k];
  }
  return at->is_object() ? at : nullptr;
}

// Applies the same edit to a JSON value and to the text, then compares the two. Byte checks
// follow, as equal values alone would not reveal a lost comment.
void check_set(Gen& g, const std::string& text, const json::Value& before) {
  Path path = g.path();
  std::string key = g.key();
  json::Value value = g.small_value();
  auto r = set(text, path, key, value);
  // The expected value: objects along the path made as needed, unless a value on the way is not one.
  json::Value want = before;
  json::Value* at = &want;
  bool refused = false;
  for (const auto& k : path) {
    if (!at->is_object()) { refused = true; break; }
    if (!at->contains(k)) (*at)[k] = json::Value::object();
    at = &(*at)[k];
  }
  // The loop tests each value before stepping into it, so the one at the path's end is tested
  // here.
  refused = refused || !at->is_object();
  if (refused) {
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, Error::Kind::NotObject);
    return;
  }
  ASSERT_TRUE(r) << r.error().display() << "\n" << text;
  // Must be worked out before the assignment below overwrites the old value.
  bool equal_before = at->contains(key) && json::equal((*at)[key], value);
  (*at)[key] = value;
  auto after = get(*r, {});
  ASSERT_TRUE(after && *after) << *r;
  EXPECT_TRUE(json::equal(**after, want)) << text << "\n=>\n" << *r;
  if (equal_before) {
    EXPECT_EQ(*r, text) << "an equal value changes nothing";
  }
  // A member that was there has exactly its value's span replaced; otherwise bytes are only added.
  auto doc = parse(text).value().value();
  // Follows the path in the original tree to tell a replacement from an insertion; `node` becomes
  // empty once a key is missing.
  std::optional<NodeId> node = doc.root;
  for (const auto& k : path) {
    const Member* step = node ? doc.member(*node, k) : nullptr;
    node = step ? std::optional(step->value) : std::nullopt;
  }
  if (const Member* m = node ? doc.member(*node, key) : nullptr) {
    const Node& old = doc.node(m->value);
    EXPECT_TRUE(r->starts_with(std::string_view(text).substr(0, old.start)) &&
                r->ends_with(std::string_view(text).substr(old.end)))
        << text << "\n=>\n" << *r;
  } else {
    EXPECT_TRUE(bytes_kept(text, *r)) << text << "\n=>\n" << *r;
    // An insertion may drop no comment, so the lists must be equal, not merely one within the
    // other.
    EXPECT_EQ(comments(text), comments(*r)) << text << "\n=>\n" << *r;
  }
}

void check_remove(Gen& g, const std::string& text, const json::Value& before) {
  Path path = g.path();
  std::string key = g.key();
  auto r = remove(text, path, key);
  ASSERT_TRUE(r) << text;
  json::Value want = before;
  json::Value* at = object_at(want, path);
  if (at == nullptr || !at->contains(key)) {
    EXPECT_FALSE(*r) << text;
    return;
  }
  ASSERT_TRUE(*r) << text;
  // Duplicates are already merged in this value, so the comparison below holds only if `remove`
  // deleted each of them from the text.
  at->erase(key);
  auto after = get(**r, {});
  ASSERT_TRUE(after && *after) << **r;
  EXPECT_TRUE(json::equal(**after, want)) << text << "\n=>\n" << **r;
  // Only deletions: what is left appears in the old text in order.
  EXPECT_TRUE(bytes_kept(**r, text)) << text << "\n=>\n" << **r;
  // The comments that go are those inside the removed members (key to comma).
  auto doc = parse(text).value().value();
  NodeId node = doc.root;
  // The lookups cannot fail: `object_at` has already found an object at this path.
  for (const auto& k : path) node = doc.member(node, k)->value;
  // Rebuilds the original text without the spans of the removed members; comments left in it must
  // survive in order. The result may keep more than these.
  std::string filtered;
  size_t from = 0;
  for (const Member& m : doc.node(node).members) {
    if (m.key != key) continue;
    filtered.append(text, from, m.key_start - from);
    size_t end = doc.node(m.value).end;
    // This plain search can run past the object and find a comma that belongs elsewhere. A closing
    // bracket, brace or quote in between reveals that, and the span then ends with the value.
    size_t comma = std::string_view(text).find(',', end);
    std::string between = text.substr(end, comma == std::string::npos ? 0 : comma - end);
    from = comma != std::string::npos && between.find_first_of("]}\"") == std::string::npos ? comma + 1 : end;
  }
  filtered.append(text, from);
  EXPECT_TRUE(is_subsequence(comments(filtered), comments(**r))) << text << "\n=>\n" << **r;
}

TEST(JsoncProperty, EditsKeepEveryOtherByte) {
  for (uint32_t seed = 1; seed <= 10000; ++seed) {
    Gen g(seed);
    std::string text = g.text();
    auto doc = parse(text);
    ASSERT_TRUE(doc) << doc.error().display() << "\n" << text;
    // The generated root is always an object, so the parsed document is present.
    json::Value before = to_value(text, **doc, (*doc)->root);
    SCOPED_TRACE(seed);
    if (g.pick(2)) {
      check_set(g, text, before);
    } else {
      check_remove(g, text, before);
    }
    // Stops at the first failing seed, so the report shows one case instead of thousands.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace pelm::mcp::jsonc
