// Read back, the document looks like the canvas: librsvg renders exported generated pages (plain
// shapes; and strokes, gradients and effects) and the CPU renderer renders the same pages; both
// are compared over white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/splitmix64.h"
#include "export/svg/svg_testing.h"
#include "editor/import/svg/convert.h"
#include "media/decode/decode.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
namespace fs = std::filesystem;

// Shapes both sides draw: boxes with radii, ellipses, rotation, flips, opacity, clipping frames,
// booleans and alpha masks, with solid fills.
doc::Document generated(uint64_t seed) {
  // The seed fixes the sequence of draws, so adding or removing a draw changes what follows it on
  // each page and the limits are then measured on different pictures.
  base::SplitMix64 rng{seed};
  const auto below = [&](uint32_t n) { return static_cast<double>(rng.next() % n); };
  const auto color = [&] {
    // Half of the colours are opaque and half have alpha 160, so overlaps also exercise blending.
    return doc::Color{static_cast<uint8_t>(rng.next()), static_cast<uint8_t>(rng.next()),
                      static_cast<uint8_t>(rng.next()), static_cast<uint8_t>(rng.next() % 2 ? 255 : 160)};
  };
  doc::Element root = el(1, K::Frame{}, 0, 0, 160, 120);
  root.fills.push_back(solid(doc::Color{240, 240, 235, 255}));
  uint64_t id = 10;
  for (int i = 0; i < 6; ++i) {
    // Kinds 0 and 1 place a rectangle or circle directly, 2 puts a rectangle in a clipping frame,
    // 3 adds a boolean and 4 a mask. The element e is drawn from the generator in each case,
    // though kind 3 does not place it.
    const int kind = static_cast<int>(rng.next() % 5);
    doc::Element e = el(++id, kind == 1 ? doc::ElementKind(K::Circle{}) : doc::ElementKind(K::Rect{}),
                        below(110), below(80), 20 + below(40), 20 + below(30));
    e.fills.push_back(solid(color()));
    // A quarter turn from 0 to 270 degrees, with 30 more in one case of three, so both
    // axis-aligned and slanted edges occur.
    if (rng.next() % 2) e.rare.mut().rotation = below(4) * 90 + (rng.next() % 3 ? 0 : 30);
    if (rng.next() % 3 == 0) e.opacity = doc::Bound<double>{0.6};
    if (rng.next() % 3 == 0) e.radius = doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{6}}, std::nullopt};
    if (kind == 2) {
      doc::Element f = el(++id, K::Frame{}, below(80), below(60), 60, 50);
      f.flags.clip = true;
      f.flip = std::pair{rng.next() % 2 == 0, false};
      // The first position may reach 109, outside a 60 by 50 frame. At (20, 20) the element, 20 to
      // 59 wide and 20 to 49 high, always shows and often crosses the edge, so clipping has
      // something to cut. It must be set before push_back, which copies e.
      e.position = doc::Position{doc::Coord::Value{20}, doc::Coord::Value{20}};
      f.children.push_back(e);
      root.children.push_back(f);
    } else if (kind == 3) {
      doc::Element b = el(++id, K::Boolean{doc::BoolOp::Subtract}, below(100), below(70), 50, 40);
      b.fills.push_back(solid(color()));
      b.children.push_back(el(++id, K::Rect{}, 0, 0, 50, 40));
      // The circle spans 10 to 40 across and 5 to 35 down, wholly inside the 50 by 40 rectangle,
      // so subtracting it leaves a hole and a wrong fill rule would show.
      b.children.push_back(el(++id, K::Circle{}, 10, 5, 30, 30));
      root.children.push_back(b);
    } else if (kind == 4) {
      doc::Element m = el(++id, K::Mask{doc::MaskMode::Alpha}, below(100), below(70), 50, 40);
      e.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
      m.children.push_back(e);
      doc::Element mask = el(++id, K::Circle{}, 5, 5, 40, 30);
      // In alpha mode the opacity counts and not the colour, so opaque black reveals the content;
      // read as luminance it would hide it.
      mask.fills.push_back(solid(doc::Color{0, 0, 0, 255}));
      m.children.push_back(mask);
      root.children.push_back(m);
    } else {
      root.children.push_back(e);
    }
  }
  return page({root});
}

// Strokes of every alignment with dashes and arrowheads, all four gradients, shadows, glows,
// blurs and inner shadows on boxes and ellipses.
doc::Document styled(uint64_t seed) {
  base::SplitMix64 rng{seed};
  const auto below = [&](uint32_t n) { return static_cast<double>(rng.next() % n); };
  const auto color = [&] {
    return doc::Color{static_cast<uint8_t>(rng.next()), static_cast<uint8_t>(rng.next()),
                      static_cast<uint8_t>(rng.next()), 255};
  };
  // Neither stop has a position, so both renderers depend on the default placement; the second
  // stop's 0.7 opacity makes the gradient fade as well as change colour.
  const auto stops = [&] {
    return std::vector<doc::Stop>{doc::Stop{doc::ColorSpec::Hex{color()}, std::nullopt, std::nullopt},
                                  doc::Stop{doc::ColorSpec::Hex{color()}, doc::Bound<double>{0.7}, std::nullopt}};
  };
  doc::Element root = el(1, K::Frame{}, 0, 0, 160, 120);
  root.fills.push_back(solid(doc::Color{240, 240, 235, 255}));
  uint64_t id = 10;
  for (int i = 0; i < 5; ++i) {
    doc::Element e = el(++id, rng.next() % 3 == 0 ? doc::ElementKind(K::Circle{}) : doc::ElementKind(K::Rect{}),
                        10 + below(100), 10 + below(70), 20 + below(30), 20 + below(25));
    doc::FillLayer f;
    // Draws 0, 1 and 2 give a linear, radial or diamond gradient and 3 and 4 a solid colour, so
    // two fills in five are plain on average.
    switch (rng.next() % 5) {
      case 0: f.paint = doc::Paint::Linear{below(360), std::nullopt, stops(), std::nullopt}; break;
      case 1: f.paint = doc::Paint::Radial{{}, {}, {}, stops(), {}, {}, {}, {}}; break;
      case 2: f.paint = doc::Paint::Diamond{{}, {}, {}, {}, stops(), {}, {}}; break;
      default: f.paint = doc::Paint::Solid{doc::ColorSpec::Hex{color()}, std::nullopt}; break;
    }
    e.fills.push_back(f);
    if (rng.next() % 2) {
      doc::FillLayer in;
      doc::EffectParams p;
      p.x = 2, p.y = 2, p.blur = 4, p.opacity = doc::Bound<double>{0.5};
      in.paint = doc::Paint::InnerShadow{p};
      // Pushed as a second layer, because an inner shadow is a fill of its own here and needs the
      // paint beneath it to fall on.
      e.fills.push_back(in);
    }
    if (rng.next() % 2) {
      doc::StrokeLayer st;
      st.paint = doc::Paint::Solid{doc::ColorSpec::Hex{color()}, std::nullopt};
      // Widths run from 1 to 4, and the position is drawn separately, so the doubled and cut
      // strokes of inside and outside are covered too.
      st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{1 + below(4)}};
      st.pos = static_cast<doc::StrokePos>(rng.next() % 3);
      st.join = doc::StrokeJoin::Miter;
      if (rng.next() % 3 == 0) st.dash = std::vector<double>{6, 3};
      e.strokes.push_back(st);
    }
    // Shadow, outer glow, layer blur and no effect are equally likely, and an element gets at most
    // one of them.
    switch (rng.next() % 4) {
      case 0: {
        doc::EffectParams p;
        p.x = 3, p.y = 3, p.blur = 6, p.opacity = doc::Bound<double>{0.6};
        e.effects.push_back(doc::Effect::Shadow{p});
        break;
      }
      case 1: {
        doc::EffectParams p;
        p.blur = 8;
        p.color = doc::ColorSpec::Hex{color()};
        e.effects.push_back(doc::Effect::OuterGlow{p});
        break;
      }
      case 2: e.effects.push_back(doc::Effect::LayerBlur{3.0, {}}); break;
      default: break;
    }
    root.children.push_back(e);
  }
  doc::Element line = el(++id, K::Line{doc::LineSpec{doc::LineSpec::Vector{100, 20.0}}}, 20, 100, 100, 20);
  line.rare.mut().caps = {{doc::Cap::None, doc::Cap::Arrow}};
  doc::StrokeLayer st;
  // Half opacity together with an arrowhead would show a darker patch if the line and its head
  // were blended separately where they overlap.
  st.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{20, 40, 60, 255}}, doc::Bound<double>{0.5}};
  st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{2}};
  line.strokes.push_back(st);
  root.children.push_back(line);
  return page({root});
}

// A pair of measures, because a mean alone hides a small badly wrong spot and a share alone hides
// a slight shift across the whole picture.
struct Difference {
  double mean = 0;  // levels of 255
  double off = 0;   // share of samples off by more than 8 levels
};

// How far two straight-alpha RGBA images of one size are apart, both over white.
Difference over_white(const uint8_t* ours, const uint8_t* theirs, size_t pixels) {
  // Alpha itself is not a sample: three colour channels are compared per pixel. `pixels` must not
  // be 0, as both results divide by it.
  double sum = 0;
  size_t off = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Black at alpha 160 becomes 255 * 95 / 255 = 95. At alpha 0 the result is 255 whatever
      // colour is stored, so differing colours under full transparency do not count.
      const auto over = [&](const uint8_t* p) { return (p[c] * p[3] + 255 * (255 - p[3])) / 255.0; };
      const double delta = std::fabs(over(&ours[4 * i]) - over(&theirs[4 * i]));
      sum += delta;
      if (delta > 8) ++off;
    }
  }
  return {sum / (3.0 * pixels), static_cast<double>(off) / (3.0 * pixels)};
}

// The CPU render of element `id` at 2×.
std::optional<Rgba> render_at_2x(Source& s, doc::Id id) {
  // A function that returns a value cannot use ASSERT, so failures are recorded with EXPECT and
  // reported to the caller as an empty result.
  auto prepared = s.prepare(ExportTarget::Element{id});
  EXPECT_TRUE(prepared);
  if (!prepared) return std::nullopt;
  auto ours = s.render_soft(*prepared, 2);
  EXPECT_TRUE(ours);
  if (!ours) return std::nullopt;
  return std::move(ours->image);
}

// The export of element 1 rendered by librsvg against the CPU render, both at 2× over white.
Difference compare(Source& s, const fs::path& dir, SvgOptions options = {.scale = 2}) {
  auto d = export_checked(s, ExportTarget::Element{doc::Id{1}}, options);
  EXPECT_TRUE(d);
  // This result exceeds both limits used by the tests, so a comparison that could not be made
  // fails there as well instead of passing as a perfect match.
  if (!d) return {1e9, 1};
  const fs::path svg = dir / "page.svg", png = dir / "page.png";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before rsvg-convert opens it.
  std::ofstream(svg, std::ios::binary) << d->text;
  EXPECT_EQ(std::system(("rsvg-convert -o '" + png.string() + "' '" + svg.string() + "'").c_str()), 0);
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto theirs = media::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  auto ours = render_at_2x(s, doc::Id{1});
  EXPECT_TRUE(theirs);
  // over_white walks both buffers with one pixel count, so images of different sizes must be
  // turned away first or it would read past the smaller one.
  if (!theirs || !ours || theirs->width != ours->width || theirs->height != ours->height) return {1e9, 1};
  return over_white(ours->data.data(), theirs->rgba.data(), size_t{ours->width} * ours->height);
}

// The export of element 1 read back by our own SVG import, placed alone on a page and rendered by
// the CPU renderer, against the CPU render of the original, both at 2×.
Difference round_trip(Source& s) {
  // Exported at scale 1 so that the imported element has the original's size in page units; the
  // doubling comes from render_at_2x on both sides.
  auto d = export_checked(s, ExportTarget::Element{doc::Id{1}}, SvgOptions{.scale = 1});
  EXPECT_TRUE(d);
  if (!d) return {1e9, 1};
  auto imported = editor::import::import(d->text, "Read back");
  EXPECT_TRUE(imported) << (imported ? "" : imported.error());
  if (!imported) return {1e9, 1};
  // The id is chosen by the import, and it has to be read before the element is moved into the new
  // page.
  const doc::Id id = imported->element.id;
  Source back = Source::create(page({std::move(imported->element)}), std::nullopt);
  auto theirs = render_at_2x(back, id);
  auto ours = render_at_2x(s, doc::Id{1});
  if (!theirs || !ours || theirs->width != ours->width || theirs->height != ours->height) return {1e9, 1};
  return over_white(ours->data.data(), theirs->data.data(), size_t{ours->width} * ours->height);
}

TEST(SvgReadBackTest, LibrsvgRendersWhatTheCanvasShows) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert missing";
  // The process id keeps test processes running at the same time from overwriting each other's
  // page.svg and page.png.
  const fs::path dir = fs::temp_directory_path() / ("svg_readback_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Source s = Source::create(generated(seed), std::nullopt);
    const Difference d = compare(s, dir);
    // On a 320 by 240 image there are 230400 samples, so the 0.01 limit lets 2304 differ by more
    // than 8 levels, room for differing edge smoothing. EXPECT lets the remaining seeds run and
    // the directory still be removed.
    EXPECT_LE(d.mean, 1.0) << "seed " << seed;
    EXPECT_LE(d.off, 0.01) << "seed " << seed;
  }
  fs::remove_all(dir);
}

TEST(SvgReadBackTest, StrokesGradientsAndEffectsReadBack) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert missing";
  const fs::path dir = fs::temp_directory_path() / ("svg_readback_fx_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    // Effects stay on here, unlike in the import round trip, since librsvg can draw the filters
    // they are exported as.
    Source s = Source::create(styled(seed), std::nullopt);
    const Difference d = compare(s, dir);
    EXPECT_LE(d.mean, 1.0) << "seed " << seed;
    EXPECT_LE(d.off, 0.01) << "seed " << seed;
  }
  fs::remove_all(dir);
}

// Texts written as glyph outlines: plain, spans with their own paints, underlines, strokes and
// a gradient fill.
TEST(SvgReadBackTest, OutlinedTextReadsBack) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert missing";
  const fs::path dir = fs::temp_directory_path() / ("svg_readback_text_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  doc::Element frame = el(1, K::Frame{}, 0, 0, 240, 160);
  frame.fills.push_back(solid(doc::Color{255, 255, 255, 255}));
  const auto text = [](uint64_t id, double y, std::string content) {
    doc::Element t = el(id, K::Text{doc::TextStyle{.content = std::move(content)}}, 8, y, 230, 30);
    // Each text box is 30 high and the rows start 30 apart, from 4 to 124, so the last ends at 154
    // inside the 160-high frame and no row covers another.
    t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{18};
    return t;
  };
  doc::Element plain = text(2, 4, "Plain text, 123");
  doc::Element spans = text(3, 34, "Two paints here");
  // The span's text occurs exactly once in "Two paints here", and its own colour and opacity split
  // the line into differently painted runs.
  spans.spans.push_back(doc::Span{.text = "paints", .paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{200, 30, 30, 255}}, std::nullopt},
                                  .opacity = doc::Bound<double>{0.5}});
  doc::Element under = text(4, 64, "Underlined");
  under.kind.get_if<K::Text>()->style->underline = true;
  doc::Element stroked = text(5, 94, "Stroked");
  doc::StrokeLayer sl;
  sl.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 90, 200, 255}}, std::nullopt};
  sl.width = doc::StrokeWidth::Uniform{doc::Bound<double>{1}};
  stroked.strokes.push_back(sl);
  doc::Element graded = text(6, 124, "Gradient");
  doc::FillLayer g;
  // The stops carry explicit positions 0 and 1, unlike those of styled(), so stated offsets are
  // covered as well.
  g.paint = doc::Paint::Linear{90, std::nullopt,
                               {doc::Stop{doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}, std::nullopt, 0.0},
                                doc::Stop{doc::ColorSpec::Hex{doc::Color{0, 0, 255, 255}}, std::nullopt, 1.0}},
                               std::nullopt};
  graded.fills.push_back(g);
  frame.children = {plain, spans, under, stroked, graded};
  Source s = Source::create(page({frame}), std::nullopt);
  // With outlines the glyph shapes travel in the file, so the comparison does not depend on which
  // fonts librsvg finds.
  const Difference d = compare(s, dir, SvgOptions{.scale = 2, .outline_text = true});
  EXPECT_LE(d.mean, 1.0);
  EXPECT_LE(d.off, 0.01);
  fs::remove_all(dir);
}

// Our own import reads the export back into elements that draw as the original did: shapes,
// clipping frames, booleans and masks; and gradients and strokes (effects have no import form).
TEST(SvgReadBackTest, OurImportReadsBackWhatTheCanvasShows) {
  // The same seeds as in the librsvg tests, but without an external program, so this test has no
  // reason to skip.
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Source s = Source::create(generated(seed), std::nullopt);
    const Difference d = round_trip(s);
    EXPECT_LE(d.mean, 1.0) << "seed " << seed;
    EXPECT_LE(d.off, 0.01) << "seed " << seed;
  }
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    doc::Document styled_page = styled(seed);
    for (doc::Element& e : styled_page.roots[0].children) {
      e.effects.clear();
      // Inner shadows sit among the fills, so clearing the effects does not remove them. Going
      // through the root's direct children is enough because styled() nests nothing deeper.
      erase_if(e.fills, [](const doc::FillLayer& f) { return f.paint.is<doc::Paint::InnerShadow>(); });
    }
    Source s = Source::create(std::move(styled_page), std::nullopt);
    const Difference d = round_trip(s);
    EXPECT_LE(d.mean, 1.0) << "styled seed " << seed;
    EXPECT_LE(d.off, 0.01) << "styled seed " << seed;
  }
}

}  // namespace
}  // namespace pelm::exporter::svg
