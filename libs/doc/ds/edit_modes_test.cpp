// Mode edits of the source editor: the active selection, axes and their values, renaming and
// removing modes, clearing one mode value of a token.
#include <gtest/gtest.h>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using testing::crlf;
using testing::indexed;
using testing::resolved;
using testing::result;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The text after an edit that must succeed and parse.
std::string edited(const Edit& edit) {
  // A failed edit is reported with its message and gives an empty string, so the error is never
  // dereferenced as text.
  EXPECT_TRUE(edit) << edit.error().message;
  if (!edit) return "";
  // Parsing the result catches an edit that leaves broken syntax, apart from the exact text each
  // test compares.
  EXPECT_TRUE(parse(*edit)) << *edit;
  return *edit;
}

// Reads the axes from the source itself, as a caller of the edits would; a source that does not
// parse gives none.
std::vector<ModeAxis> axes_of(std::string_view src) {
  auto ds = parse(src);
  return ds ? ds->modes() : std::vector<ModeAxis>{};
}

// Compares the exact text and then parses it again, so that the selection is checked both as
// written and as read back.
TEST(DsEditModes, SetActiveWritesTheSelection) {
  struct Case {
    const char* label;
    std::string before;
    std::optional<std::string_view> brand;
    Pairs pairs;
    std::string after;
  };
  // The first three cases cover the three places for a new statement, in falling preference:
  // `modes` line, header, start of the source. The others start from existing statements, or have
  // nothing to do. The cases with CRLF check that inserted breaks match those of the source.
  const Case cases[] = {
      {"after the modes line",
       "ds:v1\nmodes { theme: [light, dark] }\nx: #111\n",
       std::nullopt,
       {{"theme", "dark"}},
       "ds:v1\nmodes { theme: [light, dark] }\n\nactive { modes: { theme: dark } }\nx: #111\n"},
      {"after the header",
       crlf("ds:v1\nx: #111\n"),
       "acme",
       {},
       crlf("ds:v1\n\nactive { brand: acme }\nx: #111\n")},
      {"at the start",
       "x: #111\n",
       "acme",
       {{"theme", "dark"}, {"density", "compact"}},
       "active { brand: acme, modes: { theme: dark, density: compact } }\n\nx: #111\n"},
      {"replacing the first and deleting the others",
       "active { brand: a } // sel\nx: #111\nactive { modes: { theme: light } }\n",
       "b",
       {{"density", "compact"}},
       "active { brand: b, modes: { density: compact } } // sel\nx: #111\n"},
      {"keeping a comment inside the old statement",
       crlf("active {\n  brand: a // ours\n}\nx: #111\n"),
       "b",
       {},
       crlf("active { brand: b } // ours\nx: #111\n")},
      {"deleting every statement",
       "ds:v1\n\nactive { brand: a }\n\nx: #111\nactive { }\n",
       std::nullopt,
       {},
       "ds:v1\n\nx: #111\n"},
      {"nothing to write or delete", "x: #111\n", std::nullopt, {}, "x: #111\n"},
  };
  for (const Case& c : cases) {
    std::string after = edited(indexed(c.before).set_active(c.brand, c.pairs));
    EXPECT_EQ(after, c.after) << c.label;
    auto active = parse(after)->active();
    // A brand or a pair must come back as given; with neither, the parsed source must hold no
    // active selection.
    if (c.brand || !c.pairs.empty()) {
      ASSERT_TRUE(active) << c.label;
      EXPECT_EQ(active->brand, c.brand ? std::optional<std::string>(*c.brand) : std::nullopt);
      EXPECT_EQ(active->modes, c.pairs) << c.label;
    } else {
      EXPECT_FALSE(active) << c.label;
    }
  }
  // The text builder itself has to return nothing here, as `set_active` decides on deletion by
  // that.
  EXPECT_EQ(active_text(std::nullopt, {}), std::nullopt);
}

TEST(DsEditModes, AddAxisDeclaresItInTheLastModesStatement) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  // One case for each layout `add_axis` tells apart. In the aligned case `theme:` is followed by
  // three spaces and `density:` by one, so both brackets start in the same column, and the comment
  // stays on the line of its own axis.
  const Case cases[] = {
      {"one line", "modes { theme: [light, dark] }\n",
       "modes { theme: [light, dark] density: [compact, comfy] }\n"},
      {"aligned on its own line", crlf("modes {\n  theme:   [light, dark]  // colours\n}\n"),
       crlf("modes {\n  theme:   [light, dark]  // colours\n  density: [compact, comfy]\n}\n")},
      {"an empty body", "modes { }\n", "modes { density: [compact, comfy] }\n"},
      {"an empty body with a comment", "modes { /* later */ }\n",
       "modes { density: [compact, comfy] /* later */ }\n"},
      {"after the header", "ds:v1\nx: #111\n",
       "ds:v1\n\nmodes { density: [compact, comfy] }\nx: #111\n"},
      {"without a header", "x: #111\n", "modes { density: [compact, comfy] }\n\nx: #111\n"},
  };
  const std::vector<std::string> values{"compact", "comfy"};
  for (const Case& c : cases) {
    std::string after = edited(indexed(c.before).add_axis("density", values));
    EXPECT_EQ(after, c.after) << c.label;
    auto axes = axes_of(after);
    ASSERT_FALSE(axes.empty()) << c.label;
    // The new axis must be read back as the last one, with its values in the given order.
    EXPECT_EQ(axes.back(), (ModeAxis{"density", values})) << c.label;
  }
  // A name too long to line up its bracket gets one space.
  EXPECT_EQ(edited(indexed("modes {\n  ab: [x]\n}\n").add_axis("longer", values)),
            "modes {\n  ab: [x]\n  longer: [compact, comfy]\n}\n");
}

// The value joins the list as written: its comments and line layout stay.
TEST(DsEditModes, AddModeValueKeepsTheList) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The second case has comments on both items: the value has to land before `// night`, not after
  // it. The last case declares `theme` twice, and only the later list may grow.
  const Case cases[] = {
      {"modes { theme: [light, dark] }\n", "modes { theme: [light, dark, dim] }\n"},
      {"modes {\n  theme: [\n    light, // day\n    dark  // night\n  ]\n}\n",
       "modes {\n  theme: [\n    light, // day\n    dark, dim  // night\n  ]\n}\n"},
      {"modes { theme: [] }\n", "modes { theme: [dim] }\n"},
      {"modes { theme: [ /* none yet */ ] }\n", "modes { theme: [dim /* none yet */ ] }\n"},
      {"modes { theme: [a] }\nmodes { theme: [light] }\n",
       "modes { theme: [a] }\nmodes { theme: [light, dim] }\n"},
  };
  for (const Case& c : cases) {
    auto after = indexed(c.before).add_mode_value("theme", "dim");
    ASSERT_TRUE(after) << c.before;
    EXPECT_EQ(*after, c.after);
    // Holds for the repeated axis too, because the last declaration is the one that was extended.
    EXPECT_EQ(axes_of(*after).back().values.back(), "dim");
  }
  // An axis that is not declared gives no text, rather than a new declaration.
  EXPECT_EQ(indexed("modes { theme: [a] }\n").add_mode_value("mood", "x"), std::nullopt);
}

// Names the same modes in every place the edits must reach: the declaration, the selection, dotted
// keys in `bg`, bare keys in `fg` including a pair, and the transforms of a scale. The comment
// after `fg` shows whether text outside the entries survives.
const std::string MODED =
    "modes { theme: [light, dark], density: [comfy, compact] }\n"
    "active { modes: { theme: dark, density: compact } }\n"
    "bg { $default: #ffffff, theme.dark: #000000, density.compact: #222222 }\n"
    "fg { dark: #111111, dark, compact: #333333 } // bare keys\n"
    "s: tshirt(number(4, 6), transforms: { theme.dark: mirror, density.compact: shift(-1) })\n";

TEST(DsEditModes, RenameModeReachesEveryPlaceTheModeIsNamed) {
  // `axes_of` is given the text before the edit, because the bare keys in it still use the old
  // names.
  std::string value = edited(indexed(MODED).rename_mode("theme", "dark", "night", axes_of(MODED)));
  EXPECT_EQ(value,
            "modes { theme: [light, night], density: [comfy, compact] }\n"
            "active { modes: { theme: night, density: compact } }\n"
            "bg { $default: #ffffff, theme.night: #000000, density.compact: #222222 }\n"
            "fg { night: #111111, night, compact: #333333 } // bare keys\n"
            "s: tshirt(number(4, 6), transforms: { theme.night: mirror, density.compact: "
            "shift(-1) })\n");
  // Text alone would not show that declaration and keys still agree, so the tokens are resolved
  // under the new name as well. The third check needs both modes and reaches the entry with two
  // keys.
  EXPECT_EQ(resolved(value, "bg", {{"theme", "night"}}), "#000000");
  EXPECT_EQ(resolved(value, "fg", {{"theme", "night"}}), "#111111");
  EXPECT_EQ(resolved(value, "fg", {{"density", "compact"}, {"theme", "night"}}), "#333333");

  std::string axis =
      edited(indexed(MODED).rename_mode("theme", std::nullopt, "scheme", axes_of(MODED)));
  // The bare keys in `fg` stay as they are: `dark` names a value, and the values did not change,
  // only the axis above them.
  EXPECT_EQ(axis,
            "modes { scheme: [light, dark], density: [comfy, compact] }\n"
            "active { modes: { scheme: dark, density: compact } }\n"
            "bg { $default: #ffffff, scheme.dark: #000000, density.compact: #222222 }\n"
            "fg { dark: #111111, dark, compact: #333333 } // bare keys\n"
            "s: tshirt(number(4, 6), transforms: { scheme.dark: mirror, density.compact: "
            "shift(-1) })\n");
  EXPECT_EQ(resolved(axis, "bg", {{"scheme", "dark"}}), "#000000");
}

TEST(DsEditModes, RemoveModeReachesEveryPlaceTheModeIsNamed) {
  // Both entries of `fg` name `dark`, one of them together with `compact`, so both go and the
  // empty braces stay with the blanks around them.
  std::string value = edited(indexed(MODED).remove_mode("theme", "dark", axes_of(MODED)));
  EXPECT_EQ(value,
            "modes { theme: [light], density: [comfy, compact] }\n"
            "active { modes: { density: compact } }\n"
            "bg { $default: #ffffff, density.compact: #222222 }\n"
            "fg {  } // bare keys\n"
            "s: tshirt(number(4, 6), transforms: { density.compact: shift(-1) })\n");
  // With its entry gone, `theme.dark` falls back to `$default`. Resolved colours come out in upper
  // case, hence `#FFFFFF` for `#ffffff`.
  EXPECT_EQ(resolved(value, "bg", {{"theme", "dark"}}), "#FFFFFF");
  EXPECT_EQ(resolved(value, "bg", {{"density", "compact"}}), "#222222");

  std::string axis = edited(indexed(MODED).remove_mode("density", std::nullopt, axes_of(MODED)));
  // In `fg` the entry `dark` stays and `dark, compact` goes, because its second key belongs to the
  // removed axis.
  EXPECT_EQ(axis,
            "modes { theme: [light, dark] }\n"
            "active { modes: { theme: dark } }\n"
            "bg { $default: #ffffff, theme.dark: #000000 }\n"
            "fg { dark: #111111 } // bare keys\n"
            "s: tshirt(number(4, 6), transforms: { theme.dark: mirror })\n");
}

TEST(DsEditModes, RemoveModeKeepsWhatTheActiveStatementHoldsBesides) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  // The cases go from the whole statement, to one field of it, to one pair inside the record, with
  // the comments around it kept. In the last case only the first statement selects `dark`; the
  // second selects `light` on the same axis and must not change.
  const Case cases[] = {
      {"the only pair goes with the statement",
       "ds:v1\n\nactive { modes: { theme: dark } }\n\nx: #111\n", "ds:v1\n\nx: #111\n"},
      {"the brand stays", "active { brand: acme, modes: { theme: dark } }\n",
       "active { brand: acme }\n"},
      {"comments and other entries stay",
       crlf("active {\n  brand: acme // ours\n  modes: { theme: dark, mood: calm } /* m */\n}\n"),
       crlf("active {\n  brand: acme // ours\n  modes: { mood: calm } /* m */\n}\n")},
      {"a later selection of the same axis",
       "active { modes: { theme: dark } }\n"
       "active { brand: b, modes: { theme: light } }\n",
       "active { brand: b, modes: { theme: light } }\n"},
  };
  for (const Case& c : cases) {
    // No axes are passed: selections always spell out their axis, and these sources have no mode
    // entries whose keys would need resolving.
    std::string after = edited(indexed(c.before).remove_mode("theme", "dark", {}));
    EXPECT_EQ(after, c.after) << c.label;
  }
}

TEST(DsEditModes, RemovingTheOnlyAxisDeletesTheStatement) {
  // Two things happen at once: the `modes` statement goes without leaving a double blank line, and
  // the token loses its `theme.dark` entry. The token keeps its braces around the lone `$default`,
  // since only `clear_mode` collapses it.
  std::string before = crlf(
      "ds:v1\n\nmodes { theme: [light, dark] }\n\nx { $default: #111, "
      "theme.dark: #222 }\n");
  EXPECT_EQ(edited(indexed(before).remove_mode("theme", std::nullopt, axes_of(before))),
            crlf("ds:v1\n\nx { $default: #111 }\n"));
  // With a second axis present, just the line of the removed one goes and the statement stays.
  std::string lines = "modes {\n  theme: [light, dark]\n  density: [compact]\n}\n";
  EXPECT_EQ(edited(indexed(lines).remove_mode("theme", std::nullopt, axes_of(lines))),
            "modes {\n  density: [compact]\n}\n");
  // Removing the last value has to take the comma before it along, so `light` is left without one
  // and the brackets keep their lines.
  std::string multi = "modes {\n  theme: [\n    light,\n    dark\n  ]\n}\n";
  EXPECT_EQ(edited(indexed(multi).remove_mode("theme", "dark", axes_of(multi))),
            "modes {\n  theme: [\n    light\n  ]\n}\n");
}

TEST(DsEditModes, ClearModeRemovesOneEntry) {
  const ModeParts dark{{"theme", "dark"}};
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  // The first two cases collapse, whichever side of the entry `$default` is on. The third may not,
  // as the comment would be lost, and in the fourth another mode entry remains; there the comment
  // `// night` goes together with its line.
  const Case cases[] = {
      {"collapses to a plain token", "x { $default: #111, theme.dark: #222 } // d\n",
       "x: #111 // d\n"},
      {"a bare key", "x { dark: #222, $default: #111 }\n", "x: #111\n"},
      {"a comment keeps the braces", "x { $default: #111 /* k */, theme.dark: #222 }\n",
       "x { $default: #111 /* k */ }\n"},
      {"on its own line",
       crlf("x {\n  $default: #111\n  theme.dark: #222 // night\n  "
            "density.compact: #333\n}\n"),
       crlf("x {\n  $default: #111\n  density.compact: #333\n}\n")},
  };
  for (const Case& c : cases) {
    std::string after = edited(indexed(c.before).clear_mode("x", dark, {}));
    EXPECT_EQ(after, c.after) << c.label;
    // In each case the cleared mode now resolves to `$default`, whose short form `#111` comes out
    // as `#111111`.
    EXPECT_EQ(resolved(after, "x", dark), "#111111") << c.label;
  }
  // The three errors follow the order of the checks: the name exists, it has mode values, and one
  // of them matches the key.
  EXPECT_EQ(result(indexed("x: #111\n").clear_mode("x", dark, {})),
            "error: `x` has no mode values");
  EXPECT_EQ(result(indexed("x { $default: #111 }\n").clear_mode("x", dark, {})),
            "error: `x` has no `theme.dark` value");
  EXPECT_EQ(result(indexed("x: #111\n").clear_mode("y", dark, {})),
            "error: no statement defines `y`");
}

}  // namespace
}  // namespace pelm::doc::ds
