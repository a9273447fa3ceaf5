#include "gui/paint/painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

using testing::Harness;

// ---- Cairo as the oracle for boxes. ----

constexpr int SS = 16;  // Cairo draws 16 times larger; each 16 × 16 block is averaged

void cairo_rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Premultiplied RGBA of a box with a uniform border drawn by Cairo. The box is cut into two
// disjoint regions, the inside (background) and the ring (border over background), added onto
// a transparent surface: regions that share an edge then sum exactly instead of blending twice
// along it, which is what the painter computes per pixel.
std::vector<uint8_t> cairo_box(int w, int h, float scale, Bounds b, float radius, float border,
                               Rgba bg, Rgba bd) {
  int W = w * SS, H = h * SS;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale * SS, scale * SS);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  cairo_rounded(cr, b.x + border, b.y + border, b.w - 2 * border, b.h - 2 * border,
                std::max(radius - border, 0.0f));
  cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
  cairo_fill(cr);
  double a = bd.a + bg.a * (1 - bd.a);
  auto ch = [&](double f, double g) { return (f * bd.a + g * bg.a * (1 - bd.a)) / a; };
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rounded(cr, b.x, b.y, b.w, b.h, radius);
  cairo_rounded(cr, b.x + border, b.y + border, b.w - 2 * border, b.h - 2 * border,
                std::max(radius - border, 0.0f));
  cairo_set_source_rgba(cr, ch(bd.r, bg.r), ch(bd.g, bg.g), ch(bd.b, bg.b), a);
  cairo_fill(cr);
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int yy = 0; yy < SS; ++yy) {
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(data + size_t(y * SS + yy) * stride);
        for (int xx = 0; xx < SS; ++xx) {
          uint32_t p = row[x * SS + xx];
          acc[0] += (p >> 16) & 0xFF;
          acc[1] += (p >> 8) & 0xFF;
          acc[2] += p & 0xFF;
          acc[3] += p >> 24;
        }
      }
      for (int c = 0; c < 4; ++c)
        out[(size_t(y) * w + x) * 4 + c] = uint8_t(std::lround(acc[c] / (SS * SS)));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

int max_difference(const raster::Pixmap& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  auto d = a.data();
  for (size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(int(d[i]) - int(b[i])));
  return worst;
}

TEST(PainterTest, BorderedRoundedBoxMatchesCairo) {
  const Hsla bg = Hsla::from_rgb(0x2E7FF2);
  const Hsla bd = Hsla::from_rgb(0x171717, 0.6f);
  const Bounds box{6.25f, 4.5f, 60, 37.5f};
  for (float scale : {1.0f, 2.0f}) {
    for (float border : {1.0f, 3.0f}) {
      DisplayList list;
      list.push(Quad{box, Corners::all(10), bg, Edges::all(border), bd});
      Harness h([](Window&) { return div(); });
      auto ours = render_display_list(list, {72, 48}, scale, h.app.texts(), nullptr);
      ASSERT_TRUE(ours);
      auto ref = cairo_box(ours->width(), ours->height(), scale, box, 10, border, bg.to_rgba(),
                           bd.to_rgba());
      // Cairo draws arcs as cubic curves lying up to 0.027% of the radius outside the circle;
      // the painter covers the exact ellipse, so along the flattest part of a 20-pixel corner
      // the two differ by up to 0.0055 of a pixel's area (1.4 levels).
      EXPECT_LE(max_difference(*ours, ref), 2) << "scale " << scale << " border " << border;
    }
  }
}

// ---- Shadows against the exact blur of a rectangle. ----

double phi(double v) {
  return 0.5 * std::erfc(-v / std::sqrt(2.0));
}

// Coverage at pixel centre (px, py) of the rectangle blurred with a Gaussian of deviation s.
double blurred_rect(double px, double py, double x0, double y0, double x1, double y1, double s) {
  return (phi((x1 - px) / s) - phi((x0 - px) / s)) * (phi((y1 - py) / s) - phi((y0 - py) / s));
}

TEST(PainterTest, TwoShadowsMatchAGaussianOfHalfTheBlur) {
  const BoxShadow near{{0, 1}, 3, 0, Hsla::from_rgb(0, 0.3f)};
  const BoxShadow far{{0, 12}, 32, 2, Hsla::from_rgb(0x102040, 0.5f)};
  const Bounds card{40, 30, 80, 50};
  for (float scale : {1.0f, 2.0f}) {
    DisplayList list;
    // The first shadow is drawn last (it is the topmost).
    list.push(Shadow{card, {}, far});
    list.push(Shadow{card, {}, near});
    Harness h([](Window&) { return div(); });
    auto ours = render_display_list(list, {160, 150}, scale, h.app.texts(), nullptr);
    ASSERT_TRUE(ours);
    int worst = 0;
    for (int y = 0; y < ours->height(); ++y) {
      for (int x = 0; x < ours->width(); ++x) {
        double px = x + 0.5, py = y + 0.5;
        double acc[4] = {0, 0, 0, 0};
        for (const BoxShadow* sh : {&far, &near}) {
          double s = sh->blur / 2 * scale;
          double x0 = (card.x + sh->offset.x - sh->spread) * scale;
          double y0 = (card.y + sh->offset.y - sh->spread) * scale;
          double x1 = (card.right() + sh->offset.x + sh->spread) * scale;
          double y1 = (card.bottom() + sh->offset.y + sh->spread) * scale;
          double cov = blurred_rect(px, py, x0, y0, x1, y1, s);
          Rgba c = sh->color.to_rgba();
          double a = c.a * cov;
          double src[4] = {c.r * a, c.g * a, c.b * a, a};
          for (int k = 0; k < 4; ++k) acc[k] = src[k] + acc[k] * (1 - a);
        }
        auto p = ours->pixel(x, y);
        uint8_t got[4] = {p.r, p.g, p.b, p.a};
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(int(got[k]) - int(std::lround(acc[k] * 255))));
      }
    }
    EXPECT_LE(worst, 2) << "scale " << scale;
  }
}

TEST(PainterTest, CheckerboardIconsClipsAndOpacityGroups) {
  Harness h(
      [](Window&) {
        Element root = div();
        root.size_full().relative();
        root.child(div().absolute().left(pt(0)).top(pt(0)).size(pt(16)).checkerboard(
            Hsla::white(), Hsla::black(), 4));
        // A 10 × 10 "tri" icon turned a quarter turn: its full edge moves from the left to the top.
        root.child(div()
                       .absolute()
                       .left(pt(20))
                       .top(pt(0))
                       .text_color(Hsla::black())
                       .child(icon("tri", 10).quarter_turns(1)));
        // A clip cuts a child that overflows its parent.
        root.child(div().absolute().left(pt(40)).top(pt(0)).size(pt(10)).overflow_hidden().child(
            div().w(pt(30)).h(pt(5)).flex_none().bg(Hsla::black())));
        // Two overlapping boxes in one group at half opacity do not show their overlap.
        Element group = div();
        group.absolute().left(pt(0)).top(pt(20)).size(pt(30)).opacity(0.5f);
        group.child(div().absolute().left(pt(0)).top(pt(0)).size(pt(20)).bg(Hsla::black()));
        group.child(div().absolute().left(pt(10)).top(pt(0)).size(pt(20)).bg(Hsla::black()));
        root.child(group);
        return root;
      },
      Size{80, 60});
  h.frame();
  auto px = h.window->render_offscreen(1);
  ASSERT_TRUE(px);
  auto a = [&](int x, int y) { return px->pixel(x, y).a; };
  auto r = [&](int x, int y) { return px->pixel(x, y).r; };
  EXPECT_EQ(r(1, 1), 255);  // the first cell is the base colour
  EXPECT_EQ(r(5, 1), 0);
  EXPECT_EQ(r(5, 5), 255);
  EXPECT_EQ(a(20, 0), 255);  // turned icon: the top row is full
  EXPECT_EQ(a(29, 0), 255);
  EXPECT_EQ(a(20, 9), 0);
  EXPECT_EQ(a(45, 2), 255);   // inside the clip
  EXPECT_EQ(a(55, 2), 0);     // cut away
  EXPECT_EQ(a(5, 25), 128);   // one box at half opacity
  EXPECT_EQ(a(15, 25), 128);  // the overlap: still half, not three quarters
}

// ---- An example panel against a stored pixel fixture. ----

// The panel is built like the inspector's widgets: a card with a header, rows of a checkerboard
// swatch, a label cut with an ellipsis and a bordered count badge, and a select with an icon.
Element widgets_panel() {
  const Hsla text_primary = Hsla::from_rgb(0x262626);
  const Hsla hairline = Hsla::from_rgb(0x000000, 0.07f);
  const Hsla control = Hsla::from_rgb(0xF4F4F5);
  Element card = div();
  card.flex_col()
      .w(pt(200))
      .bg(Hsla::white())
      .border(1, hairline)
      .rounded(12)
      .overflow_hidden()
      .text_color(text_primary)
      .font_family("Inter")
      .text_size(12)
      .p(8)
      .gap(6);
  card.shadow(
      {{{0, 1}, 3, 0, Hsla::from_rgb(0, 0.04f)}, {{0, 12}, 32, 0, Hsla::from_rgb(0, 0.06f)}});
  card.child(div().h(pt(14)).flex_row().items_center().child(
      text("Fill").text_size(11).text_color(Hsla::from_rgb(0x666666))));
  const Hsla colours[] = {Hsla::from_rgb(0xE5484D, 0.5f), Hsla::from_rgb(0x2E7FF2),
                          Hsla::from_rgb(0x7C5CFF, 0.25f)};
  for (int i = 0; i < 3; ++i) {
    Element row = div();
    row.id(ElementId("fill-row", i)).h(pt(26)).flex_row().items_center().gap(6);
    Element swatch = div();
    swatch.size(pt(16)).flex_none().rounded(4).relative().overflow_hidden().checkerboard(
        Hsla::white(), Hsla::from_rgb(0xD9D9DC), 4);
    swatch.child(div().absolute().inset_0().size_full().rounded(4).bg(colours[i]));
    swatch.child(div().absolute().inset_0().size_full().rounded(4).border(1, hairline));
    row.child(std::move(swatch));
    row.child(div().flex_1().min_w(pt(0)).child(
        text(i == 1 ? "Accent" : "A fill with a name far too long for the row").truncate()));
    row.child(div()
                  .flex_none()
                  .px(5)
                  .rounded(4)
                  .border(1, Hsla::from_rgb(0, 0.2f))
                  .child(text(std::to_string(25 * (i + 1)) + "%").text_size(10)));
    card.child(std::move(row));
  }
  Element select = div();
  select.h(pt(30)).px(9).flex_row().items_center().justify_between().rounded(8).bg(control);
  select.child(text("Pass through"));
  select.child(icon("tri", 9).quarter_turns(1).text_color(Hsla::from_rgb(0x666666)));
  card.child(std::move(select));
  return div().size_full().p(12).child(std::move(card));
}

std::string fixture_path() {
  return std::string(PELM_TESTDATA) + "/testdata/widgets_panel.pam";
}

void write_pam(const std::string& path, const raster::Pixmap& p) {
  std::ofstream f(path, std::ios::binary);
  f << "P7\nWIDTH " << p.width() << "\nHEIGHT " << p.height()
    << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  f.write(reinterpret_cast<const char*>(p.data().data()), std::streamsize(p.data().size()));
}

std::optional<std::pair<std::pair<int, int>, std::vector<uint8_t>>> read_pam(
    const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::string line;
  int w = 0, h = 0;
  while (std::getline(f, line) && line != "ENDHDR") {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "WIDTH") in >> w;
    if (key == "HEIGHT") in >> h;
  }
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) return std::nullopt;
  return std::make_pair(std::make_pair(w, h), bytes);
}

// Set PELM_UPDATE_FIXTURES=1 to write the fixture again after an intended change.
TEST(PainterTest, ExamplePanelMatchesItsPixelFixture) {
  Harness h([](Window&) { return widgets_panel(); }, Size{230, 190}, 1.0f);
  h.frame();
  auto px = h.window->render_offscreen(1);
  ASSERT_TRUE(px);
  if (const char* u = std::getenv("PELM_UPDATE_FIXTURES"); u && std::string(u) == "1") {
    write_pam(fixture_path(), *px);
  }
  auto stored = read_pam(fixture_path());
  ASSERT_TRUE(stored) << "missing fixture " << fixture_path();
  ASSERT_EQ(stored->first.first, px->width());
  ASSERT_EQ(stored->first.second, px->height());
  // Glyph masks come from FreeType; allow its last-bit differences between builds.
  EXPECT_LE(max_difference(*px, stored->second), 2);
}

}  // namespace
}  // namespace pelm::gui
