/*
 * Checks the manifest's JSON form from both sides: the exact bytes written, and what the reader
 * keeps, drops or refuses. Most tests call `Manifest::parse` on small texts, many of them built by
 * `with_pages`. The random round trip ties writer and reader together, and the last test goes
 * through `read_manifest` with real files in a temporary folder.
 */
#include "editor/project/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "editor/project/paths.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

// The leading zeros of ABOUT make the byte test show that an id is padded to 16 digits when
// written.
constexpr PageId HOME{0x0123456789abcdef};
constexpr PageId ABOUT{0x00000000000000a1};

TEST(Manifest, WritesTheExactBytes) {
  Manifest m;
  // The second name mixes characters that need escaping with one that does not: the quotation
  // mark, the backslash and the byte 0x01 come out as escapes, while the two UTF-8 bytes c3 a9
  // pass through unchanged.
  m.pages = {{"Home", "Pages/Home.vyx", HOME}, {"Say \"hi\"\\\x01\xc3\xa9", "About.bl", ABOUT}};
  m.current = ABOUT;
  m.save = "00000000000000ff";
  EXPECT_EQ(Manifest::to_json(m),
            "{\n"
            "  \"format\": 1,\n"
            "  \"app\": \"Vyx Design\",\n"
            "  \"pages\": [\n"
            "    {\n"
            "      \"id\": \"0123456789abcdef\",\n"
            "      \"name\": \"Home\",\n"
            "      \"file\": \"Pages/Home.vyx\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"00000000000000a1\",\n"
            "      \"name\": \"Say \\\"hi\\\"\\\\\\u0001\xc3\xa9\",\n"
            "      \"file\": \"About.bl\"\n"
            "    }\n"
            "  ],\n"
            "  \"current\": \"00000000000000a1\",\n"
            "  \"save\": \"00000000000000ff\"\n"
            "}\n");
  // With nothing set, "pages" stays as an empty array on one line, because the reader needs it,
  // and "current" and "save" are left out instead of being written as null.
  EXPECT_EQ(Manifest::to_json(Manifest{}),
            "{\n  \"format\": 1,\n  \"app\": \"Vyx Design\",\n  \"pages\": []\n}\n");
}

// `more` is pasted straight after the closing bracket of the array, so it has to bring its own
// leading comma.
std::string with_pages(const std::string& pages, const std::string& more = "") {
  return "{\"format\":1,\"pages\":[" + pages + "]" + more + "}";
}

TEST(Manifest, KeepsGoodEntriesAndDropsBadOnes) {
  const std::string good = R"({"id":"0123456789ABCDEF","name":"Home","file":"Pages/Home.vyx"})";
  const std::pair<std::string, bool> entries[] = {
      {good, true},
      {R"({"id":"0123456789abcde","name":"x","file":"a.vyx"})", false},    // 15 digits
      {R"({"id":"0123456789abcdef0","name":"x","file":"a.vyx"})", false},  // 17 digits
      {R"({"id":"0123456789abcdeg","name":"x","file":"a.vyx"})", false},   // not hexadecimal
      {R"({"id":123,"name":"x","file":"a.vyx"})", false},
      {R"({"id":"0123456789abcdef","name":"x","file":"../a.vyx"})", false},
      {R"({"id":"0123456789abcdef","name":"x","file":"/etc/a.vyx"})", false},
      {R"({"id":"0123456789abcdef","name":"x","file":".vyx/a.vyx"})", false},
      {R"({"id":"0123456789abcdef","name":"x"})", false},
      {R"({"id":"0123456789abcdef","name":"x","file":7})", false},
      {R"("not an object")", false},
      {R"([1,2])", false},
  };
  for (const auto& [entry, keep] : entries) {
    // The good entry always follows the one under test, so finding it last shows that a bad entry
    // is skipped without ending the read. The first case puts the good entry in twice and expects
    // 2 pages: the reader does not remove repeated ids.
    auto m = Manifest::parse(with_pages(entry + "," + good));
    ASSERT_TRUE(m.has_value()) << entry;
    EXPECT_EQ(m->pages.size(), keep ? 2u : 1u) << entry;
    EXPECT_EQ(m->pages.back(), (Entry{"Home", "Pages/Home.vyx", HOME}));
  }
}

TEST(Manifest, NameFallsBackToTheFileStem) {
  // The four forms are a missing name, null, an object and an array. None is text, so the name
  // comes from "Pages/Home.bl" as "Home".
  for (const char* name : {"", R"("name":null,)", R"("name":{"a":"b"},)", R"("name":["x"],)"}) {
    auto m = Manifest::parse(
        with_pages(std::string("{") + name + R"("id":"0123456789abcdef","file":"Pages/Home.bl"})"));
    ASSERT_EQ(m.value().pages.size(), 1u) << name;
    EXPECT_EQ(m->pages[0].name, "Home") << name;
  }
}

TEST(Manifest, CurrentAndSave) {
  struct Case {
    std::string more;
    std::optional<PageId> current;
    std::optional<std::string> save;
  };
  // "save" is kept as text in its own spelling ("A1" stays "A1"), while "current" becomes a
  // number, so upper-case digits equal HOME. The lengths sit on the limits: 32 digits are kept, 33
  // and 0 are not. With a repeated key the last value counts, so a good "current" followed by null
  // ends up unset.
  const Case cases[] = {
      {R"(,"current":"0123456789ABCDEF","save":"A1")", HOME, "A1"},
      {R"(,"current":"0123456789abcde","save":"")", std::nullopt, std::nullopt},
      {R"(,"current":5,"save":"0123456789abcdef0123456789abcdef")", std::nullopt,
       "0123456789abcdef0123456789abcdef"},
      {R"(,"save":"0123456789abcdef0123456789abcdef0")", std::nullopt, std::nullopt},
      {R"(,"save":"00000000000000g1")", std::nullopt, std::nullopt},
      {R"(,"current":"0123456789abcdef","current":null)", std::nullopt, std::nullopt},
      {R"(,"app":"Other","later":{"pages":7},"format":99)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = Manifest::parse(with_pages("", c.more));
    ASSERT_TRUE(m.has_value()) << c.more;
    EXPECT_EQ(m->current, c.current) << c.more;
    EXPECT_EQ(m->save, c.save) << c.more;
    EXPECT_TRUE(m->pages.empty());
  }
}

TEST(Manifest, Failures) {
  // All of these are well-formed JSON. In the repeated "pages" the last value, 3, replaces the
  // array, and a "pages" inside another object does not count.
  for (const char* text : {"{}", "[]", R"({"pages":{}})", R"({"pages":"x"})",
                           R"({"pages":[],"pages":3})", "7", R"({"p":{"pages":[]}})"}) {
    auto m = Manifest::parse(text);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(m.error(), "no pages") << text;
  }
  // None of these is JSON: empty, cut short, text after the end, and a byte that is not UTF-8. The
  // error must differ from "no pages", so that a broken text can be told from one that merely
  // lacks the array.
  for (const char* text : {"", "{", "{\"pages\":[]} x", "{\"pages\":[\"\xff\"]}"}) {
    auto m = Manifest::parse(text);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_NE(m.error(), "no pages");
    EXPECT_FALSE(m.error().starts_with("[json.")) << m.error();
  }
}

TEST(Manifest, RoundTripsRandomManifests) {
  // The fixed seed gives the same manifests on every run, so a failure can be repeated.
  std::mt19937_64 rng(2028);
  // Each piece is a whole UTF-8 character, so pieces joined in any order remain valid text that
  // the reader accepts.
  const std::vector<std::string> bits = {
      "Home", "\"", "\\", "\x02", "\n", " ", "\xc3\xa9", "\xf0\x9f\x8e\xa8", "/", ".", "a"};
  // Joins 0 to max - 1 pieces; `max` must be above 0 because it is the divisor.
  auto text = [&](int max) {
    std::string s;
    for (int n = static_cast<int>(rng() % static_cast<unsigned>(max)); n > 0; --n)
      s += bits[rng() % bits.size()];
    return s;
  };
  int kept = 0;
  for (int round = 0; round < 300; ++round) {
    Manifest m;
    if (rng() % 2) m.current = PageId{rng()};
    // Cuts the 16 digits to between 1 and 16, which stays within the lengths the reader takes for
    // "save".
    if (rng() % 2) m.save = PageId{rng()}.to_string().substr(0, 1 + rng() % 16);
    for (int i = static_cast<int>(rng() % 5); i > 0; --i) {
      std::string file = text(4) + ".vyx";
      // The reader drops entries with a refused file, so keeping one here would make the manifests
      // differ for a reason this test is not about.
      if (!safe_rel_path(file)) continue;
      m.pages.push_back({text(5), file, PageId{rng()}});
      ++kept;
    }
    const std::string json = Manifest::to_json(m);
    ASSERT_EQ(Manifest::parse(json).value(), m) << json;
  }
  // Guards against an empty success: if nearly every file were refused above, the loop would
  // compare manifests without pages and prove little.
  EXPECT_GT(kept, 100);
}

TEST(Manifest, SamePagesComparesIdsAndNamesInOrder) {
  Manifest a;
  a.pages = {{"Home", "Home.vyx", HOME}, {"About", "About.vyx", ABOUT}};
  Manifest b = a;
  b.pages[0].file = "Pages/Home.vyx";
  b.current = HOME;
  b.save = "1";
  EXPECT_TRUE(Manifest::same_pages(a, b));
  std::swap(b.pages[0], b.pages[1]);
  EXPECT_FALSE(Manifest::same_pages(a, b));
  b = a;
  // Names are compared exactly, so a change of case alone makes the pages differ.
  b.pages[1].name = "about";
  EXPECT_FALSE(Manifest::same_pages(a, b));
  b.pages.pop_back();
  EXPECT_FALSE(Manifest::same_pages(a, b));
}

// A FIFO (or anything but a regular file) under the manifest's name fails at once.
TEST(Manifest, ReadRefusesWhatIsNotARegularFile) {
  testing::TempDir tmp;
  const auto dir = tmp.path();
  const auto fifo = dir / "project.json";
  // Nobody writes to this FIFO, so a reader that opened it in blocking mode would hang here
  // instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_manifest(fifo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "not a regular file");
  EXPECT_FALSE(read_manifest(dir).has_value());
  EXPECT_EQ(read_manifest(dir / "missing.json").error().kind, IoErrorKind::Os);
  std::filesystem::remove(fifo);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(dir / "bad.json") << "{";
  EXPECT_EQ(read_manifest(dir / "bad.json").error().kind, IoErrorKind::InvalidData);
  std::ofstream(dir / "good.json") << Manifest::to_json(Manifest{});
  EXPECT_TRUE(read_manifest(dir / "good.json").has_value());
}

}  // namespace
}  // namespace pelm::editor::project
