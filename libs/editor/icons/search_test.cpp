/*
 * Checks which icons a library search returns, in what order and in which style. Each test builds
 * packs from tab-separated text, joins them into one Library and compares the ordered hits. Two
 * tests share a fixture and turn the hits into one string, so a single comparison covers pack,
 * name, style and order. The last compares raw indices, because its packs repeat the same icon
 * names.
 */
#include "editor/icons/search.h"

#include <gtest/gtest.h>

#include "editor/icons/library.h"
#include "editor/icons/test_pack.h"

namespace pelm::editor::icons {
namespace {

using testing::kHeader;
using testing::pack_of;

// Two packs: a stroke-and-fill pack and a single-style pack with brand logos.
Library fixture() {
  std::vector<Pack> packs;
  // The number opening a drawing line is the style's position in the pack: 0 is outline, 1 is
  // bold. circle-arrow-up has just drawing 1, so an unfiltered search gives it in bold, while
  // arrow comes back in outline.
  packs.push_back(pack_of(std::string(kHeader) + "set\tline\tLine Icons\t1\tMIT\tu\n" +
                          "style\toutline\tOutline\tstroke\t0 0 24 24\t\t2\n"
                          "style\tbold\tBold\tfill\t0 0 24 24\t\t0\n"
                          "i\tarrow-left\tback\tdirection\tArrows\n0\t<a/>\n1\t<a/>\n"  // 0
                          "i\tarrow\t\tpointer\tArrows\n0\t<a/>\n1\t<a/>\n"             // 1
                          "i\tcircle-arrow-up\t\t\tShapes\n1\t<a/>\n"                   // 2
                          "i\thouse\thome\tbuilding,real estate\tBuildings\n0\t<a/>\n"  // 3
                          "i\tcar_rental\t\t\tTravel\n0\t<a/>\n"                        // 4
                          "i\tparty-popper\t\t\tFun\n0\t<a/>\n"));                      // 5
  // apple is no logo but stands after three of them, so putting logos last visibly changes the
  // order.
  packs.push_back(pack_of(std::string(kHeader) + "set\tglyphs\tMaterial Glyphs\t1\tMIT\tu\n" +
                          "style\tregular\tRegular\tfill\t0 0 16 16\t\t0\n"
                          "i\tarrow-right\t\t\t\n0\t<a/>\n"               // 0
                          "i\tgithub-logo\t\t\tBrands\tbrand\n0\t<a/>\n"  // 1
                          "i\tfastarrow\t\t\tBrands\tbrand\n0\t<a/>\n"    // 2
                          "i\tarrow-logo\t\t\tBrands\tbrand\n0\t<a/>\n"   // 3
                          "i\tapple\t\t\t\n0\t<a/>\n"));                  // 4
  // Pack order fixes the index a set filter uses: line is 0, glyphs is 1.
  return Library::make(std::move(packs));
}

// Writes each hit as pack initial, name and style, such as l:arrow/outline, so packs need
// different first letters. No hits give an empty string.
std::string names(const Library& lib, const std::vector<Glyph>& glyphs) {
  std::string out;
  for (Glyph g : glyphs) {
    if (!out.empty()) out += ' ';
    const auto r = lib.icon_ref(g);
    out += r->pack.substr(0, 1) + ":" + r->name + "/" + r->style;
  }
  return out;
}

TEST(IconSearch, QueryTable) {
  const Library lib = fixture();
  struct Case {
    const char* query;
    SearchFilter filter;
    const char* want;
  };
  // arrow is the exact name, three names start with it, circle-arrow-up has it after a dash and
  // fastarrow inside a word. Match quality outranks pack order: two glyphs hits come before
  // circle-arrow-up.
  const char* arrow =
      "l:arrow/outline l:arrow-left/outline g:arrow-logo/regular g:arrow-right/regular "
      "l:circle-arrow-up/bold g:fastarrow/regular";
  // Pack and style words narrow a longer query. "line bold" leaves no term, so its hits keep file
  // order, whereas "bold arrow" ranks the exact name first. StyleSingle{0} drops circle-arrow-up,
  // which has no drawing 0.
  const Case cases[] = {
      // Exact names, then prefixes, then after-separator matches. A logo the query names joins
      // the ordinary icons; one it does not name stays behind them.
      {"arrow", {}, arrow},
      {"  ARROW  ", {}, arrow},
      {"rrow",
       {},
       "l:arrow/outline l:arrow-left/outline g:arrow-right/regular "
       "l:circle-arrow-up/bold g:fastarrow/regular g:arrow-logo/regular"},
      {"arrow_left", {}, "l:arrow-left/outline"},
      {"back", {}, "l:arrow-left/outline"},                  // alias
      {"real", {}, "l:house/outline l:car_rental/outline"},  // tag prefix, then scattered
      {"build", {}, "l:house/outline"},                      // tag and category prefix
      {"arrow up", {}, "l:circle-arrow-up/bold"},
      {"rental car", {}, "l:car_rental/outline"},  // every term found
      {"ppr", {}, "l:party-popper/outline"},       // scattered letters
      {"pr", {}, ""},                              // too short to scatter
      {"line", {}, ""},                            // a single word is a term
      {"line arrow", {}, "l:arrow/outline l:arrow-left/outline l:circle-arrow-up/bold"},
      {"material arrow", {}, "g:arrow-logo/regular g:arrow-right/regular g:fastarrow/regular"},
      {"line bold", {}, "l:arrow-left/bold l:arrow/bold l:circle-arrow-up/bold"},
      {"bold arrow", {}, "l:arrow/bold l:arrow-left/bold l:circle-arrow-up/bold"},
      {"regular arrow", {}, "g:arrow-logo/regular g:arrow-right/regular g:fastarrow/regular"},
      {"github", {}, "g:github-logo/regular"},
      {"github logo", {}, "g:github-logo/regular"},
      {"", {.brands = true}, "g:github-logo/regular g:fastarrow/regular g:arrow-logo/regular"},
      {"arrow", {.set = 1}, "g:arrow-logo/regular g:arrow-right/regular g:fastarrow/regular"},
      {"arrow",
       {.style = StyleAll{}},
       "l:arrow/outline l:arrow/bold l:arrow-left/outline l:arrow-left/bold "
       "g:arrow-logo/regular g:arrow-right/regular l:circle-arrow-up/bold g:fastarrow/regular"},
      {"arrow",
       {.style = StyleKindOf{false}},
       "l:arrow/bold l:arrow-left/bold g:arrow-logo/regular g:arrow-right/regular "
       "l:circle-arrow-up/bold g:fastarrow/regular"},
      {"arrow", {.style = StyleKindOf{true}}, "l:arrow/outline l:arrow-left/outline"},
      {"arrow",
       {.style = StyleSingle{0}},
       "l:arrow/outline l:arrow-left/outline g:arrow-logo/regular g:arrow-right/regular "
       "g:fastarrow/regular"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(lib, lib.search(c.query, c.filter)), c.want) << c.query;
}

// With no term to rank by, arrow-left stays before arrow. apple, icon 4 of its pack, moves ahead
// of logos 1 to 3.
TEST(IconSearch, EmptyQueryKeepsFileOrderWithLogosLast) {
  const Library lib = fixture();
  EXPECT_EQ(names(lib, lib.search("", {})),
            "l:arrow-left/outline l:arrow/outline l:circle-arrow-up/bold l:house/outline "
            "l:car_rental/outline l:party-popper/outline g:arrow-right/regular g:apple/regular "
            "g:github-logo/regular g:fastarrow/regular g:arrow-logo/regular");
}

TEST(IconSearch, EqualHitsKeepPackAndFileOrder) {
  std::vector<Pack> packs;
  for (const char* id : {"one", "two"}) {
    packs.push_back(pack_of(std::string(kHeader) + "set\t" + id + "\tT\t1\tMIT\tu\n" +
                            "style\ts\tS\tfill\t0 0 1 1\t\t0\n"
                            "i\tbox-b\t\t\t\n0\t<a/>\ni\tbox-a\t\t\t\n0\t<a/>\n"
                            "i\tbox-a\t\t\t\n0\t<b/>\n"));
  }
  const Library lib = Library::make(std::move(packs));
  const auto got = lib.search("box", {});
  // Stops on a wrong count, since extra hits would make the loop read past the six-entry arrays.
  ASSERT_EQ(got.size(), 6u);
  // Both box-a icons (1, then 2) precede box-b (0) although box-b is first in the file; duplicates
  // keep file order, and the whole first pack precedes the second.
  const uint32_t icons[] = {1, 2, 0, 1, 2, 0};
  const uint8_t pack[] = {0, 0, 0, 1, 1, 1};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].icon(), icons[i]) << i;
    EXPECT_EQ(got[i].pack(), pack[i]) << i;
  }
}

}  // namespace
}  // namespace pelm::editor::icons
