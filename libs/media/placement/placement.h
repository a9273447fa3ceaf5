// Image fill placement: where an image fill lands in its element's box.
//
//   FillPlacement p = placement(fill, box_w, box_h, image.width(), image.height());
//   if (p.partial) clip_to(image_corners(p, image.width(), image.height()));
//   LevelRef ref = image.level(n);
//   draw(ref.level, level_matrix(p, ref.scale), p.tiled);
//
// Every renderer and the SVG export place images through `placement`, so an image sits at the same
// spot on the canvas, in raster exports and in SVG. Box coordinates start at the box's top-left
// corner with y growing downwards; image pixel coordinates run from (0, 0) to (width, height).
#pragma once

#include <array>
#include <optional>

#include "doc/model/paint.h"

namespace pelm::media {

// An affine map from image points to box points: (a*x + c*y + e, b*x + d*y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

struct BoxPoint {
  double x = 0, y = 0;
  friend bool operator==(const BoxPoint&, const BoxPoint&) = default;
};

struct FillPlacement {
  Matrix matrix;
  bool tiled = false;    // repeat the image from the matrix's origin
  bool partial = false;  // part of the box stays empty
  bool cropped = false;  // placed by crop corners (the Crop mode with corners)
  friend bool operator==(const FillPlacement&, const FillPlacement&) = default;
};

FillPlacement placement(const doc::ImageFill& fill, double box_width, double box_height,
                        double image_width, double image_height);

// True when every corner of the box lies inside the placed image, with a tolerance of a hundredth
// of a box unit along each image axis.
bool covers(const Matrix& m, double image_width, double image_height, double box_width,
            double box_height);

// The matrix that puts the image's top-left, top-right and bottom-left corners on the given
// corners (top-left, top-right, bottom-right, bottom-left, each x then y; read as fractions of the
// box when all eight lie within -1.5..1.5), or nothing for non-finite or degenerate corners.
std::optional<Matrix> crop(const std::array<double, 8>& corners, double box_width,
                           double box_height, double image_width, double image_height);

// The box points of the image corners (0,0), (w,0), (w,h), (0,h), in that order.
std::array<BoxPoint, 4> image_corners(const FillPlacement& p, double image_width,
                                      double image_height);

// The matrix for pixels of a mip level whose size is `level_scale` times the full size.
Matrix level_matrix(const FillPlacement& p, double level_scale);

}  // namespace pelm::media
