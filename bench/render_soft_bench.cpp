// The CPU renderer's pixel routines on 2048 × 2048 layers, each beside Cairo doing the same:
//   over_masked   over_into through a coverage mask and a clip mask  | cairo_mask_surface (A8)
//   over_alpha    over_into at opacity 0.5, no masks                  | cairo_paint_with_alpha
//   blit/<mode>   blit in each of the 15 other blend modes           | the operator of that name
// and the effects: blur_plane over a sweep of sigmas (above 32 the cost must not grow),
// spread_plane ±16 and ±1e300, blur_rgba of a 1024² rectangle at sigma 10.
// The renderer itself, Cairo drawing the same through a small painter where it has a peer:
//   page          a paint-only page of 100 boxes and ellipses (solid, linear and radial fills,
//                 an image fill in one of ten, two clipping frames, group opacity), a
//                 1440 × 900 frame at 2×
//   linear/radial gradients over 2048² (pad spread, same stops); angular and diamond alone
//   image         a 4096² image shown at 0.3× (two mip levels blended), and at 1.7× with
//                 bilinear sampling beside Cairo's bilinear paint (2048² of it)
//   big_page      a 100 × 100 element of a 100,000-element page, pre-pass and page copy included
//   layout        the 100,000-element page laid out with the renderer measuring its text, and
//                 with a direct measurer over the same resolvers
// Before timing, the program checks every premultiplied (s, sa, d, da) of the twelve separable
// blend modes and 10^7 random pairs of each non-separable mode against the scalar oracles, and
// exits with status 1 on any difference (pass --exhaustive=0 to skip the checks).
#include "fixtures/median_reporter.h"
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "base/splitmix64.h"
#include "render_soft/effects/blur.h"
#include "render_soft/effects/spread.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"
#include "render_soft/testing/cairo_painter.h"
#include "render_soft/testing/oracle.h"
#include "doc/layout/compute.h"
#include "fixtures/page_gen.h"
#include "render_soft/paint/gradient.h"
#include "render_soft/paint/image.h"
#include "render_soft/surface/png.h"
#include <filesystem>
#include <unistd.h>
#include "render_soft/render/renderer.h"
#include "render_soft/testing/fixtures.h"
#include "text/layout/block.h"
#include "text/layout/element_spec.h"

namespace {

using namespace pelm;
using namespace pelm::soft;

// Side of the square layers: 2048 × 2048 is 4,194,304 pixels, or 16 MiB at four bytes each. The
// Cairo copies use it for their size too, so they only fit surfaces of exactly this side.
constexpr int SIDE = 2048;

// Writes n premultiplied RGBA pixels, each from one 64-bit random number. A fixed seed gives the
// same pixels in every run, which keeps timings comparable.
void fill_random(uint8_t* px, size_t n, uint64_t seed) {
  base::SplitMix64 rng{seed};
  for (size_t i = 0; i < n; ++i, px += 4) {
    const uint64_t r = rng.next();
    // About one pixel in four is opaque (both low bits zero); the others take their alpha from
    // bits 8 to 15, so 0 and 255 can turn up there as well.
    const uint8_t a = (r & 3) == 0 ? 255 : uint8_t(r >> 8);
    px[3] = a;
    // The remainder by a + 1 keeps each channel at or below alpha, as premultiplied colour
    // requires: with a = 100 the channel falls in 0..100. Alpha 0 forces the colour to 0.
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(a ? (r >> (16 + 12 * c)) % (a + 1u) : 0);
  }
}

// The pixels and masks shared by the compositing benchmarks. They must stay unchanged, since later
// benchmarks read them again: those that draw take a copy of dst first.
struct Layers {
  Surface src = *Surface::create({0, 0, SIDE, SIDE});
  Surface dst = *Surface::create({0, 0, SIDE, SIDE});
  std::shared_ptr<const raster::Mask> cov, clip;
  Layers() {
    fill_random(src.pixmap.data().data(), size_t(SIDE) * SIDE, 1);
    fill_random(dst.pixmap.data().data(), size_t(SIDE) * SIDE, 2);
    raster::Mask a = *raster::Mask::create(SIDE, SIDE), b = *raster::Mask::create(SIDE, SIDE);
    base::SplitMix64 rng{3};
    for (size_t i = 0; i < a.data().size(); ++i) {
      const uint64_t r = rng.next();
      // Three mask values in four are 255 and the rest are random. The clip mask tests bits 4 and
      // 5 where the coverage tests bits 0 and 1, so their full and partial pixels fall in
      // different places.
      a.data()[i] = (r & 3) ? 255 : uint8_t(r >> 8);
      b.data()[i] = (r & 0x30) ? 255 : uint8_t(r >> 16);
    }
    cov = std::make_shared<const raster::Mask>(std::move(a));
    clip = std::make_shared<const raster::Mask>(std::move(b));
  }
};

Layers& layers() {
  // Built on first use, so a filtered run that needs no layers does not pay for filling them.
  static Layers l;
  return l;
}

// Cairo surfaces holding the same pixels (ARGB32 words are 0xAARRGGBB).
cairo_surface_t* cairo_copy(const Surface& s) {
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIDE, SIDE);
  unsigned char* data = cairo_image_surface_get_data(c);
  const int stride = cairo_image_surface_get_stride(c);
  for (int y = 0; y < SIDE; ++y) {
    // Rows are found through Cairo's stride, which may be wider than the pixels need.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    const uint8_t* p = s.pixmap.row(y).data();
    for (int x = 0; x < SIDE; ++x, p += 4) {
      // Both sides are premultiplied, so only the channel order changes: the bytes 10, 20, 30, 255
      // become the word 0xFF0A141E.
      row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  // Cairo has to be told that its pixels were written directly, or it may go on using what it had
  // cached. The caller owns the returned surface and destroys it.
  cairo_surface_mark_dirty(c);
  return c;
}

cairo_surface_t* cairo_mask_copy(const raster::Mask& m) {
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_A8, SIDE, SIDE);
  unsigned char* data = cairo_image_surface_get_data(c);
  const int stride = cairo_image_surface_get_stride(c);
  // Copied row by row, because an A8 surface has a stride of its own that need not equal the
  // mask's row length.
  for (int y = 0; y < SIDE; ++y) std::memcpy(data + y * stride, m.row(y).data(), SIDE);
  cairo_surface_mark_dirty(c);
  return c;
}

void BM_over_masked_soft(benchmark::State& state) {
  Layers& l = layers();
  const Coverage cov{{0, 0, SIDE, SIDE}, l.cov};
  const Clip clip{{0, 0, SIDE, SIDE}, {0, 0, SIDE, SIDE}, l.clip, nullptr, true};
  // A copy, so the shared layer stays as it was. It is not restored between iterations: each pass
  // composites over the previous result.
  Surface dst = l.dst;
  for (auto _ : state) {
    over_into(dst, l.src, dst.bounds(), &cov, &clip, 1.0);
    benchmark::ClobberMemory();
  }
}

void BM_over_masked_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  // Only the coverage mask is used here. The soft run applies the clip mask on top of it, so it
  // does one mask more than Cairo within the same ratio.
  cairo_surface_t* mask = cairo_mask_copy(*l.cov);
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, src, 0, 0);
  for (auto _ : state) {
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

void BM_over_alpha_soft(benchmark::State& state) {
  Layers& l = layers();
  Surface dst = l.dst;
  for (auto _ : state) {
    over_into(dst, l.src, dst.bounds(), nullptr, nullptr, 0.5);
    benchmark::ClobberMemory();
  }
}

void BM_over_alpha_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  cairo_t* cr = cairo_create(dst);
  // No operator is set, so Cairo's default, OVER, applies, the counterpart of over_into.
  cairo_set_source_surface(cr, src, 0, 0);
  for (auto _ : state) {
    cairo_paint_with_alpha(cr, 0.5);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

// Indexed by the numeric value of BlendMode, so the order must follow that enum. Entry 0 is plain
// OVER, which the blit benchmarks skip by starting at 1; entries 12 to 15 are the non-separable
// modes.
const cairo_operator_t CAIRO_OPS[BLEND_MODE_COUNT] = {
    CAIRO_OPERATOR_OVER,          CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
    CAIRO_OPERATOR_OVERLAY,       CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
    CAIRO_OPERATOR_COLOR_DODGE,   CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_HARD_LIGHT,
    CAIRO_OPERATOR_SOFT_LIGHT,    CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
    CAIRO_OPERATOR_HSL_HUE,       CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
    CAIRO_OPERATOR_HSL_LUMINOSITY};

void BM_blit_soft(benchmark::State& state) {
  Layers& l = layers();
  Surface dst = l.dst;
  const BlendMode mode = BlendMode(state.range(0));
  for (auto _ : state) {
    // Blending the same layer again would drift towards a fixed point; restore between runs.
    state.PauseTiming();
    // Copied while the clock is stopped, so only the blit itself is timed.
    dst.pixmap = l.dst.pixmap;
    state.ResumeTiming();
    blit(dst, l.src.pixmap, dst.bounds(), FilterQuality::Nearest, mode, nullptr, 0, 0, 1.0);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(blend_mode_keyword(mode)));
}

void BM_blit_cairo(benchmark::State& state) {
  Layers& l = layers();
  cairo_surface_t* src = cairo_copy(l.src);
  cairo_surface_t* dst = cairo_copy(l.dst);
  // An untouched copy of the destination. dst is reset from it before each pass, outside the
  // timing; both have the same format and size, so one memcpy of stride × height bytes covers
  // them.
  cairo_surface_t* fresh = cairo_copy(l.dst);
  const size_t bytes = size_t(cairo_image_surface_get_stride(dst)) * SIDE;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(cairo_image_surface_get_data(dst), cairo_image_surface_get_data(fresh), bytes);
    cairo_surface_mark_dirty(dst);
    state.ResumeTiming();
    // A new context per pass belongs to the timed part, but its cost is small beside four million
    // blended pixels.
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPS[state.range(0)]);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
  }
  state.SetLabel(std::string(blend_mode_keyword(BlendMode(state.range(0)))));
  cairo_surface_destroy(fresh);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

// A plane with shapes and soft edges, the kind shadows see.
const std::vector<float>& shape_plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t(SIDE) * SIDE, 0.0f);
    for (int y = 0; y < SIDE; ++y) {
      for (int x = 0; x < SIDE; ++x) {
        const double d = std::hypot(x - 900.0, y - 1100.0);
        // A disc of radius 600 around (900, 1100) with an edge one pixel wide: at distance 599.5
        // the value is 0.5, from 600 on it is 0, and up to 599 it is 1.
        float c = float(std::clamp(600.0 - d, 0.0, 1.0));
        // A hard-edged box over x 1301..1899 and y 201..699, written over whatever the disc left
        // there.
        if (x > 1300 && x < 1900 && y > 200 && y < 700) c = 1.0f;
        v[size_t(y) * SIDE + x] = c;
      }
    }
    return v;
  }();
  return p;
}

void BM_blur_plane(benchmark::State& state) {
  // Argument 0 stands for a sigma of 1e300, which an integer argument cannot hold; the label shows
  // the real value.
  const double sigma = state.range(0) == 0 ? 1e300 : double(state.range(0));
  std::vector<float> p = shape_plane();
  for (auto _ : state) {
    state.PauseTiming();
    // blur_plane works in place, so the plane is restored before each pass with the clock stopped.
    // Otherwise later passes would blur an ever flatter plane.
    p = shape_plane();
    state.ResumeTiming();
    blur_plane(p, SIDE, SIDE, sigma);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetLabel(state.range(0) == 0 ? "sigma 1e300" : "sigma " + std::to_string(state.range(0)));
}

void BM_spread_plane(benchmark::State& state) {
  // Arguments 0 and 1 stand for +1e300 and -1e300; other values are the spread itself. Real
  // spreads of 0 and 1 therefore cannot be asked for here.
  const double spread =
      state.range(0) == 0 ? 1e300 : (state.range(0) == 1 ? -1e300 : double(state.range(0)));
  std::vector<float> p = shape_plane();
  for (auto _ : state) {
    state.PauseTiming();
    p = shape_plane();
    state.ResumeTiming();
    spread_plane(p, SIDE, SIDE, spread);
    benchmark::DoNotOptimize(p.data());
  }
}

void BM_blur_rgba(benchmark::State& state) {
  Layers& l = layers();
  // A copy, because blur_rgba changes its buffer and the layers are shared. The rectangle passed
  // below is given by its edges, so 512..1536 is 1024 pixels each way.
  std::vector<uint8_t> px(l.src.pixmap.data().begin(), l.src.pixmap.data().end());
  for (auto _ : state) {
    blur_rgba(px, SIDE, SIDE, {512, 512, 1536, 1536}, 10.0);
    benchmark::DoNotOptimize(px.data());
  }
}

BENCHMARK(BM_over_masked_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_masked_cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_alpha_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_over_alpha_cairo)->Unit(benchmark::kMillisecond);
// The mode number becomes part of the benchmark's name, and RatioReporter pairs the soft and Cairo
// runs by it, so both ranges must stay the same.
BENCHMARK(BM_blit_soft)->DenseRange(1, 15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_cairo)->DenseRange(1, 15)->Unit(benchmark::kMillisecond);
// The sigmas come in close pairs, 32 and 33 as well as 64 and 65, so that a jump in cost between
// neighbours shows up. The final 0 is sigma 1e300.
BENCHMARK(BM_blur_plane)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(33)
    ->Arg(48)
    ->Arg(64)
    ->Arg(65)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spread_plane)->Arg(16)->Arg(-16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur_rgba)->Unit(benchmark::kMillisecond);

// ---- The renderer ------------------------------------------------------------------------

// The photo of the paint-only page's image fills: 320 × 240, opaque, in a temporary folder.
struct PagePhoto {
  // The process id in the folder name keeps two runs at the same time from deleting each other's
  // photo.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pelm_bench_photo_" + std::to_string(::getpid()));
  PagePhoto() {
    std::filesystem::create_directories(dir);
    raster::Pixmap px = *raster::Pixmap::create(320, 240);
    for (int32_t y = 0; y < 240; ++y) {
      for (int32_t x = 0; x < 320; ++x) {
        uint8_t* q = px.row(y).data() + 4 * x;
        // Each product fits in a byte without wrapping: at most 239, 239 and 186. With alpha 255
        // premultiplied and plain colour are the same.
        q[0] = uint8_t(x * 3 / 4), q[1] = uint8_t(y), q[2] = uint8_t((x + y) / 3), q[3] = 255;
      }
    }
    (void)save_png((dir / "photo.png").string(), px);
  }
  ~PagePhoto() {
    // The error_code form does not throw for file system errors, which matters in a destructor; a
    // failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PagePhoto& page_photo() {
  static PagePhoto photo;
  return photo;
}

// The document with its placements already filled in by hand, so the page benchmarks time drawing
// without a layout pass.
struct PaintPage {
  doc::Document doc;
  doc::layout::Layout layout;
};

doc::FillLayer solid_fill(base::SplitMix64& rng) {
  const uint64_t r = rng.next();
  // One random number gives the whole colour; bit 24 decides between alpha 255 and 180, so about
  // half of the solid fills need blending.
  return doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{
                            uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t((r >> 24) % 2 ? 255 : 180)}}}};
}

// Draws three numbers from the shared generator. The page depends on the order of such draws: one
// more or one fewer changes every random fill, size and position after it.
std::vector<doc::Stop> opaque_stops(base::SplitMix64& rng) {
  std::vector<doc::Stop> stops;
  for (int i = 0; i < 3; ++i) {
    const uint64_t r = rng.next();
    stops.push_back(doc::Stop{.color = doc::ColorSpec::Hex{doc::Color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), 255}},
                              .opacity = std::nullopt,
                              .pos = i * 0.5});
  }
  return stops;
}

// The paint-only page: a 1440 × 900 frame holding two clipping frames and a faded group, with
// 100 elements in all (rounded boxes and ellipses; solid, linear and radial fills, and an image
// fill in one element of ten).
PaintPage paint_page() {
  base::SplitMix64 rng{42};
  PaintPage pg;
  auto place = [&](const doc::Element& e, double x, double y, double w, double h, double wx, double wy) {
    // The first rectangle is in page coordinates and the second relative to the parent; callers
    // must pass both so that they agree.
    pg.layout.placed.insert_or_assign(e.id, doc::layout::Placement{{wx, wy, w, h}, {x, y, w, h}, 0});
  };
  doc::Element root(doc::Id{1}, doc::ElementKind::Frame{});
  root.fills = {doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{250, 250, 250, 255}}}}};
  place(root, 0, 0, 1440, 900, 0, 0);
  doc::Element holders[3] = {doc::Element(doc::Id{2}, doc::ElementKind::Frame{}),
                             doc::Element(doc::Id{3}, doc::ElementKind::Frame{}),
                             doc::Element(doc::Id{4}, doc::ElementKind::Group{})};
  holders[0].flags.clip = true;
  holders[1].flags.clip = true;
  holders[1].radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{24}}};
  holders[2].opacity = doc::Bound<double>{0.8};
  const double hx[3] = {40, 760, 300}, hy[3] = {40, 60, 480}, hw[3] = {640, 620, 800}, hh[3] = {400, 380, 380};
  for (int i = 0; i < 3; ++i) place(holders[i], hx[i], hy[i], hw[i], hh[i], hx[i], hy[i]);
  // With the root and the three holders, these 96 make the 100 elements. n % 3 deals them out
  // evenly, 32 to each holder.
  for (uint64_t n = 0; n < 96; ++n) {
    const int h = int(n % 3);
    const bool circle = n % 4 == 1;
    doc::Element e = circle ? doc::Element(doc::Id{100 + n}, doc::ElementKind::Circle{})
                            : doc::Element(doc::Id{100 + n}, doc::ElementKind::Rect{});
    // Even-numbered boxes get corners of radius 4 to 23 (n = 6 gives 10). Odd ones that are not
    // circles stay sharp, so both kinds of box are drawn.
    if (!circle && n % 2 == 0) e.radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{double(4 + n % 20)}}};
    // The tens ending in 9 are taken first and get the photo; they would otherwise be radial,
    // since 9 % 5 is 4. So radial fills go to n ending in 4, linear ones to n ending in 3 or 8,
    // and solid ones to the rest.
    switch (n % 10 == 9 ? 5 : n % 5) {
      case 5:
        e.fills = {doc::FillLayer{.paint = doc::Paint::Image{doc::ImageFill{.src = "photo.png"}}}};
        break;
      case 0:
      case 1:
      case 2:
        e.fills = {solid_fill(rng)};
        break;
      case 3:
        e.fills = {doc::FillLayer{.paint = doc::Paint::Linear{.angle = double(n * 37 % 360), .stops = opaque_stops(rng)}}};
        break;
      default:
        e.fills = {doc::FillLayer{.paint = doc::Paint::Radial{.stops = opaque_stops(rng)}}};
    }
    const double w = 40 + double(rng.next() % 200), ht = 40 + double(rng.next() % 160);
    // Positions start at -20 and sizes reach 239 × 199, so elements can stick out of their holder
    // on each side. That gives the two clipping frames something to cut: in the 640-wide one, x
    // runs from -20 to 599.
    const double x = double(rng.next() % uint64_t(hw[h] - 20)) - 20, y = double(rng.next() % uint64_t(hh[h] - 20)) - 20;
    // The holders sit directly in the root at (0, 0), so adding the holder's position gives page
    // coordinates: (-20, 10) in the second holder becomes (740, 70).
    place(e, x, y, w, ht, hx[h] + x, hy[h] + y);
    holders[h].children.push_back(std::move(e));
  }
  for (auto& h : holders) root.children.push_back(std::move(h));
  pg.doc.roots = {std::move(root)};
  return pg;
}

const PaintPage& the_paint_page() {
  static const PaintPage pg = paint_page();
  return pg;
}

void BM_page_soft(benchmark::State& state) {
  const PaintPage& pg = the_paint_page();
  // The renderer lives outside the loop, so what it keeps between renders, such as cached images,
  // is reused after the first pass.
  Renderer r = Renderer().with_base_dir(page_photo().dir);
  for (auto _ : state) {
    auto out = r.render(pg.doc, pg.layout, doc::Id{1}, 2.0);
    benchmark::DoNotOptimize(out);
  }
}

// The test painter (render_soft/testing/cairo_painter.h) draws the same page through Cairo.

void BM_page_cairo(benchmark::State& state) {
  const PaintPage& pg = the_paint_page();
  const media::ImageCache cache = media::ImageCache::make(page_photo().dir);
  const testing::CairoImages images(cache, {"photo.png"});
  for (auto _ : state) {
    // Surface and context are made inside the loop because the soft run also produces a new result
    // on each render. 2880 × 1800 is the frame at 2×.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2880, 1800);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    testing::cairo_page(cr, pg.layout, pg.doc.roots[0], testing::Pass::Paint, &images);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
}

std::vector<RStop> bench_stops() {
  // Red, green and blue stops at 0, 0.5 and 1. BM_gradient_cairo repeats the same colours as
  // fractions of 255, so a change here must be made there too.
  const StopIn in[] = {{0, doc::Color{255, 0, 0, 255}, 1}, {0.5, doc::Color{0, 200, 80, 255}, 1}, {1, doc::Color{20, 40, 255, 255}, 1}};
  return normalize_stops(in);
}

// One gradient over a 2048² surface (argument: 0 linear, 1 radial, 2 angular, 3 diamond).
void BM_gradient_soft(benchmark::State& state) {
  // The order matches the benchmark argument, 0 to 3, and the linear angle of 30 must equal the
  // one BM_gradient_cairo uses.
  const doc::Paint paints[] = {doc::Paint::Linear{.angle = 30}, doc::Paint::Radial{}, doc::Paint::Angular{},
                               doc::Paint::Diamond{}};
  const auto map = gradient_map(paints[state.range(0)], SIDE, SIDE);
  const std::vector<RStop> stops = bench_stops();
  const raster::Path path = testing::rect_path(0, 0, SIDE, SIDE);
  auto s = Surface::create({0, 0, SIDE, SIDE});
  for (auto _ : state) {
    FillCache cache;
    // Kept equal to the rectangle that path describes, so both name the same area, the whole
    // surface.
    cache.rect = raster::IntRect{0, 0, SIDE, SIDE};
    fill_gradient(*s, path, raster::FillRule::NonZero, *map, stops, Affine{}, nullptr, 1, cache);
    benchmark::DoNotOptimize(s->pixmap.data().data());
  }
}

void BM_gradient_cairo(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIDE, SIDE);
  cairo_t* cr = cairo_create(s);
  // Half the length of the gradient line, chosen so that the end colours fall exactly on two
  // opposite corners. At 30 degrees it is 2048 × (0.5 + 0.866) / 2, about 1399, so the line runs
  // from about (325, 2235) to (1723, -187). Angle 0 would point straight up.
  const double t = 30 * M_PI / 180, l = SIDE * (std::fabs(std::sin(t)) + std::fabs(std::cos(t))) / 2;
  cairo_pattern_t* p = state.range(0) == 0
                           ? cairo_pattern_create_linear(SIDE / 2.0 - l * std::sin(t), SIDE / 2.0 + l * std::cos(t),
                                                         SIDE / 2.0 + l * std::sin(t), SIDE / 2.0 - l * std::cos(t))
                           : cairo_pattern_create_radial(SIDE / 2.0, SIDE / 2.0, 0, SIDE / 2.0, SIDE / 2.0, SIDE / 2.0);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0, 200 / 255.0, 80 / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 1, 20 / 255.0, 40 / 255.0, 1);
  // Padding matters for the radial case: its circle only touches the sides, so the corners beyond
  // it take the last colour.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  for (auto _ : state) {
    cairo_set_source(cr, p);
    cairo_rectangle(cr, 0, 0, SIDE, SIDE);
    cairo_fill(cr);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The 100,000-element page, laid out once by the renderer.
struct BigPage {
  doc::Document doc;
  doc::layout::Layout layout;
  doc::Id target;
};

const BigPage& big_page() {
  // Generated and laid out once, on first use and outside the timed loops, then shared by the
  // three benchmarks of the big page.
  static const BigPage pg = [] {
    BigPage b;
    b.doc = pelm::bench::generate_page({.elements = 100'000});
    Renderer r;
    b.layout = r.layout(b.doc);
    // The first element about 100 × 100 units.
    double best = INFINITY;
    for (const auto& [id, p] : b.layout.placed) {
      // The distance is the sum of both differences, so 110 × 95 scores 15. Equal scores go to the
      // smaller id, which makes the choice independent of the order in which the container is
      // walked.
      const double d = std::fabs(p.world.w - 100) + std::fabs(p.world.h - 100);
      if (d < best || (d == best && id.value < b.target.value)) {
        best = d;
        b.target = id;
      }
    }
    return b;
  }();
  return pg;
}

void BM_big_page_element(benchmark::State& state) {
  const BigPage& pg = big_page();
  Renderer r;
  for (auto _ : state) {
    auto out = r.render(pg.doc, pg.layout, pg.target, 1.0);
    benchmark::DoNotOptimize(out);
    // Takes the collected warnings out after each pass, so that they do not pile up in the
    // renderer over the run.
    r.take_warnings();
  }
}

// Measures straight through the text engine with the renderer's resolvers.
struct DirectMeasurer final : doc::layout::TextMeasurer {
  // Held by reference, so the fonts must outlive the measurer. In BM_layout_direct they belong to
  // a renderer declared before it.
  text::fonts::Fonts& fonts;
  Warnings w;
  explicit DirectMeasurer(text::fonts::Fonts& f) : fonts(f) {}
  std::pair<double, double> measure(const doc::Element& el, std::optional<double> width) override {
    const auto* t = el.kind.get_if<doc::ElementKind::Text>();
    if (!t) return {0, 0};
    // Numbers and weights are resolved against an empty set of tokens. The lambdas capture by
    // reference and write warnings to w, which lives as long as the measurer.
    const text::TextSpec spec = text::text_spec(
        el, *t->style, [&](const doc::Bound<double>& b) { return num(w, Tokens{}, b); },
        [&](std::string_view n) { return named_weight(w, Tokens{}, n); });
    // Without a width the first test ends the condition, so *width is not read, and the text is
    // measured unwrapped with 0 passed as the width. With one, wrap_width decides.
    return text::measure(fonts, spec, width && text::wrap_width(el, *width), width.value_or(0));
  }
  std::optional<double> token_number(const doc::Bound<double>& v) override { return num(w, Tokens{}, v); }
  std::optional<uint16_t> token_weight(std::string_view n) override { return named_weight(w, Tokens{}, n); }
  std::optional<double> auto_line_height(const doc::Element& el) override {
    const auto* t = el.kind.get_if<doc::ElementKind::Text>();
    if (!t) return std::nullopt;
    const text::TextSpec spec = text::text_spec(
        el, *t->style, [&](const doc::Bound<double>& b) { return num(w, Tokens{}, b); },
        [&](std::string_view n) { return named_weight(w, Tokens{}, n); });
    return text::auto_line_height(fonts, spec);
  }
};

void BM_layout_renderer(benchmark::State& state) {
  const BigPage& pg = big_page();
  Renderer r;
  for (auto _ : state) {
    auto l = r.layout(pg.doc);
    benchmark::DoNotOptimize(l);
    r.take_warnings();
  }
}

void BM_layout_direct(benchmark::State& state) {
  const BigPage& pg = big_page();
  Renderer r;
  // Uses the fonts of a renderer, so that both layout benchmarks measure with the same kind of
  // font set; the renderer's layout itself is not called.
  DirectMeasurer m(r.fonts());
  for (auto _ : state) {
    auto l = doc::layout::compute(pg.doc, m);
    benchmark::DoNotOptimize(l);
  }
}

BENCHMARK(BM_page_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gradient_soft)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// Cairo runs only arguments 0 and 1, linear and radial; the angular and diamond gradients of the
// soft run have no partner here.
BENCHMARK(BM_gradient_cairo)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_big_page_element)->Unit(benchmark::kMillisecond);
// Three fixed iterations keep the run short: one pass lays out 100,000 elements.
BENCHMARK(BM_layout_renderer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_layout_direct)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 4096² photo-like image in a temporary folder, read through an image cache.
struct BigImage {
  std::filesystem::path dir;
  // Starts without a folder and is replaced at the end of the constructor, once dir is known and
  // the file has been written.
  media::ImageCache cache = media::ImageCache::make(std::nullopt);
  // 64 MiB, kept after saving because the Cairo benchmark reads these pixels directly, while the
  // soft one goes through the file and the cache.
  raster::Pixmap pixels = *raster::Pixmap::create(4096, 4096);
  BigImage() {
    dir = std::filesystem::temp_directory_path() / ("pelm_bench_img_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int32_t y = 0; y < 4096; ++y) {
      uint8_t* row = pixels.row(y).data();
      for (int32_t x = 0; x < 4096; ++x) {
        row[4 * x] = uint8_t(x >> 4);
        row[4 * x + 1] = uint8_t(y >> 4);
        row[4 * x + 2] = uint8_t((x ^ y) >> 3);
        row[4 * x + 3] = 255;
      }
    }
    (void)save_png((dir / "big.png").string(), pixels);
    cache = media::ImageCache::make(dir);
  }
  ~BigImage() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

BigImage& big_image() {
  static BigImage img;
  return img;
}

// The image on its 4096-unit box drawn at `scale` into a `side`² surface.
void image_soft(benchmark::State& state, double scale, int32_t side) {
  BigImage& img = big_image();
  const raster::Path path = testing::rect_path(0, 0, 4096, 4096);
  const doc::ImageFill fill{.src = "big.png"};
  // Only the top left part that fits is drawn. At 0.3 the image is 1228.8 pixels wide, so a side
  // of 1229 holds all of it; at 1.7 a side of 2048 shows about 1205 image pixels across.
  auto s = Surface::create({0, 0, side, side});
  Warnings w;
  for (auto _ : state) {
    // New in each pass, while img.cache lasts for the whole program, so the image it holds can be
    // reused between passes.
    FillCache cache;
    cache.rect = raster::IntRect{0, 0, side, side};
    fill_image(w, *s, path, raster::FillRule::NonZero, fill, Affine{scale, 0, 0, scale, 0, 0}, nullptr, 4096, 4096,
               1, cache, img.cache);
    benchmark::DoNotOptimize(s->pixmap.data().data());
  }
}

void BM_image_minified_soft(benchmark::State& state) { image_soft(state, 0.3, 1229); }
void BM_image_magnified_soft(benchmark::State& state) { image_soft(state, 1.7, SIDE); }

void BM_image_magnified_cairo(benchmark::State& state) {
  BigImage& img = big_image();
  // Cairo uses this memory in place and does not copy it, so the pixels must outlive src; they
  // belong to a static object and do.
  cairo_surface_t* src = cairo_image_surface_create_for_data(img.pixels.data().data(), CAIRO_FORMAT_ARGB32, 4096,
                                                             4096, 4096 * 4);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIDE, SIDE);
  cairo_t* cr = cairo_create(dst);
  for (auto _ : state) {
    // Saved and restored around each pass, because scales multiply: without it the second pass
    // would draw at 2.89 instead of 1.7.
    cairo_save(cr);
    cairo_scale(cr, 1.7, 1.7);
    cairo_set_source_surface(cr, src, 0, 0);
    // The filter belongs to the source pattern, and cairo_set_source_surface makes a new one each
    // time, so it has to be set again after that call.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(dst);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(dst));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}

BENCHMARK(BM_image_minified_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_image_magnified_soft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_image_magnified_cairo)->Unit(benchmark::kMillisecond);

// Prints the usual table, then our time over Cairo's for each pair (from the medians when the
// runs are repeated).
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real, Key::FunctionAndArgs) {}
  void Finalize() override {
    MedianReporter::Finalize();
    ratio("over_masked", "BM_over_masked_soft/", "BM_over_masked_cairo/", 1.5);
    ratio("over_alpha", "BM_over_alpha_soft/", "BM_over_alpha_cairo/", 1.5);
    for (int m = 1; m < BLEND_MODE_COUNT; ++m) {
      const std::string arg = std::to_string(m);
      // The twelve separable modes must take at most half of Cairo's time; the four non-separable
      // ones, from 12 on, are allowed 0.7.
      ratio("blit " + std::string(blend_mode_keyword(BlendMode(m))), "BM_blit_soft/" + arg,
            "BM_blit_cairo/" + arg, m < 12 ? 0.5 : 0.7);
    }
    ratio("page 1440x900 @2x", "BM_page_soft/", "BM_page_cairo/", 0.5);
    ratio("linear 2048^2", "BM_gradient_soft/0", "BM_gradient_cairo/0", 0.4);
    ratio("radial 2048^2", "BM_gradient_soft/1", "BM_gradient_cairo/1", 0.4);
    ratio("image 1.7x bilinear", "BM_image_magnified_soft/", "BM_image_magnified_cairo/", 1.2);
    // Here the second time is that of the direct measurer, so the ratio shows what the renderer's
    // own layout path adds: at most a tenth.
    ratio("layout measurer", "BM_layout_renderer/", "BM_layout_direct/", 1.1);
  }

 private:
  void ratio(const std::string& what, const std::string& ours, const std::string& theirs,
             double target) {
    const auto a = time(ours), b = time(theirs);
    // A pair is skipped without a message if either half did not run, for instance because of a
    // filter.
    if (!a || !b) return;
    const double r = *a / *b;
    std::printf("%-22s soft / cairo = %.2f (target <= %.2f)%s\n", what.c_str(), r, target,
                r <= target ? "" : "  MISSED");
  }
};

// The exhaustive blend checks; false on any difference.
bool exhaustive_checks() {
  // hardware_concurrency may return 0 when the number is unknown, so at least one thread is asked
  // for.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool ok = true;
  for (int m = 0; m < 12; ++m) {
    const auto t0 = std::chrono::steady_clock::now();
    const testing::ExhaustiveResult r = testing::check_separable(BlendMode(m), 1, 0, threads);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "exhaustive %-11s %llu cases, %llu mismatches, worst against f64 %d/255 (%.1f s)%s%s\n",
        std::string(blend_mode_keyword(BlendMode(m))).c_str(),
        static_cast<unsigned long long>(r.cases), static_cast<unsigned long long>(r.mismatches),
        r.worst_wide, s, r.first.empty() ? "" : ": ", r.first.c_str());
    // Two conditions: no difference from the scalar oracle, and at most one level out of 255 from
    // the f64 result. The outcome is gathered without leaving the loop, so every mode is still
    // reported after a failure.
    ok &= r.mismatches == 0 && r.worst_wide <= 1;
  }
  for (int m = 12; m < BLEND_MODE_COUNT; ++m) {
    // Seeded with the mode number, so a mismatch can be reproduced on the next run.
    base::SplitMix64 rng{uint64_t(m)};
    const size_t n = 1 << 16;
    uint64_t bad = 0, worst_wide = 0;
    std::vector<float> s(n * 4);
    std::vector<uint8_t> src(n * 4), dst(n * 4), out(n * 4);
    // Works in batches of 65,536 pairs and finishes the last one, so 153 batches check 10,027,008
    // pairs, slightly more than the number printed.
    for (size_t done = 0; done < 10000000; done += n) {
      for (size_t i = 0; i < n; ++i) {
        for (uint8_t* p : {&src[i * 4], &dst[i * 4]}) {
          const uint64_t r = rng.next();
          // One pixel in sixteen is forced opaque by its top four bits; the others take the low
          // byte as alpha. The channels are then held to at most alpha, since the blend expects
          // premultiplied input.
          const uint8_t a = (r >> 60) == 0 ? 255 : uint8_t(r);
          p[3] = a;
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(a ? (r >> (8 + 12 * c)) % (a + 1u) : 0);
        }
        for (int c = 0; c < 4; ++c) s[i * 4 + c] = float(src[i * 4 + c]) / 255.0f;
      }
      // blend_row writes its result over the destination, and the oracle still needs the original,
      // so the blend runs on a copy.
      out = dst;
      blend_row(BlendMode(m), s.data(), out.data(), nullptr, n);
      for (size_t i = 0; i < n; ++i) {
        const std::array<uint8_t, 4> sp{src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]};
        const std::array<uint8_t, 4> dp{dst[i * 4], dst[i * 4 + 1], dst[i * 4 + 2], dst[i * 4 + 3]};
        const auto want = testing::blended_pixel(m, sp, dp, 1.0f, 255);
        const auto wide = testing::blended_pixel(m, sp, dp, 1.0f, 255, true);
        for (int c = 0; c < 4; ++c) {
          // Counts channels, not pixels, so a single wrong pixel can add up to four.
          bad += out[i * 4 + c] != want[c];
          worst_wide = std::max<uint64_t>(worst_wide,
                                          uint64_t(std::abs(int(out[i * 4 + c]) - int(wide[c]))));
        }
      }
    }
    std::printf("random     %-11s 10^7 pairs, %llu mismatches, worst against f64 %llu/255\n",
                std::string(blend_mode_keyword(BlendMode(m))).c_str(),
                static_cast<unsigned long long>(bad), static_cast<unsigned long long>(worst_wide));
    ok &= bad == 0 && worst_wide <= 1;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool exhaustive = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exhaustive=0") == 0) {
      exhaustive = false;
      // Closes the gap left by the flag, since the benchmark library would reject it as
      // unrecognized. With four arguments and the flag at 1, entries 2 and 3 move to 1 and 2 and
      // argc becomes 3. Only this exact spelling is accepted.
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Runs after the arguments are accepted and before any timing, so a wrong blend ends the program
  // with status 1 and no figures are printed for it.
  if (exhaustive && !exhaustive_checks()) {
    std::printf("exhaustive blend checks FAILED\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
