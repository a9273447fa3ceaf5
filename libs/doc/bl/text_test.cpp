/*
 * Feeds tables of head and spans texts through the readers and printers and compares the printed
 * form with an expected one. An expected value of nothing means that the reader must refuse the
 * input. An accepted text is printed, read again and compared with the first reading, so a style
 * detail lost in printing fails even when the printed text looks right. Other cases start from a
 * style or span built by hand, or call the small word parsers directly.
 */
#include "doc/bl/text.h"

#include <gtest/gtest.h>

#include "doc/bl/call.h"

namespace pelm::doc::bl {
namespace {

// Reads the argument text of a head, prints it and reads the printed head again.
std::optional<std::string> text_round(std::string_view args, bool inline_typo = true) {
  const auto t = parse_text(args);
  if (!t) return std::nullopt;
  const std::string printed = fmt_text(*t, inline_typo);
  // `fmt_text` gives the whole `t(...)`, while `parse_text` takes only the arguments, so the outer
  // call is peeled off first. Comparing the optionals also catches a printed head that no longer
  // reads.
  const auto back = parse_text(paren_call(printed)->inner);
  EXPECT_EQ(back, t) << args << " -> " << printed;
  return printed;
}

// The first three arguments are positional: text, family, size. In `"a",bold` the word lands in
// the family slot, while in `"a",Inter,bold` it cannot be a size, so the size stays empty and
// `bold` moves on to the modifiers, printing as `Inter,,bold`.
TEST(BlText, Heads) {
  struct Case {
    std::string_view args;
    // Empty when `parse_text` must refuse the arguments, which `text_round` reports as nothing.
    std::optional<std::string_view> printed;
  };
  // Recognised modifiers print in a fixed order, not the written one: `italic,b,lh(1.4),align(c)`
  // comes back as `b,italic,align(c),lh(1.4)`. Words kept verbatim follow them, which is why `ltr`
  // moves to the end of the long row after `rtl` has set the direction.
  const Case cases[] = {
      {"\"a\",Inter,16,b,b", "t(\"a\",Inter,16,b,b)"},
      {"\"a\",bold", "t(\"a\",bold)"},
      {"\"a\",Inter,bold", "t(\"a\",Inter,,bold)"},
      {"\"a\",Inter,tok(font.size.md,16)", "t(\"a\",Inter,16:$font.size.md)"},
      {"x", {}},
      {"", "t(\"\")"},
      {"\"a\",Inter,16,ls(0.02em)", "t(\"a\",Inter,16,ls(0.02em))"},
      {"\"a\",Inter,16,ls(0.02em),ls(1)", "t(\"a\",Inter,16,ls(0.02em),ls(1))"},
      {"\"a\",,,$font.weight.bold", "t(\"a\",,,$font.weight.bold)"},
      {"\"a\",,,$typography.heading", "t(\"a\",,,typo($typography.heading))"},
      {"\"a\",,,li(u,o1,-)", "t(\"a\",,,li(u,o1,-))"},
      {"\"a\",,,li(u10),li()", "t(\"a\",,,li(u10),li())"},
      {"\"a\",,,feat(tnum,ss01:1)", "t(\"a\",,,feat(tnum,ss01:1))"},
      {"\"a\",,,feat(ss-01)", "t(\"a\",,,feat(ss-01))"},
      {"\"Hi\",Inter", "t(\"Hi\",Inter)"},
      {"\"Hi\",,16", "t(\"Hi\",,16)"},
      {"\"Hi\",,,b", "t(\"Hi\",,,b)"},
      {"\"Hi\",Inter,16,italic,b,lh(1.4),align(c)", "t(\"Hi\",Inter,16,b,italic,align(c),lh(1.4))"},
      {"\"a\",IBM Plex Sans:$font.family,$font.size",
       "t(\"a\",IBM Plex Sans:$font.family,$font.size)"},
      {"\"a\",,,i,u,strike,rtl,ltr,valign(b),lh(auto,18.5),case(title),clamp(2),ps(4),pi(8),lsp(2)",
       "t(\"a\",,,italic,underline,strike,valign(b),rtl,lh(auto,18.5),case(title),clamp(2),ps(4),"
       "pi(8),lsp(2),"
       "ltr)"},
      {"\"a\",,,650,950,align(x),typo(bad word)", "t(\"a\",,,650,950,align(x),typo(bad word))"},
      {"\"a\",,,16", "t(\"a\",,,16)"},
      {"\"a\",$", "t(\"a\")"},
      {"\"a\",,$", "t(\"a\",,,$)"},
      {"\"a\",\"Font, Inc\",12", "t(\"a\",\"Font, Inc\",12)"},
      {"\"a\",,inf", "t(\"a\",,,inf)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_round(c.args), c.printed) << c.args;
  // Equal printed text does not show which field held the value, so the fields are checked too:
  // `tok(font.size.md,16)` must give size 16 bound to that token.
  const auto t = parse_text("\"a\",Inter,tok(font.size.md,16)");
  EXPECT_EQ(t->size, (Bound<double>{16, "font.size.md"}));
  // The first `b` sets the weight and only the repeated one is kept as a raw argument.
  const auto bold = parse_text("\"a\",Inter,16,b,b");
  EXPECT_EQ(bold->extra, std::vector<RawArg>{RawArg{"b"}});
}

TEST(BlText, FamiliesAlwaysReadBack) {
  // Family names that would break the head are written quoted.
  for (std::string_view family : {"A, B", "x)", "$notatoken", "a:$b", " pad", "", "\"q\""}) {
    // Unquoted, `$notatoken` would read as a token reference, `a:$b` as a value bound to a token,
    // and an empty name as no family.
    TextStyle s{.content = "x", .family = Bound<std::string>{std::string(family), std::nullopt}};
    const std::string printed = fmt_text(s, true);
    EXPECT_EQ(parse_text(paren_call(printed)->inner), s) << printed;
    // The span's family is also bound to a token, so the reader has to find the real `:$tok` after
    // the quoted name, even when the name itself contains `:$`.
    Span span{.text = "x", .family = Bound<std::string>{std::string(family), "tok"}};
    const auto row = parse_spans_row(fmt_spans_row(std::vector<Span>{span}));
    ASSERT_TRUE(row) << fmt_spans_row(std::vector<Span>{span});
    EXPECT_EQ((*row)[0], span);
  }
}

// Letter spacing keeps its unit and its token through print and read, in every combination a
// text can print: pixels or ems, each plain or bound to a token (and pixels known only by token).
TEST(BlText, LetterSpacingKeepsUnitAndToken) {
  struct Case {
    Bound<double> value;
    // Tells ems from pixels; the number in `value` is the same either way, so 0.02 with this set
    // prints as `0.02em`.
    bool em;
    std::string_view printed;
  };
  const Case cases[] = {
      {Bound<double>{0.5, std::nullopt}, false, "t(\"a\",,,ls(0.5))"},
      {Bound<double>{0.5, "ls.tight"}, false, "t(\"a\",,,ls(0.5:$ls.tight))"},
      {Bound<double>{TOKEN_ONLY, "ls.tight"}, false, "t(\"a\",,,ls($ls.tight))"},
      {Bound<double>{0.02, std::nullopt}, true, "t(\"a\",,,ls(0.02em))"},
      {Bound<double>{0.02, "ls.tight"}, true, "t(\"a\",,,ls(0.02em:$ls.tight))"},
  };
  for (const auto& c : cases) {
    const TextStyle t{.content = "a", .letter_spacing = c.value, .letter_spacing_em = c.em};
    const std::string printed = fmt_text(t, true);
    EXPECT_EQ(printed, c.printed);
    const auto back = parse_text(paren_call(printed)->inner);
    ASSERT_TRUE(back) << printed;
    EXPECT_TRUE(same(*back, t)) << printed;
  }
  // An em value needs its number, its unit and, after a colon, a token name that is not empty.
  // Each refusal below drops one of these.
  EXPECT_EQ(parse_bound_em("0.02em:$ls.tight"), (Bound<double>{0.02, "ls.tight"}));
  EXPECT_FALSE(parse_bound_em("0.02:$ls.tight"));
  EXPECT_FALSE(parse_bound_em("$ls.tight"));
  EXPECT_FALSE(parse_bound_em("0.02em:$"));
}

TEST(BlText, Helpers) {
  EXPECT_EQ(typography_token("$typography.h1"), "typography.h1");
  EXPECT_FALSE(typography_token("$"));
  EXPECT_FALSE(typography_token("$a,b"));
  EXPECT_EQ(parse_em("0.02 em"), 0.02);
  EXPECT_FALSE(parse_em("0.02"));
  const auto li = parse_list_markers("u1,u2");
  ASSERT_TRUE(li);
  EXPECT_EQ(*li, (std::vector<ListMarker>{{ListKind::Bullet, 1}, {ListKind::Bullet, 2}}));
  // An empty list is refused, and so is an empty entry inside one. That is why `li()` in the head
  // table survives as raw text.
  EXPECT_FALSE(parse_list_markers(""));
  EXPECT_FALSE(parse_list_markers("u,,o"));
  // A feature without `:value` keeps its value unset, distinct from an explicit 1.
  EXPECT_EQ(parse_features("tnum,ss01:1"),
            (std::vector<FontFeature>{{"tnum", std::nullopt}, {"ss01", 1u}}));
  EXPECT_FALSE(parse_features("ss01:x"));
}

// An entry starts with a quoted text or with two numbers. A number straight after the text is an
// occurrence, as in `("the",1,b)`, while `(3,7,i)` is a range. Entries that start otherwise, such
// as `(x)` or `(1)`, refuse the whole row, even when a good entry comes before them.
TEST(BlText, Spans) {
  struct Case {
    std::string_view row;
    std::optional<std::string_view> printed;
  };
  // Spans spell some words differently from heads: `w(b)` prints as `w(bold)` and `italic` as `i`,
  // while a bare `bold` is not recognised here and is printed last, as written.
  const Case cases[] = {
      {"spans[]", "spans[]"},
      {"spans[ ]", "spans[]"},
      {"spans[(\"a\",b),x]", {}},
      {"spans[(\"the\",1,b)]", "spans[(\"the\",1,b)]"},
      {"spans[(3,7,i)]", "spans[(3,7,i)]"},
      {"spans[(#FF0000,\"x\")]", {}},
      {"spans[(\"40%\",w(b))]", "spans[(\"40%\",w(bold))]"},
      {"spans[(\"a\",w(heavy)),(\"b\",w(650:$t)),(\"c\",w(bold:$w.b))]",
       "spans[(\"a\",w(heavy)),(\"b\",w(650:$t)),(\"c\",w(bold:$w.b))]"},
      {"spans[(\"a\",bold,italic,u,strike,#FF0000,o(0.5),s(12),f(Inter),ls(1),link(x.com))]",
       "spans[(\"a\",i,u,strike,s(12),f(Inter),#FF0000,o(0.5),ls(1),link(\"x.com\"),bold)]"},
      {"spans[(\"a\",solid(#000000,o(0.5)),linear(#000000))]",
       "spans[(\"a\",solid(#000000,o(0.5)),linear(#000000))]"},
      {"spans[(\"a\",link(\"a,b\")),(\"b\",link(a\"b\"))]",
       "spans[(\"a\",link(\"a,b\")),(\"b\",link(a\"b\"))]"},
      {"spans[(\"a\",,1)]", "spans[(\"a\",,1)]"},
      {"spans[(\"a\",#FFF,conic(#000000))]", "spans[(\"a\",#FFF,conic(#000000))]"},
      {"spans[(x)]", {}},
      {"spans[(1)]", {}},
      {"spans[(\"a\")] x", {}},
      {"spans(\"a\")", {}},
      {"spans[a(\"a\")]", {}},
  };
  for (const auto& c : cases) {
    const auto spans = parse_spans_row(c.row);
    // Stops the test on a mismatch, because the lines below dereference both optionals once the
    // row is known to be accepted.
    ASSERT_EQ(spans.has_value(), c.printed.has_value()) << c.row;
    if (!spans) continue;
    const std::string printed = fmt_spans_row(*spans);
    EXPECT_EQ(printed, *c.printed) << c.row;
    EXPECT_EQ(parse_spans_row(printed), spans) << c.row;
  }
  // The printed text would look the same if a number had been kept as a raw argument, so these
  // check that 1 became the occurrence and 3 and 7 the range.
  const auto occ = parse_spans_row("spans[(\"the\",1,b)]");
  EXPECT_EQ((*occ)[0].occurrence, 1u);
  EXPECT_TRUE((*occ)[0].bold);
  const auto range = parse_spans_row("spans[(3,7,i)]");
  EXPECT_EQ((*range)[0].range, (std::pair<uint32_t, uint32_t>{3, 7}));
}

}  // namespace
}  // namespace pelm::doc::bl
