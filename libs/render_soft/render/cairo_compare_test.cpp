#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/splitmix64.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/png.h"
#include "render_soft/testing/cairo_painter.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::Id;
using P = doc::Paint;

doc::ColorSpec hex(uint64_t r, uint8_t a) {
  return doc::ColorSpec::Hex{doc::Color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), a}};
}

std::vector<doc::Stop> opaque_stops(base::SplitMix64& rng) {
  std::vector<doc::Stop> stops;
  for (int i = 0; i < 3; ++i)
    stops.push_back(doc::Stop{.color = hex(rng.next(), 255), .pos = i * 0.5});
  return stops;
}

struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
};

// A 200 × 150 frame holding a rounded clipping frame, a faded group and loose elements: rounded
// boxes and ellipses with solid (some translucent), linear, radial and image fills, a few of them
// in a separable blend mode. The images ("a.png" opaque, "b.png" partly translucent) are at most
// 6 × 7 pixels, so every box shows them at their size or larger, from the full-size level.
Page random_page(uint64_t seed) {
  base::SplitMix64 rng{seed};
  auto pick = [&](uint64_t n) { return rng.next() % n; };
  Page pg;
  auto place = [&](const Element& e, double x, double y, double w, double h, double wx, double wy) {
    pg.layout.placed.insert_or_assign(e.id,
                                      doc::layout::Placement{{wx, wy, w, h}, {x, y, w, h}, 0});
  };
  Element root(Id{1}, doc::ElementKind::Frame{});
  root.fills = {doc::FillLayer{.paint = P::Solid{.color = hex(0xe0f0fa, 255)}}};
  place(root, 0, 0, 200, 150, 0, 0);
  Element holders[3] = {Element(Id{2}, doc::ElementKind::Frame{}),
                        Element(Id{3}, doc::ElementKind::Group{}),
                        Element(Id{4}, doc::ElementKind::Group{})};
  holders[0].flags.clip = true;
  holders[0].radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{14}}};
  holders[0].fills = {doc::FillLayer{.paint = P::Solid{.color = hex(0x304050, 255)}}};
  holders[1].opacity = doc::Bound<double>{0.6};
  const double hx[3] = {10, 100, 0}, hy[3] = {10, 60, 0}, hw[3] = {110, 90, 200},
               hh[3] = {90, 80, 150};
  for (int i = 0; i < 3; ++i) place(holders[i], hx[i], hy[i], hw[i], hh[i], hx[i], hy[i]);
  for (uint64_t n = 0; n < 24; ++n) {
    const int h = int(n % 3);
    const bool circle = pick(3) == 0;
    Element e = circle ? Element(Id{100 + n}, doc::ElementKind::Circle{})
                       : Element(Id{100 + n}, doc::ElementKind::Rect{});
    if (!circle && pick(2))
      e.radius =
          doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{double(pick(20))}}};
    switch (pick(5)) {
      case 4: {
        constexpr doc::ImageMode modes[] = {doc::ImageMode::Fill, doc::ImageMode::Fit,
                                            doc::ImageMode::Repeat};
        e.fills = {doc::FillLayer{.paint = P::Image{doc::ImageFill{
                                      .src = pick(2) ? "a.png" : "b.png", .mode = modes[pick(3)]}}}};
        break;
      }
      case 0:
        e.fills = {doc::FillLayer{.paint = P::Solid{.color = hex(rng.next(), 255)}}};
        break;
      case 1:
        e.fills = {
            doc::FillLayer{.paint = P::Solid{.color = hex(rng.next(), uint8_t(60 + pick(190)))}}};
        break;
      case 2:
        e.fills = {doc::FillLayer{
            .paint = P::Linear{.angle = double(pick(360)), .stops = opaque_stops(rng)}}};
        break;
      default:
        e.fills = {doc::FillLayer{.paint = P::Radial{.stops = opaque_stops(rng)}}};
    }
    // Leaves blend with what is under them in their parent's layer (the clipping frame and the
    // page are not isolated), so a separable mode means the same in both painters.
    if (h != 1 && pick(4) == 0) {
      constexpr doc::BlendMode modes[] = {
          doc::BlendMode::Multiply,   doc::BlendMode::Screen,     doc::BlendMode::Overlay,
          doc::BlendMode::Darken,     doc::BlendMode::Lighten,    doc::BlendMode::ColorDodge,
          doc::BlendMode::ColorBurn,  doc::BlendMode::HardLight,  doc::BlendMode::SoftLight,
          doc::BlendMode::Difference, doc::BlendMode::Exclusion};
      e.blend = modes[pick(11)];
    }
    const double w = 12 + double(pick(70)), ht = 12 + double(pick(60));
    const double x = double(pick(uint64_t(hw[h]))) - 10, y = double(pick(uint64_t(hh[h]))) - 10;
    place(e, x, y, w, ht, hx[h] + x, hy[h] + y);
    holders[h].children.push_back(std::move(e));
  }
  for (auto& h : holders) root.children.push_back(std::move(h));
  pg.doc.roots = {std::move(root)};
  return pg;
}

// The two images of the generated pages, in a temporary folder.
struct Images {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pelm_cairo_cmp_" + std::to_string(::getpid()));
  Images() {
    std::filesystem::create_directories(dir);
    base::SplitMix64 rng{5};
    for (const char* name : {"a.png", "b.png"}) {
      const bool opaque = name[0] == 'a';
      raster::Pixmap img = *raster::Pixmap::create(opaque ? 6 : 5, opaque ? 5 : 7);
      for (int32_t y = 0; y < img.height(); ++y) {
        for (int32_t x = 0; x < img.width(); ++x) {
          // Ramps with some noise: neighbours differ by up to about 60 levels, as in a
          // photograph (Cairo's 7-bit weights err by up to a 128th of that difference).
          const uint64_t r = rng.next();
          const int a = opaque ? 255 : std::min(255, 100 + x * 20 + y * 15 + int(r % 20));
          uint8_t* q = img.row(y).data() + 4 * x;
          for (int c = 0; c < 3; ++c)
            q[c] = uint8_t(std::min(a, 30 + x * (25 + 10 * c) + y * (30 - 8 * c) + int((r >> (8 + 8 * c)) % 20)));
          q[3] = uint8_t(a);
        }
      }
      EXPECT_TRUE(save_png((dir / name).string(), img));
    }
  }
  ~Images() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// An A8 mark of the page drawn by one of the painter's marking passes.
struct Marks {
  cairo_surface_t* s;
  Marks(const Page& pg, double scale, int w, int h, testing::Pass pass,
        const testing::CairoImages& images)
      : s(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)) {
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    testing::cairo_page(cr, pg.layout, pg.doc.roots[0], pass, &images);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Marks() { cairo_surface_destroy(s); }
  uint8_t at(int x, int y) const {
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x];
  }
};

// Generated pages drawn by the renderer and through Cairo agree at every pixel more than a
// couple of pixels from a shape, clip or image edge (edge coverage is the rasteriser's own
// business): within 1/255, or 2/255 inside images (Cairo's bilinear weights have 7 bits, ours 8),
// whether one layer or several lie over the page, and for solid colours in every separable blend
// mode over exact bytes. Solid colours are handed to Cairo premultiplied as the renderer rounds
// them (Cairo truncates). A blend of a gradient or an image, or a blend over layers that each
// rounded once, weighs those last-bit differences by its slope (2 for hard light and overlay,
// far more for dodge and burn near their poles), so such pixels are held to 8/255 only.
TEST(CairoCompareTest, PagesAgreeAwayFromEdges) {
  const Images files;
  const media::ImageCache cache = media::ImageCache::make(files.dir);
  const testing::CairoImages images(cache, {"a.png", "b.png"});
  // Worst differences and pixel counts by kind: [image][0 one layer, 1 stacked, 2 magnified].
  int worst[2][3] = {};
  uint64_t count[2][3] = {};
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Page pg = random_page(seed);
    const double scale = seed % 2 ? 1.0 : 2.0;
    Renderer r = Renderer().with_base_dir(files.dir);
    auto out = r.render(pg.doc, pg.layout, Id{1}, scale);
    ASSERT_TRUE(out) << seed;
    const int w = out->width(), h = out->height();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    testing::cairo_page(cr, pg.layout, pg.doc.roots[0], testing::Pass::Paint, &images);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const Marks edges(pg, scale, w, h, testing::Pass::Edges, images);
    const Marks layers(pg, scale, w, h, testing::Pass::Layers, images);
    const Marks imaged(pg, scale, w, h, testing::Pass::Images, images);
    const uint8_t* cd = cairo_image_surface_get_data(s);
    const int cs = cairo_image_surface_get_stride(s);
    int compared = 0, bad = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (edges.at(x, y) != 0) continue;
        ++compared;
        uint32_t c;
        std::memcpy(&c, cd + y * cs + 4 * x, 4);
        const uint8_t want[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
        const uint8_t* got = out->row(y).data() + 4 * x;
        int d = 0;
        for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(got[k]) - int(want[k])));
        const int n = layers.at(x, y), image = imaged.at(x, y) != 0;
        // One rounding (a blended solid over exact bytes included), stacked roundings, or a
        // blend over or of inexact bytes.
        const int kind = n <= 1 || n == 16 ? 0 : n < 16 ? 1 : 2;
        worst[image][kind] = std::max(worst[image][kind], d);
        ++count[image][kind];
        const int allowed = kind == 2 ? 8 : 1 + image;
        if (d > allowed && ++bad <= 5) {
          ADD_FAILURE() << "seed " << seed << " at " << x << "," << y << " (layers " << n
                        << (image ? ", in an image" : "") << "): " << int(got[0]) << ","
                        << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << " vs Cairo "
                        << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << ","
                        << int(want[3]);
        }
      }
    }
    EXPECT_GT(compared, w * h / 3) << seed;
    cairo_surface_destroy(s);
  }
  for (int image = 0; image < 2; ++image) {
    for (int kind = 0; kind < 3; ++kind) {
      std::printf("%-8s %-10s %7llu px, worst %d/255\n", image ? "image" : "no image",
                  kind == 0 ? "one layer" : kind == 1 ? "stacked" : "blended",
                  static_cast<unsigned long long>(count[image][kind]), worst[image][kind]);
    }
  }
  // Each kind of pixel is well represented.
  EXPECT_GT(count[0][0], 20000u);
  EXPECT_GT(count[0][1], 20000u);
  EXPECT_GT(count[1][0], 5000u);
}

}  // namespace
}  // namespace pelm::soft
