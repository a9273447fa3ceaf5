// Token edits of the source editor: insert, set a value, rename, duplicate, describe, and the
// reading of one value typed by the user.
#include <gtest/gtest.h>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/format_number.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using testing::crlf;
using testing::indexed;
using testing::resolved;
using testing::result;

// A token the edited text must resolve: its name, the modes, and the display form expected.
struct Resolves {
  const char* name;
  ModeParts modes;
  // The catalog's display form, not the source text: `#222` is expected as `#222222`.
  const char* value;
};

// Checks a successful edit against the expected text, that it parses, and what the catalog of
// the new text resolves.
void expect_edit(const Edit& edit, std::string_view after, const std::vector<Resolves>& checks,
                 const char* label) {
  // Has to stop the helper on a failed edit, because the next line reads the edited text.
  ASSERT_TRUE(edit) << label << ": " << edit.error().message;
  EXPECT_EQ(*edit, after) << label;
  // A text can match the expected string and still be wrong if the expectation itself doesn't
  // parse, so the result is read again.
  ASSERT_TRUE(parse(*edit)) << label << ": " << parse(*edit).error().text();
  for (const Resolves& r : checks)
    EXPECT_EQ(resolved(*edit, r.name, r.modes), r.value) << label << ": " << r.name;
}

// The key most cases use, written `theme.dark` in an edited text.
const ModeParts DARK{{"theme", "dark"}};

// Covers both line forms, plain and typed, and the three places a new line can go: below an
// anchor, before the trailing hide and pin run, and at the end.
TEST(DsEditTokens, InsertTokenPlacesAndAlignsTheLine) {
  struct Case {
    const char* label;
    std::string before;
    const char* name;
    const char* value;
    std::optional<std::string_view> type;
    std::string after;
  };
  // In the first case both brand tokens share two parts with the new name and the later one is the
  // anchor. Its value stands at column 19, and 19 - 15 - 1 gives the three spaces expected. The
  // moded anchor in the last case has no value column to copy, so one space is used.
  const Case cases[] = {
      {"aligned after the closest name",
       "ds:v1\ncolor.brand.400:   #111111\ncolor.brand.500:   #222222\ncolor.text: #000000\n",
       "color.brand.600", "#333333", std::nullopt,
       "ds:v1\ncolor.brand.400:   #111111\ncolor.brand.500:   #222222\ncolor.brand.600:   #333333\n"
       "color.text: #000000\n"},
      {"before the trailing hide and pin block and its comment",
       "ds:v1\nx: #111\n\n// visibility\n// of the panel\nhide: x\npin: x\n", "y", "#222",
       std::nullopt,
       "ds:v1\nx: #111\n\ny: #222\n\n// visibility\n// of the panel\nhide: x\npin: x\n"},
      {"carriage returns", crlf("ds:v1\nx: #111\n"), "x.y", "#222", std::nullopt,
       crlf("ds:v1\nx: #111\nx.y: #222\n")},
      {"at the end without a final line break", crlf("ds:v1\nx: #111"), "y", "#222", std::nullopt,
       crlf("ds:v1\nx: #111\ny: #222\n")},
      {"typed", "ds:v1\n", "label", "\"hi\"", "string",
       "ds:v1\nlabel { $type: string, $default: \"hi\" }\n"},
      {"after a moded anchor with one space", "a { $default: #111 }\n", "a.b", "#222", std::nullopt,
       "a { $default: #111 }\na.b: #222\n"},
  };
  for (const Case& c : cases) {
    DsText t = indexed(c.before);
    Edit e = t.insert_token(c.name, c.value, c.type);
    expect_edit(e, c.after, {}, c.label);
    // No resolved value is listed for these cases. It is enough that the catalog finds the new
    // name.
    EXPECT_NE(resolved(*e, c.name), "none") << c.label;
  }
  // The first two names fail the name check, one for its leading digit and one as a reserved word.
  // `x` passes that check and is refused because a statement holds it.
  DsText t = indexed("x: 1\n");
  EXPECT_EQ(result(t.insert_token("2xl.a", "1", std::nullopt)),
            "error: `2xl.a` is not a valid token name");
  EXPECT_EQ(result(t.insert_token("modes", "1", std::nullopt)),
            "error: `modes` is not a valid token name");
  EXPECT_EQ(result(t.insert_token("x", "1", std::nullopt)), "error: `x` exists already");
}

// Goes through each way a value is written: over a plain value, over an existing entry, as a new
// entry in a block on one line or several, and into a scale's override block.
TEST(DsEditTokens, SetValueWritesTheModeEntry) {
  struct Case {
    const char* label;
    std::string before;
    const char* name;
    // No key means the default value.
    std::optional<ModeParts> key;
    const char* value;
    std::string after;
    // What the new text must resolve to, checked for the default as well as the mode where an edit
    // could disturb the other.
    std::vector<Resolves> checks;
  };
  // Where a block gets a new entry, the expected text pins its place: `$default` goes first and a
  // mode key last. The case with four blanks of indent and CRLF shows that both the indent and the
  // line break are taken from the text.
  const Case cases[] = {
      {"plain",
       "x: #111 // one\n",
       "x",
       std::nullopt,
       "#222",
       "x: #222 // one\n",
       {{"x", {}, "#222222"}}},
      {"plain to a block",
       "x: #111\n",
       "x",
       DARK,
       "#222",
       "x { $default: #111, theme.dark: #222 }\n",
       {{"x", {}, "#111111"}, {"x", DARK, "#222222"}}},
      {"plain to a block, keeping a comment before the value",
       "x: /* c */ #111 // d\n",
       "x",
       DARK,
       "#222",
       "x /* c */ { $default: #111, theme.dark: #222 } // d\n",
       {{"x", DARK, "#222222"}}},
      {"default first in a one-line block",
       "x { theme.dark: #222 }\n",
       "x",
       std::nullopt,
       "#111",
       "x { $default: #111, theme.dark: #222 }\n",
       {{"x", {}, "#111111"}, {"x", DARK, "#222222"}}},
      {"a key after the last entry and its block comment",
       "x { $default: #111 /* d */ }\n",
       "x",
       DARK,
       "#222",
       "x { $default: #111 /* d */, theme.dark: #222 }\n",
       {{"x", DARK, "#222222"}}},
      {"an empty block",
       "x { }\n",
       "x",
       std::nullopt,
       "#111",
       "x { $default: #111 }\n",
       {{"x", {}, "#111111"}}},
      {"an empty block with a comment",
       "x { /* none */ }\n",
       "x",
       std::nullopt,
       "#111",
       "x { $default: #111 /* none */ }\n",
       {{"x", {}, "#111111"}}},
      {"a multi-line block",
       crlf("x {\n    $default: #111 // base\n}\n"),
       "x",
       DARK,
       "#222",
       crlf("x {\n    $default: #111 // base\n    theme.dark: #222\n}\n"),
       {{"x", {}, "#111111"}, {"x", DARK, "#222222"}}},
      {"a default goes first in a multi-line block",
       "x {\n  theme.dark: #222\n}\n",
       "x",
       std::nullopt,
       "#111",
       "x {\n  $default: #111\n  theme.dark: #222\n}\n",
       {{"x", {}, "#111111"}}},
      {"an existing bare key",
       "x { $default: #111, dark: #222 }\n",
       "x",
       DARK,
       "#333",
       "x { $default: #111, dark: #333 }\n",
       {{"x", DARK, "#333333"}}},
      {"a stop of a scale's override block",
       "s: tshirt(number(4, 6)) { md: 16 }\n",
       "s.md",
       std::nullopt,
       "20",
       "s: tshirt(number(4, 6)) { md: 20 }\n",
       {{"s.md", {}, "20"}}},
      {"a value with comments inside keeps them",
       "x: [1, /* two */ 2]\n",
       "x",
       std::nullopt,
       "#333",
       "x: #333 /* two */\n",
       {{"x", {}, "#333333"}}},
  };
  for (const Case& c : cases) {
    DsText t = indexed(c.before);
    // The axes come from the text before the edit. The case with the bare key `dark` needs them,
    // since it must be recognised as theme.dark and changed in place, not joined by a second
    // entry. Each `before` has to parse, as the result is dereferenced directly.
    std::vector<ModeAxis> axes = parse(c.before)->modes();
    expect_edit(t.set_value(c.name, c.key, c.value, axes), c.after, c.checks, c.label);
  }

  // Names for which no value can be written, with the message each must give.
  struct Refusal {
    const char* before;
    const char* name;
    std::optional<ModeParts> key;
    const char* message;
  };
  // The first two differ in what stops them: `number(4)` is a generator call, while `4 { sm: 1 }`
  // is a plain value with an override block. The stop `s.md` does accept a default, as shown
  // above, but no mode value.
  const Refusal refusals[] = {
      {"s: number(4)\n", "s", std::nullopt, "`s` is a scale: edit its seed"},
      {"x: 4 { sm: 1 }\n", "x", std::nullopt, "`x` cannot take a value here"},
      {"s: tshirt(number(4, 6)) { md: 16 }\n", "s.md", DARK,
       "`s.md` is made by its scale's override block: it has no mode values"},
      {"x: 1\n", "y", std::nullopt, "no statement defines `y`"},
  };
  // The axes can stay empty because each of these edits is refused before keys are compared.
  for (const Refusal& r : refusals)
    EXPECT_EQ(result(indexed(r.before).set_value(r.name, r.key, "2", {})),
              std::string("error: ") + r.message);
}

// Runs two renames over one text and compares the whole result, so a word changed by mistake shows
// up as well as one that was missed.
TEST(DsEditTokens, RenameReachesNamesReferencesAndPatterns) {
  // Mixes real uses of the name with lookalikes: `colors` only begins with the same letters,
  // `$type: color` names a type, and `color.a: 1` and `color:` inside braces are keys. None of
  // these may change, while the `$` reference must keep its sign.
  std::string before =
      "color: #ffffff\n"
      "color.a:  #000000  // dark\n"
      "colors: #111111\n"
      "ref: color.a\n"
      "ref.dollar: $color.a\n"
      "m { $type: color, $default: color, color.a: 1 }\n"
      "s: tshirt(number(4, 6)) { color: color.a }\n"
      "hide: color.*, colors\n";
  // The prefix form takes `color` and everything below it, so the references to `color.a` move
  // along with its statement and still resolve to its value.
  expect_edit(indexed(before).rename("color", "tint", Prefix::Yes),
              "tint: #ffffff\n"
              "tint.a:  #000000  // dark\n"
              "colors: #111111\n"
              "ref: tint.a\n"
              "ref.dollar: $tint.a\n"
              "m { $type: color, $default: tint, color.a: 1 }\n"
              "s: tshirt(number(4, 6)) { color: tint.a }\n"
              "hide: tint.*, colors\n",
              {{"ref", {}, "#000000"}, {"ref.dollar", {}, "#000000"}, {"colors", {}, "#111111"}},
              "prefix");
  // The exact form leaves `color.a` and the references to it alone. `$default: color` and the
  // pattern `color.*` still change, since the pattern is compared without its wildcard.
  expect_edit(indexed(before).rename("color", "tint", Prefix::No),
              "tint: #ffffff\n"
              "color.a:  #000000  // dark\n"
              "colors: #111111\n"
              "ref: color.a\n"
              "ref.dollar: $color.a\n"
              "m { $type: color, $default: tint, color.a: 1 }\n"
              "s: tshirt(number(4, 6)) { color: color.a }\n"
              "hide: tint.*, colors\n",
              {{"tint", {}, "#FFFFFF"}}, "exact");
}

// A rename refuses what insert and duplicate refuse, and leaves the text as it was: renaming onto
// an existing token would merge two statements and can write a cycle (b: a renamed to b).
TEST(DsEditTokens, RenameRefusesTakenInvalidAndReservedNames) {
  // No statement is named just `color`, so the prefix case acts on its members alone. `tint.x` is
  // free but `tint.y` is taken, and that one conflict must stop the whole rename.
  const std::string before = "a: 1\nb: a\ncolor.x: #000000\ncolor.y: #ffffff\ntint.y: #111111\n";
  struct Case {
    std::string_view from, to;
    Prefix prefix;
    std::string_view error;
  };
  // After the two taken names come the malformed ones, with an empty part, a space or no
  // characters at all, and the reserved words `modes` and `ds`.
  const Case cases[] = {
      {"a", "b", Prefix::No, "error: `b` exists already"},
      {"color", "tint", Prefix::Yes, "error: `tint.y` exists already"},
      {"a", "a..b", Prefix::No, "error: `a..b` is not a valid token name"},
      {"a", "b c", Prefix::No, "error: `b c` is not a valid token name"},
      {"a", "modes", Prefix::No, "error: `modes` is not a valid token name"},
      {"a", "ds", Prefix::No, "error: `ds` is not a valid token name"},
      {"a", "", Prefix::No, "error: `` is not a valid token name"},
  };
  // One index serves all the cases, and its source is compared with the original afterwards to
  // show that an edit only returns a new text.
  const DsText t = indexed(before);
  for (const Case& c : cases) {
    EXPECT_EQ(result(t.rename(c.from, c.to, c.prefix)), c.error) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(t.src(), before);
  // Renaming a name onto itself, and shifting a whole family under a longer prefix, still work.
  EXPECT_EQ(result(t.rename("a", "a", Prefix::No)), before);
  // The new names still lie under the old prefix, so this passes only if a name below `color`
  // isn't taken for a foreign token. Each member is moved once: `color.x` becomes `color.old.x`.
  EXPECT_EQ(result(t.rename("color", "color.old", Prefix::Yes)),
            "a: 1\nb: a\ncolor.old.x: #000000\ncolor.old.y: #ffffff\ntint.y: #111111\n");
}

TEST(DsEditTokens, DuplicateCopiesTheStatementBelowIt) {
  // The copy keeps the two blanks of indent, the inner comment and the CRLF break, but not `//
  // about`, which lies behind the statement.
  expect_edit(indexed(crlf("  a: [1, /* c */ 2] // about\nb: 2\n")).duplicate("a", "a.copy"),
              crlf("  a: [1, /* c */ 2] // about\n  a.copy: [1, /* c */ 2]\nb: 2\n"), {}, "copy");
  // In the last refusal `a` is a valid name and is refused only because it is its own duplicate.
  DsText t = indexed("a: 1\n");
  EXPECT_EQ(result(t.duplicate("z", "y")), "error: no statement defines `z`");
  EXPECT_EQ(result(t.duplicate("a", "a..b")), "error: `a..b` is not a valid token name");
  EXPECT_EQ(result(t.duplicate("a", "a")), "error: `a` exists already");
}

// Checks the exact spacing: two spaces before the slashes, and no blanks left behind once a
// comment is removed.
TEST(DsEditTokens, SetDescriptionWritesTheLineComment) {
  struct Case {
    std::string before;
    std::optional<std::string_view> text;
    std::string after;
  };
  // A block comment before the old description stays. Text that is only white space removes a
  // comment just as a missing text does. The file without a final line break doesn't gain one, and
  // a shared line is left as it is when there is nothing to write.
  const Case cases[] = {
      {"a: 1\nb: 2\n", "  Primary\n\ttext ", "a: 1  // Primary text\nb: 2\n"},
      {"a: 1 /* k */ // old\n", "new", "a: 1 /* k */  // new\n"},
      {crlf("a: 1   // old\n"), std::nullopt, crlf("a: 1\n")},
      {"a: 1   // old\n", " \n ", "a: 1\n"},
      {"a: 1\n", std::nullopt, "a: 1\n"},
      {"a: 1", "d", "a: 1  // d"},
      {"a: 1 b: 2\n", std::nullopt, "a: 1 b: 2\n"},
  };
  for (const Case& c : cases) {
    Edit e = indexed(c.before).set_description("a", c.text);
    EXPECT_EQ(result(e), c.after) << c.before;
  }
  // The same shared line as in the last case above, now with a text to add: a comment after `a: 1`
  // would hide `b: 2`.
  EXPECT_EQ(result(indexed("a: 1 b: 2\n").set_description("a", "x")),
            "error: another statement shares the line");
  EXPECT_EQ(result(indexed("a: 1\n").set_description("z", "x")), "error: no statement defines `z`");
  // Round trip: the description written is read back from the new text without its slashes and
  // spaces.
  EXPECT_EQ(indexed(*indexed("a: 1\n").set_description("a", "Brand")).description("a"), "Brand");
}

// Accepted values are compared as parsed values and refused ones by their full message, which the
// user gets to see.
TEST(DsEditTokens, ParseValueReadsOneLineValues) {
  EXPECT_EQ(parse_value(" 16 "), Value(Value::Number{16}));
  // Six hex digits give an opaque color: the fourth component is filled in as 0xFF.
  EXPECT_EQ(parse_value("#3366FF"), Value(Value::Color{{0x33, 0x66, 0xFF, 0xFF}}));
  EXPECT_EQ(parse_value("brand.500"), Value(Value::Word{"brand.500"}));
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases follow the order of the checks: empty after trimming, then line breaks and comments,
  // then what the parser itself reports. The last three parse without complaint but don't come out
  // as one plain token, so their message quotes the text.
  const Case refusals[] = {
      {"", "a value is needed"},
      {" \t", "a value is needed"},
      {"#fff // x", "a value is one line, without comments"},
      {"1 /* x */", "a value is one line, without comments"},
      {"1\n2", "a value is one line, without comments"},
      {"1 2", "expected statement, got integer \"2\""},
      {"rgb(1, 2)", "rgb() takes (r, g, b)"},
      {"number(4)", "`number(4)` is not a token value"},
      {"1 { sm: 2 }", "`1 { sm: 2 }` is not a token value"},
      {"1 x: 2", "`1 x: 2` is not a token value"},
  };
  for (const Case& c : refusals) {
    auto v = parse_value(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
  // Zero loses its sign, and the sum keeps all 17 digits, which it needs to be told apart from
  // 0.3.
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace pelm::doc::ds
