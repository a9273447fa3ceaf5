// The printer: pages print back exactly as read until edited, then canonically; and the canonical
// round trips that used to lose or change data.
#include "doc/bl/print.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "doc/bl/parse.h"
#include "doc/bl/roundtrip.h"

namespace pelm::doc::bl {
namespace {

Document page(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc.has_value()) << text << "\n" << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Document{};
}

void touch(Element& e) {
  e.edit([](Element&) {});
}

std::vector<FillLayer> fill(uint8_t red) {
  return {FillLayer{.paint = Paint::Solid{.color = ColorSpec::Hex{Color{red, 0, 0, 255}}}}};
}

// The element's printed lines after its own row.
std::string rows_after_head(const Element& e) {
  std::string out;
  print_element(e, 0, out);
  return out.substr(out.find('\n') + 1);
}

ContinuationAnchor region(uint32_t r) {
  return ContinuationAnchor(ContinuationAnchor::Region{r});
}

TEST(BlPrintVerbatim, UnchangedPagesPrintBackExactly) {
  const std::vector<std::string> pages = {
      "bp:v1\n---\n",
      "bp:v1\n",
      "bp:v1",
      "bp:v1\n0000000000000001 r\n",
      "bp:v1\n---\n0000000000000001 r",
      "bp:v1\ncanvas:\n  zeta: 1\n  gen: 3\n  gen: x\n  background:#FFFFFF\n  designSystem: a\n"
      "   - more\n---\n0000000000000001 fr\n",
      "bp:v1\n---\n\n// one\n  # two\n0000000000000001 fr   \"N\"   p(1,2)  // c\n  -- three\n"
      "  0000000000000002 r\n    x y z\n  after the child\n\n  0000000000000003 r foo(1) s(1,1) "
      "s(2,2)\n"
      "  last inner\n#\n\nbp:end\nanything: here\n\n  at all",
      "bp:v1\n---\n0000000000000001 t(\"a\")\n  spans[(\"a\",b)] // kept\n  0000000000000002 r\n"
      "  spans[(\"a\",i)]\n  // orphan comment\n",
  };
  for (const std::string& text : pages) EXPECT_EQ(print(page(text)), text);
}

TEST(BlPrintVerbatim, InnerLinesStayBetweenTheirChildren) {
  const std::string text =
      "bp:v1\n---\n0000000000000001 fr\n  0000000000000002 r\n  0000000000000003 fr\n    "
      "0000000000000004 r\n"
      "  stored as text\n  0000000000000005 r\n";
  Document d = page(text);
  EXPECT_EQ(d.roots[0].rare->inner_line_pos.items()[0], 2u);
  const std::string once = print(d);
  EXPECT_EQ(once, text);
  EXPECT_EQ(print(page(once)), text);
}

// A chain of rows printed as read, at every depth up to past the point where the indentation
// stops fitting one fixed block of blanks, as a page and as a subtree indented further.
TEST(BlPrintVerbatim, RowsKeepTheirIndentationAtEveryDepth) {
  std::string text = "bp:v1\n---\n";
  std::string subtree;
  for (int depth = 0; depth < 40; ++depth) {
    char row[64];
    std::snprintf(row, sizeof row, "%016x r s(%d,1)\n", depth + 1, depth);
    text += std::string(2 * depth, ' ') + row;
    subtree += std::string(2 * depth + 6, ' ') + row;
  }
  const Document d = page(text);
  EXPECT_EQ(print(d), text);
  std::string rows;
  print_element(d.roots[0], 3, rows);
  EXPECT_EQ(rows, subtree);
}

// Inner lines of a block whose children have no inner lines of their own while their children do:
// each line stays after the whole subtree it followed, also when several blocks close at once,
// and when the rows between them are printed canonically.
TEST(BlPrintVerbatim, InnerLinesSkipBlocksWithoutThem) {
  const std::vector<std::string> pages = {
      // a: inner lines around b, whose child d has its own, with e after d
      "bp:v1\n---\n0000000000000001 fr\n  a first\n  0000000000000002 fr\n    0000000000000004 fr\n"
      "      d inner\n    0000000000000005 r\n  after b\n  0000000000000003 r\n  last\n",
      // three blocks close at once, each with inner lines left over
      "bp:v1\n---\n0000000000000001 fr\n  0000000000000002 fr\n    0000000000000003 fr\n"
      "      0000000000000004 r\n      three\n    two\n  one\n0000000000000005 r\n",
      // the block between has no inner lines and closes with its parent's
      "bp:v1\n---\n0000000000000001 fr\n  0000000000000002 fr\n    0000000000000003 fr\n"
      "      0000000000000004 r\n      deep\n  one\n",
  };
  for (const std::string& text : pages) {
    Document d = page(text);
    EXPECT_EQ(print(d), text);
    // The rows without inner lines printed canonically: their texts are the same, and so is the
    // page.
    for (Element& r : d.roots) {
      r.walk_mut([](Element& e) {
        if (e.rare->inner_lines.empty()) touch(e);
      });
    }
    EXPECT_EQ(print(d), text);
    std::string rows;
    print_element(d.roots[0], 1, rows);
    std::string indented;
    for (size_t at = text.find("---\n") + 4; at < text.size();) {
      const size_t nl = text.find('\n', at);
      const std::string_view line(text.data() + at, nl - at);
      if (line.starts_with("0000000000000005")) break;
      indented += "  " + std::string(line) + "\n";
      at = nl + 1;
    }
    EXPECT_EQ(rows, indented);
  }
}

// Wide and nested blocks under several roots, with inner lines: the page prints back as read, and
// again with every other element edited (these rows are canonical, so only the walk's order and
// indentation could change the text).
TEST(BlPrintVerbatim, WideAndNestedBlocksKeepTheirOrder) {
  std::string text = "bp:v1\n---\n";
  uint64_t next = 1;
  const auto row = [&](int depth) {
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(next++));
    text += std::string(2 * depth, ' ') + id + " fr\n";
  };
  for (int root = 0; root < 3; ++root) {
    row(0);
    for (int i = 0; i < 70; ++i) {
      row(1);
      if (i % 9 == 0) {
        for (int j = 0; j < 40; ++j) row(2);
        text += "    inner line\n";
        row(2);
      }
    }
  }
  Document d = page(text);
  EXPECT_EQ(print(d), text);
  bool flip = false;
  for (Element& r : d.roots) {
    r.walk_mut([&](Element& e) {
      flip = !flip;
      if (flip && e.rare->inner_lines.empty()) touch(e);
    });
  }
  EXPECT_EQ(print(d), text);
}

TEST(BlPrintCanonical, BuiltDocumentsAndHeaders) {
  EXPECT_EQ(print(Document{}), "bp:v1\ncanvas:\n---\n");

  Document d = page("bp:v1\ncanvas:\n  zeta: 1\n  gen: 3\n  background: #FFFFFF\n---\n");
  d.header.gen = 4;
  EXPECT_EQ(print(d), "bp:v1\ncanvas:\n  zeta: 1\n  gen: 4\n  background: #FFFFFF\n---\n");
  d.header.background_color = Color{1, 2, 3, 255};
  d.header.blackboard_color = Color{0, 0, 0, 0};
  EXPECT_EQ(print(d),
            "bp:v1\ncanvas:\n  zeta: 1\n  gen: 4\n  background: #010203\n  blackboardColor: "
            "#00000000\n---\n");

  Document two_lines = page("bp:v1\ncanvas:\n  designSystem: acme\n    more\n---\n");
  two_lines.header.lines.reset();
  EXPECT_EQ(print(two_lines), "bp:v1\ncanvas:\n  designSystem: acme\n    more\n---\n");
}

TEST(BlPrintCanonical, EditedRowsKeepOrderCommentsAndContinuations) {
  Document d = page(
      "bp:v1\n---\n0000000000000001 fr s(10,10) // note -- not a dash comment\n"
      "  0000000000000002 t(\"abc\") \"T\" -- dash\n    x\n    // above spans\n    "
      "spans[(\"a\",b)]\n"
      "    0000000000000003 r\n      0000000000000004 c\n");
  touch(d.roots[0]);
  touch(d.roots[0].children[0]);
  d.roots[0].children[0].children[0].children[0].edit([](Element& e) { e.rare.mut().rotation = 10.0; });
  EXPECT_EQ(print(d),
            "bp:v1\n---\n0000000000000001 fr s(10,10) // note -- not a dash comment\n"
            "  0000000000000002 t(\"abc\") \"T\" -- dash\n    x\n    // above spans\n    "
            "spans[(\"a\",b)]\n"
            "    0000000000000003 r\n      0000000000000004 c rot(10)\n");

  Element over(Id{9}, ElementKind::Rect{});
  over.rare.mut().override_target = Target(Target::Handle{"label"});
  std::string out;
  print_element(over, 1, out);
  EXPECT_EQ(out, "  override(#label) r\n");
}

TEST(BlPrintCanonical, RoundTripsThatUsedToChangeThePage) {
  // Each page printed canonically used to read back as a different page, or to lose part of it.
  const std::vector<std::string> pages = {
      // Override ids follow the target, not its spelling.
      "bp:v1\n---\n0000000000000001 inst(#b)\n  override( #label ) r\n  override('x y') r\n",
      // An "ext" before "s(...)" and the size's own extent after it.
      "bp:v1\n---\n0000000000000001 r ext(1,2) s(3,4) ext(5,6)\n",
      // An extent of three numbers, then the size's (found by the fuzz target).
      "bp:v1\n---\n0000000000000001 r s(fill:2,hug:48) ext(10,20,30) rd(1) ext(1,2)\n",
      // An empty "al()" property, and heads read with "()" that print with their own brackets.
      "bp:v1\n---\n0000000000000001 p(1,2) al()\n0000000000000002 al()\n0000000000000003 t()\n",
      // A spans row with a trailing comment, an empty spans row under a comment.
      "bp:v1\n---\n0000000000000001 t(\"abc\")\n  spans[(\"a\",b)] // bold a\n  // none\n  "
      "spans[]\n",
      // Comments above region fills, the second region's group first.
      "bp:v1\n---\n0000000000000001 v(nodes[(0,0),(1,1)])\n  vr(r1) f[(#FF0000)]\n  // two\n"
      "  vr(r2) f[(#00FF00)]\n  // one again\n  vr(r1) f[(#0000FF)]\n",
      // A head the format does not define, read from a call with empty parentheses (fuzz target).
      "bp:v1\n---\n0000000000000001 t\v\v()\n0000000000000002 foo.bar()\n0000000000000003 ()\n",
      // Both extents with a refused "ext" between them (fuzz target).
      "bp:v1\n---\n0000000000000001 r s(1,2) ext(10,20,30) ext(4,5,6) ext(3,4)\n",
      // A word ending in white space other than blanks, printed last (fuzz target).
      "bp:v1\n---\n0000000000000001 al(h) g(8) y(e)\f\f x\n",
      // A header value and a row that end in carriage returns (fuzz target).
      "bp:v1\ncanvas:\n  gen: 4\r\r\r\n---\n0000000000000001 r x\r\r\n",
      // "fixed(...)" survives.
      "bp:v1\n---\n0000000000000001 r fixed(100,40)\n",
  };
  for (const std::string& text : pages) {
    auto fault = check_round_trip(text);
    EXPECT_FALSE(fault.has_value()) << text << "\n" << (fault ? fault->to_string() : "");
  }
}

TEST(BlPrintCanonical, RegeneratedRowsComeBackWithTheirComments) {
  Document d = page(
      "bp:v1\n---\n0000000000000001 v(nodes[(0,0),(1,1)])\n  vr(r1) f[(#FF0000)]\n  // two\n"
      "  vr(r2) f[(#00FF00)]\n  // one again\n  vr(r1) f[(#0000FF)]\n  0000000000000002 r\n");
  touch(d.roots[0]);
  const std::string out = print(d);
  EXPECT_NE(out.find("  // one again\n  vr(r1) f[(#FF0000)]\n  // two\n  vr(r2) f[(#00FF00)]\n  "
                     "vr(r1) f[(#0000FF)]\n"
                     "  0000000000000002 r\n"),
            std::string::npos)
      << out;
}

// Comment groups above region fill rows (comment lines keep their own indentation), matched by
// region when the fills are out of region order and repeat a region: a group whose region has no
// fill (and a spans group on a row without spans) prints first, in entry order; each region's
// groups go above its first fill, in entry order; a later fill of the same region prints alone.
TEST(BlPrintCanonical, RegionCommentGroupsFollowTheirFirstFill) {
  VectorNetwork net;
  net.region_fills = {{3, fill(0x30)}, {1, fill(0x10)}, {3, fill(0x31)}, {2, fill(0x20)}};
  Element e(Id{1}, ElementKind::Vector{net});
  auto& groups = e.rare.mut().anchored_comments;
  groups.push_back({region(2), {"// a"}});
  groups.push_back({region(9), {"// orphan"}});
  groups.push_back({region(3), {"// b", "// b2"}});
  groups.push_back({region(2), {"// c"}});
  groups.push_back({ContinuationAnchor(ContinuationAnchor::Spans{}), {"// s"}});
  EXPECT_EQ(rows_after_head(e),
            "// orphan\n// s\n"
            "// b\n// b2\n  vr(r3) f[(#300000)]\n"
            "  vr(r1) f[(#100000)]\n"
            "  vr(r3) f[(#310000)]\n"
            "// a\n// c\n  vr(r2) f[(#200000)]\n");
}

// The same with fills in region order and groups mostly in order, as on a page that was read:
// groups for regions between, before and after the fills are orphans.
TEST(BlPrintCanonical, RegionCommentGroupsInRegionOrder) {
  VectorNetwork net;
  net.region_fills = {{2, fill(0x20)}, {4, fill(0x40)}, {4, fill(0x41)}, {5, fill(0x50)}};
  Element e(Id{1}, ElementKind::Vector{net});
  auto& groups = e.rare.mut().anchored_comments;
  for (const auto& [r, line] : std::vector<std::pair<uint32_t, std::string>>{
           {2, "// a"}, {3, "// gap"}, {4, "// b"}, {4, "// b2"}, {5, "// c"}, {9, "// after"},
           {1, "// before"}, {5, "// c2"}}) {
    groups.push_back({region(r), {line}});
  }
  EXPECT_EQ(rows_after_head(e),
            "// gap\n// after\n// before\n"
            "// a\n  vr(r2) f[(#200000)]\n"
            "// b\n// b2\n  vr(r4) f[(#400000)]\n"
            "  vr(r4) f[(#410000)]\n"
            "// c\n// c2\n  vr(r5) f[(#500000)]\n");
}

TEST(BlPrintCanonical, DepthIndentsTwoSpacesPerLevel) {
  Element e(Id{5}, ElementKind::Rect{});
  e.rare.mut().comments_before.push_back("// own indentation");
  e.rare.mut().continuation_comments.push_back("kept text");
  std::string out;
  print_element(e, 3, out);
  EXPECT_EQ(out, "// own indentation\n      0000000000000005 r\n        kept text\n");
}

}  // namespace
}  // namespace pelm::doc::bl
