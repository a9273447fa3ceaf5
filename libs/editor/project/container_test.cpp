/*
 * Checks the design file format from both sides: the exact bytes print writes, the containers
 * parse reads, and that the two undo each other. Two differences are expected on a round trip and
 * recur in the tests: a page written bare loses its id and the current page, and a body inside a
 * container gains a final line end if it lacks one. Fixed tables cover the edge cases and error
 * texts, random containers cover combinations of them, and one large design covers the output path
 * for big files.
 */
#include "editor/project/container.h"

#include <gtest/gtest.h>

#include <random>

namespace pelm::editor::project {
namespace {

using container::is_container;
using container::parse;
using container::print;

constexpr PageId HOME{0x0123456789abcdef};
// The leading zeros check that an id is always written with all 16 digits.
constexpr PageId ABOUT{0x00000000000000a1};

TEST(Container, PrintsTheExactBytes) {
  const Container c{HOME,
                    {{HOME, "Home", "bp:v1\n---\n"},
                     {std::nullopt, "Say \"hi\"\\ \x01\t\n\xc3\xa9", "no end"},
                     {ABOUT, "About", ""}}};
  EXPECT_EQ(print(c, "Site.vyx").value(),
            "vyx:v1\n"
            "current 0123456789abcdef\n"
            "=== page 0123456789abcdef \"Home\"\n"
            "bp:v1\n---\n"
            "=== page \"Say \\\"hi\\\"\\\\ \\u0001\\t\\n\xc3\xa9\"\n"
            "no end\n"
            "=== page 00000000000000a1 \"About\"\n"
            "\n");
  // Without a current page there is no "current" line.
  EXPECT_EQ(print(Container{std::nullopt, {{std::nullopt, "A", "x\n"}}}, "B.vyx").value(),
            "vyx:v1\n=== page \"A\"\nx\n");
}

TEST(Container, OnePageNamedLikeTheFileIsWrittenBare) {
  // The body has no final line end on purpose: the bare form returns it unchanged, where a
  // container would add one.
  const Container c{HOME, {{HOME, "Home", "bp:v1\n---\nno end"}}};
  EXPECT_EQ(print(c, "Home.vyx").value(), "bp:v1\n---\nno end");
  // Case-sensitive: home.vyx gets a full container.
  EXPECT_TRUE(print(c, "home.vyx").value().starts_with("vyx:v1\ncurrent "));
  // Read back: one page named after the file, no id, no current page.
  const Container back = parse("bp:v1\n---\nno end", "Home").value();
  EXPECT_EQ(back, (Container{std::nullopt, {{std::nullopt, "Home", "bp:v1\n---\nno end"}}}));
}

// A page whose own text reads as a container cannot stand bare: it would split or fail.
TEST(Container, BareBodyThatReadsAsAContainerIsWrappedInstead) {
  // The first three bodies have a first line that reads as the container mark, the third only
  // after its byte-order mark and trailing white space are passed over. The last is ordinary text,
  // but parse would drop its byte-order mark if it stood at the start of the file.
  for (const char* body : {"vyx:v1\nstuff\n", "vyx:v1", "\xEF\xBB\xBFvyx:v1 \r\n",
                           "\xEF\xBB\xBF"
                           "bp:v1\n"}) {
    const Container c{std::nullopt, {{std::nullopt, "Home", body}}};
    const std::string text = print(c, "Home.vyx").value();
    EXPECT_TRUE(text.starts_with("vyx:v1\n=== page \"Home\"\n")) << body;
    std::string want = body;
    if (want.back() != '\n') want += '\n';
    // Below a header line the same bytes are plain body text, so the container mark and the
    // byte-order mark both survive.
    EXPECT_EQ(parse(text, "Home").value().sections.at(0).body, want) << body;
  }
}

TEST(Container, BodyLineThatLooksLikeAHeaderIsRefused) {
  const char* want =
      "page \"Notes\" has a line that begins with \"=== page \" and cannot be stored in a design "
      "file";
  // The header-like line stands first, after other lines, after a CRLF, and at the very end with
  // nothing behind its space. The text after "=== page " does not matter: even a line that parse
  // would reject as a header is refused.
  for (const char* body : {"=== page \"x\"\n", "bp:v1\n---\ntail\n=== page 1\n",
                           "a\r\n=== page \r\n", "a\n=== page "}) {
    // The bad page comes second, so the message has to name the page at fault and not simply the
    // first one.
    const Container c{std::nullopt,
                      {{std::nullopt, "Home", "ok\n"}, {std::nullopt, "Notes", body}}};
    auto r = print(c, "Site.vyx");
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error(), want);
  }
  // "=== page" without its space, or not at a line start, reads back as body text.
  for (const char* body : {"=== page\n", "x === page \"y\"\n", " === page \"y\"\n"}) {
    // Two pages rule out the bare form, so the body really passes through the search for header
    // lines.
    const Container c{std::nullopt, {{std::nullopt, "A", body}, {std::nullopt, "B", "b\n"}}};
    EXPECT_EQ(parse(print(c, "F.vyx").value(), "F").value(), c) << body;
  }
  // A bare page is never read as a container, so such a line is harmless there.
  const Container bare{std::nullopt, {{std::nullopt, "Home", "bp:v1\n=== page \"x\"\n"}}};
  // The page name equals the file's stem, so print returns the body before it looks for
  // header-like lines.
  EXPECT_EQ(print(bare, "Home.vyx").value(), "bp:v1\n=== page \"x\"\n");
}

TEST(Container, RecognisesTheFirstLine) {
  // Trailing white space may include a no-break space (C2 A0). A byte-order mark alone leaves an
  // empty text, which is no container, and an empty first line is not skipped to reach the mark on
  // the second.
  const std::pair<const char*, bool> cases[] = {
      {"vyx:v1", true},      {"vyx:v1\n", true},         {"vyx:v1  \t\n", true},
      {"vyx:v1\r\n", true},  {"vyx:v1\xc2\xa0\n", true}, {"\xEF\xBB\xBFvyx:v1\n", true},
      {" vyx:v1\n", false},  {"VYX:V1\n", false},        {"vyx:v2\n", false},
      {"", false},           {"\xEF\xBB\xBF", false},    {"vyx:v1x\n", false},
      {"\nvyx:v1\n", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(is_container(text), want) << text;
}

// One input and the container it must give; `what` labels the row when it fails.
struct ParseCase {
  const char* what;
  const char* text;
  Container want;
};

TEST(Container, ParsesEdgeCases) {
  // Every row is parsed with the page name "P", so a page called P in the result means the text
  // was taken as bare. An id counts only when the first space after "=== page " comes right after
  // 16 hex digits. In the row with a space in the name, the opening quotation mark moves the
  // digits along by one, so index 16 holds "f" and the whole rest is read as the name.
  const ParseCase cases[] = {
      {"not a container: bare page",
       " vyx:v1\nbody",
       {std::nullopt, {{std::nullopt, "P", " vyx:v1\nbody"}}}},
      {"upper case is bare", "VYX:V1\n", {std::nullopt, {{std::nullopt, "P", "VYX:V1\n"}}}},
      {"empty text is a bare empty page", "", {std::nullopt, {{std::nullopt, "P", ""}}}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBFvyx:v1\n=== page \"A\"\nx\n",
       {std::nullopt, {{std::nullopt, "A", "x\n"}}}},
      {"bare page loses its mark",
       "\xEF\xBB\xBF"
       "bp",
       {std::nullopt, {{std::nullopt, "P", "bp"}}}},
      {"eight bytes are body text",
       "vyx:v1\n=== page \"A\"\n=== page\n",
       {std::nullopt, {{std::nullopt, "A", "=== page\n"}}}},
      {"id and name",
       "vyx:v1\n=== page 0123456789ABCDEF \"Home\"\n",
       {std::nullopt, {{HOME, "Home", ""}}}},
      {"name with a space has no id",
       "vyx:v1\n=== page \"0123456789abcdef x\"\n",
       {std::nullopt, {{std::nullopt, "0123456789abcdef x", ""}}}},
      {"id-like text of 15 digits is no id",
       "vyx:v1\n=== page \"a\"\n=== page  \"b\"\t \n",
       {std::nullopt, {{std::nullopt, "a", ""}, {std::nullopt, "b", ""}}}},
      {"later current wins",
       "vyx:v1\ncurrent 0123456789abcdef\ncurrent 00000000000000a1\n=== page \"A\"\n",
       {ABOUT, {{std::nullopt, "A", ""}}}},
      {"bad later current clears",
       "vyx:v1\ncurrent 0123456789abcdef\ncurrent xyz\n=== page \"A\"\n",
       {std::nullopt, {{std::nullopt, "A", ""}}}},
      {"current after a header is body",
       "vyx:v1\n=== page \"A\"\ncurrent 0123456789abcdef\n",
       {std::nullopt, {{std::nullopt, "A", "current 0123456789abcdef\n"}}}},
      {"unknown lines before the first header are ignored",
       "vyx:v1\nhello\n\n=== page \"A\"\nb",
       {std::nullopt, {{std::nullopt, "A", "b"}}}},
      {"blank lines and CRLF kept",
       "vyx:v1\r\n=== page \"A\"\r\n\r\nx\r\n\n\r\n=== page \"B\"\n",
       {std::nullopt, {{std::nullopt, "A", "\r\nx\r\n\n\r\n"}, {std::nullopt, "B", ""}}}},
      {"escapes decoded",
       "vyx:v1\n=== page \"\\u00e9\\n\\\"\"\n",
       {std::nullopt, {{std::nullopt, "\xc3\xa9\n\"", ""}}}},
  };
  for (const ParseCase& c : cases) {
    auto got = parse(c.text, "P");
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(Container, ParseFailures) {
  const std::pair<const char*, const char*> cases[] = {
      {"vyx:v1\ncurrent 0123456789abcdef\nbp:v1\n", "a design file with no pages"},
      {"vyx:v1\n", "a design file with no pages"},
      {"vyx:v1\n\n=== page \n", "line 3: a page's name is not a quoted string ("},
      {"vyx:v1\n=== page \"A\" x\n", "line 2: a page's name is not a quoted string ("},
      {"vyx:v1\n=== page Home\n", "line 2: a page's name is not a quoted string ("},
      {"vyx:v1\n=== page 12\n",
       "line 2: a page's name is not a quoted string (expected a string, found a number)"},
      {"vyx:v1\n=== page \"\xff\"\n", "line 2: a page's name is not a quoted string ("},
  };
  for (auto [text, want] : cases) {
    auto got = parse(text, "P");
    ASSERT_FALSE(got.has_value()) << text;
    // Only the start is compared, so most rows leave the JSON reader's reason open; the row with
    // 12 spells it out.
    EXPECT_TRUE(got.error().starts_with(want)) << got.error();
  }
}

// Random containers: names with quotation marks, backslashes, control characters and non-ASCII
// text; bodies with blank lines, CRLF and no final line end. print then parse gives the container
// back once the first print has added its one "\n"; printing again gives the same text.
TEST(Container, RoundTripsRandomContainers) {
  // A fixed seed makes every run produce the same containers, so a failure can be repeated.
  std::mt19937_64 rng(28);
  const std::vector<std::string> name_bits = {"Home",
                                              "\"",
                                              "\\",
                                              "\x01",
                                              "\x1f",
                                              "\t",
                                              "\n",
                                              " ",
                                              "\xc3\xa9",
                                              "\xe2\x80\xa8",
                                              "\xf0\x9f\x98\x80",
                                              "a b"};
  // The pieces come close to a header but can never join into one: "=== pag" would need a piece
  // starting with "e", and "=== page" is followed by a line end, not a space. So print has no
  // reason to refuse, and its value can be taken directly below.
  const std::vector<std::string> body_bits = {"bp:v1\n",
                                              "---\n",
                                              "\n",
                                              "\r\n",
                                              "row x\r\n",
                                              "=== pag",
                                              "current 0123456789abcdef\n",
                                              "vyx:v1\n",
                                              "\xc3\xa9",
                                              "  ",
                                              "=== page\n"};
  auto pick = [&](const std::vector<std::string>& from, int max) {
    std::string s;
    // Takes 0 to max - 1 pieces, so empty names and empty bodies turn up as well.
    for (int n = static_cast<int>(rng() % static_cast<unsigned>(max)); n > 0; --n)
      s += from[rng() % from.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    Container c;
    if (rng() % 2) c.current = PageId{rng()};
    const int pages = 1 + static_cast<int>(rng() % 4);
    for (int p = 0; p < pages; ++p) {
      Section s;
      if (rng() % 3) s.id = PageId{rng()};
      s.name = pick(name_bits, 5);
      s.body = pick(body_bits, 6);
      c.sections.push_back(std::move(s));
    }
    // One round in four names the file after the first page; if that is also the only page, print
    // may choose the bare form. "Design" cannot be built from the name pieces, so the other rounds
    // give full containers.
    const std::string file = rng() % 4 == 0 ? c.sections[0].name + ".vyx" : "Design.vyx";
    // Cut at the last dot, as print does. No name piece holds a dot, so the stem is the page name
    // itself, even when that is empty and the file is just ".vyx".
    const std::string stem = file.substr(0, file.rfind('.'));
    const std::string text = print(c, file).value();
    const Container back = parse(text, stem).value();
    Container want = c;
    // A bare body cannot start with "vyx:v1" here: the only piece that does ends its line there,
    // and print wraps such a body. The prefix therefore tells the two forms apart.
    if (back.sections.size() == 1 && !text.starts_with("vyx:v1")) {
      // The bare form carries neither id nor current page.
      want.current.reset();
      want.sections[0].id.reset();
    } else {
      for (Section& s : want.sections)
        if (s.body.empty() || s.body.back() != '\n') s.body += '\n';
    }
    ASSERT_EQ(back, want) << text;
    // After one pass the missing line ends are in place, so a second print must change nothing.
    ASSERT_EQ(print(back, file).value(), text);
  }
}

// Large outputs take another allocation path (huge pages are asked for); the bytes stay the same.
TEST(Container, LargeContainersRoundTrip) {
  // 12 MiB is above the 8 MiB of capacity at which print asks for huge pages. Each row ends in
  // "\n", so nothing is added to the body and the sizes below are exact.
  std::string body;
  while (body.size() < (12u << 20)) body += "row 0123456789 with some text\n";
  const Container c{HOME, {{HOME, "Big", body}, {ABOUT, "Small", "x\n"}}};
  const std::string text = print(c, "Design.vyx").value();
  // The 100 bytes are 7 for the first line, 25 for the current line, 32 for the header of "Big",
  // 34 for the header of "Small" and 2 for its body.
  EXPECT_EQ(text.size(), body.size() + 100);
  EXPECT_EQ(parse(text, "Design").value(), c);
}

}  // namespace
}  // namespace pelm::editor::project
