/*
 * Checks the text effects that are measured on pixels, by calling the functions directly and by
 * reading back exported documents. Each test builds a small page, makes a source from it, and then
 * either drives a text writer under a chosen transform or exports one element and examines its
 * parsed tags, its raw markup and its warnings. Expected values come from the same layout and
 * glyph outlines that the writer uses, so the tests follow the fonts instead of fixed coordinates.
 * One test compares against librsvg, and the emoji tests need a system colour face; both are
 * skipped where the tool or face is missing.
 */
#include "export/svg/text_fx.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "export/svg/svg_testing.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using doc::Id;
namespace fs = std::filesystem;

constexpr Color RED{255, 0, 0, 255};
// Compared as a whole string when warnings are counted, so any change to the wording must be made
// here too; otherwise the tests that expect no such warning would still pass.
const char* const LARGE =
    "inner shadow / glow on text of 40 px or more: kept to the glyph edges the reader draws (render-soft softens "
    "them): edge pixels differ";

// The default size of 12 stays below the 40 units at which glyphs count as large, so a test gets
// the large-glyph warning only by asking for a bigger size or scale.
doc::Element text_el(uint64_t id, std::string content, double size = 12) {
  doc::Element t = el(id, K::Text{doc::TextStyle{.content = std::move(content)}}, 0, 0, 400, 60);
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{size};
  return t;
}

// Only the vertical offset and the colour are set. Opaque red differs strongly from the dark text
// and the white frame, which lets the read-back test pick out shadow pixels by colour alone.
doc::Paint shadow(double dy = 2) {
  doc::EffectParams p;
  p.y = dy;
  p.color = doc::ColorSpec::Hex{RED};
  return doc::Paint::InnerShadow{p};
}

// Sets the blur and nothing else, so colour and blending come from the defaults; the check for the
// screen blend mode relies on that.
doc::Paint glow() {
  doc::EffectParams p;
  p.blur = 2;
  return doc::Paint::InnerGlow{p};
}

// Returns copies of the attribute maps in the order of the parsed elements, so an index into the
// result follows that order. A missing tag gives an empty vector, which is why callers check the
// size before indexing.
std::vector<std::map<std::string, std::string>> tagged(const Doc& d, std::string_view tag) {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& [t, a] : d.parsed.elements)
    if (t == tag) out.push_back(a);
  return out;
}

// The text writer called directly, under a given world in a view of vw × vh.
struct TextWriter {
  // Held by reference, so the source must outlive this helper; the writer is built on the same
  // source and its layout.
  Source& s;
  W w;
  TextWriter(Source& src, double vw = 400, double vh = 60, SvgOptions o = {}) : s(src), w(src, src.layout, o, vw, vh) {}
  std::string text(const doc::Element& e, const Affine& world = matrix::IDENTITY) {
    // Set before the call because the inner effects read the element's transform from the writer
    // as well as from the argument. Without it they would be placed by the transform of an earlier
    // call.
    w.world = world;
    std::string out;
    w.text(out, e, world, std::make_shared<const doc::ds::DsScope>(), 400, 60);
    return out;
  }
  std::shared_ptr<const Laid> laid(const doc::Element& e) {
    // Uses the same 400 by 60 box and empty scope as the call that writes the text, so the glyph
    // positions taken from this layout are those the markup was written from.
    return w.text_layout(e, *e.kind.get_if<K::Text>()->style, std::make_shared<const doc::ds::DsScope>(), 400, 60);
  }
};

TEST(SvgTextFxTest, DemultiplyKeepsClearAndOpaquePixels) {
  // Traces the rounding and the cap. At alpha 128 a channel of 64 gives (64·255 + 64) / 128 = 128,
  // and 128 gives 255. At alpha 100 a channel of 200 would give 510 and is cut to 255, 50 gives
  // 128, and 7 gives 18. The pixels with alpha 0 and 255 come back unchanged.
  std::vector<uint8_t> px{9, 9, 9, 0,  10, 20, 30, 255,  64, 128, 0, 128,  1, 0, 1, 1,  200, 50, 7, 100};
  demultiply_glyph(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{9, 9, 9, 0,  10, 20, 30, 255,  128, 255, 0, 128,  255, 0, 255, 1,
                                      255, 128, 18, 100}));
}

// The ink box of each group holds its glyphs and decorations on whole document pixels, a pixel
// or two beyond their outlines; far glyphs add nothing, large ones go through their outlines.
TEST(SvgTextFxTest, InkBoxesCoverTheGlyphs) {
  doc::Element plain = text_el(1, "Hxg");
  doc::Element under = text_el(2, "Hi");
  under.kind.get_if<K::Text>()->style->underline = true;
  doc::Element huge = text_el(3, "H", 600);
  doc::Element spans = text_el(4, "HHHH WWWW");
  // The span's own paint puts its glyphs in a second paint group, so this text must yield two ink
  // boxes, each checked against its own outlines.
  spans.spans.push_back(doc::Span{.text = "WWWW", .paint = glow()});
  Source s = Source::create(page({plain, under, huge, spans}), std::nullopt);
  struct Case {
    size_t root;
    Affine world;
    int slack;  // pixels the box may reach past the outlines
    bool large;
  };
  // The second row doubles the size and adds a fractional shift: 12 units are drawn at 24, still
  // under 40, so no warning is due, while the edges fall between pixels and test the rounding
  // outwards.
  for (const Case& c : std::vector<Case>{{0, matrix::IDENTITY, 2, false},
                                         {0, {2, 0, 0, 2, 10.3, 5.6}, 2, false},
                                         {1, matrix::IDENTITY, 2, false},
                                         {2, matrix::IDENTITY, 3, true},
                                         {3, {1, 0, 0, 1, 3, 4}, 2, false}}) {
    TextWriter d(s);
    const doc::Element& e = s.doc.roots[c.root];
    const auto laid = d.laid(e);
    const auto ink = ink_boxes(d.w, laid->layout, e, c.world);
    ASSERT_TRUE(ink) << c.root;
    EXPECT_EQ(ink->large, c.large) << c.root;
    // The warning must agree with the flag: one for the huge text and none for the others.
    EXPECT_EQ(d.w.warnings.take().size(), c.large ? 1u : 0u) << c.root;
    const text::Transform t{c.world[0], c.world[1], c.world[2], c.world[3], c.world[4], c.world[5]};
    const auto paths = d.w.glyph_paths(text::outline_glyphs(laid->layout, s.renderer.fonts(), e, t));
    // Equal counts here, together with the lookup of each path's key below, show that boxes and
    // outlines cover exactly the same paint groups.
    ASSERT_EQ(ink->boxes.size(), paths.size()) << c.root;
    for (const auto& [key, path] : paths) {
      const auto b = path.bounds();
      ASSERT_TRUE(b);
      // The outline bounds are in the element's units, so they go through the transform before
      // they can be compared with a box on document pixels.
      const Box want = *matrix::map_bounds(c.world, *b);
      const PxBox& got = ink->boxes.at(key);
      // The first four checks demand that the box contains the outline on all sides; the next four
      // limit how far it may reach beyond. Either half alone would accept a box that is too small
      // or far too large.
      EXPECT_LE(got[0], want[0]) << c.root;
      EXPECT_LE(got[1], want[1]) << c.root;
      EXPECT_GE(got[2], want[2]) << c.root;
      EXPECT_GE(got[3], want[3]) << c.root;
      EXPECT_GE(got[0], want[0] - c.slack) << c.root;
      EXPECT_GE(got[1], want[1] - c.slack) << c.root;
      EXPECT_LE(got[2], want[2] + c.slack) << c.root;
      EXPECT_LE(got[3], want[3] + c.slack) << c.root;
    }
  }

  // Glyphs placed at 2^29 or beyond add no ink; a rotation cannot be placed on pixels.
  TextWriter d(s);
  const auto laid = d.laid(s.doc.roots[0]);
  // A text whose glyphs are all too far away still gives a result, only without boxes. That
  // differs from the rotated case below, which gives no result at all.
  const auto far = ink_boxes(d.w, laid->layout, s.doc.roots[0], {1, 0, 0, 1, 536870912.0, 0});
  ASSERT_TRUE(far);
  EXPECT_TRUE(far->boxes.empty());
  // A pure rotation: 0.8² + 0.6² = 1, so lengths are kept and the refusal cannot come from a
  // change of scale.
  EXPECT_FALSE(ink_boxes(d.w, laid->layout, s.doc.roots[0], {0.8, 0.6, -0.6, 0.8, 0, 0}));
}

// An inner shadow on text is a black rectangle over the ink with the filter, clipped to the text;
// large glyphs warn once; ink outside the view writes nothing.
TEST(SvgTextFxTest, InnerEffectsOnText) {
  doc::Element small = text_el(1, "HEH");
  small.fills = {solid(Color{0, 0, 0, 255}), doc::FillLayer{.paint = shadow()}};
  doc::Element big = text_el(2, "HEH", 48);
  // At 48 units this passes the large-glyph limit, and with two inner paints it shows that two
  // rectangles are written but the warning is given once.
  big.fills = {solid(Color{0, 0, 0, 255}), doc::FillLayer{.paint = shadow()}, doc::FillLayer{.paint = glow()}};
  Source s = Source::create(page({small, big}), std::nullopt);

  for (bool outline : {false, true}) {
    auto d = export_checked(s, ExportTarget::Element{Id{1}}, SvgOptions{.outline_text = outline});
    ASSERT_TRUE(d);
    const auto rects = tagged(*d, "rect");
    ASSERT_EQ(rects.size(), 1u) << d->text;
    EXPECT_EQ(rects[0].at("fill"), "#000");
    EXPECT_TRUE(rects[0].at("filter").starts_with("url(#f"));
    EXPECT_TRUE(rects[0].at("clip-path").starts_with("url(#k"));
    // The element's box is 400 by 60, so limits of 40 and 20 prove that the rectangle follows the
    // ink of three letters and not the box.
    EXPECT_GE(std::stod(rects[0].at("x")), -2);
    EXPECT_LE(std::stod(rects[0].at("width")), 40);
    EXPECT_LE(std::stod(rects[0].at("height")), 20);
    // Pins the order of the attributes and the ids: the filter is f1 and the clip k2. A change in
    // the order in which ids are handed out shows up here.
    EXPECT_NE(d->text.find("\" fill=\"#000\" filter=\"url(#f1)\" clip-path=\"url(#k2)\"/>\n"), std::string::npos)
        << d->text;
    EXPECT_EQ(std::ranges::count(d->warnings, std::string(LARGE)), 0);
    // The clip holds the text itself.
    const size_t clip = d->text.find("<clipPath");
    ASSERT_NE(clip, std::string::npos);
    EXPECT_NE(d->text.find(outline ? "<path" : "<text", clip), std::string::npos);
  }

  auto b = export_checked(s, ExportTarget::Element{Id{2}});
  ASSERT_TRUE(b);
  EXPECT_EQ(tagged(*b, "rect").size(), 2u);
  EXPECT_NE(b->text.find("\" style=\"mix-blend-mode:screen\"/>"), std::string::npos)
      << "a glow screens by default";
  EXPECT_EQ(std::ranges::count(b->warnings, std::string(LARGE)), 1);

  // Ink wholly outside the view writes nothing; a rotation falls back to a filter on the text.
  TextWriter direct(s, 100, 60);
  EXPECT_NE(direct.text(s.doc.roots[0]).find("<rect"), std::string::npos);
  EXPECT_EQ(direct.text(s.doc.roots[0], {1, 0, 0, 1, 150, 0}).find("<rect"), std::string::npos);
  EXPECT_EQ(direct.text(s.doc.roots[0], {1, 0, 0, 1, 0, -40}).find("<rect"), std::string::npos);
  const std::string turned = direct.text(s.doc.roots[0], {0.8, 0.6, -0.6, 0.8, 20, 0});
  EXPECT_EQ(turned.find("<rect"), std::string::npos);
  // The filter's number is left open, since this writer has already written other texts before
  // this one.
  EXPECT_NE(turned.find("fill=\"#000\" filter=\"url(#f"), std::string::npos) << turned;
}

// A span's own inner glow is measured on that span's glyphs only; a span with an opacity of its
// own draws the element's paints at that opacity, as the canvas does.
TEST(SvgTextFxTest, SpanGroupsKeepTheirOwnInkAndOpacity) {
  doc::Element t = text_el(1, "HHHH WWWW");
  t.spans.push_back(doc::Span{.text = "WWWW", .paint = glow()});
  doc::Element faded = text_el(2, "Hello World");
  faded.spans.push_back(doc::Span{.text = "World", .opacity = doc::Bound<double>{0.25}});
  Source s = Source::create(page({t, faded}), std::nullopt);

  auto d = export_checked(s, ExportTarget::Element{Id{1}});
  ASSERT_TRUE(d);
  const auto rects = tagged(*d, "rect");
  ASSERT_EQ(rects.size(), 1u) << d->text;
  TextWriter direct(s);
  const auto laid = direct.laid(s.doc.roots[0]);
  const auto glyphs = text::outline_glyphs(laid->layout, s.renderer.fonts(), s.doc.roots[0], {});
  // Glyphs of the span carry a paint of their own and those before it do not, so the first glyph
  // with a paint marks where the span begins.
  const auto first_w = std::ranges::find_if(glyphs, [](const text::OutlineGlyph& g) { return g.paint.has_value(); });
  ASSERT_NE(first_w, glyphs.end());
  // The allowance of 3 covers the pixels by which an ink box may exceed the outline. A box that
  // also held the H's would start near 0 and fail.
  EXPECT_GE(std::stod(rects[0].at("x")), first_w->x - 3) << "the H's are not in the span's ink";

  auto f = export_checked(s, ExportTarget::Element{Id{2}});
  ASSERT_TRUE(f);
  const auto texts = tagged(*f, "text");
  // The span has an opacity but no paint, which is enough to split the text in two: both parts use
  // the default black, and only the second carries the 0.25.
  ASSERT_EQ(texts.size(), 2u) << f->text;
  EXPECT_FALSE(texts[0].contains("fill-opacity"));
  EXPECT_EQ(texts[1].at("fill"), "#000000");
  EXPECT_EQ(texts[1].at("fill-opacity"), "0.25");
}

// An inner shadow on text rendered back by librsvg lands where the canvas draws it: along the top
// of the ink, within the glyphs.
TEST(SvgTextFxTest, InnerShadowOnTextReadsBack) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert missing";
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("svg_text_fx_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  doc::Element frame = el(1, K::Frame{}, 0, 0, 120, 40);
  // An opaque white ground fixes the colour behind the glyphs. White has too much green to count
  // as red below, and the grey text has too little red.
  frame.fills.push_back(solid(Color{255, 255, 255, 255}));
  doc::Element t = el(2, K::Text{doc::TextStyle{.content = "HEH"}}, 6, 4, 110, 32);
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{24};
  t.fills = {solid(Color{40, 40, 40, 255}), doc::FillLayer{.paint = shadow(3)}};
  frame.children.push_back(t);
  Source s = Source::create(page({frame}), std::nullopt);

  // Outlines make the comparison independent of the fonts that librsvg would find on the machine.
  auto d = export_checked(s, ExportTarget::Element{Id{1}}, SvgOptions{.outline_text = true});
  ASSERT_TRUE(d);
  const fs::path svg = dir / "t.svg", png = dir / "t.png";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the converter opens it.
  std::ofstream(svg, std::ios::binary) << d->text;
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png.string() + "' '" + svg.string() + "'").c_str()), 0);
  png_image img{};
  // libpng's simplified interface wants the structure zeroed and the version set before the first
  // call; it rejects the read otherwise.
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, png.c_str()));
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> theirs(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, theirs.data(), 0, nullptr));
  auto prepared = s.prepare(ExportTarget::Element{Id{1}});
  ASSERT_TRUE(prepared);
  auto ours = s.render_soft(*prepared, 1);
  ASSERT_TRUE(ours);
  // One index walks both pixel buffers below, so the sizes must be equal before any pixel is
  // compared.
  ASSERT_EQ(ours->image.width, img.width);
  ASSERT_EQ(ours->image.height, img.height);
  // Red-dominant pixels (the shadow) on each side, and how many disagree.
  size_t red_ours = 0, red_theirs = 0, differ = 0;
  for (size_t i = 0; i < theirs.size(); i += 4) {
    const auto red = [](const uint8_t* p) { return p[3] > 128 && p[0] > 150 && p[1] < 100; };
    const bool a = red(&ours->image.data[i]), b = red(&theirs[i]);
    red_ours += a;
    red_theirs += b;
    differ += a != b;
  }
  // The minimum keeps the ratios from resting on a handful of pixels. With 100 red pixels of our
  // own, the other side needs more than 80 and fewer than 20 may disagree, which leaves room for
  // different edge smoothing but not for a misplaced shadow.
  EXPECT_GT(red_ours, 30u);
  EXPECT_GT(red_theirs, red_ours * 8 / 10);
  EXPECT_LT(differ, red_ours / 5) << "ours " << red_ours << ", theirs " << red_theirs;
  fs::remove_all(dir);
}

// A source whose font set holds the colour emoji face; none when the machine has no such face.
std::optional<Source> emoji_source(doc::Document d) {
  return with_faces(std::move(d), {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"}, "svg_emoji_face");
}

// Collects six bits per character and emits a byte whenever eight are ready; it stops at the first
// character outside the alphabet, which includes the padding. For "TW" the values 19 and 22 give
// 19·64 + 22 = 1238, and dropping the 4 spare bits leaves 77, the letter M.
std::vector<uint8_t> unbase64(std::string_view s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast keeps the low eight bits, so bits of earlier bytes still in the accumulator, or
      // shifted out of its top, do no harm.
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

// Straight RGBA of a PNG read with libpng.
std::vector<uint8_t> read_png(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // A failed read returns no pixels and leaves width and height as the caller set them; the caller
  // starts them at 0, so the size checks fail as well.
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  width = img.width;
  height = img.height;
  return px;
}

// Colour glyphs become embedded PNG images of the rasterised glyph, demultiplied; sizes past 512
// are rasterised at 512 and scaled up; a span's opacity carries over; a text whose fills were
// removed shows no emoji, as on the canvas.
TEST(SvgTextFxTest, ColourGlyphsAreEmbeddedImages) {
  doc::Element small = text_el(1, "A\U0001F600", 20);
  doc::Element huge = text_el(2, "\U0001F600", 1000);
  doc::Element faded = text_el(3, "A\U0001F600");
  // The red paint must not tint the emoji: the embedded pixels are compared with the untouched
  // colour image, and only the opacity of the span is expected in the markup.
  faded.spans.push_back(doc::Span{.text = "\U0001F600", .paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt},
                                  .opacity = doc::Bound<double>{0.5}});
  doc::Element bare = text_el(4, "A\U0001F600");
  bare.keys.push_back("f");
  std::optional<Source> s = emoji_source(page({small, huge, faded, bare}));
  if (!s) GTEST_SKIP() << "no colour emoji face";

  struct Case {
    uint64_t id;
    double size;
    float raster;  // the pixel size the glyph is rasterised at
    std::string opacity;
  };
  for (const Case& c : std::vector<Case>{{1, 20, 20, ""}, {2, 1000, 512, ""}, {3, 12, 12, "0.5"}}) {
    for (bool outline : {false, true}) {
      auto d = export_checked(*s, ExportTarget::Element{Id{c.id}}, SvgOptions{.outline_text = outline});
      ASSERT_TRUE(d) << c.id;
      const auto images = tagged(*d, "image");
      ASSERT_EQ(images.size(), 1u) << c.id << d->text.substr(0, 3000);
      const auto& a = images[0];
      EXPECT_EQ(a.at("preserveAspectRatio"), "none");
      // The letter A stays live text unless outlines are asked for; the huge element holds nothing
      // but an emoji and so has no text element in either mode.
      EXPECT_EQ(tagged(*d, "text").empty(), c.id == 2 || outline) << "an emoji alone writes its image only";
      EXPECT_EQ(a.contains("opacity") ? a.at("opacity") : "", c.opacity) << c.id;
      ASSERT_TRUE(a.at("href").starts_with("data:image/png;base64,"));
      EXPECT_NE(d->text.find("\" href=\"data:image/png;base64,"), std::string::npos) << "href comes last";

      // The glyph as the image cache rasterises it.
      TextWriter direct(*s);
      const doc::Element& e = s->doc.roots[c.id - 1];
      const auto glyphs = text::outline_glyphs(direct.laid(e)->layout, s->renderer.fonts(), e, {});
      const auto g = std::ranges::find_if(glyphs, [](const text::OutlineGlyph& x) { return x.color; });
      ASSERT_NE(g, glyphs.end());
      text::shape::GlyphRasterizer raster(s->renderer.fonts().lib_ptr());
      // The key has to name the same face, glyph, pixel size and weight that the writer rasterises
      // with, or the two images would differ for reasons that have nothing to do with the export.
      const auto key = text::shape::make_glyph_key(s->renderer.fonts().lib().entries()[g->face].id, g->glyph_id, c.raster,
                                                   0, 0, g->weight, text::shape::GLYPH_NO_HINTING);
      const text::shape::GlyphImage* img = raster.image(key.key);
      ASSERT_TRUE(img && img->content == text::shape::GlyphImage::Content::Color);
      // Copied first, because the conversion works in place and the rasteriser's image is only
      // lent as const.
      std::vector<uint8_t> want = img->data;
      demultiply_glyph(want);
      uint32_t pw = 0, ph = 0;
      // Skips the 22 characters of "data:image/png;base64,", checked above, so that decoding
      // starts at the first data character.
      const std::vector<uint8_t> got = read_png(unbase64(a.at("href").substr(22)), pw, ph);
      EXPECT_EQ(pw, img->width);
      EXPECT_EQ(ph, img->height);
      EXPECT_TRUE(got == want) << c.id << ": the PNG holds the demultiplied colour image";
      // Document units per raster pixel: 1 for the 20-unit glyph and 1000 / 512 = 1.953125 for the
      // huge one. Size and offsets are all scaled by it, and the top offset is subtracted because
      // it counts upwards from the baseline while y grows downwards.
      const double q = c.size / c.raster;
      EXPECT_EQ(a.at("width"), num(q * img->width, 3)) << c.id;
      EXPECT_EQ(a.at("height"), num(q * img->height, 3)) << c.id;
      EXPECT_EQ(a.at("x"), num(g->x + q * img->left, 3)) << c.id;
      EXPECT_EQ(a.at("y"), num(g->y - q * img->top, 3)) << c.id;
    }
  }
  auto b = export_checked(*s, ExportTarget::Element{Id{4}});
  ASSERT_TRUE(b);
  EXPECT_TRUE(tagged(*b, "image").empty());
}

// 10,000 emoji rasterise and encode once: one cache entry, one image per glyph.
TEST(SvgTextFxTest, ManyEmojiAreEncodedOnce) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "\U0001F600";
  doc::Element t = text_el(1, many);
  t.size = doc::Size{doc::Dim::Fixed{400}, doc::Dim::Fixed{6000}, std::nullopt};
  std::optional<Source> s = emoji_source(page({t}));
  if (!s) GTEST_SKIP() << "no colour emoji face";
  TextWriter direct(*s, 400, 6000);
  const std::string out = direct.text(s->doc.roots[0]);
  size_t images = 0;
  for (size_t at = out.find("<image"); at != std::string::npos; at = out.find("<image", at + 1)) ++images;
  EXPECT_EQ(images, 10000u);
  // Ten thousand images in the markup share one encoded entry; were the entry made per glyph
  // instead, this count would grow with the text.
  EXPECT_EQ(direct.w.colour_images.size(), 1u);
  ASSERT_TRUE(direct.w.glyph_images);
  EXPECT_EQ(direct.w.glyph_images->cache_size(), 1u);
  auto d = export_checked(*s, ExportTarget::Element{Id{1}});
  ASSERT_TRUE(d);
  EXPECT_EQ(tagged(*d, "image").size(), 10000u);
}

}  // namespace
}  // namespace pelm::exporter::svg
