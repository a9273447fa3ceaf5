/*
 * Pins down the exact text, line, order and halting of the design system checks. Most cases parse
 * a short source, run all diagnostics and compare the full list of strings, so an extra finding
 * fails a test just as a missing one does. Where the parser would get in the way, rows are built
 * by hand or the mode key and reference checks are called directly with their own output vector.
 */
#include "doc/ds/check.h"

#include <gtest/gtest.h>

#include "doc/ds/catalog_test_support.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::Strings;
using testing::system_of;

// Each diagnostic as "line <n>: <message>", with " [halts]" when it halts.
Strings findings(const DesignSystem& ds) {
  Strings out;
  for (const DsDiagnostic& d : check::diagnostics(ds))
    out.push_back(d.text() + (d.halts ? " [halts]" : ""));
  return out;
}
Strings findings(std::string_view src) {
  return findings(system_of(src));
}

TEST(DsCheck, LoweringWarningsComeFirst) {
  EXPECT_EQ(findings("a: rgb(1)\nb: blend(1)\nc: #FFFFFF\n"),
            (Strings{"line 1: rgb() takes (r, g, b)",
                     "line 2: b = blend(...): unknown generator function"}));
}

TEST(DsCheck, GrammarVersion) {
  EXPECT_EQ(findings("ds:v1\n"), Strings{});
  // Rows are built directly so that the version text reaches the check exactly as written. Leading
  // zeros and one plus sign do not change the number, so all four spellings mean 1.
  for (const char* ok : {"v1", "v+1", "v0001", "v+01"}) {
    DesignSystem ds{{{Entry::Version{ok}, 1}}, {}};
    EXPECT_EQ(findings(ds), Strings{}) << ok;
  }
  // The last text is the largest unsigned 32-bit number, so it still parses and counts as newer.
  // "v+0002" shows that the comparison uses the number, while the message repeats the text as
  // written.
  for (const char* newer : {"v2", "v+0002", "v4294967295"}) {
    DesignSystem ds{{{Entry::Version{newer}, 1}}, {}};
    EXPECT_EQ(findings(ds),
              Strings{"line 1: ds:" + std::string(newer) +
                      " is not a grammar version this build reads (up to ds:v1); the file was "
                      "written by a newer version of Sorvan, update to open it [halts]"})
        << newer;
  }
  // No release wrote these: they are refused without blaming a newer version.
  for (const char* bad : {"v0", "v", "1", "v1.0", "v-1", "v4294967297", "V1", "V2"}) {
    DesignSystem ds{{{Entry::Version{bad}, 1}}, {}};
    EXPECT_EQ(findings(ds), Strings{"line 1: ds:" + std::string(bad) +
                                    " is not a valid grammar version (this build reads up to "
                                    "ds:v1) [halts]"})
        << bad;
  }
  // From text: an upper-case version is the version row, so the check sees it.
  EXPECT_EQ(findings("ds:V1\n"),
            Strings{"line 1: ds:V1 is not a valid grammar version (this build reads up to ds:v1) "
                    "[halts]"});
  EXPECT_EQ(findings("ds:v0\n"),
            Strings{"line 1: ds:v0 is not a valid grammar version (this build reads up to ds:v1) "
                    "[halts]"});
}

TEST(DsCheck, UndefinedReferences) {
  EXPECT_EQ(
      findings("a: #000000\ncolor.x: missing.one\ncolor.x { $default: missing.two, dark: "
               "missing.two, light: $missing.two }\ncolor.y: [missing.two, drop(color: "
               "missing.two)]\ncolor.z: keyword\ncolor.w: a\ncolor.v: [$a.b]\n"),
      (Strings{"line 3: Token color.x references missing.two, which the active design system does "
               "not define [halts]",
               "line 4: Token color.y references missing.two, which the active design system does "
               "not define [halts]",
               "line 4: Token \"color.y\": value is not a valid color, so the token is dropped",
               "line 5: Token \"color.z\": value is not a valid color, so the token is dropped",
               "line 7: Token color.v references a.b, which the active design system does not "
               "define [halts]",
               "line 7: Token \"color.v\": value is not a valid color, so the token is dropped"}));
}

// The calls share one `reported` set, as the rows of a full run do. The first leaves `$x.y` and
// the second `x.y`, which are different references and are both reported. The third repeats the
// first and is silent, although its line number is new.
TEST(DsCheck, ReferencesDropOneDollar) {
  Catalog c = testing::catalog_of("a.b: #000000\n");
  std::vector<DsDiagnostic> out;
  check::Reported reported;
  check::refs(out, reported, c, 5, "t", Value::Word{"$$x.y"});
  check::refs(out, reported, c, 6, "t", Value::Word{"$x.y"});
  check::refs(out, reported, c, 7, "t", Value::Word{"$$x.y"});
  // "$a.b" is defined: the catalog drops one more "$" when it looks names up.
  check::refs(out, reported, c, 8, "t", Value::Word{"$$a.b"});
  EXPECT_EQ(testing::texts(out),
            (Strings{"line 5: Token t references $x.y, which the active design system does not "
                     "define",
                     "line 6: Token t references x.y, which the active design system does not "
                     "define"}));
}

// Both scales define stops but not their own bare name, so referring to `font.size` or `sp.gap` is
// an undefined reference. The suffix names a stop that belongs to the scale in question. No type
// finding follows, since an unresolved reference is not judged as a literal.
TEST(DsCheck, StopSuggestions) {
  EXPECT_EQ(findings("font.size: linear(base: 16)\nsp.gap: tshirt(number(4, 4))\n"
                     "spacing.gap: font.size\nspacing.pad: sp.gap\n"),
            (Strings{"line 3: Token spacing.gap references font.size, which the active design "
                     "system does not define (a number scale has no bare token; reference a stop "
                     "such as font.size.lg) [halts]",
                     "line 4: Token spacing.pad references sp.gap, which the active design system "
                     "does not define (a number scale has no bare token; reference a stop such as "
                     "sp.gap.md) [halts]"}));
}

TEST(DsCheck, ModeKeys) {
  EXPECT_EQ(findings("c.a { theme.dark: #000000, theme.dim: #000001 }\n"
                     "c.b { density.compact: #000000 }\n"
                     "s: tshirt(number(1, 4), transforms: { density.compact: shift(1) })\n"
                     "c.c { dark: #000000, light: #000000, nowhere: #000001 }\n"),
            (Strings{"line 1: `c.a` is keyed by `theme.dim` but no mode axis `theme` is declared "
                     "[halts]",
                     "line 2: `c.b` is keyed by `density.compact` but no mode axis `density` is "
                     "declared [halts]",
                     "line 3: `s` is keyed by `density.compact` but no mode axis `density` is "
                     "declared",
                     "line 4: Token \"c.c\": mode-branch key \"nowhere\" names no declared mode, "
                     "so that branch never applies [halts]"}));
  EXPECT_EQ(findings("modes { mood: [calm, loud], tone: [loud], density: [compact] }\n"
                     "c.a { mood.wild: #000000, loud: #000001, compact: #000002 }\n"
                     "c.b { calm, tone.loud: #000000 }\n"),
            (Strings{"line 2: `c.a` is keyed by `mood.wild` but axis `mood` has no value `wild` "
                     "[halts]",
                     "line 2: Token \"c.a\": mode key \"loud\" is a value of axes mood, tone; "
                     "read as `mood.loud`"}));
}

// The direct call allows a combination inside a combination. Findings follow the order of the
// parts, the inner `zz` after `x.y`, and the default key adds none. The empty axis list makes both
// other keys undeclared.
TEST(DsCheck, ModeKeysOfCombinationsAndScalesAreEachChecked) {
  std::vector<DsDiagnostic> out;
  check::mode_key(out, true, 9, "t",
                  ModeKey::Combo{{ModeKey::Pair{"x", "y"}, ModeKey::Combo{{ModeKey::Bare{"zz"}}},
                                  ModeKey::Default{}}},
                  {});
  EXPECT_EQ(testing::texts(out),
            (Strings{"line 9: `t` is keyed by `x.y` but no mode axis `x` is declared",
                     "line 9: Token \"t\": mode-branch key \"zz\" names no declared mode, so "
                     "that branch never applies"}));
  // Every scale row's transform keys are checked, not only the last of a name.
  EXPECT_EQ(findings("s: tshirt(number(1, 4), transforms: { a.b: shift(1) })\n"
                     "s: tshirt(number(1, 4), transforms: { c.d: shift(1) })\n"),
            (Strings{"line 1: `s` is keyed by `a.b` but no mode axis `a` is declared",
                     "line 2: `s` is keyed by `c.d` but no mode axis `c` is declared"}));
}

TEST(DsCheck, ValueTypesAndTypographyFields) {
  EXPECT_EQ(
      findings("brand: 16\ncolor.brand: 16\nab: 1\nspacing.x: #FFFFFF\n"
               "typography.body: { fontSize: 16, color: #FFF, $replace: true, x: 1 }\n"
               "typography.bad: 16\n"
               "color.m { $default: 1, dark: 2 }\ncolor.ok { $default: #FFFFFF, dark: 2 }\n"),
      (Strings{"line 1: Token \"brand\": value is not a valid color, so the token is "
               "dropped (a key with no known prefix is a color; declare `$type` in a "
               "block to say otherwise)",
               "line 2: Token \"color.brand\": value is not a valid color, so the token is "
               "dropped",
               "line 3: Token \"ab\": value is not a valid color, so the token is dropped "
               "(a key with no known prefix is a color; declare `$type` in a block to say "
               "otherwise)",
               "line 4: Token \"spacing.x\": value is not a valid spacing, so the token is "
               "dropped",
               "line 5: Token \"typography.body\": `color` is not a typography field "
               "(fontFamily, fontWeight, fontSize, lineHeight, letterSpacing); ignored",
               "line 5: Token \"typography.body\": `x` is not a typography field "
               "(fontFamily, fontWeight, fontSize, lineHeight, letterSpacing); ignored",
               "line 6: Token \"typography.bad\": value is not a valid typography, so the "
               "token is dropped",
               "line 7: Token \"color.m\": value is not a valid color, so the token is dropped",
               "line 8: Token \"color.ok\": value is not a valid color, so the token is "
               "dropped"}));
}

TEST(DsCheck, OnlyTheLastDefinitionIsExamined) {
  EXPECT_EQ(findings("c.a: missing.x\nc.a: #000000\ncolor.b: nope.y\ncolor.b: 12\n"
                     "font.x: scale(\"Serif\")\nfont.x: scale(\"Sans\")\n"),
            (Strings{"line 4: Token \"color.b\": value is not a valid color, so the token is "
                     "dropped",
                     "line 6: font.x: color seed is not a color (only a font.family seed may be "
                     "text); dropped"}));
  // Text seeds are accepted for `font.family` and also for a name below it, such as
  // `font.family.mono`.
  EXPECT_EQ(findings("font.family: scale(\"Inter\")\nfont.family.mono: scale(\"Mono\")\n"),
            Strings{});
}

TEST(DsCheck, CyclesAreReportedOnce) {
  // The cycle is shown from `c.a` although `c.b` is written first, so the starting point follows
  // the order of the catalog's edges and the line is that of `c.a`. A token that refers to itself
  // is a cycle of one. `c.n` leads into a cycle without being part of it and is not reported.
  EXPECT_EQ(findings("c.b: c.a\nc.a: c.b\nc.x: c.x\nc.n: c.a\n"),
            (Strings{"line 2: Reference cycle: c.a -> c.b -> c.a [halts]",
                     "line 3: Reference cycle: c.x -> c.x [halts]"}));
  EXPECT_EQ(findings("c.a { $default: c.b, dark: c.c }\nc.b: c.c\nc.c: c.a\n"),
            // The walk meets c.c finished on its way back, so the shorter cycle through the dark
            // branch is not reported separately.
            Strings{"line 1: Reference cycle: c.a -> c.b -> c.c -> c.a [halts]"});
}

TEST(DsCheck, HaltsKeepsOnlyHaltingFindings) {
  DesignSystem ds = system_of("a: rgb(1)\nc.x: c.y\nc.y: c.x\nc.z: missing.q\n");
  EXPECT_EQ(testing::texts(ds.halts()),
            (Strings{"line 4: Token c.z references missing.q, which the active design system "
                     "does not define",
                     "line 2: Reference cycle: c.x -> c.y -> c.x"}));
}

}  // namespace
}  // namespace pelm::doc::ds
