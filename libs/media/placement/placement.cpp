#include "media/placement/placement.h"

#include <cmath>

namespace pelm::media {
namespace {

// Scales the image by s, centred in the box.
Matrix centred(double s, double bw, double bh, double iw, double ih) {
  return Matrix{s, 0, 0, s, (bw - iw * s) / 2, (bh - ih * s) / 2};
}

// Maximum and minimum that ignore a value that is not a number (they return the other operand),
// as the library's fmax and fmin do, but inlined: those are calls into the maths library here.
double max_num(double x, double y) {
  if (std::isnan(x)) return y;
  return x > y || std::isnan(y) ? x : y;
}

double min_num(double x, double y) {
  if (std::isnan(x)) return y;
  return x < y || std::isnan(y) ? x : y;
}

double fill_scale(double bw, double bh, double iw, double ih) {
  return max_num(bw / max_num(iw, 1), bh / max_num(ih, 1));
}

double fit_scale(double bw, double bh, double iw, double ih) {
  return min_num(bw / max_num(iw, 1), bh / max_num(ih, 1));
}

bool degenerate(double det) {
  return !std::isfinite(det) || std::fabs(det) < 1e-12;
}

BoxPoint apply(const Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

}  // namespace

FillPlacement placement(const doc::ImageFill& fill, double bw, double bh, double iw, double ih) {
  FillPlacement p;
  switch (fill.mode) {
    case doc::ImageMode::Repeat: {
      double s = 1;
      if (fill.scale && std::isfinite(*fill.scale) && *fill.scale > 0) s = *fill.scale;
      p.matrix = Matrix{s, 0, 0, s, 0, 0};
      p.tiled = true;
      return p;
    }
    case doc::ImageMode::Fit:
      p.matrix = centred(fit_scale(bw, bh, iw, ih), bw, bh, iw, ih);
      break;
    case doc::ImageMode::Crop:
      if (fill.crop) {
        p.cropped = true;
        std::optional<Matrix> m = crop(*fill.crop, bw, bh, iw, ih);
        p.matrix = m ? *m : centred(fill_scale(bw, bh, iw, ih), bw, bh, iw, ih);
        break;
      }
      [[fallthrough]];
    case doc::ImageMode::Fill:
      p.matrix = centred(fill_scale(bw, bh, iw, ih), bw, bh, iw, ih);
      break;
  }
  p.partial = !covers(p.matrix, iw, ih, bw, bh);
  return p;
}

bool covers(const Matrix& m, double iw, double ih, double bw, double bh) {
  double det = m.a * m.d - m.b * m.c;
  if (degenerate(det)) return false;
  // A hundredth of a box unit in image pixels along each image axis: the box length of one image
  // pixel along x is the length of the first column, along y that of the second. Using the column
  // lengths (not |a| and |d|) keeps turned and sheared placements honest.
  // (A column so long that its square overflows gets a tolerance of 0, as it would anyway.)
  double tx = 0.01 / max_num(std::sqrt(m.a * m.a + m.b * m.b), 1e-9);
  double ty = 0.01 / max_num(std::sqrt(m.c * m.c + m.d * m.d), 1e-9);
  const std::array<BoxPoint, 4> box{{{0, 0}, {bw, 0}, {bw, bh}, {0, bh}}};
  for (const BoxPoint& q : box) {
    double x = (m.d * (q.x - m.e) - m.c * (q.y - m.f)) / det;
    double y = (m.a * (q.y - m.f) - m.b * (q.x - m.e)) / det;
    // Written so that a value that is not a number fails.
    if (!(x >= -tx && x <= iw + tx && y >= -ty && y <= ih + ty)) return false;
  }
  return true;
}

std::optional<Matrix> crop(const std::array<double, 8>& corners, double bw, double bh, double iw,
                           double ih) {
  bool fractions = true;
  for (double v : corners) {
    if (!std::isfinite(v)) return std::nullopt;
    if (v < -1.5 || v > 1.5) fractions = false;
  }
  std::array<double, 8> p = corners;
  if (fractions) {
    for (size_t i = 0; i < 8; i += 2) {
      p[i] *= bw;
      p[i + 1] *= bh;
    }
  }
  Matrix m{
      (p[2] - p[0]) / iw, (p[3] - p[1]) / iw, (p[6] - p[0]) / ih, (p[7] - p[1]) / ih, p[0], p[1]};
  if (degenerate(m.a * m.d - m.b * m.c)) return std::nullopt;
  return m;
}

std::array<BoxPoint, 4> image_corners(const FillPlacement& p, double iw, double ih) {
  const Matrix& m = p.matrix;
  return {apply(m, 0, 0), apply(m, iw, 0), apply(m, iw, ih), apply(m, 0, ih)};
}

Matrix level_matrix(const FillPlacement& p, double s) {
  const Matrix& m = p.matrix;
  return Matrix{m.a / s, m.b / s, m.c / s, m.d / s, m.e, m.f};
}

}  // namespace pelm::media
