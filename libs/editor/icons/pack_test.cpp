/*
 * Checks how pack texts and compressed packs are read, and what a Library then answers from them.
 * Each test joins a header, a set line, style lines and icon lines into a small pack, so a case
 * departs from a good pack in one detail. The reader tests compare exact errors or parsed fields,
 * and the byte tests first put the text through deflate_text. The last test moves a parsed pack
 * into Library::make and follows tags through resolve and source to a drawing's markup.
 */
#include "editor/icons/pack.h"

#include <gtest/gtest.h>

#include "editor/icons/library.h"
#include "editor/icons/test_pack.h"

namespace pelm::editor::icons {
namespace {

using testing::deflate_text;
using testing::kHeader;
using testing::pack_of;

const std::string kSet = "set\tdemo\tDemo Icons\t1.0\tMIT\thttps://example.org\n";
// Placed before kFill, this becomes style 0 and kFill style 1. The two differ in kind, view box
// and stroke width, so a mix-up of the styles shows in the results.
const std::string kStroke =
    "style\toutline\tOutline\tstroke\t0 0 24 24\tfill=\"none\" stroke=\"currentColor\"\t2\n";
const std::string kFill = "style\tsolid\tSolid\tfill\t0 0 20 20\t\t0\n";

std::string styles(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "style\ts" + std::to_string(i) + "\tS\tfill\t0 0 1 1\t\t0\n";
  return s;
}

TEST(Pack, ReaderTable) {
  const std::string base = std::string(kHeader) + kSet + kStroke + kFill;
  // Two bytes of "i" and tab, 70 letters and a two-byte character make 74 bytes. The error quotes
  // just the first 60, that is "i", the tab and 58 letters.
  const std::string long_line = "i\t" + std::string(70, 'a') + "\u00e9";
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  // Faults of the whole pack carry no line number, while a bad line is quoted with its number. The
  // cases also fix what is tolerated: an empty line is skipped but one holding a carriage return
  // is not, "+1" is a style index but "-1" and "1 " are not, and a style may follow an icon as
  // long as it precedes the drawing that uses it.
  const Case cases[] = {
      {"", "an icon pack without a set or styles"},
      {std::string(kHeader) + kSet, "an icon pack without a set or styles"},
      {std::string(kHeader) + "set\t\tT\t1\tMIT\tu\n" + kFill,
       "an icon pack without a set or styles"},
      {"vyx-icons\t1\r\n" + kSet + kFill, "not an icon pack (version 1)"},
      {"vyx-icons\t2\n" + kSet + kFill, "not an icon pack (version 1)"},
      {base + "\ni\tx\t\t\t\n\n0\t<path/>\n", ""},
      {base + "\r\n", "icon pack line 5: \r"},
      {base + "0\t<path/>\n", "icon pack line 5: 0\t<path/>"},
      {base + "i\tx\t\t\t\n2\t<path/>\n", "icon pack line 6: 2\t<path/>"},
      {std::string(kHeader) + kSet + "i\tx\t\t\t\n" + kFill + "0\t<p/>\n", ""},
      {base + "i\tx\t\t\t\n+1\t<path/>\n", ""},
      {base + "i\tx\t\t\t\n-1\t<path/>\n", "icon pack line 6: -1\t<path/>"},
      {base + "i\tx\t\t\t\n1 \t<path/>\n", "icon pack line 6: 1 \t<path/>"},
      {base + "i\tx\t\t\t\n256\t<path/>\n", "icon pack line 6: 256\t<path/>"},
      {base + "i\tx\t\t\t\n0\t\n", "icon pack line 6: 0\t"},
      {std::string(kHeader) + kSet + "style\ta\tA\tfill\t0 0 24 24 px\t\t0\n", ""},
      {std::string(kHeader) + kSet + "style\ta\tA\tfill\t0,0,24,24\t\t0\n",
       "icon pack line 3: style\ta\tA\tfill\t0,0,24,24\t\t0"},
      {std::string(kHeader) + kSet + "style\ta\tA\tFill\t0 0 1 1\t\t0\n",
       "icon pack line 3: style\ta\tA\tFill\t0 0 1 1\t\t0"},
      {std::string(kHeader) + kSet + "style\ta\tA\tfill\t0 0 1 1\t\t 0\n",
       "icon pack line 3: style\ta\tA\tfill\t0 0 1 1\t\t 0"},
      {std::string(kHeader) + kSet + "style\ta\tA\tfill\t0 0 1 1\tfill=\"x\t0\n",
       "icon pack line 3: style\ta\tA\tfill\t0 0 1 1\tfill=\"x\t0"},
      {std::string(kHeader) + kSet + "style\ta\tA\tfill\t0 0 1 1\tfill\t0\n",
       "icon pack line 3: style\ta\tA\tfill\t0 0 1 1\tfill\t0"},
      {std::string(kHeader) + kSet + styles(255), ""},
      {std::string(kHeader) + kSet + styles(256),
       "icon pack line 258: style\ts255\tS\tfill\t0 0 1 1\t\t0"},
      {base + long_line + "\n", "icon pack line 5: " + long_line.substr(0, 60)},
      {base + "i\tx\n", "icon pack line 5: i\tx"},
  };
  for (const Case& c : cases) {
    const auto p = Pack::from_text(c.text);
    if (c.error.empty()) {
      // The streamed p.error() is evaluated only when the check fails, which matters because
      // error() may not be called on a result that holds a pack.
      EXPECT_TRUE(p.has_value()) << c.text << " -> " << p.error();
    } else {
      // ASSERT leaves the test here, since the next line may read error() only when parsing
      // failed.
      ASSERT_FALSE(p.has_value()) << c.text;
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

TEST(Pack, FieldsAndRanges) {
  // The icon fields are name, aliases, tags, category and flags. The lists split at commas alone,
  // so "go right" stays one tag, the empty item between two commas is dropped, and the flag "x"
  // does no harm beside "brand".
  const Pack p = pack_of(std::string(kHeader) + kSet + kStroke + kFill +
                         "i\tarrow\told-arrow,,pointer\tdirection,go right\tArrows\tbrand,x\n"
                         "0\t<path d=\"M1 1\"/>\n1\t<circle r=\"\u00e9\"/>\n");
  EXPECT_EQ(p.id, "demo");
  EXPECT_EQ(p.title, "Demo Icons");
  EXPECT_EQ(p.url, "https://example.org");
  ASSERT_EQ(p.styles.size(), 2u);
  EXPECT_EQ(p.styles[0].kind, StyleKind::Stroke);
  EXPECT_EQ(p.styles[0].attrs, (std::vector<std::pair<std::string, std::string>>{
                                   {"fill", "none"}, {"stroke", "currentColor"}}));
  EXPECT_EQ(p.styles[1].view_box, (std::array<double, 4>{0, 0, 20, 20}));
  ASSERT_EQ(p.icons.size(), 1u);
  const Icon& icon = p.icons[0];
  EXPECT_EQ(icon.aliases, (std::vector<std::string>{"old-arrow", "pointer"}));
  EXPECT_EQ(icon.tags, (std::vector<std::string>{"direction", "go right"}));
  EXPECT_EQ(icon.category_lower, "arrows");
  EXPECT_TRUE(icon.brand);
  ASSERT_EQ(icon.glyphs.size(), 2u);
  // The accented letter takes two bytes, so this range is right only if offsets count bytes. It
  // must also leave out the style index, the tab and the newline.
  const Drawing& d = icon.glyphs[1];
  EXPECT_EQ(p.text.substr(d.start, d.end - d.start), "<circle r=\"\u00e9\"/>");
}

TEST(Pack, FromBytes) {
  const std::string text = std::string(kHeader) + kSet + kFill;
  ASSERT_TRUE(Pack::from_bytes(deflate_text(text)).has_value());
  auto bad = deflate_text(text);
  // Half a stream starts correctly but ends early, so the failure has to come from decompression.
  // Only the message prefix is compared here.
  bad.resize(bad.size() / 2);
  EXPECT_TRUE(Pack::from_bytes(bad).error().starts_with("not an icon pack: "));
  EXPECT_TRUE(Pack::from_bytes({}).error().starts_with("not an icon pack: "));
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
  EXPECT_TRUE(Pack::from_bytes(junk).error().starts_with("not an icon pack: "));
  // This text also lacks a set and styles, so the expected message shows that the UTF-8 check
  // comes before parsing.
  EXPECT_EQ(Pack::from_bytes(deflate_text(std::string(kHeader) + "\xff\n")).error(),
            "not an icon pack: the text is not valid UTF-8");
}

TEST(Pack, SizeCap) {
  // Blank lines pad the text to exactly the cap; one byte more is refused before parsing.
  std::string text = std::string(kHeader) + kSet + kFill;
  // A long run of newlines compresses to a small fraction of its length, so the cap has to be
  // measured on the decompressed text and not on the stream.
  text.resize(kMaxPackText, '\n');
  EXPECT_TRUE(Pack::from_bytes(deflate_text(text)).has_value());
  text.push_back('\n');
  EXPECT_EQ(Pack::from_bytes(deflate_text(text)).error(), "the icon pack is too large");
}

TEST(Library, ResolveSourceAndNames) {
  std::vector<Pack> packs;
  // The icon indices are 0 and 2 for the two "dup" icons, 1 for "star", 3 for "heart" and 4 for
  // "bare".
  packs.push_back(pack_of(std::string(kHeader) + kSet + kStroke + kFill +
                          "i\tdup\t\t\t\n0\t<a/>\n"
                          "i\tstar\tdup,heart,star\t\t\n1\t<b/>\n"
                          "i\tdup\tshine\t\t\n1\t<c/>\n0\t<d/>\n"
                          "i\theart\t\t\t\n0\t<e/>\n"
                          "i\tbare\t\t\t\n"));
  const Library lib = Library::make(std::move(packs));
  // Counts drawings, not icons: 1 + 1 + 2 + 1 + 0, including the one of the first "dup", whose
  // name the later icon takes.
  EXPECT_EQ(lib.glyph_count(), 5u);
  EXPECT_EQ(lib.pack_index("demo"), 0);
  EXPECT_EQ(lib.pack_index("Demo"), std::nullopt);
  // Answers "-" when a tag does not resolve. The parsed reference is dereferenced unchecked, so
  // each tag passed in must be well formed.
  auto body = [&](const char* tag) -> std::string {
    const auto g = lib.resolve(*IconRef::parse(tag));
    if (!g) return "-";
    return lib.source(*g, 3)->body;
  };
  EXPECT_EQ(body("demo/outline/dup"), "<d/>");  // the later icon takes the name
  EXPECT_EQ(body("demo/dup"), "<d/>");          // empty style: lowest style index
  EXPECT_EQ(body("demo/shine"), "<d/>");
  EXPECT_EQ(body("demo/heart"), "<e/>");  // an alias never displaces a name
  EXPECT_EQ(body("demo/star"), "<b/>");
  EXPECT_EQ(body("demo/outline/star"), "-");  // no drawing in that style
  EXPECT_EQ(body("demo/nope/star"), "-");
  EXPECT_EQ(body("demo/bare"), "-");
  EXPECT_EQ(body("other/x"), "-");

  const Glyph g = *lib.resolve(IconRef::make("demo", "", "dup"));
  const IconSource stroke = *lib.source(g, 3);
  // The requested width 3 replaces the style's own width of 2. The fill style below reports no
  // width even though 3 is passed.
  EXPECT_EQ(stroke.stroke, 3);
  // The request left the style empty, and the source names the style that was actually chosen.
  EXPECT_EQ(stroke.icon, IconRef::make("demo", "outline", "dup"));
  EXPECT_EQ(stroke.kind, StyleKind::Stroke);
  const IconSource fill = *lib.source(*lib.resolve(IconRef::make("demo", "solid", "dup")), 3);
  EXPECT_EQ(fill.stroke, std::nullopt);
  EXPECT_EQ(fill.body, "<c/>");
  EXPECT_EQ(lib.icon_ref(g), IconRef::make("demo", "outline", "dup"));

  // Handles from elsewhere answer nothing instead of reading out of range.
  for (Glyph bad : {Glyph::make(99, 0, 0), Glyph::make(0, 1, 0), Glyph::make(0, 0, 7)}) {
    EXPECT_EQ(lib.icon_ref(bad), std::nullopt);
    EXPECT_EQ(lib.source(bad, 1), std::nullopt);
  }
}

}  // namespace
}  // namespace pelm::editor::icons
