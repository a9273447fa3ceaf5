// Documents stay well-formed whatever the page holds, and deep trees export on small stacks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "base/stack_thread.h"
#include "export/svg/svg_testing.h"
#include "geom/boolean/budget.h"
#include "fixtures/page_gen.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;

// One name to put on a page and the exact text it must come back as; the two differ where a
// character cannot stand in XML or the bytes are not UTF-8.
struct Hostile {
  std::string text;
  std::string read_back;  // what the parser reads from data-name
};

std::vector<Hostile> hostile_table() {
  // The control-character row passes its length because it holds a NUL; its 17 characters plus the
  // terminator make 18, so the name ends in a NUL too. Literals are split after some hex escapes,
  // since a following letter such as the c of "chars" would be read as another hex digit. Broken
  // UTF-8 comes back as one U+FFFD per bad byte: C0 AF gives two, FF one.
  std::vector<Hostile> t = {
      {"\"quoted\" 'single'", "\"quoted\" 'single'"},
      {"a<b>&c", "a<b>&c"},
      {"]]> and -- and <!-- x -->", "]]> and -- and <!-- x -->"},
      {std::string("nul\0in\x01the\x1fmiddle", 18), "nulinthemiddle"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {"non\xEF\xBF\xBE" "chars\xEF\xBF\xBF", "nonchars"},
      {"\xE2\x80\xAE" "rtl\xE2\x80\xAC\xE2\x81\xA6" "iso\xE2\x81\xA9\xE2\x80\x8F", "\xE2\x80\xAE" "rtl\xE2\x80\xAC\xE2\x81\xA6" "iso\xE2\x81\xA9\xE2\x80\x8F"},
      {"bad \xC0\xAF utf8 \xFF", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8 \xEF\xBF\xBD"},
      {"url(#nothing) href=\"#x\"", "url(#nothing) href=\"#x\""},
      {"\xF0\x9F\x8E\xA8 \xE6\xBC\xA2\xE5\xAD\x97 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "\xF0\x9F\x8E\xA8 \xE6\xBC\xA2\xE5\xAD\x97 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
  };
  std::string big(1 << 20, 'x');
  // 97 leaves 1 when divided by 4, so successive hits cycle through the four characters: offset 0
  // gets a less-than sign, 97 an ampersand, 194 a quote, 291 the control byte. The replacements
  // land throughout the megabyte, not just at its start.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = "<&\"\x01"[i % 4];
  std::string big_back;
  for (char c : big)
    if (c != '\x01') big_back += c;
  // The big row must stay last: the first test finds it by index to ration it, and leaves it out
  // of text content by taking the remainder by size minus one.
  t.push_back({big, big_back});
  return t;
}

TEST(SvgPropertyTest, GeneratedPagesWithHostileNamesAreWellFormed) {
  const std::vector<Hostile> table = hostile_table();
  for (uint64_t i = 0; i < 1000; ++i) {
    doc::Document page = bench::generate_page({.elements = 12, .seed = i + 1, .max_depth = 3, .max_children = 4});
    std::map<std::string, std::string> want;
    // Starting at row i shifts the names by one from page to page, so a given tree position meets
    // different rows.
    size_t k = i;
    page.walk_mut([&](doc::Element& e) {
      size_t pick = k++ % table.size();
      // With 11 rows, row 10 is swapped for row 0 except on pages 0, 200, 400, 600 and 800.
      if (pick == table.size() - 1 && i % 200 != 0) pick = 0;  // the 1 MB name on a few pages only
      e.name = table[pick].text;
      want[e.id.to_string()] = table[pick].read_back;
      // Content takes the row after the name's, wrapping over the first ten: name row 9 pairs with
      // content row 0, and name row 10 with content row 1.
      if (auto* t = e.kind.get_if<K::Text>()) t->style->content = table[(pick + 1) % (table.size() - 1)].text;
    });
    Source s = Source::create(std::move(page), std::nullopt);
    auto d = export_checked(s, ExportTarget::World{-5000, -5000, 10000, 10000});
    ASSERT_TRUE(d) << message(d.error());
    ASSERT_TRUE(d->parsed.ok) << "page " << i;
    // The loop runs over the names found in the output, so an element the export leaves out is not
    // reported here; one written with the wrong name is.
    for (const auto& [id, name] : d->parsed.names) ASSERT_EQ(name, want[id]) << "page " << i << " element " << id;
  }
}

// A chain of `depth` nested elements of `kind`, each filled, the innermost a rectangle.
doc::Document chain(size_t depth, const doc::ElementKind& kind) {
  // Built from the inside out: the innermost element gets id `depth` and each wrapper one less, so
  // the outermost is id 1, which the small-stack test exports. `depth` must be at least 1, because
  // the unsigned `depth - 1` would wrap at 0.
  doc::Element inner = el(depth, K::Rect{}, 1, 1, 10, 10);
  inner.fills.push_back(solid(doc::Color{0, 128, 0, 255}));
  for (size_t d = depth - 1; d >= 1; --d) {
    doc::Element outer = el(d, kind, 0, 0, 100, 100);
    outer.fills.push_back(solid(doc::Color{0, 0, 200, 255}, 0.5));
    outer.opacity = doc::Bound<double>{0.9};
    outer.children.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return page({std::move(inner)});
}

// Random shadows, glows, blurs, inner effects, gradients of every kind and strokes of every form,
// with hostile numbers among them, on generated pages.
TEST(SvgPropertyTest, GeneratedPagesWithEffectsGradientsAndStrokesAreWellFormed) {
  const double nan = std::nan(""), inf = INFINITY;
  const double numbers[] = {0, 1, 4, -3, 1e9, nan, inf, -inf, 1e300, 0.5};
  for (uint64_t i = 0; i < 300; ++i) {
    doc::Document page = bench::generate_page({.elements = 10, .seed = i + 7, .max_depth = 3, .max_children = 4});
    // One counter drives each choice below, so a failing page can be replayed from i alone. 7919
    // ends in 9, so consecutive pages start at different entries of the ten numbers.
    uint64_t k = i * 7919;
    const auto pick = [&] { return numbers[k++ % std::size(numbers)]; };
    const auto stops = [&] {
      std::vector<doc::Stop> v;
      // The bound is read again on each pass, while the two pick() calls move k by 2, so a list
      // gets 0, 1 or 2 stops. From k % 4 == 1 the remainders go 1, 3, 1 and two stops are added;
      // from 2 or 3 there is one, from 0 none.
      for (int n = 0; n < static_cast<int>(k % 4); ++n)
        v.push_back(doc::Stop{doc::ColorSpec::Hex{doc::Color{uint8_t(k * 31), uint8_t(n * 70), 9, uint8_t(200 + n)}},
                              doc::Bound<double>{pick()}, pick()});
      ++k;
      return v;
    };
    page.walk_mut([&](doc::Element& e) {
      doc::EffectParams p;
      p.x = pick(), p.y = pick(), p.blur = pick(), p.spread = pick();
      p.opacity = doc::Bound<double>{pick()};
      switch (k++ % 5) {
        case 0: e.effects.push_back(doc::Effect::Shadow{p}); break;
        case 1: e.effects.push_back(doc::Effect::OuterGlow{p}); break;
        case 2: e.effects.push_back(doc::Effect::LayerBlur{pick(), {}}); break;
        default: break;
      }
      doc::FillLayer f;
      switch (k++ % 6) {
        case 0: f.paint = doc::Paint::Linear{pick(), std::nullopt, stops(), std::nullopt}; break;
        case 1: f.paint = doc::Paint::Radial{pick(), pick(), pick(), stops(), {}, {}, {}, {}}; break;
        case 2: f.paint = doc::Paint::Angular{stops(), {}, {}}; break;
        case 3: f.paint = doc::Paint::Diamond{pick(), {}, pick(), {}, stops(), {}, {}}; break;
        case 4: f.paint = doc::Paint::InnerShadow{p}; break;
        default: f.paint = doc::Paint::InnerGlow{p}; break;
      }
      e.fills.push_back(f);
      doc::StrokeLayer st;
      // This test and the position below read the same k, so a solid stroke gets position 0 and a
      // stroke sharing the fill's paint gets 1 or 2.
      st.paint = k % 3 ? f.paint : doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{1, 2, 3, 255}}, std::nullopt};
      st.pos = static_cast<doc::StrokePos>(k++ % 3);
      if (k % 4 == 0) {
        st.width = doc::StrokeWidth::PerSide{{doc::Bound<double>{pick()}, doc::Bound<double>{pick()},
                                             doc::Bound<double>{pick()}, doc::Bound<double>{pick()}}};
      } else {
        st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{pick()}};
      }
      st.miter = pick();
      // Three entries make an odd-length dash list, which SVG repeats to get an even one; NaN,
      // infinite and negative lengths can be among them.
      if (k % 3 == 0) st.dash = std::vector<double>{pick(), pick(), pick()};
      e.strokes.push_back(st);
      if (k++ % 5 == 0) e.rare.mut().caps = {{doc::Cap::Arrow, doc::Cap::Circle}};
    });
    Source s = Source::create(std::move(page), std::nullopt);
    auto d = export_checked(s, ExportTarget::World{-5000, -5000, 10000, 10000});
    ASSERT_TRUE(d) << message(d.error());
    ASSERT_TRUE(d->parsed.ok) << "page " << i;
    // Bounds the output so that a huge radius, blur or dash cannot turn into an endless run of
    // steps in the document.
    EXPECT_LT(d->text.size(), 20'000'000u) << "page " << i;
  }
}

TEST(SvgPropertyTest, DeepTreesExportOnSmallStacks) {
  struct Case {
    size_t depth;
    doc::ElementKind kind;
  };
  const Case cases[] = {{1024, K::Frame{}}, {10000, K::Frame{}}, {1024, K::Boolean{doc::BoolOp::Union}},
                        {1024, K::Group{}}};
  for (const Case& c : cases) {
    // The source is built on the ordinary stack, so the small one carries just the export and the
    // extents.
    Source s = Source::create(chain(c.depth, c.kind), std::nullopt);
    std::optional<Doc> d;
    std::vector<std::optional<Box>> ext;
    // 256 KiB is 262144 bytes, about 26 per level at depth 10000 and 256 at depth 1024, too little
    // for a call frame per nested element.
    ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
      // export_svg is called directly instead of export_checked, so that parsing the result waits
      // until the ordinary stack is back. A failed export leaves d empty and is caught after the
      // thread ends.
      auto r = export_svg(s, ExportTarget::Element{doc::Id{1}}, {});
      if (r) d = Doc{std::string(r->bytes.begin(), r->bytes.end()), r->warnings, {}, {}};
      for (auto& [id, b] : root_extents(s)) ext.push_back(b);
    }));
    ASSERT_TRUE(d) << c.depth;
    d->parsed = check_document(d->text);
    EXPECT_TRUE(d->parsed.ok);
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_TRUE(ext[0].has_value());
  }
}

// Circles nearly stacked on a 480-place lattice (each repeat moved by 1e-9): past the boolean's
// work budget the document holds the operands' union, one contour per circle, with one warning;
// a single near pair is computed as before.
TEST(SvgPropertyTest, BooleansPastTheirWorkBudgetWriteTheUnion) {
  struct Case {
    uint64_t count;
    bool stops;
  };
  for (const Case c : {Case{1000, true}, Case{481, false}}) {
    SCOPED_TRACE(c.count);
    doc::Element b = el(1, K::Boolean{doc::BoolOp::Exclude}, 0, 0, 500, 500);
    b.fills.push_back(solid(doc::Color{1, 2, 3, 255}));
    for (uint64_t i = 0; i < c.count; ++i) {
      const uint64_t k = i % 480;
      // i / 480 is a whole-number division: circles 0 to 479 get no offset, 480 to 959 get 1e-9
      // and 960 to 999 get 2e-9. With 481 circles just the last one nearly coincides with another,
      // circle 0.
      const double d = 1e-9 * double(i / 480);
      b.children.push_back(el(10 + i, K::Circle{}, double(k % 24) * 20 + d, double(k / 24) * 20 + d, 40, 40));
    }
    Source s = Source::create(page({b}), std::nullopt);
    auto d = export_checked(s, ExportTarget::Element{doc::Id{1}});
    ASSERT_TRUE(d);
    const std::string warning = geom::too_complex_warning(c.count);
    EXPECT_EQ(std::count(d->warnings.begin(), d->warnings.end(), warning), c.stops ? 1 : 0);
    // Each contour opens with one capital M, and the count covers the whole text, so a name
    // containing that letter would disturb it.
    const auto contours = std::count(d->text.begin(), d->text.end(), 'M');
    if (c.stops) {
      EXPECT_EQ(contours, 1000);
    } else {
      EXPECT_TRUE(d->warnings.empty());
      EXPECT_NE(contours, 481);  // the exclude's pieces, not the circles
    }
  }
}

TEST(SvgPropertyTest, LargeInputsStayLinear) {
  // A boolean of 10,000 operands, and a generated page of 20,000 elements (the benchmark times
  // 10,000 and 100,000).
  doc::Element b = el(1, K::Boolean{doc::BoolOp::Union}, 0, 0, 1000, 1000);
  b.fills.push_back(solid(doc::Color{1, 2, 3, 255}));
  // Squares of 5 at a pitch of 10 never touch, so the union keeps 10000 separate contours, which
  // the count below relies on.
  for (uint64_t i = 0; i < 10000; ++i) b.children.push_back(el(10 + i, K::Rect{}, double(i % 100) * 10, double(i / 100) * 10, 5, 5));
  Source s = Source::create(page({b}), std::nullopt);
  const auto t0 = std::chrono::steady_clock::now();
  auto d = export_checked(s, ExportTarget::Element{doc::Id{1}});
  ASSERT_TRUE(d);
  EXPECT_EQ(std::count(d->text.begin(), d->text.end(), 'M'), 10000);
  doc::Document big = bench::generate_page({.elements = 20'000, .seed = 5});
  Source bs = Source::create(std::move(big), std::nullopt);
  auto bd = export_checked(bs, ExportTarget::World{-1e5, -1e5, 2e5, 2e5});
  ASSERT_TRUE(bd);
  // The clock covers both exports with their checks and the generation of the second page, but not
  // the building of the first.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

}  // namespace
}  // namespace pelm::exporter::svg
