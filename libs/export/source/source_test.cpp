/*
 * Exercises the export source from end to end: error texts, exception containment, preparation of
 * targets, and rendering on the CPU road and the engine road. Most tests write a small page as
 * text, build a `Source` from it, call `prepare`, and pass the result to one of the render calls.
 * The engine tests replace `engine_factory` with a fake that records what it is sent in a
 * `FakeLog`, so no GPU is needed. The log must outlive the engine, because the fake keeps working
 * through the pointer it is given.
 */
#include "export/source/source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/fnv1a.h"
#include "base/thread_name.h"
#include "export/internal/test_page.h"
#include "export/source/contain.h"

namespace pelm::exporter {
namespace {

using doc::Id;
using testing::page_of;

TEST(ExportErrorTest, Texts) {
  EXPECT_EQ(message(ExportError::Invalid{"x"}), "invalid export: x");
  // Ids are printed as 16 hex digits with leading zeros, so 0xa3 becomes 00000000000000a3.
  EXPECT_EQ(message(ExportError::NoElement{Id{0xa3}}), "no element 00000000000000a3");
  EXPECT_EQ(message(ExportError::Render{"x"}), "render failed: x");
  EXPECT_EQ(message(ExportError::Encode{"x"}), "encode failed: x");
  EXPECT_EQ(message(ExportError::Other{"x"}), "x");
}

// Whatever type is thrown, `contain` returns a render error that carries the label it was given.
// The rows cover a standard exception, a string, a C string and a type that holds no text, which
// gets a fixed phrase.
TEST(ContainTest, ExceptionsBecomeRenderErrors) {
  using R = std::expected<int, ExportError>;
  // An empty `text` marks the row that must return its value; the others must fail with exactly
  // that message.
  struct Row {
    std::function<R()> f;
    std::string text;
  } rows[] = {
      {[]() -> R { return 7; }, ""},
      {[]() -> R { throw std::runtime_error("boom"); }, "render failed: svg export panicked: boom"},
      {[]() -> R { throw std::string("owned"); }, "render failed: svg export panicked: owned"},
      {[]() -> R { throw "static"; }, "render failed: svg export panicked: static"},
      {[]() -> R { throw 42; }, "render failed: svg export panicked: a panic without a message"},
  };
  for (const Row& r : rows) {
    R got = contain("svg export", r.f);
    if (r.text.empty())
      EXPECT_EQ(got.value(), 7);
    else
      EXPECT_EQ(message(got.error()), r.text);
  }
}

TEST(ContainTest, OnThreadNamesTheThreadAndCatches) {
  // The job itself reads the thread name, so the test shows that the work runs on the named thread
  // and that its result comes back to the caller.
  auto name = on_thread("render-soft", 1 << 20, [] { return base::thread_name(); });
  EXPECT_EQ(name.value(), "render-soft");
  auto bad = on_thread("render-soft", 1 << 20, []() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(message(bad.error()), "render failed: render-soft panicked: boom");
}

// Counting starts at 2^64 − 15, which is 0xfffffffffffffff1. The page takes that id at the top
// level and the next one down in a child, so the answer is ...ef; nested ids have to be looked at
// too. An empty page gets the starting id itself.
TEST(SourceTest, FreshIdCountsDownPastTakenIds) {
  const Source s = Source::create(
      page_of("fffffffffffffff1 fr s(10,10)\n  fffffffffffffff0 r s(5,5)\n"), std::nullopt);
  EXPECT_EQ(s.fresh_id, Id{0xffffffffffffffefull});
  EXPECT_EQ(Source::create(page_of(""), std::nullopt).fresh_id, Id{0xfffffffffffffff1ull});
}

TEST(SourceTest, PrepareWorldRectangles) {
  Source s = Source::create(page_of("00000000000000a1 r p(10,20) s(30,40) f[(#FF0000)]\n"
                                    "00000000000000a2 r p(100,0) s(5,5)\n"),
                            std::nullopt);
  // Every ordered comparison with NaN is false, so a plain `w <= 0` check would let it through.
  // The third row pins that it is refused as empty, like zero and negative sizes.
  const double nan = std::nan("");
  struct Bad {
    ExportTarget::World w;
    const char* text;
  } bad[] = {{{0, 0, 0, 10}, "invalid export: world rectangle 0,0 0x10 is empty"},
             {{1.5, 0, 10, -1}, "invalid export: world rectangle 1.5,0 10x-1 is empty"},
             {{nan, 0, 10, 10}, "invalid export: world rectangle NaN,0 10x10 is empty"}};
  for (const Bad& b : bad) EXPECT_EQ(message(s.prepare(b.w).error()), b.text);

  // A world rectangle becomes a synthetic page whose single root frame has the fresh id and holds
  // the page's elements as children. The second element starts at x = 100, beyond the rectangle's
  // right edge at 55, and is still among the children.
  auto p = s.prepare(ExportTarget::World{5, 7, 50, 60});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->target, s.fresh_id);
  EXPECT_FALSE(p->scene.alone);
  ASSERT_EQ(p->doc->roots.size(), 1u);
  EXPECT_EQ(p->doc->roots[0].id, s.fresh_id);
  ASSERT_EQ(p->doc->roots[0].children.size(), 2u);
  EXPECT_EQ(p->doc->roots[0].children[1].id, Id{0xa2});
  const auto* frame = p->layout->get(s.fresh_id);
  // The frame is a root, so its local and world boxes are the same.
  EXPECT_EQ(frame->world, (doc::layout::Rect{5, 7, 50, 60}));
  EXPECT_EQ(frame->local, (doc::layout::Rect{5, 7, 50, 60}));
  // Only the local box moves: (10,20) minus the corner (5,7) gives (5,13). The world box stays
  // where it was on the page.
  EXPECT_EQ(p->layout->get(Id{0xa1})->local, (doc::layout::Rect{5, 13, 30, 40}));
  EXPECT_EQ(p->layout->get(Id{0xa1})->world, (doc::layout::Rect{10, 20, 30, 40}));
  // The synthetic page draws the rectangle shifted by the world rectangle's corner.
  auto img = s.render_soft(*p, 1.0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->image.width, 50u);
  // Column 5 of row 13 is the red element's top left pixel: (13·50 + 5)·4 = byte 2620. The pixel
  // right above it, in row 12, must be fully transparent, which pins the vertical shift to the
  // exact row.
  const uint8_t* inside = img->image.data.data() + (13 * 50 + 5) * 4;
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(inside[3], 255);
  EXPECT_EQ(img->image.data[(12 * 50 + 5) * 4 + 3], 0);
}

TEST(SourceTest, PrepareElementsAndScenes) {
  Source s = Source::create(page_of("00000000000000a1 fr p(0,0) s(100,100)\n"
                                    "  00000000000000b1 r p(10,10) s(5,5)\n"
                                    "00000000000000a2 r p(200,0) s(50,50)\n"
                                    "00000000000000a3 r p(220,20) s(50,50)\n"),
                            std::nullopt);
  EXPECT_EQ(message(s.prepare(ExportTarget::Element{Id{0x99}}).error()),
            "no element 0000000000000099");
  auto nested = s.prepare(ExportTarget::Element{Id{0xb1}});
  // The nested element gets a scene of its own. Among the top-level elements, a2 spans x 200 to
  // 250 and a3 spans 220 to 270, with y ranges that also overlap, so each is drawn alone. The
  // frame a1 ends at x = 100, touches neither, and can use the whole-page scene.
  EXPECT_EQ(nested->scene.alone, Id{0xb1});
  EXPECT_EQ(nested->rect.x, 10);
  EXPECT_FALSE(s.prepare(ExportTarget::Element{Id{0xa1}})->scene.alone);  // overlaps nothing
  EXPECT_EQ(s.prepare(ExportTarget::Element{Id{0xa2}})->scene.alone, Id{0xa2});
  EXPECT_EQ(s.prepare(ExportTarget::Element{Id{0xa3}})->scene.alone, Id{0xa3});
  // The parent a1 sits at the page origin, so the parent transform is the identity. The chain
  // holds a1 and then b1.
  const auto m = s.parent_world(Id{0xb1});
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (Affine6{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Source::chain(s.doc.roots, Id{0xb1})->size(), 2u);
}

// A chain of `levels` nested groups under one frame, the frame counting as level 1.
doc::Document deep_page(uint64_t levels) {
  // Each id equals its level. `at` walks down to the newest element, whose parent gets no further
  // child, so no vector growth can invalidate the pointer.
  doc::Element root(Id{1}, doc::ElementKind::Frame{});
  doc::Element* at = &root;
  for (uint64_t i = 2; i <= levels; ++i) {
    at->children.emplace_back(Id{i}, doc::ElementKind::Group{});
    at = &at->children.back();
  }
  doc::Document page;
  page.roots.push_back(std::move(root));
  return page;
}

TEST(SourceTest, NestingDepthLimit) {
  // Depth counts the element itself: from id 3 the levels 3, 4 and 5 remain, which makes 3. An id
  // that is not on the page gives 0.
  EXPECT_EQ(subtree_depth(deep_page(5), Id{1}), 5u);
  EXPECT_EQ(subtree_depth(deep_page(5), Id{3}), 3u);
  EXPECT_EQ(subtree_depth(deep_page(5), Id{9}), 0u);
  Source deep = Source::create(deep_page(MAX_SOFT_DEPTH + 1), std::nullopt);
  // The built elements carry no size, so a 4 by 4 placement is written into the layout by hand.
  deep.layout.placed.insert_or_assign(Id{1}, doc::layout::Placement{{0, 0, 4, 4}, {0, 0, 4, 4}, 0});
  // Preparing an element that is too deep still succeeds; the depth limit is reported by
  // `render_soft`.
  auto p = deep.prepare(ExportTarget::Element{Id{1}});
  ASSERT_TRUE(p);
  EXPECT_EQ(message(deep.render_soft(*p, 1).error()),
            "render failed: element 0000000000000001 nests 63489 levels deep, more than the soft "
            "renderer draws");
  // One level less renders: its stack of exactly 1 GiB is allowed.
  auto q = deep.prepare(ExportTarget::Element{Id{2}});
  ASSERT_TRUE(q);
  deep.layout.placed.insert_or_assign(Id{2}, doc::layout::Placement{{0, 0, 4, 4}, {0, 0, 4, 4}, 0});
  auto img = deep.render_soft(*q, 1);
  ASSERT_TRUE(img) << message(img.error());
  EXPECT_EQ(img->image.width, 4u);
}

// Auto layout nested past the layout's limit is left unplaced; the export says so rather than
// drawing the collapsed boxes silently.
TEST(SourceTest, LayoutWarningsReachTheExport) {
  // The chain is built from the inside out: a fixed 5 by 5 leaf, then 198 auto layouts with ids
  // 199 down to 2, each wrapping the one before, then a fixed 40 by 40 frame with id 1. Moving the
  // elements avoids copying the whole chain at every step.
  doc::Element leaf(Id{200}, doc::ElementKind::Rect{});
  leaf.size = doc::Size{doc::Dim::Fixed{5}, doc::Dim::Fixed{5}, std::nullopt};
  for (uint64_t id = 199; id >= 2; --id) {
    doc::Element parent(Id{id}, doc::ElementKind::AutoLayout{doc::AutoLayout{}});
    parent.children.push_back(std::move(leaf));
    leaf = std::move(parent);
  }
  doc::Element root(Id{1}, doc::ElementKind::Frame{});
  root.size = doc::Size{doc::Dim::Fixed{40}, doc::Dim::Fixed{40}, std::nullopt};
  root.children.push_back(std::move(leaf));
  doc::Document page;
  page.roots.push_back(std::move(root));
  Source s = Source::create(std::move(page), std::nullopt);
  // The whole chain yields a single warning, not one for each element left unplaced.
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_TRUE(s.warnings[0].starts_with("layout: ")) << s.warnings[0];
  EXPECT_TRUE(s.warnings[0].contains("AutoLayoutTooDeep")) << s.warnings[0];
  auto p = s.prepare(ExportTarget::Element{Id{1}});
  ASSERT_TRUE(p);
  auto soft = s.render_soft(*p, 1);
  ASSERT_TRUE(soft) << message(soft.error());
  // The source's warning must appear word for word; its place in the list is not tested here.
  EXPECT_NE(std::find(soft->warnings.begin(), soft->warnings.end(), s.warnings[0]), soft->warnings.end());
}

TEST(SourceTest, StyleWarningsComeFirst) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("h36_styles_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Styles");
  // The text does not parse as a design system, so creating the source with this base folder
  // leaves a warning.
  std::ofstream(dir / "Styles" / "default.ds") << "this is {{{ not a design system\n";
  Source s = Source::create(page_of("00000000000000a1 r s(10,10) f[(#FF0000)]\n"), dir);
  ASSERT_FALSE(s.warnings.empty());
  auto p = s.prepare(ExportTarget::Element{Id{0xa1}});
  auto soft = s.render_soft(*p, 1);
  ASSERT_TRUE(soft);
  EXPECT_EQ(soft->warnings.front(), s.warnings.front());
  s.engine_factory = [](bool) -> std::expected<std::unique_ptr<ExportEngine>, std::string> {
    // The log is static because the engine handed out keeps a pointer to it after the factory has
    // returned.
    static testing::FakeLog log;
    return std::make_unique<testing::FakeEngine>(&log, false);
  };
  auto gpu = s.render_engine(*p, 1);
  ASSERT_TRUE(gpu);
  EXPECT_EQ(gpu->warnings.front(), s.warnings.front());
  // Warnings of the source lead the list and the engine's own note closes it.
  EXPECT_EQ(gpu->warnings.back(), "engine note");
  std::filesystem::remove_all(dir);
}

TEST(EngineSeamTest, DefaultFailsAndFakeSharesOneScene) {
  Source s = Source::create(
      page_of("00000000000000a1 r p(0,0) s(10,10)\n00000000000000a2 r p(20,0) s(10,10)\n"),
      std::nullopt);
  auto p1 = s.prepare(ExportTarget::Element{Id{0xa1}});
  EXPECT_EQ(message(s.render_engine(*p1, 1).error()),
            "render failed: gpu unavailable: no GPU engine in this build");

  testing::FakeLog log;
  // Captured by reference, so each engine start sees the current value: the first engine throws
  // and the one started after the change does not.
  bool throws = true;
  s.engine_factory = [&](bool) -> std::expected<std::unique_ptr<ExportEngine>, std::string> {
    ++log.started;
    return std::make_unique<testing::FakeEngine>(&log, throws);
  };
  EXPECT_EQ(message(s.render_engine(*p1, 1).error()),
            "render failed: the engine panicked: device lost");
  throws = false;
  auto p2 = s.prepare(ExportTarget::Element{Id{0xa2}});
  ASSERT_TRUE(s.render_engine(*p1, 2));
  ASSERT_TRUE(s.render_engine(*p2, 2));
  // The failed engine is not reused. The second start serves both targets, which also shows that
  // an engine is kept between renders.
  EXPECT_EQ(log.started, 2);  // a new engine after the panic
  // Per engine: the (here empty) image list, then one whole-page scene shared by both targets.
  EXPECT_EQ(log.applies, 4);
  // The third apply is the first one the second engine receives: its image list, empty because the
  // page has no images.
  EXPECT_EQ(log.apply_sizes[2], 0u);
  ASSERT_EQ(log.requests.size(), 2u);
  // The request gives a2's place on the page, x = 20. The scale travels beside it and is not
  // multiplied in.
  EXPECT_EQ(log.requests[1].x, 20);
  EXPECT_EQ(log.requests[1].scale, 2);
}

doc::Element connector(Id id, doc::Target from, doc::Target to) {
  doc::Connector c{.from = doc::Endpoint::Anchor{.target = std::move(from)},
                   .to = doc::Endpoint::Anchor{.target = std::move(to)}};
  return doc::Element(id, doc::ElementKind::Line{doc::LineSpec{doc::LineSpec::Connector{c}}});
}

TEST(EngineSeamTest, IsolatedElementsGetProxiesOfOutsideAnchors) {
  doc::Document page = page_of(
      "00000000000000a1 fr p(10,20) s(200,200)\n"
      "  00000000000000b1 fr p(50,50) s(100,100)\n"
      "    00000000000000b2 r p(0,0) s(10,10)\n"
      "00000000000000c1 r p(300,0) s(40,40)\n"
      "00000000000000c0 r p(400,0) s(40,40)\n");
  // Top-level element 2 is c0 and gets the handle "side"; element 1 is c1 and is mirrored
  // horizontally. Their page order is the reverse of their id order, so the check below can tell
  // the two apart.
  page.roots[2].rare.mut().handle = std::string("side");
  page.roots[1].flip = std::pair{true, false};
  doc::Element& inner = page.roots[0].children[0];
  // Outside ends by id and by handle, an inside end, a repeat and an id that is not on the page.
  inner.children.push_back(
      connector(Id{0xd1}, doc::Target::Id{Id{0xc1}}, doc::Target::Id{Id{0xb2}}));
  inner.children.push_back(
      connector(Id{0xd2}, doc::Target::Handle{"side"}, doc::Target::Id{Id{0xc1}}));
  inner.children.push_back(
      connector(Id{0xd3}, doc::Target::Id{Id{0x77}}, doc::Target::Id{Id{0xb1}}));
  Source s = Source::create(std::move(page), std::nullopt);

  testing::FakeLog log;
  s.engine_factory = [&](bool) -> std::expected<std::unique_ptr<ExportEngine>, std::string> {
    return std::make_unique<testing::FakeEngine>(&log, false);
  };
  auto p = s.prepare(ExportTarget::Element{Id{0xb1}});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->scene.alone, Id{0xb1});
  ASSERT_TRUE(s.render_engine(*p, 1));
  // The scene and its proxies go in one apply: proxies last, outside ids ascending, no parent.
  const auto& sent = log.last_apply;
  ASSERT_GE(sent.size(), 2u);
  const auto* c0 = sent[sent.size() - 2].get_if<doc::delta::Delta::Upsert>();
  const auto* c1 = sent.back().get_if<doc::delta::Delta::Upsert>();
  ASSERT_TRUE(c0 && c1);
  EXPECT_EQ(c0->id, Id{0xc0});
  EXPECT_EQ(c1->id, Id{0xc1});
  // Proxies take the indices 1 and 2, which leaves index 0 to the target.
  EXPECT_EQ(c0->index, 1u);
  EXPECT_EQ(c1->index, 2u);
  EXPECT_FALSE(c1->parent);
  EXPECT_TRUE(c1->payload->kind.is<doc::ElementKind::Group>());
  EXPECT_EQ(c1->payload->flip, (std::pair{true, false}));
  // Boxes in the isolated element's parent coordinates: the frame at (10, 20) is undone, and c1
  // is mirrored about its own centre.
  EXPECT_EQ(c1->payload->matrix, (doc::delta::Matrix{-1, 0, 0, 1, 330, -20}));
  EXPECT_EQ(c0->payload->matrix, (doc::delta::Matrix{1, 0, 0, 1, 390, -20}));
  size_t proxies = 0;
  // The target's subtree has no groups, so each group in the apply is a proxy.
  for (const auto& d : sent)
    if (const auto* u = d.get_if<doc::delta::Delta::Upsert>();
        u && u->payload->kind.is<doc::ElementKind::Group>())
      ++proxies;
  EXPECT_EQ(proxies, 2u);
}

TEST(EngineSeamTest, ImagesAreSentOnceAndOddFilesSkipped) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("h36_images_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A few leading bytes are enough, since the format is read from them and nothing is decoded
  // here. The bytes "ab" match neither PNG nor WebP and are reported as JPEG.
  std::ofstream(dir / "a.png") << "\x89PNG....";
  std::ofstream(dir / "b.webp") << "RIFF....WEBP";
  std::ofstream(dir / "c.jpg") << "ab";
  // Opening a FIFO for reading blocks until a writer appears, so collecting the images has to
  // recognise one before opening it or the export would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  doc::Document page;
  for (const char* src :
       {"a.png", "a.png", "b.webp", "a.png", "missing.png", "fifo.png", "c.jpg"}) {
    doc::Element e(Id{page.roots.size() + 1}, doc::ElementKind::Rect{});
    e.fills.push_back(doc::FillLayer{.paint = doc::Paint::Image{doc::ImageFill{.src = src}}});
    page.roots.push_back(std::move(e));
  }
  // A vector's region fill is collected too.
  std::ofstream(dir / "d.png") << "\x89PNG....";
  doc::VectorNetwork net;
  net.region_fills.push_back(
      {0, {doc::FillLayer{.paint = doc::Paint::Image{doc::ImageFill{.src = "d.png"}}}}});
  page.roots.emplace_back(Id{99}, doc::ElementKind::Vector{std::move(net)});
  const auto deltas = image_deltas(page, dir, std::nullopt);
  // Seven fills plus the vector's give four deltas in order of first use: a.png once despite three
  // uses, then b.webp, c.jpg and d.png. The missing file and the FIFO drop out without an error.
  ASSERT_EQ(deltas.size(), 4u);
  // The id is the hash of the path as the page writes it, not of the resolved path in the
  // temporary folder.
  EXPECT_EQ(deltas[3].get_if<doc::delta::Delta::Image>()->id, base::fnv1a64("d.png"));
  const auto* a = deltas[0].get_if<doc::delta::Delta::Image>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, base::fnv1a64("a.png"));
  EXPECT_EQ(a->format, doc::delta::ImageFormat::Png);
  EXPECT_EQ(deltas[1].get_if<doc::delta::Delta::Image>()->format, doc::delta::ImageFormat::Webp);
  EXPECT_EQ(deltas[2].get_if<doc::delta::Delta::Image>()->format, doc::delta::ImageFormat::Jpeg);
  // Confined to no folder: nothing resolves.
  EXPECT_TRUE(image_deltas(page, dir, Confinement{std::optional<std::filesystem::path>{}}).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelm::exporter
