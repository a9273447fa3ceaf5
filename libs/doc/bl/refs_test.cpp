/*
 * Checks the readers of targets, placements, directives and line heads against their printers. The
 * table tests give a text to the reader, compare what it prints with the expected text, then read
 * that print again and expect the same value. Separate checks pin the alternative a text reads to,
 * which the printed text alone does not show. Page names go the other way, from value to text and
 * back, since whether they need quotes depends on their content. The tests share no state and can
 * run in any order.
 */
#include "doc/bl/refs.h"

#include <gtest/gtest.h>

#include "doc/bl/call.h"

namespace pelm::doc::bl {
namespace {

// Each case: the text and what it prints as (nothing: it does not read). Every printed text must
// read back to the value it was printed from.
struct Case {
  std::string_view text;
  std::optional<std::string_view> printed;
};

TEST(BlRefs, Targets) {
  // Sixteen hex digits read as an id even after "#", and print in lower case without the sign,
  // while "#card" stays a handle. Single quotes are accepted on input but print as double ones.
  const Case cases[] = {
      {"#00a3f1c29b7e4d10", "00a3f1c29b7e4d10"},
      {"00A3F1C29B7E4D10", "00a3f1c29b7e4d10"},
      {"#card", "#card"},
      {"\"Pricing card\"", "\"Pricing card\""},
      {"'Pricing card'", "\"Pricing card\""},
      {"'it\\'s'", {}},
      {"canvas", "canvas"},
      {" my thing ", "my thing"},
      {"$brand", {}},
      {"#", {}},
      {"#a b", {}},
      {"a,b", {}},
      {"'", {}},
      {"", {}},
      {"\"a\"b", {}},
  };
  for (const auto& c : cases) {
    const auto t = parse_target(c.text);
    ASSERT_EQ(t.has_value(), c.printed.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(fmt_target(*t), *c.printed) << c.text;
    EXPECT_EQ(parse_target(fmt_target(*t)), t) << c.text;
  }
  EXPECT_EQ(parse_target("#card"), Target(Target::Handle{"card"}));
  EXPECT_EQ(parse_target("canvas"), Target(Target::Word{"canvas"}));
}

TEST(BlRefs, Placements) {
  // A count of zero reads, a negative or empty one does not. Spaces around the arguments and the
  // page name are dropped. A ")" inside double quotes belongs to the name and does not close the
  // call.
  const Case cases[] = {
      {"front", "front"},
      {"back", "back"},
      {"front(2)", "front(2)"},
      {"back(0)", "back(0)"},
      {"front()", {}},
      {"front(-1)", {}},
      {"parent(#x,canvas(Page 2))", "parent(#x,canvas(Page 2))"},
      {"parent(#x, canvas( Page 2 ))", "parent(#x,canvas(Page 2))"},
      {"parent(canvas)", "parent(canvas)"},
      {"parent(#x,page(2))", {}},
      {"after(#a,#b)", {}},
      {"after()", {}},
      {"after('A b')", "after(\"A b\")"},
      {"clone(#a)", "clone(#a)"},
      {"replace(00a3f1c29b7e4d10)", "replace(00a3f1c29b7e4d10)"},
      {"sideways(#a)", {}},
      {"parent(#x,canvas(\"a)\"))", "parent(#x,canvas(\"a)\"))"},
  };
  for (const auto& c : cases) {
    const auto p = parse_placement(c.text);
    ASSERT_EQ(p.has_value(), c.printed.has_value()) << c.text;
    if (!p) continue;
    EXPECT_EQ(fmt_placement(*p), *c.printed) << c.text;
    EXPECT_EQ(parse_placement(fmt_placement(*p)), p) << c.text;
  }
  EXPECT_EQ(parse_placement("parent(#x,canvas(Page 2))"),
            Placement(Placement::Parent{Target::Handle{"x"}, "Page 2"}));
  for (std::string_view w : {"after(#a)", "before(#a)", "replace(#a)"})
    EXPECT_TRUE(is_leading_placement(w)) << w;
  // "after()" has a leading name but no target, so it is no placement and cannot lead.
  for (std::string_view w : {"parent(#a)", "clone(#a)", "front", "after()"})
    EXPECT_FALSE(is_leading_placement(w)) << w;
}

TEST(BlRefs, PageNamesAlwaysReadBack) {
  // Page names that would break the call are written quoted; a quoted page name is decoded.
  for (std::string_view page : {"Page 2", "a)", "x,y", " pad", "\"q\"", "", "tab\there"}) {
    // Printed bare, the name "a)" would give "canvas(a))", where its own bracket closes the call
    // too early.
    const Placement p = Placement::Parent{Target::Word{"canvas"}, std::string(page)};
    EXPECT_EQ(parse_placement(fmt_placement(p)), p) << fmt_placement(p);
  }
  EXPECT_EQ(parse_canvas("canvas(Components)"), "Components");
  EXPECT_EQ(parse_canvas("canvas(\"A, B\")"), "A, B");
  // Empty brackets name no page, so the empty name in the loop above must print in another form to
  // read back.
  EXPECT_FALSE(parse_canvas("canvas()"));
  EXPECT_FALSE(parse_canvas("canvas[x]"));
}

TEST(BlRefs, Directives) {
  EXPECT_EQ(parse_row_directive("delete", "#a"),
            RowDirective(RowDirective::Delete{Target::Handle{"a"}}));
  EXPECT_FALSE(parse_row_directive("delete", ""));
  EXPECT_FALSE(parse_row_directive("delete", "#a,#b"));
  EXPECT_FALSE(parse_row_directive("erase", "#a"));
  const auto d = parse_row_directive("ungroup", "\"Card\"");
  ASSERT_TRUE(d);
  EXPECT_EQ(fmt_row_directive(*d), "ungroup(\"Card\")");
  EXPECT_EQ(fmt_row_directive(*parse_row_directive("redo", "00a3f1c29b7e4d10")),
            "redo(00a3f1c29b7e4d10)");
}

TEST(BlRefs, Lines) {
  // Parts may come in any order but print in a fixed one: len before angle, from before to, route
  // before intent. Two p(...) points become from and to, and must be numeric. Lengths mixed with
  // ends, repeated ends, zero and infinite lengths are refused.
  const Case cases[] = {
      {"1,40", "line(1,40)"},
      {"len(120)", "line(len(120))"},
      {"len(0)", {}},
      {"len(abc)", {}},
      {"angle(45),len(10)", "line(len(10),angle(45))"},
      {"to(#b),from(#a)", "line(from(#a),to(#b))"},
      {"from(#a,t,0.25),to(#b,r)", "line(from(#a,t,0.25),to(#b,r))"},
      {"from(#a),to(#b),intent(flow),route(elbow)",
       "line(from(#a),to(#b),route(elbow),intent(flow))"},
      {"from(#a),to(#b),avoid(all)", "line(from(#a),to(#b),avoid(all))"},
      {"from(#a),to(\"Box\")", {}},
      {"from(#a,x),to(#b)", {}},
      {"from(#a),to(#b),route(curvy)", {}},
      {"from(#a),to(#b),len(3)", {}},
      {"from(#a),from(#b),to(#c)", {}},
      {"p(0,0),p(10,10)", "line(from(0,0),to(10,10))"},
      {"p(#a),p(#b)", {}},
      {"p(0,0),p(1,1),p(2,2)", {}},
      {"", {}},
      {"len(1),x", {}},
      {"from(10,abc),to(#b)", {}},
      {"from(1,2),to(00a3f1c29b7e4d10,br,1)", "line(from(1,2),to(00a3f1c29b7e4d10,br,1))"},
      {"len(inf)", {}},
  };
  for (const auto& c : cases) {
    const auto l = parse_line(c.text);
    ASSERT_EQ(l.has_value(), c.printed.has_value()) << c.text;
    if (!l) continue;
    const std::string printed = fmt_line(*l);
    EXPECT_EQ(printed, *c.printed) << c.text;
    // `fmt_line` gives the whole head but `parse_line` takes just the arguments, so "line(" and
    // ")" come off first.
    EXPECT_EQ(parse_line(paren_call(printed)->inner), l) << c.text;
  }
  EXPECT_EQ(parse_line("1,40"), LineSpec(LineSpec::Box{1, 40}));
  // A first number is not enough for a point: both coordinates must read.
  EXPECT_FALSE(parse_endpoint("10,abc"));
}

}  // namespace
}  // namespace pelm::doc::bl
