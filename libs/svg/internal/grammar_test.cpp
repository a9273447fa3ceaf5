// The attribute grammars: numbers and lengths, colours, path data, transform lists, viewBox
// and preserveAspectRatio, and embedded image data.
#include "svg/internal/grammar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "svg/internal/color.h"
#include "svg/internal/image_data.h"
#include "svg/internal/lexer.h"
#include "svg/internal/shapes.h"

namespace pelm::svg::internal {
namespace {

TEST(Numbers, Grammar) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"0", 0},
                        {"-1.5", -1.5},
                        {"+.5", 0.5},
                        {"1e2", 100},
                        {"1E-2", 0.01},
                        {"12.", 12},
                        {"0.1", 0.1},
                        {"123456.789", 123456.789},
                        {"1e-400", 0},
                        {"7e22", 7e22},
                        {"12345678901234567", 12345678901234567.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_number(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.value);  // exact: the short form is correctly rounded too
  }
  EXPECT_EQ(*parse_number("1e400"), std::numeric_limits<double>::infinity());
  for (const char* bad : {"", ".", "-", "1e", "1x", "e5", "--1"})
    EXPECT_FALSE(parse_number(bad)) << bad;
  // Numbers run together as the path grammar allows, and "1em" keeps its unit.
  Cursor c(".5.5-1e1em");
  EXPECT_EQ(*c.number(), 0.5);
  EXPECT_EQ(*c.number(), 0.5);
  EXPECT_EQ(*c.length(), (Length{-10, Unit::Em}));
}

TEST(Numbers, LengthsInUserUnits) {
  const Viewport vp{200, 100};
  struct Case {
    const char* text;
    Axis axis;
    float user;
  };
  const Case cases[] = {
      {"10", Axis::X, 10},     {"10px", Axis::X, 10},   {"1in", Axis::X, 96},
      {"2.54cm", Axis::X, 96}, {"25.4mm", Axis::Y, 96}, {"72pt", Axis::X, 96},
      {"6pc", Axis::X, 96},    {"2em", Axis::X, 20},    {"2ex", Axis::X, 10},
      {"50%", Axis::X, 100},   {"50%", Axis::Y, 50},    {"10%", Axis::Other, 15.8113883f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(to_user(*parse_length(c.text), c.axis, 10, vp), c.user, 1e-4);
  }
}

TEST(Colors, Forms) {
  struct Case {
    const char* text;
    ColorValue value;
  };
  const Case cases[] = {
      {"red", {{255, 0, 0}, 1}},
      {" DarkSlateGray ", {{47, 79, 79}, 1}},
      {"#abc", {{170, 187, 204}, 1}},
      {"#a1B2c3", {{161, 178, 195}, 1}},
      {"#ff000080", {{255, 0, 0}, 128 / 255.0f}},
      {"rgb(10, 20, 300)", {{10, 20, 255}, 1}},
      {"rgb(100%, 50%, 0%)", {{255, 128, 0}, 1}},
      {"rgba(0,0,255,0.25)", {{0, 0, 255}, 0.25f}},
      {"rgb(0 0 255 / 50%)", {{0, 0, 255}, 0.5f}},
      {"hsl(120, 100%, 25%)", {{0, 128, 0}, 1}},
      {"hsla(0, 100%, 50%, 0.5)", {{255, 0, 0}, 0.5f}},
      {"hsl(-120deg, 100%, 50%)", {{0, 0, 255}, 1}},
      {"transparent", {{0, 0, 0}, 0}},
      {"currentColor", {{}, 1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_color(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->color, c.value.color);
    EXPECT_NEAR(v->alpha, c.value.alpha, 1e-6);
    EXPECT_EQ(v->current, c.value.current);
  }
  for (const char* bad : {"", "#12", "#ggg", "rgb(1,2)", "nocolour", "rgb(1,2,3"})
    EXPECT_FALSE(parse_color(bad)) << bad;
}

std::string verbs(const PathData& d) {
  std::string s;
  for (Verb v : d.verbs) s += "MLQCZ"[int(v)];
  return s;
}

TEST(PathData, Commands) {
  struct Case {
    const char* d;
    const char* verbs;
    Point last;
  };
  const Case cases[] = {
      {"M10 20 L30 40", "ML", {30, 40}},
      {"m10 20 l5 5 5 5", "MLL", {20, 30}},  // pairs after a move are lines
      {"M0 0 H10 V10 h-5 v-5", "MLLLL", {5, 5}},
      {"M0 0 C1 1 2 2 3 3 S5 5 6 6", "MCC", {6, 6}},
      {"M0 0 Q5 5 10 0 T20 0", "MQQ", {20, 0}},
      {"M0 0 L10 0 Z L5 5", "MLZML", {5, 5}},  // after a close a new subpath starts at the start
      {"M0 0 L10 0 L10 10 oops L0 10", "MLL", {10, 10}},  // up to the error
      {"L10 10", "", {0, 0}},                             // must start with a move
      {"M0,0L10,0M5,5", "ML", {10, 0}},                   // a trailing move is dropped
      {"M0 0 a5 5 0 1010 10", "MCC", {10, 10}},           // flags run together
      {"M0 0 A0 5 0 0 1 10 10", "ML", {10, 10}},          // a zero radius is a line
      {"M0 0 A5 5 0 0 1 0 0", "", {0, 0}},                // an arc to its own start draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const PathData d = parse_path_data(c.d);
    EXPECT_EQ(verbs(d), c.verbs);
    if (!d.points.empty()) {
      EXPECT_EQ(d.points.back(), c.last);
    }
  }
}

TEST(PathData, ArcsBecomeCubicsOnTheEllipse) {
  // A half circle of radius 10 around (10, 0), with radii too small to reach (scaled up).
  for (const char* d : {"M0 0 A10 10 0 0 1 20 0", "M0 0 A1 1 0 0 1 20 0"}) {
    SCOPED_TRACE(d);
    const PathData p = parse_path_data(d);
    ASSERT_EQ(verbs(p), "MCC");
    const Point mid = p.points[3];  // the end of the first quarter
    EXPECT_NEAR(mid.x, 10, 1e-4);
    EXPECT_NEAR(mid.y, -10, 1e-4);  // sweep 1 runs through negative y here
    const auto b = p.bounds();
    EXPECT_NEAR(b->y, -10, 1e-3);
    EXPECT_NEAR(b->height, 10, 1e-3);
  }
}

TEST(Transforms, Lists) {
  struct Case {
    const char* text;
    Transform t;
  };
  const Case cases[] = {
      {"translate(10)", {1, 0, 0, 1, 10, 0}},
      {"translate(10,20) scale(2)", {2, 0, 0, 2, 10, 20}},
      {"scale(2 3)", {2, 0, 0, 3, 0, 0}},
      {"rotate(90)", {0, 1, -1, 0, 0, 0}},
      {"rotate(90 10 10)", {0, 1, -1, 0, 20, 0}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
      {" matrix(1,2,3,4,5,6) ", {1, 2, 3, 4, 5, 6}},
      {"translate(5,5)scale(.5)", {0.5f, 0, 0, 0.5f, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parse_transform(c.text);
    ASSERT_TRUE(t);
    for (auto [a, b] : {std::pair{t->a, c.t.a},
                        {t->b, c.t.b},
                        {t->c, c.t.c},
                        {t->d, c.t.d},
                        {t->e, c.t.e},
                        {t->f, c.t.f}})
      EXPECT_NEAR(a, b, 1e-5);
  }
  for (const char* bad :
       {"translate", "scale()", "matrix(1 2 3)", "rotate(1 2)", "spin(3)", "translate(1,2"})
    EXPECT_FALSE(parse_transform(bad)) << bad;
}

TEST(Viewports, ViewBoxAndAspect) {
  const Rect vb{0, 0, 100, 50};
  struct Case {
    const char* par;
    Transform t;
  };
  // Into a 100 × 100 viewport: meet scales by 1, slice by 2.
  const Case cases[] = {
      {"", {1, 0, 0, 1, 0, 25}},
      {"xMinYMin", {1, 0, 0, 1, 0, 0}},
      {"xMaxYMax meet", {1, 0, 0, 1, 0, 50}},
      {"xMidYMid slice", {2, 0, 0, 2, -50, 0}},
      {"xMinYMax slice", {2, 0, 0, 2, 0, 0}},
      {"none", {1, 0, 0, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.par);
    EXPECT_EQ(view_box_transform(vb, parse_aspect_ratio(c.par), {100, 100}), c.t);
  }
  EXPECT_FALSE(parse_view_box("0 0 -1 10"));
  EXPECT_FALSE(parse_view_box("0 0 10"));
  EXPECT_EQ(parse_view_box("1,2 3 4"), (Rect{1, 2, 3, 4}));
}

TEST(ImageData, OnlyBase64DataOfKnownKinds) {
  // An 1 × 1 PNG header is enough to sniff the kind and read the size.
  const std::string png_b64 = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAA=";
  auto img = decode_data_url("data:image/png;base64," + png_b64, 1000);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->kind, ImageKind::Png);
  EXPECT_EQ(img->size, (Size{2, 3}));
  auto gif = decode_data_url("data:image/gif;base64,R0lGODlhBQAHAA==", 1000);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->kind, ImageKind::Gif);
  EXPECT_EQ(gif->size, (Size{5, 7}));
  EXPECT_FALSE(
      decode_data_url("data:image/bmp;base64,Qk0AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1000));  // BMP
  EXPECT_FALSE(decode_data_url("data:image/png," + png_b64, 1000));  // not base64
  EXPECT_FALSE(decode_data_url("image.png", 1000));
  EXPECT_FALSE(decode_data_url("data:image/png;base64,iVBO!!", 1000));  // malformed
  // The limit counts decoded bytes: 29 fit in 29, not in 28.
  EXPECT_TRUE(decode_data_url("data:image/png;base64," + png_b64, 29));
  EXPECT_FALSE(decode_data_url("data:image/png;base64," + png_b64, 28));
}

}  // namespace
}  // namespace pelm::svg::internal
