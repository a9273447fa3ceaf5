/*
 * Runs tables of texts through the readers and compares the printed form with the expected one.
 * Where a text is accepted, the print is read again and must give the same value, which catches a
 * printer and reader that drift apart. Inputs that must be refused sit in the same tables with no
 * printed form. Shorter checks on single values follow the tables, because a round trip alone
 * would not show that a text landed in the wrong field.
 */
#include "doc/bl/component.h"

#include <gtest/gtest.h>

#include "doc/bl/call.h"
#include "doc/bl/lex.h"

namespace pelm::doc::bl {
namespace {

// An empty printed means that the reader must refuse the text; otherwise it is the exact output,
// which may differ from the input in spacing, option order or quoting.
struct Case {
  std::string_view text;
  std::optional<std::string_view> printed;
};

TEST(BlComponent, Instances) {
  const Case cases[] = {
      {"#button", "inst(#button)"},
      {"", {}},
      {",projds", {}},
      {"8f2c41d09a7e3b65,canvas(Components)", "inst(8f2c41d09a7e3b65,canvas(Components))"},
      {"#b,canvas()", {}},
      {"#b,canvas(A),canvas(B)", {}},
      {"#b,projds,projds", {}},
      {"#b,canvas(P),projds", "inst(#b,canvas(P),projds)"},
      {"#b,projds,canvas(P)", "inst(#b,canvas(P),projds)"},
      {"#b,emb,al(h,g(8)),\"x\"", "inst(#b,emb,al(h,g(8)),\"x\")"},
      {"#b,lib(@acme/icons)", "inst(#b,lib(acme/icons))"},
      {"#b,lib(acme/icons/extra)", "inst(#b,lib(acme/icons/extra))"},
      {"#b,lib(icons)", "inst(#b,lib(local(icons)))"},
      {"#b,lib(@icons)", {}},
      {"#b,lib(/icons)", {}},
      {"#b,lib(icons/)", {}},
      {"#b,lib()", {}},
      {"#b,lib(a,b)", {}},
      {"#b,lib(local(\"My Lib\"))", "inst(#b,lib(local(My Lib)))"},
      {"#b,lib(local(a/b))", {}},
      {"#b,lib(local(@a))", {}},
      {"#b,lib(local(\"\"))", {}},
      {"#b,lib(@@a/b)", "inst(#b,lib(@@a/b))"},
      {"#b,lib(local(\"a)\"))", "inst(#b,lib(local(\"a)\")))"},
      {"#b,lib(x),lib(y)", {}},
      {"\"Button\",projds", "inst(\"Button\",projds)"},
      {"#b,emb,", "inst(#b,emb,)"},
      {"#b,other", {}},
  };
  for (const auto& c : cases) {
    const auto inst = parse_instance(c.text);
    // The assertion ends the test on a mismatch, so past the next line both optionals are known to
    // hold a value.
    ASSERT_EQ(inst.has_value(), c.printed.has_value()) << c.text;
    if (!inst) continue;
    const std::string printed = fmt_instance(*inst);
    EXPECT_EQ(printed, *c.printed) << c.text;
    // The reader wants only the argument text, so the "inst(" head is taken off again first. This
    // compares values, so input with its options in another order still has to match.
    EXPECT_EQ(parse_instance(paren_call(printed)->inner), inst) << c.text;
  }
  const auto emb = parse_instance("#b,emb,al(h,g(8)),\"x\"");
  EXPECT_TRUE(emb->embedded);
  // The comma inside al(h,g(8)) is not at the top level, so there are two extras, and the second
  // keeps its quote marks.
  EXPECT_EQ(emb->embed_extra, (std::vector<RawArg>{{"al(h,g(8))"}, {"\"x\""}}));
  EXPECT_EQ(parse_instance("#b,lib(@acme/icons)")->library, Library(Library::Cloud{"acme/icons"}));
  EXPECT_EQ(parse_instance("#b,lib(icons)")->library, Library(Library::Local{"icons"}));
}

TEST(BlComponent, Axes) {
  const Case cases[] = {
      {"tone[neutral,success] size[s,m]", "axes[tone[neutral,success],size[s,m]]"},
      {"tone[neutral, success]", "axes[tone[neutral,success]]"},
      {"tone[a,b],size", {}},
      {"tone[]", "axes[tone[]]"},
      {"tone[a,,b]", {}},
      {"+tone[x], -size, old->new", {}},
      {"-size, old->new", "axes[-size,old->new]"},
      {"old->new[a]", {}},
      {"", "axes[]"},
      {"tone[\"a b\",\"a->b\",+c,-d,e->f]", "axes[tone[\"a b\",\"a->b\",+c,-d,e->f]]"},
      {"\"x]\"[a]", "axes[\"x]\"[a]]"},
      {"a(b)", {}},
  };
  for (const auto& c : cases) {
    const auto axes = parse_axes(c.text);
    ASSERT_EQ(axes.has_value(), c.printed.has_value()) << c.text;
    if (!axes) continue;
    const std::string printed = fmt_axes(*axes);
    EXPECT_EQ(printed, *c.printed) << c.text;
    // This view points into printed, so that string has to stay alive until parse_axes has run.
    const auto inner = call(printed)->inner;
    EXPECT_EQ(parse_axes(inner), axes) << c.text;
  }
  const auto ren = parse_axes("-size, old->new");
  // The printed form alone cannot tell a rename from a kept name that holds an arrow, so the kind
  // of operation is checked directly.
  EXPECT_EQ((*ren)[1].name, DeclOp(DeclOp::Rename{"old", "new"}));
  EXPECT_EQ(parse_decl("\"a->b\""), DeclOp(DeclOp::Keep{"a->b"}));
  // A plain name holding a bracket reads back from its quoted form.
  const std::vector<AxisDecl> odd{AxisDecl{DeclOp::Keep{"a[b"}, std::nullopt}};
  // The string from fmt_axes is a temporary that lives to the end of the full expression, long
  // enough for parse_axes to copy the names out.
  EXPECT_EQ(parse_axes(call(fmt_axes(odd))->inner), odd);
}

TEST(BlComponent, ValuesRefsOverrides) {
  const Case values[] = {
      {"tone(success),size(m)", "variant(tone(success),size(m))"},
      {"success", "variant(success)"},
      {"", {}},
      {"tone()", {}},
      {"\"a b\"(\"c,d\")", "variant(\"a b\"(\"c,d\"))"},
      {"a,", {}},
  };
  for (const auto& c : values) {
    const auto v = parse_axis_values(c.text);
    ASSERT_EQ(v.has_value(), c.printed.has_value()) << c.text;
    if (!v) continue;
    EXPECT_EQ(fmt_axis_values("variant", *v), *c.printed) << c.text;
    EXPECT_EQ(parse_axis_values(paren_call(fmt_axis_values("variant", *v))->inner), v);
  }
  // The key is the caller's choice: the same values print under "at" as well as "variant".
  EXPECT_EQ(fmt_axis_values("at", *parse_axis_values("success")), "at(success)");

  const auto m = parse_mref("#button_label");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->second.empty());
  EXPECT_EQ(fmt_mref(m->first, m->second), "mref(#button_label)");
  const auto m2 = parse_mref("#a,fills,textData");
  EXPECT_EQ(fmt_mref(m2->first, m2->second), "mref(#a,fills,textData)");
  // A category cannot hold a space, and one bad word refuses the whole reference, even though its
  // target is fine.
  EXPECT_FALSE(parse_mref("#a,my fills"));
  EXPECT_FALSE(parse_mref(""));

  // An empty override list is a valid value and differs from a refusal, so it has to survive as
  // "ov[]".
  EXPECT_EQ(parse_ov(""), std::vector<std::string>{});
  EXPECT_EQ(fmt_ov(*parse_ov("")), "ov[]");
  EXPECT_EQ(fmt_ov(*parse_ov("fills,strokes")), "ov[fills,strokes]");
  EXPECT_FALSE(parse_ov("fills strokes"));

  // Labels print quoted whenever they would not read back as themselves.
  for (std::string_view name :
       {"a b", "a->b", "#x", "+x", "-x", "$x", "", "a\rb", "tail\r", "back\\slash", "é"}) {
    // The name "tail\r" covers trimming: printed bare, its last character would be stripped on
    // reading. "é" covers bytes above 0x7F, which must not count as control characters.
    EXPECT_EQ(parse_label(fmt_label(name)), std::string(name)) << fmt_label(name);
  }
  EXPECT_EQ(fmt_label("plain"), "plain");
  EXPECT_EQ(fmt_label("a b"), "\"a b\"");
}

}  // namespace
}  // namespace pelm::doc::bl
