// Style sheets through the reader: what matches, in which order the cascade applies it, and
// which selectors drop their rule.
#include "svg/internal/css.h"

#include <gtest/gtest.h>

#include "svg/read/reader.h"
#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

// The fill colours of the paths in document order.
std::vector<Color> fills(const std::string& body) {
  // The tilde in the raw string delimiter lets the text contain a quote followed by a parenthesis.
  auto tree = read(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)~" + body +
                   "</svg>");
  EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
  std::vector<Color> out;
  // EXPECT_TRUE records a failure but does not stop, so this return is needed before the tree is
  // used.
  if (!tree) return out;
  // A path without a fill is recorded as {1, 1, 1}, which differs from all the colours expected
  // below. It makes the comparison fail instead of shortening the list.
  for (const Node& n : tree->nodes)
    if (auto* p = std::get_if<Path>(&n))
      out.push_back(p->fill ? std::get<Color>(p->fill->paint) : Color{1, 1, 1});
  return out;
}

// GREEN has 128 because the keyword `green` is 0x008000; full green is `lime`.
constexpr Color RED{255, 0, 0}, GREEN{0, 128, 0}, BLUE{0, 0, 255};

// Covers both state bits of the Matcher. In the first body the inner .b does not match the prefix
// ".a > .b", as its parent is not .a, but it inherits the mark of the outer .b, and that is what
// the descendant .c needs.
TEST(StyleSheets, CombinatorsMatchWithoutGreedyMistakes) {
  // The nearest .b above the rect sits under another .b, not under .a; the outer .b does.
  EXPECT_EQ(fills(R"~(<style>.a > .b .c { fill: green }</style>
    <g class="a"><g class="b"><g class="b"><rect class="c" width="1" height="1" fill="red"/></g></g></g>)~"),
            std::vector<Color>{GREEN});
  // A child combinator needs the direct parent.
  EXPECT_EQ(fills(R"~(<style>.a > rect { fill: green }</style>
    <g class="a"><rect width="1" height="1" fill="blue"/><g><rect width="1" height="1" fill="blue"/></g></g>)~"),
            (std::vector<Color>{GREEN, BLUE}));
}

// Each body draws one rect, so the result is a single colour that shows which declaration won.
TEST(StyleSheets, CascadeOrder) {
  struct Case {
    const char* name;
    const char* body;
    Color fill;
  };
  // Where order and weight could be confused, the loser comes last: in "id over classes" the class
  // rule follows the id rule, yet 65536 beats 768. The style attribute is set against an id rule,
  // the strongest kind of selector here.
  const Case cases[] = {
      {"sheet over presentation attribute",
       R"~(<style>rect { fill: green }</style><rect fill="red" width="1" height="1"/>)~", GREEN},
      {"style attribute over sheet",
       R"~(<style>#r { fill: red }</style><rect id="r" style="fill: green" width="1" height="1"/>)~",
       GREEN},
      {"id over classes",
       R"~(<style>#r { fill: green } .a.b.c { fill: red }</style><rect id="r" class="a b c" width="1" height="1"/>)~",
       GREEN},
      {"later rule of equal weight",
       R"~(<style>.a { fill: red } .a { fill: green }</style><rect class="a" width="1" height="1"/>)~",
       GREEN},
      {"important over style attribute",
       R"~(<style>rect { fill: green !important }</style><rect style="fill: red" width="1" height="1"/>)~",
       GREEN},
      {"important style attribute over important rule",
       R"~(<style>rect { fill: red !important }</style><rect style="fill: green !important" width="1" height="1"/>)~",
       GREEN},
      {"attribute selectors",
       R"~(<style>[data-x|="en"] { fill: green }</style><rect data-x="en-GB" width="1" height="1" fill="red"/>)~",
       GREEN},
      {"unsupported selector drops the whole rule",
       R"~(<style>rect, rect:hover { fill: red }</style><rect width="1" height="1" fill="green"/>)~",
       GREEN},
      {"sibling combinator drops the rule",
       R"~(<style>g + rect { fill: red }</style><g/><rect width="1" height="1" fill="green"/>)~",
       GREEN},
      {"invalid value keeps the cascade below it",
       R"~(<style>rect { fill: green }</style><rect style="fill: 12px" width="1" height="1"/>)~",
       GREEN},
      {"inherit takes the parent's value",
       R"~(<g fill="green"><rect fill="inherit" width="1" height="1"/></g>)~", GREEN},
      {"currentColor takes the element's colour",
       R"~(<g color="red"><rect color="blue" fill="currentColor" width="1" height="1"/></g>)~",
       BLUE},
      {"other style sheet types are ignored",
       R"~(<style type="text/less">rect { fill: red }</style><rect width="1" height="1" fill="green"/>)~",
       GREEN},
  };
  // The trace puts the case name into a failure message, and EXPECT_EQ lets the remaining cases
  // run after a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fills(c.body), std::vector<Color>{c.fill});
  }
}

TEST(StyleSheets, HugeSheetsAreCutOff) {
  // Rules past the compound budget are ignored: the last rule would paint red.
  std::string sheet;
  // Each rule has two compounds, so the 50000 rules use up the budget of 100000 exactly. The limit
  // only refuses what goes beyond it, so all of these are kept and the single compound of the last
  // rule is the first that does not fit.
  for (size_t i = 0; i < internal::MAX_SHEET_COMPOUNDS / 2; ++i)
    sheet += "g .x" + std::to_string(i) + "{fill:blue}";
  // The rect has no class and no g above it, so none of the blue rules applies. It keeps its green
  // attribute only if the final rule was left out.
  EXPECT_EQ(fills("<style>" + sheet +
                  "rect { fill: red }</style><rect width=\"1\" height=\"1\" fill=\"green\"/>"),
            std::vector<Color>{GREEN});
}

}  // namespace
}  // namespace pelm::svg
