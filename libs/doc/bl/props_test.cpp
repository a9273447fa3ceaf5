// Row properties: which words are taken, which are kept verbatim, the keys they leave and how the
// properties print back in the row's own order and the canonical one.
#include "doc/bl/props.h"

#include <gtest/gtest.h>

#include <array>

#include "doc/bl/internal/word_set.h"
#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
#include "doc/bl/print.h"

namespace pelm::doc::bl {
namespace {

// Splits at the blanks outside brackets, so "ds(, theme(dark))" reaches `parse_prop` as one word.
// The words go into one element in order, which is what lets a case show a later word meeting a
// slot that an earlier one filled.
Element read_words(std::string_view words, ElementKind kind = ElementKind::Rect{}) {
  Element e(Id{1}, std::move(kind));
  for (std::string_view w : split_top(words)) parse_prop(e, w);
  return e;
}

// The canonical row without its id and head.
std::string props_text(const Element& e) {
  // Works by cutting the id and head off the full row, so the cases compare properties alone. The
  // prefix has to be built the way the printer builds it, `empty_parens` included, or the cut
  // lands in the wrong place.
  std::string row = canonical_row(e);
  std::string prefix = e.id.to_string();
  const std::string head = fmt_kind_head(e.kind, true, e.rare->empty_parens);
  // A kind without a head, such as `other_kind("", "")`, adds no blank here; the row is then just
  // the id followed by its properties.
  if (!head.empty()) prefix += " " + head;
  // A mismatch is reported but does not stop the test, so the comparison in the caller still runs
  // on whatever the cut leaves.
  EXPECT_TRUE(row.starts_with(prefix)) << row;
  row.erase(0, prefix.size());
  // The blank between head and properties exists only when something follows, so a row like
  // "fixed(100,40)", which prints no property, yields an empty string.
  if (row.starts_with(' ')) row.erase(0, 1);
  return row;
}

// Reduces the raw properties to their texts, in stored order, so a case can list them as plain
// strings.
std::vector<std::string> raw(const Element& e) {
  std::vector<std::string> out;
  for (const RawProp& p : e.rare->raw_props) out.push_back(p.text);
  return out;
}

// One row of the table. A word that was taken leaves its plain key; a refused one leaves "?" plus
// its head, and its text joins `raw`. So "s(100,40) s(50,50)" gives keys "s" and "?s" with
// "s(50,50)" raw.
struct Case {
  std::string words;
  std::vector<std::string> keys;
  std::vector<std::string> raw;
  std::string printed;  // the canonical row's properties
};

// Slots are filled once, half by half where a property has halves. "min(,100) minw(240)" sets the
// height, then finds the width still empty, and prints "min(240,100)" under one key. In "min(240,)
// minw(10)" the width is already taken, so the second word stays raw under "?minw".
TEST(BlRowProps, ReadsKeepsAndPrintsBack) {
  // `printed` differs from `words` where the printer normalizes: "rd(smooth(0.6),8)" comes back
  // with the radius first, "sw(200)" as "scaleTo(w,200)", and "1e3" as 1000. Words that share a
  // key, like "g(8) pad(4)", list it once, while effects and placements list theirs once per word,
  // which keeps "shadow(...) rd(4) outerglow(...)" interleaved.
  const std::vector<Case> cases = {
      {"s(100,40) s(50,50)", {"s", "?s"}, {"s(50,50)"}, "s(100,40) s(50,50)"},
      {"clip clip", {"clip", "?clip"}, {"clip"}, "clip clip"},
      {"p(c,24)", {"p"}, {}, "p(c,24)"},
      {"p(c) p(1,2,3)", {"?p", "?p"}, {"p(c)", "p(1,2,3)"}, "p(c) p(1,2,3)"},
      {"s(fill:2,hug:48)", {"s"}, {}, "s(fill:2,hug:48)"},
      {"s(hug:,10)", {"?s"}, {"s(hug:,10)"}, "s(hug:,10)"},
      {"s(fill,hug) ext(320,48)", {"s", "ext"}, {}, "s(fill,hug) ext(320,48)"},
      {"ext(10,20) s(fill,hug)", {"ext", "s"}, {}, "ext(10,20) s(fill,hug)"},
      {"ext(1,2,3)", {"ext"}, {}, "ext(1,2,3)"},
      {"ext(1)", {"?ext"}, {"ext(1)"}, "ext(1)"},
      {"ext(1,2) s(3,4) ext(5,6)", {"ext", "s", "ext"}, {}, "ext(1,2) s(3,4) ext(5,6)"},
      {"min()", {"min"}, {}, "min()"},
      {"min(240)", {"min"}, {}, "min(240,)"},
      {"min(1,2,3)", {"?min"}, {"min(1,2,3)"}, "min(1,2,3)"},
      {"min(,100) minw(240)", {"min"}, {}, "min(240,100)"},
      {"min(240,) minw(10)", {"min", "?minw"}, {"minw(10)"}, "min(240,) minw(10)"},
      {"maxh(5)", {"max"}, {}, "max(,5)"},
      {"rd(smooth(0.6),8)", {"rd"}, {}, "rd(8,smooth(0.6))"},
      {"rd(1,2)", {"?rd"}, {"rd(1,2)"}, "rd(1,2)"},
      {"rd(4,smooth(1),smooth(2))",
       {"?rd"},
       {"rd(4,smooth(1),smooth(2))"},
       "rd(4,smooth(1),smooth(2))"},
      {"rd(16:$radius.lg)", {"rd"}, {}, "rd(16:$radius.lg)"},
      {"rd(1,2,3,4)", {"rd"}, {}, "rd(1,2,3,4)"},
      {"pin(r,)", {"pin"}, {}, "pin(r,t)"},
      {"pin(r)", {"?pin"}, {"pin(r)"}, "pin(r)"},
      {"pin(lr,scale)", {"pin"}, {}, "pin(lr,scale)"},
      {"cap(,ar)", {"cap"}, {}, "cap(,ar)"},
      {"cap(ar)", {"?cap"}, {"cap(ar)"}, "cap(ar)"},
      {"flip(1,0)", {"flip"}, {}, "flip(1,0)"},
      {"flip(true,false)", {"?flip"}, {"flip(true,false)"}, "flip(true,false)"},
      {"ds(, theme(dark))", {"ds"}, {}, "ds(, theme(dark))"},
      {"ds(acme,theme(dark),density(compact))",
       {"ds"},
       {},
       "ds(acme, theme(dark), density(compact))"},
      {"ds()", {"ds"}, {}, "ds()"},
      {"ds(a(b)) ds(,theme())",
       {"?ds", "?ds"},
       {"ds(a(b))", "ds(,theme())"},
       "ds(a(b)) ds(,theme())"},
      {"g(8) pad(4)", {"al"}, {}, "g(8) pad(4)"},
      {"al(h,g(8))", {"al"}, {}, "al(h,g(8))"},
      {"g(8) al(v)", {"al", "?al"}, {"al(v)"}, "g(8) al(v)"},
      {"al(h) al(g(8))", {"al"}, {}, "al(h,g(8))"},
      {"al(h) al(v)", {"al", "?al"}, {"al(v)"}, "al(h) al(v)"},
      {"al()", {"al"}, {}, "al()"},
      {"h v", {"?h", "?v"}, {"h", "v"}, "h v"},
      {"wrap", {"al"}, {}, "wrap"},
      {"fixed(100,40)", {}, {}, ""},
      {"fixed(100)", {"?fixed"}, {"fixed(100)"}, "fixed(100)"},
      {"#a #b", {"#", "?#b"}, {"#b"}, "#a #b"},
      {"#foo! #", {"?#foo!", "?#"}, {"#foo!", "#"}, "#foo! #"},
      {"italic", {"?italic"}, {"italic"}, "italic"},
      {"shadow(#0F172A,y(2)) rd(4) outerglow(#FF0000)",
       {"fx", "rd", "fx"},
       {},
       "shadow(#0F172A,y(2)) rd(4) outerglow(#FF0000)"},
      {"foo(1) no-foo no-comp",
       {"?foo", "?no-foo", "?no-comp"},
       {"foo(1)", "no-foo", "no-comp"},
       "foo(1) no-foo no-comp"},
      {"no-clip no-clip", {"no-clip", "?no-clip"}, {"no-clip"}, "no-clip no-clip"},
      {"sw(200)", {"scaleTo"}, {}, "scaleTo(w,200)"},
      {"scaleTo(h,5) sh(3)", {"scaleTo", "?sh"}, {"sh(3)"}, "scaleTo(h,5) sh(3)"},
      {"scaleTo(x,10)", {"?scaleTo"}, {"scaleTo(x,10)"}, "scaleTo(x,10)"},
      {"f[]", {"f"}, {}, "f[]"},
      {"f[(#FFF000)] f[(#000000)]", {"f", "?f"}, {"f[(#000000)]"}, "f[(#FFF000)] f[(#000000)]"},
      {"f[+(#22C55E)] f[(#000000)]", {"f+", "f"}, {}, "f[+(#22C55E)] f[(#000000)]"},
      {"st[(#D4D4D8,w(1),pos(i))]", {"st"}, {}, "st[(#D4D4D8,w(1),pos(i))]"},
      {"rot(90.50) p(1e3,0)", {"rot", "p"}, {}, "rot(90.5) p(1000,0)"},
      {"o(0.5:$op) blend(multiply) skew(1,2) ratio(1.5) arc(0,50)",
       {"o", "blend", "skew", "ratio", "arc"},
       {},
       "o(0.5:$op) blend(multiply) skew(1,2) ratio(1.5) arc(0,50)"},
      {"tsm(autoHeight) path:d( M0 0 L1 1 ) obb(1,2,3,4,5,6,7,8)",
       {"tsm", "path", "obb"},
       {},
       "tsm(autoHeight) path:d(M0 0 L1 1) obb(1,2,3,4,5,6,7,8)"},
      {"comp component slot projds no-projds",
       {"comp", "?component", "slot", "projds", "?no-projds"},
       {"component", "no-projds"},
       "comp component slot projds no-projds"},
      {"axes[tone[neutral,success]] variant(tone(success)) at(success) mref(#a,fills) ov[fills]",
       {"axes", "variant", "at", "mref", "ov"},
       {},
       "axes[tone[neutral,success]] variant(tone(success)) at(success) mref(#a,fills) ov[fills]"},
      {"parent(#x) front back(2) after(#y)",
       {"dir", "dir", "dir", "dir"},
       {},
       "parent(#x) front back(2) after(#y)"},
      {"p+(1,2) s+(3,4) rd+(1) rot+(5) o+(0.1)",
       {"p+", "s+", "rd+", "rot+", "o+"},
       {},
       "p+(1,2) s+(3,4) rd+(1) rot+(5) o+(0.1)"},
      {"\"Box\" #box hidden locked isolate constrain abs",
       {"name", "#", "hidden", "locked", "isolate", "constrain", "abs"},
       {},
       "\"Box\" #box hidden locked isolate constrain abs"},
  };
  for (const auto& c : cases) {
    // A fresh element per case, since a slot left filled by an earlier case would turn the next
    // word into a raw one.
    Element e = read_words(c.words);
    // The words are streamed into each message because they are the only thing that tells which
    // table row failed.
    EXPECT_EQ(e.keys, c.keys) << c.words;
    EXPECT_EQ(raw(e), c.raw) << c.words;
    EXPECT_EQ(props_text(e), c.printed) << c.words;
  }
}

TEST(BlRowProps, TextOnlyWords) {
  // The first three words go into the text style and share the key "typo". The second "italic"
  // finds its switch already on and is kept raw.
  Element t = read_words("italic underline $typography.h1 italic", ElementKind::Text{});
  const TextStyle& style = *t.kind.get_if<ElementKind::Text>()->style;
  EXPECT_TRUE(style.italic);
  EXPECT_TRUE(style.underline);
  // The token is stored without its leading "$".
  EXPECT_EQ(style.typography, "typography.h1");
  EXPECT_EQ(t.keys, (std::vector<std::string>{"typo", "?italic"}));
  // The same words on an element that is not text are refused, and each whole word, "$" included,
  // becomes its "?" key.
  Element none = read_words("$typography.h1 underline", other_kind("", ""));
  EXPECT_EQ(none.keys, (std::vector<std::string>{"?$typography.h1", "?underline"}));
}

// "fixed(w,h)" is taken and dropped on a row with a head; a modify row without a head refuses it
// and keeps it as a raw property.
TEST(BlRowProps, FixedSizeWordIsTakenAndDropped) {
  Element e = read_words("s(10,10) fixed(100,40)");
  EXPECT_TRUE(raw(e).empty());
  // The dropped word leaves no key either, so nothing in the element remembers it.
  EXPECT_EQ(e.keys, (std::vector<std::string>{"s"}));
  // The rotation is set on the model, not read from a word, so it has no key of its own; it still
  // prints, after the retained "s" and without "fixed" coming back.
  e.edit([](Element& x) { x.rare.mut().rotation = 5.0; });
  EXPECT_EQ(props_text(e), "s(10,10) rot(5)");

  // Being raw, the word also keeps its place in front of "rot(5)".
  Element modify = read_words("fixed(100,40) rot(5)", other_kind("", ""));
  EXPECT_EQ(raw(modify), (std::vector<std::string>{"fixed(100,40)"}));
  EXPECT_EQ(props_text(modify), "fixed(100,40) rot(5)");
  // What counts is that a head is present, not that its kind is known: "widget" is enough for the
  // word to be taken and dropped.
  Element unknown_head = read_words("fixed(100,40)", other_kind("widget", ""));
  EXPECT_TRUE(raw(unknown_head).empty());
}

TEST(BlRowProps, NewPropertiesGoBeforeTheNameAndHandle) {
  // The name stands in the middle on purpose. The radius added below has no key in the row, and
  // must land before "Box" although "f" and "clip" come after it.
  Element e = read_words("s(100,40) \"Box\" f[(#FF0000)] clip");
  e.edit([](Element& x) {
    x.radius = CornerRadius{.radii = Radii::Uniform{Bound<double>{4, std::nullopt}}};
  });
  EXPECT_EQ(props_text(e), "s(100,40) rd(4) \"Box\" f[(#FF0000)] clip");

  // An element built in code has no keys at all, so this checks the canonical order alone: size,
  // its extents as a separate "ext" word, flags, then name and handle at the end.
  Element built(Id{2}, ElementKind::Rect{});
  built.size = Size{.w = Dim::Fill{}, .h = Dim::Hug{}, .ext = std::pair{320.0, 48.0}};
  built.name = "N";
  built.rare.mut().handle = std::string("n");
  built.flags.clip = true;
  EXPECT_EQ(props_text(built), "s(fill,hug) ext(320,48) clip \"N\" #n");
}

TEST(BlRowProps, PropertyWords) {
  for (std::string_view w :
       {"\"a\"", "#h", "$x", "abs", "no-clip", "italic", "comp", "wrap", "front", "p(1,2)",
        "path:d(M0)", "fixed(1,2)", "minw(3)", "f[]", "sw(1)", "shadow()"}) {
    EXPECT_TRUE(is_prop_token(w)) << w;
  }
  // "al(h)" and "arc(1,2)" are refused here although `parse_prop` takes such words as properties,
  // so the two functions are not interchangeable. "no" and "ab" check that a part of "no-clip" or
  // "abs" is not enough.
  for (std::string_view w :
       {"r", "fr", "al(h)", "arc(1,2)", "clone(#a)", "t(\"a\")", "no", "ab", "foo"}) {
    EXPECT_FALSE(is_prop_token(w)) << w;
  }
  // 52 keys plus the four closing ones. The masks in `canonical_candidates` and `PropCursor` give
  // each key a bit of a `uint64_t`, so a longer table must still fit there.
  EXPECT_EQ(default_keys().size(), 56u);
  // Index 51 is the last of the 52, right before "obb"; a key inserted without care for the order
  // shifts it.
  EXPECT_EQ(default_keys()[51], "dir");
}

// A full table (seven words in eight slots) whose words share length, first and last character,
// so probes run long and wrap past the last slot.
TEST(BlRowProps, WordSetFindsEveryWordAndNoOther) {
  constexpr std::array<std::string_view, 7> WORDS{"axb", "ayb", "azb", "a-b", "a_b", "aab", "abb"};
  // Being `constexpr`, the table is built during compilation, so a set that cannot be built in a
  // constant expression fails there and not at run time.
  constexpr internal::WordSet<8> SET{WORDS};
  for (std::string_view w : WORDS) EXPECT_TRUE(SET.contains(w)) << w;
  // "acb" has the length and both end characters of the stored words, so only a comparison of the
  // full text can reject it. The others differ in length, case or order.
  for (std::string_view w : {"", "a", "ab", "acb", "axbb", "Axb", "axB", "xab"})
    EXPECT_FALSE(SET.contains(w)) << w;
  static_assert(SET.contains("a_b") && !SET.contains("a b"));
}

}  // namespace
}  // namespace pelm::doc::bl
