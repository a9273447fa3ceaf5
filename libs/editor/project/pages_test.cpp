/*
 * Tests how the text of one design file becomes a list of pages with distinct names, file names
 * and ids, and the project helpers that work with such pages. A clash of names is judged on the
 * folded form and solved by adding a number; file names follow the resulting names and are
 * numbered once more if they still collide. Other tests cover refused input, page files on disk,
 * component variants, element search, unsaved state and forwarding to a text measurer. Inputs are
 * built in memory, except where a test makes files in its own TempDir.
 */
#include "editor/project/pages.h"

#include <gtest/gtest.h>

#include "base/siphash.h"
#include "editor/project/paths.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

using testing::TempDir;

// Pulls one field out in section order, so a whole list is compared at once and a failure shows
// every name.
std::vector<std::string> names_of(const DocPages& d) {
  std::vector<std::string> out;
  for (const auto& p : d.pages) out.push_back(p.name);
  return out;
}
std::vector<std::string> files_of(const DocPages& d) {
  std::vector<std::string> out;
  for (const auto& p : d.pages) out.push_back(p.file);
  return out;
}

TEST(DocPages, NamesFilesAndIds) {
  const std::string text =
      "vyx:v1\n"
      "=== page \"Home\"\nx\n"
      "=== page 0123456789abcdef \"home\"\n"
      "=== page 0123456789abcdef \"HOME\"\n"
      "=== page \"  \"\n"
      "=== page \" Home 2 \"\n"
      "=== page \"a/b\"\n"
      "=== page \"a:b\"\n";
  // "home" and "HOME" both fold to the first name and get 2 and 3 in their own spelling. The blank
  // fourth name becomes "Page 4". " Home 2 " is trimmed, then clashes with "home 2" and takes a
  // number of its own: "Home 2 2".
  const auto d = doc_pages_of(text, "/work/Site.vyx").value();
  EXPECT_EQ(names_of(d), (std::vector<std::string>{"Home", "home 2", "HOME 3", "Page 4", "Home 2 2",
                                                   "a/b", "a:b"}));
  // "a/b" and "a:b" are different page names, but both make the file base "a-b", so the second
  // file needs a number that its page name does not have.
  EXPECT_EQ(files_of(d),
            (std::vector<std::string>{"Home.vyx", "home 2.vyx", "HOME 3.vyx", "Page 4.vyx",
                                      "Home 2 2.vyx", "a-b.vyx", "a-b 2.vyx"}));
  // First section without id: the id of the design file's name; a repeated id becomes random.
  EXPECT_EQ(d.pages[0].id, PageId::of_file("Site.vyx"));
  EXPECT_EQ(d.pages[1].id, PageId{0x0123456789abcdef});
  EXPECT_NE(d.pages[2].id, PageId{0x0123456789abcdef});
  // The replacement id is random, so no exact value can be expected; the set low bit is checked,
  // which also means the id is not zero.
  EXPECT_EQ(d.pages[2].id.value & 1, 1u);
  // insert reports false for an id already in the set, so this loop also covers the ids of
  // sections that give none.
  PageIdSet ids;
  for (const auto& p : d.pages) EXPECT_TRUE(ids.insert(p.id).second);
}

// A name that already ends in a number is kept as written, and the later clash skips it: "HOME"
// finds 2 taken by "Home 2" and gets 3.
TEST(DocPages, NumberedNamesAndFilesStayAsDefined) {
  const auto d =
      doc_pages_of("vyx:v1\n=== page \"Home\"\n=== page \"Home 2\"\n=== page \"HOME\"\n", "S.vyx")
          .value();
  EXPECT_EQ(names_of(d), (std::vector<std::string>{"Home", "Home 2", "HOME 3"}));
  EXPECT_EQ(files_of(d), (std::vector<std::string>{"Home.vyx", "Home 2.vyx", "HOME 3.vyx"}));
}

// Many sections of one name: each clash resumes where the last stopped (no quadratic search),
// and the results are those of trying 2, 3, ... from the start.
TEST(DocPages, ManyClashesOfOneName) {
  std::string text = "vyx:v1\n";
  // The second name lies in the way of the first one's numbers. Sections 0 to 2 give "Page", "Page
  // 2" and "Page 3", section 3 takes "page 5" as it is, section 4 gets "Page 4" and section 5 must
  // skip to "Page 6". Section 10 asks for "page 5" again and becomes "page 5 2".
  for (int i = 0; i < 3000; ++i)
    text += i % 7 == 3 ? "=== page \"page 5\"\n" : "=== page \"Page\"\n";
  const auto d = doc_pages_of(text, "S.vyx").value();
  FreeNames naive_check;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < d.pages.size(); ++i) {
    const std::string wanted = i % 7 == 3 ? "page 5" : "Page";
    // The naive rule, from the start.
    std::string want = wanted;
    // The set holds folded names, so "Page 5" counts as taken once "page 5" is there, while the
    // result keeps the spelling that was asked for.
    for (int n = 2; seen.contains(fold(want)); ++n) want = wanted + " " + std::to_string(n);
    seen.insert(fold(want));
    ASSERT_EQ(d.pages[i].name, want) << i;
  }
}

TEST(DocPages, BareFilesAndErrors) {
  // Text without the container header is one page. Its name, file and id all come from the last
  // component of the path, and no current page is set.
  const auto bare = doc_pages_of("bp:v1\n---\n", "/x/Poster.vyx").value();
  ASSERT_EQ(bare.pages.size(), 1u);
  EXPECT_EQ(bare.pages[0], (DocPage{"Poster", "Poster.vyx", PageId::of_file("Poster.vyx")}));
  EXPECT_EQ(bare.container.current, std::nullopt);

  // A container header with no section after it is an error rather than an empty list, so a
  // successful result here has a page to show.
  auto bad = doc_pages_of("vyx:v1\n", "/x/Poster.vyx");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(bad.error().text(), "/x/Poster.vyx: a design file with no pages");

  TempDir t;
  // A failed read keeps its own kind, so callers can tell a missing file from one with bad
  // content.
  EXPECT_EQ(doc_pages(t / "missing.vyx").error().kind, IoErrorKind::Os);
  t.file("Site.vyx",
         "vyx:v1\ncurrent 00000000000000a1\n=== page 00000000000000a1 \"A\"\n=== page \"B\"\n");
  const auto m = doc_manifest(t / "Site.vyx").value();
  EXPECT_EQ(m.current, PageId{0xa1});
  ASSERT_EQ(m.pages.size(), 2u);
  EXPECT_EQ(m.pages[0], (Entry{"A", "A.vyx", PageId{0xa1}}));
  EXPECT_EQ(m.pages[1].file, "B.vyx");
  EXPECT_EQ(m.save, std::nullopt);
  // "x" is neither an id nor a quoted name. doc_manifest answers with nothing and gives no reason,
  // unlike doc_pages, whose error carries a kind and a text.
  t.file("Bad.vyx", "vyx:v1\n=== page x\n");
  EXPECT_EQ(doc_manifest(t / "Bad.vyx"), std::nullopt);
}

// A body in another encoding would be rewritten with U+FFFD by the next save: the file is refused
// as it is, naming it, and nothing is written beside it.
TEST(DocPages, RefusesTextThatIsNotUtf8) {
  TempDir t;
  // In UTF-8 the bytes E9 and EF each begin a three-byte character, but here a quote and a "v"
  // follow them, so both the page name and the body are ill-formed.
  const std::string latin1 = "vyx:v1\n=== page \"Caf\xe9\"\nbp:v1\n---\ntext \"na\xefve\"\n";
  const auto file = t.file("Menu.vyx", latin1);
  auto r = doc_pages(file);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().text(), file.string() + ": the design file is not UTF-8 text");
  EXPECT_EQ(doc_manifest(file), std::nullopt);
  // A bare page with a stray byte is refused the same way.
  EXPECT_EQ(doc_pages_of("bp:v1\n---\ntext \"\xff\"\n", "/x/P.vyx").error().kind,
            IoErrorKind::InvalidData);
  // The one entry is Menu.vyx itself; a backup or temporary file left in the folder would raise
  // the count.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The number is added to the whole name asked for, so "HOME 2" becomes "HOME 2 2" and not "HOME
// 3".
TEST(Names, FreeNameAmong) {
  const std::vector<std::string> pages = {"Home", "Home 2"};
  EXPECT_EQ(free_name_among(pages, "home"), "home 3");
  EXPECT_EQ(free_name_among(pages, "About"), "About");
  EXPECT_EQ(free_name_among(pages, "HOME 2"), "HOME 2 2");
  // Unlike free_name_among, take also records its result, so equal requests give different names.
  // Spellings that fold alike share the numbering: "Home" gets 3, then "hOME" gets 4.
  FreeNames names(pages);
  EXPECT_EQ(names.take("Home"), "Home 3");
  EXPECT_EQ(names.take("hOME"), "hOME 4");
  // A name added from outside is still respected when numbering resumes: 5 is free, 6 is now
  // taken, so the next two results are 5 and 7.
  names.add("home 6");
  EXPECT_EQ(names.take("Home"), "Home 5");
  EXPECT_EQ(names.take("Home"), "Home 7");
  EXPECT_TRUE(names.taken("HOME 7"));
}

TEST(Names, CanvasSafeAndFolderName) {
  // White space is refused at either end but allowed inside, and non-ASCII letters pass. "a)" is
  // there because "f(x)" alone would not show that a closing parenthesis is refused by itself.
  const std::pair<const char*, bool> cases[] = {
      {"Home", true},
      {"Home Page", true},
      {"", false},
      {"a,b", false},
      {"a\"b", false},
      {"f(x)", false},
      {"a)", false},
      {"Home ", false},
      {" Home", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a\rb", false},
      {"\xc3\xa9t\xc3\xa9", true},
  };
  for (auto [name, want] : cases) EXPECT_EQ(canvas_safe(name), want) << name;
  // The extension is dropped in any case, but just at the end of the name, so "Plan.vyx.bak" stays
  // whole. A trailing slash is ignored, and "Untitled" stands in when nothing is left before the
  // extension.
  EXPECT_EQ(folder_name("Designs/Poster.VYX"), "Poster");
  EXPECT_EQ(folder_name("Designs/.vyx"), "Untitled");
  EXPECT_EQ(folder_name("Designs/Work/"), "Work");
  EXPECT_EQ(folder_name("Designs/Plan.vyx.bak"), "Plan.vyx.bak");
}

TEST(PageFiles, FileInAndFileFor) {
  std::unordered_set<std::string> used = {"Pages/Home.vyx", "Pages/Home 2.vyx", "Home.vyx"};
  // The set is captured by reference, so names inserted later in this test count as taken in the
  // next call.
  const TakenTest taken = [&](std::string_view f) { return used.contains(std::string(f)); };
  EXPECT_EQ(file_in("Pages", "Home", taken), "Pages/Home 3.vyx");
  // Whole relative paths are compared: "Pages/Home 2.vyx" does not block "Home 2.vyx" at the root.
  EXPECT_EQ(file_in(std::nullopt, "Home", taken), "Home 2.vyx");
  EXPECT_EQ(file_for(" ../Home: v2 ", taken), "-Home- v2.vyx");
  EXPECT_EQ(file_for("...", taken), "Page.vyx");
  // With a memo, a second clash resumes after the last number given.
  NextFree memo;
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    got.push_back(file_in("Pages", "Home", taken, &memo));
    // Recording each result makes the next call clash again, which moves the number from 3 up to
    // 6.
    used.insert(got.back());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Pages/Home 3.vyx", "Pages/Home 4.vyx",
                                           "Pages/Home 5.vyx", "Pages/Home 6.vyx"}));
}

TEST(PageFiles, ExistsInLooksWithoutFollowingLinks) {
  TempDir t;
  t.file("Home.vyx");
  // The link's target does not exist, so a check that follows links would call the name free, and
  // a write to it could land at the target. The name itself must count as taken.
  t.link("Dangling.vyx", "nowhere");
  const TakenTest taken = exists_in(t.path());
  EXPECT_EQ(file_for("Home", taken), "Home 2.vyx");
  EXPECT_EQ(file_for("Dangling", taken), "Dangling 2.vyx");
  EXPECT_EQ(file_for("New", taken), "New.vyx");
}

TEST(PageFiles, OnePagePerFile) {
  EXPECT_TRUE(one_page_per_file("/p", std::vector<std::string>{"Pages/Home.vyx", "Pages/About.vyx"})
                  .has_value());
  // The first and third paths differ in case alone and would be one file on a case-insensitive
  // disk. The error names the later one, in its own spelling.
  auto r = one_page_per_file("/p",
                             std::vector<std::string>{"Pages/Home.vyx", "x.vyx", "pages/home.vyx"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().text(), "/p/pages/home.vyx: two pages have this file");
}

TEST(ProjectHelpers, ContentKey) {
  // The byte count (little-endian, 8 bytes) followed by the bytes, hashed with a zero key.
  const std::vector<uint8_t> framed = {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(content_key("abc"), base::siphash13(0, 0, framed));
  EXPECT_NE(content_key(""), content_key(std::string_view("\0", 1)));
  EXPECT_EQ(content_key("bp:v1\n"), content_key(std::string("bp:v1\n")));
}

// Makes a frame with component data; with nullopt it has that data but no axis values, a different
// case from an element without component data.
doc::Element variant(uint64_t id, std::optional<std::vector<doc::AxisValue>> props) {
  doc::Element e(doc::Id{id}, doc::ElementKind::Frame{});
  e.rare.mut().component.mut().variant = std::move(props);
  return e;
}

TEST(ProjectHelpers, PickVariant) {
  doc::Element set(doc::Id{1}, doc::ElementKind::Frame{});
  set.children.push_back(doc::Element(doc::Id{9}, doc::ElementKind::Rect{}));  // no component data
  set.children.push_back(
      variant(2, std::vector<doc::AxisValue>{{"state", "default"}, {"size", "M"}}));
  set.children.push_back(
      variant(3, std::vector<doc::AxisValue>{{"state", "hover"}, {"size", "M"}}));
  set.children.push_back(variant(4, std::nullopt));
  using W = std::vector<doc::AxisValue>;
  // Element 2 is the answer when nothing is wanted or nothing matches, although the plain
  // rectangle 9 comes before it. Axis and value must belong together: "hover" is a state, so
  // asking for it as a size falls back to 2.
  const std::pair<std::optional<W>, uint64_t> cases[] = {
      {std::nullopt, 2},      {W{{"state", "hover"}}, 3},
      {W{{"", "hover"}}, 3},  {W{{"state", "hover"}, {"size", "M"}}, 3},
      {W{{"size", "XL"}}, 2}, {W{{"size", "hover"}}, 2},
  };
  for (const auto& [wanted, want] : cases) EXPECT_EQ(pick_variant(set, wanted).id, doc::Id{want});
  // An element without children is its own answer, whatever is wanted.
  const doc::Element lone(doc::Id{5}, doc::ElementKind::Frame{});
  EXPECT_EQ(pick_variant(lone, W{{"a", "b"}}).id, doc::Id{5});
}

TEST(ProjectHelpers, FindWithParentAndImageSources) {
  doc::Element root(doc::Id{1}, doc::ElementKind::Frame{});
  doc::Element a(doc::Id{2}, doc::ElementKind::Frame{});
  doc::Element deep(doc::Id{7}, doc::ElementKind::Rect{});
  deep.fills.push_back(
      {.paint = doc::Paint::Image{doc::ImageFill{.src = "Assets/a.png", .original = "/x/a.png"}}});
  a.children.push_back(std::move(deep));
  root.children.push_back(std::move(a));
  doc::Element b(doc::Id{7}, doc::ElementKind::Rect{});
  b.fills.push_back({.paint = doc::Paint::Motion{doc::MotionFill{.src = "clip.mp4"}}});
  b.fills.push_back({.paint = doc::Paint::Image{doc::ImageFill{.src = "b.png"}}});
  root.children.push_back(std::move(b));

  // The tree must be complete before the search: the result points into the children vectors, and
  // a later push_back could move the elements.
  const auto found = find_with_parent(root, doc::Id{7});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->element, &root.children[0].children[0]);  // depth first: the deep one
  EXPECT_EQ(found->parent, &root.children[0]);
  EXPECT_EQ(find_with_parent(root, doc::Id{1}), std::nullopt);  // the root itself is not searched
  // Sources come in tree order, and within an image fill src precedes original. Motion fills are
  // listed too.
  EXPECT_EQ(image_sources(std::span<const doc::Element>(&root, 1)),
            (std::vector<std::string>{"Assets/a.png", "/x/a.png", "clip.mp4", "b.png"}));
}

TEST(ProjectHelpers, TargetsAndComponentPageOrder) {
  const IdSet ids = {doc::Id{4}};
  const NameSet names = {"Button"};
  EXPECT_TRUE(targets({doc::Id{4}}, ids, names));
  EXPECT_FALSE(targets({doc::Id{5}}, ids, names));
  EXPECT_TRUE(targets({std::string("Button")}, ids, names));
  EXPECT_FALSE(targets({std::string("Card")}, ids, names));
  const std::vector<std::string> pages = {"Home", "COMPONENTS", "About", "My Components 2"};
  // Pages with "components" in their name, in any case, come first, then the others, each group in
  // its old order. The index passed in is left out, so page 0 appears just in the second result.
  EXPECT_EQ(component_page_order(pages, 0), (std::vector<size_t>{1, 3, 2}));
  EXPECT_EQ(component_page_order(pages, std::nullopt), (std::vector<size_t>{1, 3, 0, 2}));
}

TEST(ProjectHelpers, UnsavedAndKnownFiles) {
  using S = PageState;
  // Each state has its own test: a shown page goes by session_dirty, a parked one by comparing
  // revisions, and one not loaded by whether it has a source. A page held as text counts as
  // unsaved even with a source.
  EXPECT_TRUE(has_unsaved_changes({.state = S::Shown, .session_dirty = true}));
  EXPECT_FALSE(has_unsaved_changes({.state = S::Live}));
  EXPECT_TRUE(has_unsaved_changes({.state = S::Parked, .parked_revision = 3, .saved_revision = 2}));
  EXPECT_FALSE(
      has_unsaved_changes({.state = S::Parked, .parked_revision = 3, .saved_revision = 3}));
  EXPECT_TRUE(has_unsaved_changes({.state = S::NotLoaded}));
  EXPECT_FALSE(has_unsaved_changes({.state = S::NotLoaded, .has_source = true}));
  EXPECT_TRUE(has_unsaved_changes({.state = S::HeldAsText, .has_source = true}));

  const std::vector<std::optional<std::filesystem::path>> sources = {
      "/p/Pages/Home.vyx", std::nullopt, "/elsewhere/x.vyx", "/p/About.BL"};
  // Paths are made relative to the root and folded; pages without a source and files outside the
  // root drop out.
  EXPECT_EQ(known_files("/p", sources),
            (std::unordered_set<std::string>{"pages/home.vyx", "about.bl"}));
}

// Measure forwards every question to the host's measurer.
TEST(ProjectHelpers, MeasureForwards) {
  // Each answer differs and some depend on the argument (the width, the length of the token name),
  // so a swapped call or a lost argument would show.
  struct Fixed final : doc::layout::TextMeasurer {
    std::pair<double, double> measure(const doc::Element&, std::optional<double> w) override {
      return {w.value_or(-1), 2};
    }
    std::optional<double> token_number(const doc::Bound<double>&) override { return 3; }
    std::optional<uint16_t> token_weight(std::string_view n) override { return uint16_t(n.size()); }
    std::optional<double> auto_line_height(const doc::Element&) override { return 5; }
  };
  Measure m(std::make_unique<Fixed>());
  const doc::Element e(doc::Id{1}, doc::ElementKind::Rect{});
  EXPECT_EQ(m.measure(e, 40.0), (std::pair<double, double>{40, 2}));
  EXPECT_EQ(m.token_number(doc::Bound<double>{}), 3.0);
  EXPECT_EQ(m.token_weight("bold"), uint16_t{4});
  EXPECT_EQ(m.auto_line_height(e), 5.0);
}

}  // namespace
}  // namespace pelm::editor::project
