// Hostile input: reference bombs, deep nesting in the text and through references, reference
// cycles, outside access, numbers out of range and style sheets built to make a backtracking
// matcher explode. Each must be refused or defused quickly without recursion.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "svg/read/reader.h"
#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

// Builds SVG texts that are short to write but huge, endless or out of range to resolve, and
// checks what read() makes of them. The bodies go through wrap(), which supplies a 100 by 100 root
// and the xlink namespace. A refused input is recognised by its exact error message, an accepted
// one by its paths or nodes. Several tests pair a refused size with a smaller one of the same
// shape that must still read, so a limit that refuses too much fails as well. The tests share no
// state and can run in any order.
std::string wrap(const std::string& body) {
  return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)~" +
         body + "</svg>";
}

// Paths reachable from the root (clip path and mask content not counted).
size_t count_paths(const Tree& t) {
  // An explicit stack keeps the count free of recursion, so the deep trees accepted by the depth
  // tests cannot exhaust the call stack here.
  size_t n = 0;
  std::vector<NodeId> work{t.root};
  while (!work.empty()) {
    // The reference points into the tree and not into the work list, so it stays valid through the
    // pop and the insert below.
    const Node& node = t.node(work.back());
    work.pop_back();
    if (const Group* g = std::get_if<Group>(&node))
      work.insert(work.end(), g->children.begin(), g->children.end());
    n += std::holds_alternative<Path>(node);
  }
  return n;
}

// Ten levels of ten uses each: 10^10 rectangles once expanded.
std::string use_bomb(int levels, int fan) {
  std::string s = R"~(<defs><rect id="l0" width="1" height="1"/>)~";
  // Each group holds `fan` uses of the group one level down, so level i draws fan^i rectangles.
  // With three levels of ten, l1 draws 10, l2 draws 100 and l3 draws 1000.
  for (int i = 1; i <= levels; ++i) {
    s += "<g id=\"l" + std::to_string(i) + "\">";
    for (int k = 0; k < fan; ++k) s += "<use href=\"#l" + std::to_string(i - 1) + "\"/>";
    s += "</g>";
  }
  // The definitions draw nothing by themselves; this single use of the top level sets off the
  // whole expansion.
  s += "</defs><use href=\"#l" + std::to_string(levels) + "\"/>";
  return wrap(s);
}

TEST(Hostile, UseBombIsRefusedBeforeExpansion) {
  auto tree = read(use_bomb(10, 10));
  ASSERT_FALSE(tree);
  // The exact message matters: a refusal for another reason, such as a parse error in the
  // generated text, would otherwise pass unnoticed.
  EXPECT_EQ(tree.error().message,
            "the SVG has more than 4000000 elements once its use references are expanded");
  // A modest fan-out of the same shape still reads: 10^3 rectangles.
  auto small = read(use_bomb(3, 10));
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(count_paths(*small), 1000u);
}

// Markers whose content draws markers: a hundred vertices at each of four levels.
std::string marker_bomb(int levels) {
  std::string pts;
  // A hundred points give 98 middle vertices, since marker-mid skips the first and the last.
  for (int i = 0; i < 100; ++i) pts += std::to_string(i) + "," + std::to_string(i % 7) + " ";
  std::string s = "<defs>";
  for (int k = 0; k < levels; ++k) {
    s += "<marker id=\"m" + std::to_string(k) + "\">";
    // The content of each marker but the last is a polyline carrying the next marker, so every
    // level multiplies the count by 98. Four levels would end in 98^4, about 92 million,
    // rectangles. The last marker holds a plain rectangle and ends the chain.
    if (k + 1 < levels)
      s += "<polyline points=\"" + pts + "\" marker-mid=\"url(#m" + std::to_string(k + 1) + ")\"/>";
    else
      s += R"~(<rect width="1" height="1"/>)~";
    s += "</marker>";
  }
  return wrap(s + "</defs><g marker-mid=\"url(#m0)\"><polyline points=\"" + pts + "\"/></g>");
}

TEST(Hostile, MarkerBombIsRefusedBeforeExpansion) {
  auto tree = read(marker_bomb(4));
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "the SVG has more than 4000000 elements once its use references are expanded");
  // Two levels: 98 middle vertices, each marker holding a polyline with 98 more.
  auto fine = read(marker_bomb(2));
  ASSERT_TRUE(fine) << fine.error().message;
  // The outer polyline is one path. Each of its 98 middle vertices draws the polyline of m0, and
  // that draws 98 rectangles from m1: 1 + 98 * 99 = 9703.
  EXPECT_EQ(count_paths(*fine), 1u + 98u * (1u + 98u));
}

TEST(Hostile, MarkersPassedThroughAUseToAGroupCount) {
  // Each marker's content hands its marker to a group of polylines through a use.
  std::string pts;
  for (int i = 0; i < 100; ++i) pts += std::to_string(i) + "," + std::to_string(i % 7) + " ";
  // The shared polyline names no marker itself. It gets one by inheritance through the use that
  // draws it, so its cost depends on where it is used and cannot be read off the element alone.
  std::string s = "<defs><g id=\"lines\"><polyline points=\"" + pts + "\"/></g>";
  for (int k = 0; k < 4; ++k) {
    s += "<marker id=\"m" + std::to_string(k) + "\">";
    if (k < 3)
      s += "<g marker-mid=\"url(#m" + std::to_string(k + 1) + ")\"><use href=\"#lines\"/></g>";
    else
      s += R"~(<rect width="1" height="1"/>)~";
    s += "</marker>";
  }
  s += "</defs><g marker-mid=\"url(#m0)\"><use href=\"#lines\"/></g>";
  auto tree = read(wrap(s));
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "the SVG has more than 4000000 elements once its use references are expanded");
}

TEST(Hostile, MaskContentCountsForEachMaskedElement) {
  // A mask whose content draws 10^4 rectangles, used by 500 elements of different sizes.
  std::string s = R"~(<defs><g id="g0"><rect width="1" height="1"/></g>)~";
  // Four levels of ten uses make g4 draw 10^4 rectangles, far below the limit when drawn once.
  for (int i = 1; i <= 4; ++i) {
    s += "<g id=\"g" + std::to_string(i) + "\">";
    for (int k = 0; k < 10; ++k) s += "<use href=\"#g" + std::to_string(i - 1) + "\"/>";
    s += "</g>";
  }
  s += R"~(<mask id="m" maskContentUnits="objectBoundingBox"><use href="#g4"/></mask></defs>)~";
  // The widths run from 1 to 500 and the mask content is measured in units of the masked element's
  // box, so one resolved copy does not fit them all. 500 copies of 10^4 rectangles make 5,000,000,
  // which is over the limit of 4,000,000.
  for (int i = 0; i < 500; ++i)
    s += "<rect width=\"" + std::to_string(i + 1) + "\" height=\"1\" mask=\"url(#m)\"/>";
  auto tree = read(wrap(s));
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "the SVG has more than 4000000 elements once its use references are expanded");
}

// Groups that each use the one before: shallow in the text, deep once resolved.
std::string use_chain(int n) {
  std::string s = R"~(<defs><rect id="c0" width="1" height="1"/>)~";
  for (int i = 1; i <= n; ++i)
    s += "<g id=\"c" + std::to_string(i) + "\"><use href=\"#c" + std::to_string(i - 1) + "\"/></g>";
  return wrap(s + "</defs><use href=\"#c" + std::to_string(n) + "\"/>");
}

TEST(Hostile, ResolvedDepthIsBounded) {
  // Each link costs two levels, one for the use and one for the group it draws. 600 links
  // therefore reach about 1200 levels and pass the limit of 1024, while 400 links stay near 800.
  auto deep = read(use_chain(600));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message,
            "the SVG nests more than 1024 levels once its use references are expanded");
  auto fine = read(use_chain(400));
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(count_paths(*fine), 1u);
}

TEST(Hostile, TextDepthIsBounded) {
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<g>";
    s += R"~(<rect width="1" height="1"/>)~";
    for (int i = 0; i < n; ++i) s += "</g>";
    return wrap(s);
  };
  // This limit concerns the nesting of the text itself and has its own message, different from the
  // one for depth reached through references. 1000 groups plus the root and the rectangle still
  // fit under 1024.
  auto deep = read(nested(1100));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "the SVG nests elements more than 1024 levels deep");
  auto fine = read(nested(1000));
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(count_paths(*fine), 1u);
}

TEST(Hostile, ReferenceCyclesAreDropped) {
  struct Case {
    const char* name;
    const char* body;
    size_t paths;  // what survives
  };
  // A cycle costs only the reference that closes it, and the document still reads. With two groups
  // using each other, drawing `a` gives its rectangle and enters `b`, whose use of `a` is dropped;
  // drawing `b` then gives the rectangle of `a` once more, hence 2. In the clip and mask cases the
  // one path is the 9 by 9 rectangle: it must stay visible, and the 5 by 5 content is not
  // reachable from the root.
  const Case cases[] = {
      {"use of itself", R"~(<use id="u" href="#u"/><rect width="1" height="1"/>)~", 1},
      {"use of an ancestor", R"~(<g id="a"><rect width="1" height="1"/><use href="#a"/></g>)~", 1},
      {"two groups using each other",
       R"~(<g id="a"><rect width="1" height="1"/><use href="#b"/></g><g id="b"><use href="#a"/></g>)~",
       2},
      {"through a symbol",
       R"~(<symbol id="s"><rect width="1" height="1"/><use href="#t"/></symbol><g id="t"><use href="#s"/></g>)~",
       1},
      {"gradient href loop",
       R"~(<linearGradient id="a" href="#b"><stop offset="0"/><stop offset="1"/></linearGradient><linearGradient id="b" href="#a"/><rect width="1" height="1" fill="url(#a)"/>)~",
       1},
      {"pattern href loop",
       R"~(<pattern id="p" href="#q"/><pattern id="q" href="#p"/><rect width="1" height="1" fill="url(#p)"/>)~",
       1},
      {"clip path using itself",
       R"~(<clipPath id="c"><rect width="5" height="5" clip-path="url(#c)"/></clipPath><rect width="9" height="9" clip-path="url(#c)"/>)~",
       1},
      {"clip path clipped by itself",
       R"~(<clipPath id="c" clip-path="url(#c)"><rect width="5" height="5"/></clipPath><rect width="9" height="9" clip-path="url(#c)"/>)~",
       1},
      {"mask using itself",
       R"~(<mask id="m"><rect width="5" height="5" fill="white" mask="url(#m)"/></mask><rect width="9" height="9" mask="url(#m)"/>)~",
       1},
      {"masks masking each other",
       R"~(<mask id="m" mask="url(#n)"><rect width="5" height="5" fill="white"/></mask><mask id="n" mask="url(#m)"><rect width="5" height="5" fill="white"/></mask><rect width="9" height="9" mask="url(#m)"/>)~",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = read(wrap(c.body));
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(count_paths(*tree), c.paths) << dump(*tree);
  }
}

TEST(Hostile, GradientAndPatternLoopsPaintAsTheSvgSays) {
  auto tree = read(wrap(
      R"~(<linearGradient id="a" href="#b"><stop offset="0"/><stop offset="1"/></linearGradient><linearGradient id="b" href="#a"/><rect width="1" height="1" fill="url(#a)"/><pattern id="p" href="#p"/><rect width="1" height="1" fill="url(#p)"/>)~"));
  ASSERT_TRUE(tree);
  std::vector<const Path*> paths;
  // The nodes are scanned in list order, which here follows the document: first the rectangle
  // filled with the gradient, then the one filled with the pattern.
  for (const Node& n : tree->nodes)
    if (auto* p = std::get_if<Path>(&n)) paths.push_back(p);
  ASSERT_EQ(paths.size(), 2u);
  // A looping chain ends where it would repeat: the gradient keeps its own stops.
  ASSERT_TRUE(paths[0]->fill);
  EXPECT_TRUE(std::holds_alternative<LinearGradient>(paths[0]->fill->paint));
  ASSERT_TRUE(paths[1]->fill);
  EXPECT_TRUE(std::holds_alternative<Pattern>(paths[1]->fill->paint));
}

TEST(Hostile, NothingOutsideTheTextIsRead) {
  // An external entity is never expanded; an unknown entity reference stays as written.
  auto entity = read(
      R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)~"
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text id="t">&x;</text></svg>)~");
  // Refusing the document and reading it are both accepted. What must not happen is that words of
  // the named file turn up in the text.
  if (entity) {
    for (const Node& n : entity->nodes)
      if (auto* t = std::get_if<Text>(&n)) {
        for (const auto& c : t->chunks) EXPECT_EQ(c.text.find("root"), std::string::npos);
      }
  }
  // Images and uses that point outside the file give nothing.
  auto refs =
      read(wrap(R"~(<image href="file:///etc/hosts" width="5" height="5"/>)~"
                R"~(<image xlink:href="https://example.invalid/a.png" width="5" height="5"/>)~"
                R"~(<image href="a.png" width="5" height="5"/><use href="other.svg#x"/>)~"));
  ASSERT_TRUE(refs);
  // Only the root group is left: a reference that yields nothing must not leave an empty group
  // behind either.
  EXPECT_EQ(refs->nodes.size(), 1u) << dump(*refs);
}

TEST(Hostile, ACanaryFileIsNeverOpenedThroughAnyReference) {
  // Every kind of reference an SVG can make to another file points at a canary; the kernel
  // reports any open or read of it.
  char dir_tmpl[] = "/tmp/svg-canary-XXXXXX";
  // mkdtemp replaces the X characters in the array itself, so the directory path may be taken from
  // it only after this call.
  ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
  const std::filesystem::path dir = dir_tmpl;
  const std::string canary = (dir / "canary.svg").string();
  {
    std::ofstream out(canary);
    out << R"~(<svg xmlns="http://www.w3.org/2000/svg"><rect id="x" width="9" height="9"/></svg>)~";
  }
  // Non-blocking, because the expected outcome is that no event arrives, and a blocking read would
  // then wait forever.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The watch is added after the canary has been written and closed; otherwise the test's own open
  // would be reported.
  ASSERT_GE(inotify_add_watch(fd, canary.c_str(), IN_OPEN | IN_ACCESS), 0);
  const std::string url = "file://" + canary;
  // The same file as an absolute path, as a file URL and as a relative name, since each could be
  // resolved by different code.
  const std::string refs[] = {canary, url, "canary.svg"};
  for (const std::string& r : refs) {
    SCOPED_TRACE(r);
    const std::string text =
        "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\"" + r + "\"?>"
        "<!DOCTYPE svg SYSTEM \"" + r + "\" [<!ENTITY ext SYSTEM \"" + r + "\">"
        "<!ENTITY % par SYSTEM \"" + r + "\"> %par; <!ENTITY inner \"&ext;\">]>" +
        wrap("<style>@import url(" + r + "); @font-face { font-family: F; src: url(" + r +
             "); } rect { fill: url(" + r + "#x) }</style>"
             "<image href=\"" + r + "\" width=\"5\" height=\"5\"/>"
             "<image xlink:href=\"" + r + "\" width=\"5\" height=\"5\"/>"
             "<use href=\"" + r + "#x\"/><use xlink:href=\"" + r + "#x\"/>"
             "<rect width=\"5\" height=\"5\" fill=\"url(" + r + "#g)\" stroke=\"url(" + r +
             "#g) red\" clip-path=\"url(" + r + "#c)\" mask=\"url(" + r + "#m)\" filter=\"url(" +
             r + "#f)\" marker-start=\"url(" + r + "#k)\" style=\"background: url(" + r + ")\"/>"
             "<path d=\"M0 0 L5 5\" marker-end=\"url(" + r + "#k)\"/>"
             "<linearGradient id=\"l\" href=\"" + r + "#g\"/><rect width=\"1\" height=\"1\" fill=\"url(#l)\"/>"
             "<pattern id=\"p\" href=\"" + r + "#p\"/>"
             "<text><textPath href=\"" + r + "#x\">a</textPath><tref href=\"" + r + "#x\"/>&ext;&inner;</text>"
             "<script href=\"" + r + "\"/><a href=\"" + r + "\"><rect width=\"1\" height=\"1\"/></a>"
             "<foreignObject><iframe xmlns=\"http://www.w3.org/1999/xhtml\" src=\"" + r + "\"/></foreignObject>"
             "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + r + "\"/>"
             "<filter id=\"f\"><feImage href=\"" + r + "\"/></filter>");
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);  // so that the relative reference would resolve
    auto tree = read(text);
    // Restored before the checks, so that later code does not run in a directory that is removed
    // at the end.
    std::filesystem::current_path(cwd);
    // References to other files are ignored without an error, so the document as a whole must
    // still read.
    EXPECT_TRUE(tree) << (tree ? "" : tree.error().message);
    alignas(inotify_event) char buf[4096];
    // The global read() is meant, not the SVG reader. With no event queued it returns -1; a
    // positive count means that something opened or read the canary.
    EXPECT_LT(::read(fd, buf, sizeof buf), 1) << "the canary was opened";
  }
  ::close(fd);
  std::filesystem::remove_all(dir);
}

TEST(Hostile, NumbersOutOfRange) {
  // A segment that leaves the float range is dropped; the rest of the path stays.
  auto seg = read(wrap(R"~(<path d="M0 0 L10 0 L1e39 5 L10 10 Z"/>)~"));
  ASSERT_TRUE(seg);
  // The root group and the path: a shape without a transform or effects gets no group of its own.
  ASSERT_EQ(seg->nodes.size(), 2u);
  const Path& p = std::get<Path>(seg->nodes[1]);
  // 1e39 is above the largest float, about 3.4e38, so that line goes, and the lines to (10, 0) and
  // (10, 10) remain with the move and the close.
  EXPECT_EQ(p.data.verbs, (std::vector<Verb>{Verb::Move, Verb::Line, Verb::Line, Verb::Close}));
  for (Point q : p.data.points) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
  // A transform with an entry that is not finite hides what it places.
  for (const char* t : {"scale(1e39)", "translate(1e400 0)", "matrix(1 0 0 1 0 1e39)"}) {
    SCOPED_TRACE(t);
    auto tree =
        read(wrap(std::string(R"~(<g transform=")~") + t +
                  R"~("><rect width="1" height="1"/></g><rect width="2" height="2" transform=")~" +
                  t + R"~("/>)~"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(count_paths(*tree), 0u) << dump(*tree);
  }
}

TEST(Hostile, DescendantChainsDoNotBacktrack) {
  // A selector whose leftmost compound never matches, against a chain of 800 nested groups:
  // a backtracking matcher tries every way to place 30 compounds on 800 ancestors.
  std::string sel = ".never";
  for (int i = 0; i < 30; ++i) sel += " g";
  sel += " rect";
  std::string sheet;
  // Neither selector can match, as no element has the class `never`, but the 30 `g` compounds all
  // find candidates among the ancestors before the search fails. The rule is repeated 50 times to
  // multiply the cost.
  for (int i = 0; i < 50; ++i) sheet += sel + " > g rect, " + sel + " { fill: red }\n";
  std::string body = "<style>" + sheet + "</style>";
  // 800 levels stay below the depth limit of 1024, so the document is not refused before its
  // styles are matched.
  for (int i = 0; i < 800; ++i) body += "<g>";
  body += R"~(<rect width="1" height="1" fill="green"/>)~";
  for (int i = 0; i < 800; ++i) body += "</g>";
  auto tree = read(wrap(body));
  ASSERT_TRUE(tree);
  for (const Node& n : tree->nodes)
    if (auto* p = std::get_if<Path>(&n)) {
      // The fill attribute must win, since no rule applies. There is no time check: a matcher that
      // backtracks would simply not finish.
      EXPECT_EQ(std::get<Color>(p->fill->paint), (Color{0, 128, 0}));
    }
}

}  // namespace
}  // namespace pelm::svg
