// Free-text slots: each check refuses exactly what would not read back, the setters refuse
// without changing anything, and random models built in code either print to text that reads
// back to an equal model or are refused with a message.
#include "doc/bl/free_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/splitmix64.h"
#include "doc/bl/parse.h"
#include "doc/bl/print.h"

namespace pelm::doc::bl {
namespace {

TEST(BlFreeText, EachCheckRefusesWhatWouldNotReadBack) {
  struct Case {
    // Captureless function pointers suffice because these checks all share one signature, which
    // lets one table cover them.
    SlotCheck (*check)(std::string_view);
    std::string_view text;
    bool ok;
  };
  // Most checks have cases on both sides of their rule. Names and labels have only accepted ones,
  // including quotes, a line feed and stray bytes, because their written form must carry such text
  // unchanged.
  const Case cases[] = {
      {check_comment, "note", true},
      {check_comment, "a -- b // c", true},
      {check_comment, "two\nlines", false},
      {check_comment, "cr\r", false},
      {check_comment, " padded", false},
      {check_comment, "", false},
      {check_dash_comment, "", true},
      {check_dash_comment, " lead kept", true},
      {check_dash_comment, "end ", false},
      {check_dash_comment, "a\nb", false},
      {check_comment_line, "  // note", true},
      {check_comment_line, "", true},
      {check_comment_line, "# heading", true},
      {check_comment_line, "0000000000000001 r", false},
      {check_comment_line, "// a\n0000000000000001 r", false},
      {check_header_key, "theme", true},
      {check_header_key, "a:b", false},
      {check_header_key, " theme", false},
      {check_header_key, "- item", false},
      {check_header_key, "", false},
      {check_header_value, "plain value", true},
      {check_header_value, "first\n   more\n  - item", true},
      {check_header_value, "x\n---\n", false},
      {check_header_value, "x\n  two spaces", false},
      {check_header_value, "x\n   ", false},
      {check_header_value, "x\r", false},
      {check_design_system, "Acme", true},
      {check_design_system, "Acme\nx", false},
      {check_design_system, " Acme", false},
      {check_design_system, "", false},
      {check_handle, "card-1.main_2", true},
      {check_handle, "card 1", false},
      {check_handle, "", false},
      {check_handle, "00a3f1c29b7e4d10", false},
      {check_name, "Card \"main\"\n\\ tab\t 漢", true},
      {check_name, "stray \xff byte", true},
      {check_label, "size", true},
      {check_label, "a, b(c)", true},
      {check_label, "\"quoted\" \xc3", true},
  };
  // A failed expectation prints the text and the loop goes on, so one run shows every case that is
  // wrong.
  for (const Case& c : cases) {
    const SlotCheck r = c.check(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << c.text;
    }
  }
}

TEST(BlFreeText, SettersRefuseWithoutChanging) {
  Element e(Id{1}, ElementKind::Rect{});
  // Stands for an element read from a page: it has its row text and is not marked as edited, so
  // any change through the edit hook shows in `edited`.
  e.source = std::string("0000000000000001 r");
  e.edited = false;
  EXPECT_FALSE(set_comment(e, std::string("a\nb")));
  EXPECT_FALSE(set_handle(e, std::string("a b")));
  EXPECT_FALSE(set_dash_comment(e, std::string("trailing ")));
  EXPECT_FALSE(e.edited) << "a refused value leaves the element as read";
  // The flag alone would not reveal a slot written outside the hook, so the slots are looked at
  // too.
  EXPECT_FALSE(e.rare->comment || e.rare->handle || e.name);

  ASSERT_TRUE(set_comment(e, std::string("note")));
  EXPECT_TRUE(e.edited);
  // "other" is valid text on its own; it is refused only because the "//" comment set above is
  // still there.
  EXPECT_FALSE(set_dash_comment(e, std::string("other"))) << "one trailing comment per row";
  ASSERT_TRUE(set_handle(e, std::string("card")));
  ASSERT_TRUE(set_comment(e, std::nullopt));
  EXPECT_FALSE(e.rare->comment);
  // The handle is printed and the cleared comment is not, which shows that both edits reached the
  // printed row.
  EXPECT_EQ(canonical_row(e), "0000000000000001 r #card");

  CanvasHeader h;
  // Without the check, the "---" line inside the value would stand alone in the header.
  EXPECT_FALSE(set_header_value(h, "theme", "x\n---\n"));
  EXPECT_FALSE(set_design_system(h, std::string("a\n---\nb")));
  // Neither refused call may leave a pair behind, not even one with an empty value.
  EXPECT_TRUE(h.extra.empty());
  ASSERT_TRUE(set_design_system(h, std::string("Acme")));
  EXPECT_EQ(h.design_system, "Acme");
  ASSERT_TRUE(set_header_value(h, "gen", "12"));
  EXPECT_EQ(h.gen, 12u) << "typed fields follow their pairs";
  // The design-system name is carried by an ordinary pair as well as by its typed field, and new
  // pairs are appended in the order they were set.
  EXPECT_EQ(h.extra, (std::vector<std::pair<std::string, std::string>>{{"designSystem", "Acme"},
                                                                       {"gen", "12"}}));
}

// The issue's cases: a comment with a line feed, a header value that would end the header, a
// handle with a blank. Each is refused by the checked printer instead of writing an unreadable or
// different page.
TEST(BlFreeText, CheckedPrinterRefusesWhatWouldNotReadBack) {
  Document doc;
  doc.roots.emplace_back(Id{1}, ElementKind::Rect{});
  // Written straight into the slot, past the setter. Printed unchecked, the text after the line
  // feed would stand as a row for a second element.
  doc.roots[0].rare.mut().comment = std::string("one\n0000000000000002 r");
  EXPECT_FALSE(print_checked(doc));
  doc.roots[0].rare.mut().comment = std::string("one");
  // Shows that the rest of the page is printable, so the refusals below come from the slot changed
  // just before each of them.
  ASSERT_TRUE(print_checked(doc));

  // The typed field and its pair get the same bad value, as they would agree in a header that was
  // read.
  doc.header.design_system = std::string("x\n---\n");
  doc.header.extra.emplace_back("designSystem", "x\n---\n");
  EXPECT_FALSE(print_checked(doc));
  // The header is cleared so that the bad handle is the only reason left for a refusal.
  doc.header = {};

  doc.roots[0].rare.mut().handle = std::string("a b");
  const auto refused = print_checked(doc);
  ASSERT_FALSE(refused);
  // `rfind` with position 0 can match only at the start, so this tests that the message begins
  // with the element's id.
  EXPECT_EQ(refused.error().message.rfind("element 0000000000000001: ", 0), 0u);
}

// Numbers must be finite wherever they sit; only a token-only value holds NaN.
TEST(BlFreeText, NumbersMustBeFinite) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  Element e(Id{1}, ElementKind::Rect{});
  // A NaN that is allowed, because a token stands beside it. It stays in place while the other
  // numbers are changed, so each failure below comes from the number under test.
  e.opacity = Bound<double>{TOKEN_ONLY, "opacity.muted"};
  e.size = Size{.w = Dim::Fixed{10}, .h = Dim::Hug{}};
  EXPECT_TRUE(check_numbers(e));
  // Sits in the `rare` part of the element, so this also shows that the walk goes in there.
  e.rare.mut().rotation = INF;
  EXPECT_FALSE(check_numbers(e));
  e.rare.mut().rotation.reset();
  // Here the NaN lies inside an optional size and one alternative of a dimension, with no token to
  // excuse it.
  e.size->w = Dim::Fixed{std::nan("")};
  EXPECT_FALSE(check_numbers(e));
  e.size->w = Dim::Fixed{10};
  e.opacity = Bound<double>{TOKEN_ONLY, std::nullopt};
  EXPECT_FALSE(check_numbers(e)) << "NaN without a token";
  e.opacity.reset();
  // The deepest case: a list of fills, then a paint, then the number of one kind of paint.
  // Negative infinity must fail as the positive one does.
  e.fills.push_back(FillLayer{.paint = Paint::BackgroundBlur{-INF}});
  // Kept for the message comparison at the end of the test; `e` is not changed after this.
  const auto refused = check_element(e);
  ASSERT_FALSE(refused);
  // `check_numbers` alone would accept this element, since the NaN has its token. The refusal
  // comes from the separate em rule in `check_element`.
  Element text(Id{2},
               ElementKind::Text{TextStyle{.content = "a",
                                           .letter_spacing = Bound<double>{TOKEN_ONLY, "ls.tight"},
                                           .letter_spacing_em = true}});
  EXPECT_FALSE(check_element(text)) << "an em spacing known only by its token has no written form";
  text.kind.get_if<ElementKind::Text>()->style->letter_spacing = Bound<double>{0.02, "ls.tight"};
  EXPECT_TRUE(check_element(text));
  EXPECT_EQ(refused.error().message,
            "element 0000000000000001: a number must be finite (not NaN or infinite)");
}

// ---- Random models ------------------------------------------------------------------------------

class RandomModel {
 public:
  // The whole model follows from the seed, so a seed named in a failure rebuilds the same page.
  explicit RandomModel(uint64_t seed) : rng_{seed} {}

  // Gives 0 to n - 1; `n` must not be zero, as it is the divisor.
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_.next() % n); }

  // Short texts over pieces that stress the printer: quotes, escapes, brackets, comment markers,
  // line breaks, non-ASCII, a stray byte.
  std::string text() {
    static constexpr std::string_view PIECES[] = {"a",    "Z",    "0",       " ",   "\t",
                                                  "\n",   "\r",   "\"",      "\\",  "/",
                                                  "-",    "#",    ":",       "(",   ")",
                                                  "[",    "]",    ",",       "$",   "é",
                                                  "漢",   "//",   "--",      "---", "\xe2\x80\xa8",
                                                  "\x01", "\xff", "\\u00e9", "x y", "."};
    // Mostly plain pieces, so that many models are valid; a stressing piece one time in four.
    std::string out;
    // Zero to six pieces. About one text in seven is empty, which handles, header keys and "//"
    // comments refuse and names accept. The plain branch takes one of the first three entries of
    // the table, so their order matters.
    const uint32_t n = pick(7);
    for (uint32_t i = 0; i < n; ++i)
      out += PIECES[pick(4) == 0 ? pick(std::size(PIECES)) : pick(3)];
    return out;
  }

  double number() {
    // Whole numbers from -10000 to 10000, half of them divided by 8. Eighths are exact in binary
    // and need at most three decimals, as in 1 / 8 = 0.125, so a mismatch after reading back
    // cannot come from rounding in the generator.
    const double v = static_cast<double>(static_cast<int64_t>(rng_.next() % 20001) - 10000);
    return pick(2) ? v : v / 8;
  }

  std::string comment_line() {
    // The empty and blank leads make a valid line only if the text after them happens to be blank
    // or to begin like a comment, so this yields both valid and refused lines.
    static constexpr std::string_view LEADS[] = {"// ", "  // ", "-- ", "# ", "", "  "};
    return std::string(LEADS[pick(std::size(LEADS))]) + text();
  }

  Element element(uint32_t depth) {
    // The id is taken before any child is built, so ids are unique within a document and count up
    // in page order.
    Element e(Id{next_id_++}, ElementKind::Rect{});
    switch (pick(4)) {
      case 0:
        e.kind = ElementKind::Frame{};
        break;
      case 1:
        e.kind = ElementKind::Group{};
        break;
      case 2:
        e.kind = ElementKind::Text{TextStyle{.content = text()}};
        break;
      default:
        break;
    }
    if (pick(2)) e.name = text();
    if (pick(3) == 0) e.rare.mut().handle = text();
    // Drawn independently of the dash comment below, so about one element in fifteen gets both
    // (1/3 times 1/5) and has to be refused.
    if (pick(3) == 0) e.rare.mut().comment = text();
    if (pick(5) == 0) e.rare.mut().dash_comment = text();
    if (pick(3) == 0) e.rare.mut().comments_before.push_back(comment_line());
    // The sign is dropped for the width only; the rotation below may be negative.
    if (pick(2)) e.size = Size{.w = Dim::Fixed{std::abs(number())}, .h = Dim::Hug{}};
    if (pick(2)) e.rare.mut().rotation = number();
    if (pick(3) == 0) {
      // Either a NaN with its token or a plain number, so both allowed forms of a bound value are
      // read back.
      e.opacity =
          pick(2) ? Bound<double>{TOKEN_ONLY, "opacity.muted"} : Bound<double>{0.5, std::nullopt};
    }
    if (pick(4) == 0) e.rare.mut().component.mut().variant = std::vector<AxisValue>{{text(), text()}};
    // Depths 0 to 3 with at most two children each give no more than 1 + 2 + 4 + 8 = 15 elements
    // per root, which keeps thousands of documents quick to build.
    if (depth < 3 && !e.kind.is<ElementKind::Text>()) {
      const uint32_t n = pick(3);
      for (uint32_t i = 0; i < n; ++i) e.children.push_back(element(depth + 1));
    }
    return e;
  }

  Document document() {
    Document doc;
    if (pick(2)) doc.header.extra.emplace_back(text(), text());
    if (pick(3) == 0) {
      doc.header.design_system = text();
      // The field and the pair must agree: reading a page derives the field from the pair, so a
      // name held only in the field could not compare equal afterwards.
      doc.header.extra.emplace_back("designSystem", *doc.header.design_system);
    }
    const uint32_t n = 1 + pick(3);
    for (uint32_t i = 0; i < n; ++i) doc.roots.push_back(element(0));
    if (pick(3) == 0) doc.trailing.push_back(comment_line());
    return doc;
  }

 private:
  base::SplitMix64 rng_;
  uint64_t next_id_ = 1;
};

// What reading adds that a model built in code does not carry: the row texts and key order kept
// for printing back, and the header lines as read.
void forget_source(Document& doc) {
  doc.header.lines.reset();
  for (Element& root : doc.roots) {
    // Reaches every element below the root as well, since each row carries its own kept text.
    root.walk_mut([](Element& e) {
      e.keys.clear();
      e.source.reset();
      e.rare.mut().inner_lines.clear();
      e.rare.mut().inner_line_pos.clear();
      e.edited = true;
    });
  }
}

TEST(BlFreeText, RandomModelsReadBackEqualOrAreRefused) {
  int printed = 0, refused = 0;
  // Fixed seeds make every run test the same 3000 documents.
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    RandomModel gen(seed);
    const Document doc = gen.document();
    const auto text = print_checked(doc);
    if (!text) {
      // A refusal counts as a good result only if it gives a reason.
      ASSERT_FALSE(text.error().message.empty());
      ++refused;
      continue;
    }
    ++printed;
    // From here on a failure means that the checks let through something the printer or the parser
    // does not carry faithfully.
    auto back = parse(*text);
    ASSERT_TRUE(back) << "seed " << seed << ": " << back.error().to_string() << "\n" << *text;
    // Applied to the page read back, never to the generated one, which has no such leftovers.
    forget_source(*back);
    ASSERT_TRUE(same(*back, doc)) << "seed " << seed << "\n"
                                  << *text << "\nreads back as\n"
                                  << print(*back);
  }
  // Both outcomes must be common, or the property says little.
  EXPECT_GT(printed, 300);
  // Guards against checks that turn too lax, as the bound above guards against checks that refuse
  // nearly everything.
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace pelm::doc::bl
