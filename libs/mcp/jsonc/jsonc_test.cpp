/*
 * Feeds literal texts to parse, get, indent_unit, set and remove and compares what comes back.
 * Errors are compared in display form, so both the wording and the line and column are fixed here.
 * Edits run through a table whose rows go one by one to check, which applies a single set or
 * remove and compares the whole resulting text, so a misplaced blank, comma or comment fails a
 * row. One test runs the parser on a small stack to show that nesting in the input does not become
 * recursion.
 */
#include "mcp/jsonc/jsonc.h"

#include <gtest/gtest.h>

#include "base/stack_thread.h"
#include "json/read.h"
#include "json/write.h"

namespace pelm::mcp::jsonc {
namespace {

json::Value entry() { return json::read(R"({"command":"/usr/bin/pelm","args":["mcp-bridge"]})").value(); }

// Lines and columns start at 1. A missing token is reported where reading stopped: in [1,,2] the
// second comma is at offset 3, hence column 4. An unterminated string or comment is reported where
// it opens, not at the end of the text.
TEST(JsoncParse, ReportsErrorsWhereTheyAre) {
  struct Case {
    std::string text;
    std::string error;  // display form; empty: parses
  };
  const Case cases[] = {
      {"", ""},
      {"// only a comment", ""},
      {"\xEF\xBB\xBF{}", ""},
      {"[1, 2,]", ""},
      {R"({"a": 1, /* c */ "b": [true,],})", ""},
      {R"({"a" /* c */ : /* d */ 1 /* e */ , })", ""},
      {"/**/ 1", ""},
      {"[,]", "expected a value at line 1, column 2"},
      {"[1,,2]", "expected a value at line 1, column 4"},
      {"[1 2]", "expected `,` or `]` at line 1, column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1, column 8"},
      {"{\"a\" 1}", "expected `:` at line 1, column 6"},
      {"{1:2}", "expected a key or `}` at line 1, column 2"},
      {"{\"a\":1,", "expected a key or `}` at line 1, column 8"},
      {"[1", "expected `,` or `]` at line 1, column 3"},
      {"{\n\n    /* open", "unterminated comment at line 3, column 5"},
      {"/*/ 1", "unterminated comment at line 1, column 1"},
      {"1 / 2", "unexpected `/` at line 1, column 3"},
      {"1 /", "unexpected `/` at line 1, column 3"},
      {"[1] 2", "unexpected text after the value at line 1, column 5"},
      {"[\xEF\xBB\xBF]", "expected a value at line 1, column 2"},  // a byte order mark inside
      {"['a']", "expected a value at line 1, column 2"},
      {"[NaN]", "expected a value at line 1, column 2"},
      {"[01]", "expected a value at line 1, column 2"},
      {"[tru]", "expected a value at line 1, column 2"},
      {"\"a\tb\"", "invalid string at line 1, column 1"},
      {"\"a\nb\"", "unterminated string at line 1, column 1"},
      {"\"a\\\"b\"", ""},  // one string with an escaped quote
      {"\"a", "unterminated string at line 1, column 1"},
      {"{\"\xc3\xa9\": [1,", "expected a value at line 1, column 11"},  // columns count bytes
      {"\r\n[x]", "expected a value at line 2, column 2"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    if (c.error.empty()) {
      // GoogleTest evaluates the streamed message only on failure, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
    } else {
      // Must be an ASSERT: the next line reads error(), which exists only when parsing failed.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
  }
}

TEST(JsoncParse, AllowsTwoHundredFiftySixLevelsOnASmallStack) {
  // 64 << 10 is 65536 bytes of stack. A parser that called itself for each bracket would spend
  // stack on every level; this one keeps its open containers in a vector.
  bool ran = base::run_with_stack(64 << 10, [] {
    std::string ok = std::string(256, '[') + std::string(256, ']');
    EXPECT_TRUE(parse(ok));
    // Run at full depth too, because get does more than parse: it also builds a json::Value from
    // the nested arrays.
    EXPECT_TRUE(get(ok, {}));
    // The 257th bracket is the first one refused. It stands at offset 256, hence column 257 in the
    // message.
    std::string deep = std::string(257, '[') + std::string(257, ']');
    auto r = parse(deep);
    // A failing ASSERT returns from the lambda only; the check of ran after it still executes.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "nested too deeply at line 1, column 257");
    std::string huge(1 << 20, '[');  // refused at once, whatever follows
    EXPECT_FALSE(parse(huge));
  });
  // Without this, a lambda that was not run would let the test pass with nothing checked.
  EXPECT_TRUE(ran);
}

TEST(JsoncGet, TakesTheLastOfDuplicateKeys) {
  // The second "a" replaces the value of the first, while the key keeps its first place in the
  // output, before "b". The trailing comma shows that get accepts the same relaxed syntax as
  // parse.
  std::string text = R"({"a": {"x": 1}, "b": 2, "a": {"y": [1, {"z": null}]},})";
  EXPECT_EQ(json::write(get(text, {}).value().value()), R"({"a":{"y":[1,{"z":null}]},"b":2})");
  EXPECT_EQ(json::write(get(text, {"a", "y"}).value().value()), R"([1,{"z":null}])");
  // "x" exists only in the first "a". The search does not fall back to an earlier duplicate.
  EXPECT_FALSE(get(text, {"a", "x"}).value());
  // Going through the number 2 counts as not found: the outer result succeeds and the optional
  // inside it is empty.
  EXPECT_FALSE(get(text, {"b", "c"}).value());
  EXPECT_FALSE(get("// nothing", {}).value());
}

TEST(JsoncIndent, FindsTheFilesUnit) {
  EXPECT_EQ(indent_unit("{\n\t\"a\": 1\n}"), "\t");
  // With indents of 4, 6 and 4 the answer is 4, and in the next case 4 and 2 give 2: the smallest
  // indent wins, not the first one or the difference between levels.
  EXPECT_EQ(indent_unit("{\n    \"a\": {\n      \"b\": 1\n    }\n}"), "    ");
  EXPECT_EQ(indent_unit("{\n    \"a\": 1,\n  \"b\": 2\n}"), "  ");
  // No line is indented here, so the default of two spaces comes back.
  EXPECT_EQ(indent_unit("{\"a\": 1}"), "  ");
  // Twelve spaces come back as eight, the upper limit for a unit.
  EXPECT_EQ(indent_unit("{\n            \"a\": 1\n}"), "        ");
  EXPECT_EQ(indent_unit("/*\n * text\n */\n{\n   \"a\": 1\n}"), "   ");  // comment lines do not count
}

// One row of the edit table. The path leads to the object to change and key is the member inside
// it; an empty path means the root object.
struct EditCase {
  const char* name;
  std::string before;
  Path path;
  std::string key;
  std::optional<std::string> value;  // JSON; none: remove
  std::string after;                 // for a removal that finds nothing: the text unchanged
};

// Applies one row and compares the full text. A failing ASSERT leaves only this function, so the
// remaining rows still run.
void check(const EditCase& c) {
  // Adds the row's name to each failure reported below, since all rows fail at the same source
  // lines.
  SCOPED_TRACE(c.name);
  if (c.value) {
    auto r = set(c.before, c.path, c.key, json::read(*c.value).value());
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, c.after);
    // Independent of the expected text: whatever set wrote must be readable again.
    EXPECT_TRUE(parse(*r));
  } else {
    auto r = remove(c.before, c.path, c.key);
    ASSERT_TRUE(r) << r.error().display();
    // A remove that finds nothing returns no text, which stands for the input unchanged.
    EXPECT_EQ(r->value_or(c.before), c.after);
  }
}

TEST(JsoncEdit, SetsAndRemovesMembersWithTheSmallestChange) {
  // Rows worth knowing before changing the editor: an equal value leaves the text alone even if
  // its members are ordered differently; a comma added after a member goes directly behind its
  // value, because behind a line comment it would become part of the comment; a trailing comma is
  // kept as a habit of the file, so the new last member gets one too; inserted line breaks are
  // plain line feeds while existing CRLFs stay.
  const EditCase cases[] = {
      {"empty text", "", {"mcpServers"}, "vyx", "1", "{\n  \"mcpServers\": {\n    \"vyx\": 1\n  }\n}\n"},
      {"comment only", "// keep", {"mcpServers"}, "vyx", "1",
       "// keep\n{\n  \"mcpServers\": {\n    \"vyx\": 1\n  }\n}\n"},
      {"equal value in another order", "{\"a\": {\"x\": 1, \"y\": 2}} // c", {}, "a", R"({"y":2,"x":1})",
       "{\"a\": {\"x\": 1, \"y\": 2}} // c"},
      {"changed value keeps the comments around it", "{\n  // before\n  \"a\": 1, // after\n  \"b\": 2\n}", {}, "a",
       R"({"k":true})", "{\n  // before\n  \"a\": {\n    \"k\": true\n  }, // after\n  \"b\": 2\n}"},
      {"trailing comma", "{\n  \"a\": 1,\n}", {}, "b", "2", "{\n  \"a\": 1,\n  \"b\": 2,\n}"},
      {"after a line comment", "{\n  \"a\": 1 // one\n}", {}, "b", "2", "{\n  \"a\": 1, // one\n  \"b\": 2\n}"},
      {"empty object indented by four", "{\n    \"s\": {}\n}", {"s"}, "v", "[]", "{\n    \"s\": {\n        \"v\": []\n    }\n}"},
      {"empty object holding a comment", "{\"s\": { /* none */ }}", {"s"}, "v", "1", "{\"s\": {\n  \"v\": 1 /* none */ }}"},
      {"missing path keys nest", "{\n\t\"a\": 1\n}", {"p", "q"}, "v", "1",
       "{\n\t\"a\": 1,\n\t\"p\": {\n\t\t\"q\": {\n\t\t\t\"v\": 1\n\t\t}\n\t}\n}"},
      {"members on one line", "{\"a\": 1}", {}, "b", "2", "{\"a\": 1,\n  \"b\": 2}"},
      {"crlf file gets line feeds", "{\r\n  \"a\": 1\r\n}\r\n", {}, "b", "2", "{\r\n  \"a\": 1,\n  \"b\": 2\r\n}\r\n"},
      {"remove the only member", "{\n  \"s\": {\n    \"v\": 1\n  }\n}", {"s"}, "v", std::nullopt, "{\n  \"s\": {\n  }\n}"},
      {"remove the last member takes the comma before", "{\n  \"a\": 1,\n  \"b\": 2\n}", {}, "b", std::nullopt,
       "{\n  \"a\": 1\n}"},
      {"remove both duplicates", "{\n  \"v\": 1,\n  \"a\": 2,\n  \"v\": 3\n}", {}, "v", std::nullopt, "{\n  \"a\": 2\n}"},
      {"remove with its crlf", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}", {}, "a", std::nullopt, "{\r\n  \"b\": 2\r\n}"},
      {"remove inline", "{\"a\": 1, \"b\": 2}", {}, "b", std::nullopt, "{\"a\": 1}"},
      {"remove the first inline", "{\"a\": 1, \"b\": 2}", {}, "a", std::nullopt, "{\"b\": 2}"},
      {"remove an absent key", "{\"a\": 1}", {}, "b", std::nullopt, "{\"a\": 1}"},
      {"remove through a non-object", "{\"a\": 1}", {"a"}, "b", std::nullopt, "{\"a\": 1}"},
  };
  for (const EditCase& c : cases) check(c);
}

// A value in the way is never overwritten to make room for the path. The error names the path as
// far as that value, joined with dots, or (root) when the top value itself is no object.
TEST(JsoncEdit, RefusesPathsThroughOtherValues) {
  auto through = set(R"({"mcpServers": "x"})", {"mcpServers"}, "vyx", entry());
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().display(), "`mcpServers` is not an object");
  auto root = set("[1]", {"mcpServers"}, "vyx", entry());
  EXPECT_EQ(root.error().display(), "`(root)` is not an object");
  auto deep = set(R"({"a": {"b": 1}})", {"a", "b"}, "c", entry());
  EXPECT_EQ(deep.error().display(), "`a.b` is not an object");
  // The text does not parse, so both edits fail rather than work on a partial tree.
  EXPECT_FALSE(set("{", {}, "k", 1));
  EXPECT_FALSE(remove("{", {}, "k"));
}

}  // namespace
}  // namespace pelm::mcp::jsonc
