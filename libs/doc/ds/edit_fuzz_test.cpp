// The source editor on texts stitched from random pieces of real files and stray punctuation:
// no edit may crash, a refused edit says why, and a successful edit of a file that parsed gives a
// file that parses.
#include <gtest/gtest.h>

#include <array>

#include "base/splitmix64.h"
#include "doc/ds/edit_test_support.h"
#include "doc/ds/name_rules.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

// Whole statements, comments and lone punctuation, drawn with equal chance. Several pieces lack a
// final line break, so the next piece lands on the same line or right against the last token,
// which is where placing new text is hardest. The same few names recur so that the edits below
// often find their target, sometimes declared more than once.
constexpr std::array<std::string_view, 40> PIECES = {
    "x { $default: #111 /* c\n */ }\n",
    "active { brand: a }\n",
    "y.b {\n  dark: #111\n}",
    "s: tshirt(number(4, 6),\n  max: { xs: 3 } // m\n)\n",
    "l: [\n  #111, // one\n  #222\n]\n",
    "modes { mood: [] }\n",
    "x.a: 1 y.a: 2\n",
    "z { $type: color, dark, compact: #111 }",
    "active {\n  brand: b\n  modes: { density: comfy }\n}\n",
    "x: #222 { hover: #333 }\n",
    "ds:v1\n",
    "modes { theme: [light, dark] density: [comfy, compact] }\n",
    "modes {\n  theme: [\n    light, // day\n    dark\n  ]\n}\n",
    "active { brand: a, modes: { theme: dark, density: compact } }\n",
    "active {\n  modes: { theme: light } // sel\n}\n",
    "x { $default: #111, theme.dark: #222 }\n",
    "x {\n  $default: #111 // base\n  dark, compact: #333\n}\n",
    "x: #111 // about x\n",
    "y: x\n",
    "y.a: $x\n",
    "s: tshirt(number(4, 6), min: { xs: 2 }, transforms: { theme.dark: mirror })\n",
    "s: number([4, /* two */ 8, 12]) { md: 9 }\n",
    "c: color(#3b82f6)\n",
    "l: [1, 2,\n  3]\n",
    "z { }\n",
    "// comment\n",
    "/* block\n comment */",
    "hide: x.*, y\n",
    "pin: s\n",
    "unset { x.a, *.dark }\n",
    "\n",
    "\r\n",
    " ",
    ",",
    "{",
    "}",
    "]",
    ":",
    "x",
    "#fff",
};

// Joins one to ten pieces with nothing between them; a piece may come up repeatedly.
std::string stitch(base::SplitMix64& rng) {
  std::string out;
  size_t n = 1 + rng.next() % 10;
  for (size_t i = 0; i < n; ++i) out += PIECES[rng.next() % PIECES.size()];
  return out;
}

TEST(DsEditFuzz, EditsOfStitchedTextsParseOrSayWhy) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  base::SplitMix64 rng{7};
  const std::array<const char*, 6> names = {"x", "y", "y.a", "s", "l", "z"};
  const ModeParts dark{{"theme", "dark"}};
  size_t parsed = 0, edits = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string src = stitch(rng);
    // A text that cannot be indexed has nothing to edit; it only has to say why.
    auto text = DsText::build(src);
    if (!text) {
      EXPECT_FALSE(text.error().message.empty());
      continue;
    }
    auto ds = parse(src);
    // Edits also run on texts that index but do not parse, with no axes to go by. Those runs look
    // for crashes alone, as their results are dropped further down.
    std::vector<ModeAxis> axes = ds ? ds->modes() : std::vector<ModeAxis>{};
    const char* name = names[rng.next() % names.size()];
    const std::vector<std::string> values{"p", "q"};
    const std::vector<std::pair<std::string, std::string>> pairs{{"theme", "light"}};
    // Each edit starts from the same unedited text; they are not chained. The position in this
    // list is the number a failure prints, so 0 is the first insert_token and 19 is set_boundary.
    std::vector<Edit> out = {
        text->insert_token("x.new", "#123456", std::nullopt),
        text->insert_token("w", "1", "opacity"),
        text->set_value(name, std::nullopt, "#abcdef", axes),
        text->set_value(name, dark, "#abcdef", axes),
        text->rename(name, "renamed", Prefix::Yes),
        text->duplicate(name, "copy"),
        text->set_description(name, "note"),
        text->set_description(name, std::nullopt),
        apply(text->src(), text->remove([&](std::string_view n) { return under(n, name); })),
        text->set_active("b", pairs),
        text->set_active(std::nullopt, {}),
        text->add_axis("mood", values),
        text->rename_mode("theme", "dark", "night", axes),
        text->rename_mode("theme", std::nullopt, "scheme", axes),
        text->remove_mode("theme", "dark", axes),
        text->remove_mode("density", std::nullopt, axes),
        text->clear_mode(name, dark, axes),
        text->set_seed(name, "5"),
        text->set_stop(name, 1, "10"),
        text->set_boundary(name, "xs", "3"),
    };
    // An empty result means there is no such axis to extend, which is not a refusal that needs a
    // message.
    if (auto v = text->add_mode_value("theme", "dim")) out.push_back(*v);
    if (auto span = text->literal_span(name, std::nullopt, axes)) {
      // replace_literal changes the object in place, so it works on a copy. Its updated statements
      // must equal those of an index built afresh from the new text; otherwise a later edit on the
      // same object would use stale positions.
      DsText copy = *text;
      EXPECT_TRUE(copy.replace_literal(*span, "42"));
      auto fresh = DsText::build(copy.src());
      ASSERT_TRUE(fresh) << copy.src();
      EXPECT_EQ(copy.stmts(), fresh->stmts()) << copy.src();
      out.push_back(std::string(copy.src()));
    }
    // Only a text that parsed before the edit promises one that parses after it.
    if (!ds) continue;
    ++parsed;
    for (size_t i = 0; i < out.size(); ++i) {
      if (!out[i]) {
        EXPECT_FALSE(out[i].error().message.empty());
        continue;
      }
      ++edits;
      auto after = parse(*out[i]);
      EXPECT_TRUE(after) << "edit " << i << " of\n"
                         << src << "\ngave\n"
                         << *out[i] << "\n"
                         << (after ? "" : after.error().text());
    }
  }
  // These floors keep the test from passing with nothing checked, should nearly all stitched texts
  // be rejected or nearly all edits refused.
  EXPECT_GT(parsed, 100u);
  EXPECT_GT(edits, 1000u);
}

// What the stitched texts found, each in its smallest form: layouts where the placement rules
// would put text inside another statement, outside a block, or against a neighbouring token.
TEST(DsEditFuzz, FindingsStayFixed) {
  using testing::indexed;
  using testing::result;
  struct Case {
    const char* label;
    std::string after;
    std::string expected;
  };
  const std::vector<std::string> values{"b"};
  const std::vector<std::pair<std::string, std::string>> pairs{{"theme", "dark"}};
  const Case cases[] = {
      {"a line after a statement goes past one that starts on its line and runs on",
       result(
           indexed("x: #fff modes {\n  theme: [a]\n}\n").insert_token("x.y", "#000", std::nullopt)),
       "x: #fff modes {\n  theme: [a]\n}\nx.y: #000\n"},
      {"the same after the header",
       result(indexed("ds:v1\n{ a: #111 }x: [1,\n 2]\n").set_active(std::nullopt, pairs)),
       "ds:v1\n{ a: #111 }x: [1,\n 2]\n\nactive { modes: { theme: dark } }\n"},
      {"a new value is kept apart from the token after it",
       result(indexed("x: {}c: #111\n").set_value("x", std::nullopt, "#abcdef", {})),
       "x: #abcdef c: #111\n"},
      {"a default entry whose block's first entry shares the brace's line",
       result(indexed("x {a: #111\n}\n").set_value("x", std::nullopt, "#222", {})),
       "x {$default: #222, a: #111\n}\n"},
      {"a new axis stays inside braces that share the last axis's line",
       result(indexed("modes {\n  theme: [a] }\n").add_axis("mood", values)),
       "modes {\n  theme: [a] \n  mood:  [b]}\n"},
  };
  // The parse check is separate from the comparison, so an expected text that is itself malformed
  // also fails.
  for (const Case& c : cases) {
    EXPECT_EQ(c.after, c.expected) << c.label;
    EXPECT_TRUE(parse(c.after)) << c.label;
  }

  // The literal touches the word after it. Writing 42 in its place must add a space, or the two
  // would run together as 42modes, and the statement positions must account for that extra
  // character.
  DsText glued = indexed("x:#fffmodes { theme: [a] }\n");
  ASSERT_TRUE(glued.replace_literal(*glued.literal_span("x", std::nullopt, {}), "42"));
  EXPECT_EQ(glued.src(), "x:42 modes { theme: [a] }\n");
  EXPECT_EQ(glued.stmts(), indexed(glued.src()).stmts());
}

}  // namespace
}  // namespace pelm::doc::ds
