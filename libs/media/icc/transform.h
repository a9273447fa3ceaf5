// ICC colour transforms: an embedded matrix-and-curves RGB profile turned into a converter to sRGB.
//
// Only one kind of profile is understood: RGB data with the XYZ connection space, three colorant
// tags ("rXYZ", "gXYZ", "bXYZ") and three tone curves ("rTRC", "gTRC", "bTRC"). Everything else is
// refused with nothing, and callers treat the pixels as sRGB.
//
//   if (auto t = Transform::from_icc(profile); t && !t->is_identity()) {
//     Applier applier = t->applier();          // build once per image
//     for (auto row : rows) applier.apply(row);  // straight RGBA, alpha untouched
//   }
//
// Profile numbers are read big-endian; every offset is computed in 64 bits and every read stays
// inside the profile, so malformed tag tables only make tags absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace pelm::media {

// A tone curve of the "para" type: the ICC function type 0 to 4 and its parameters (unused ones 0).
struct ParametricCurve {
  uint16_t type = 0;
  double g = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  friend bool operator==(const ParametricCurve&, const ParametricCurve&) = default;
};

// A sampled "curv" table with entries in 0 to 1; empty is the identity curve.
struct TableCurve {
  std::vector<double> entries;
  friend bool operator==(const TableCurve&, const TableCurve&) = default;
};

// A "curv" tag with a single entry: x raised to the exponent.
struct GammaCurve {
  double exponent = 1;
  friend bool operator==(const GammaCurve&, const GammaCurve&) = default;
};

using Curve = std::variant<ParametricCurve, TableCurve, GammaCurve>;

// The curve evaluated at x in 0 to 1 (results are not clamped).
//   sample(GammaCurve{2.0}, 0.5) == 0.25
double sample(const Curve& curve, double x);

// The tone-curve tag `signature` ("rTRC", ...) of a profile, or nothing when it is absent, of an
// unknown type, or shorter than its declared contents.
std::optional<Curve> curve(std::span<const uint8_t> profile, std::array<char, 4> signature);

using Matrix3 = std::array<double, 9>;  // row by row

// The 3x3 product a × b of two row-by-row matrices.
Matrix3 mul3(const Matrix3& a, const Matrix3& b);

// D50-relative XYZ to linear sRGB, row by row.
inline constexpr Matrix3 D50_TO_SRGB = {
    3.133856367791652,   -1.6168667702911803,  -0.4906147727983015,
    -0.9787685631270268, 1.916141552624325,    0.03345411630253724,
    0.0719451682817343,  -0.22899127729888244, 1.405242674153571};

class Applier;

// Three input curves sampled at j / 255 and the matrix from linear profile RGB to linear sRGB.
struct Transform {
  std::array<std::array<float, 256>, 3> curves{};  // red, green, blue
  Matrix3 matrix{};

  // The transform of a matrix-and-curves RGB profile, or nothing for any other profile.
  static std::optional<Transform> from_icc(std::span<const uint8_t> profile);

  // True when converting would change no colour noticeably (an embedded sRGB profile).
  bool is_identity() const;

  // A prepared converter for many rows (builds the 4096-entry sRGB encoding table).
  Applier applier() const;

  // Converts straight RGBA in place once; see Applier::apply.
  void apply(std::span<uint8_t> rgba) const;

  friend bool operator==(const Transform&, const Transform&) = default;
};

// A converter built from a Transform; it keeps its own tables, so it outlives the Transform it
// came from and may be used on any one thread at a time.
//
// Per pixel the conversion is v_k = m[k][0] x r + m[k][1] x g + m[k][2] x b in floats with
// r = curves[red][R] and so on, then v_k clamped to 0..1 (NaN to 0), times 4095, rounded half away
// from zero, through the sRGB encoding table. The products m[k][c] x curve value are taken once
// per table entry when the Applier is built (the same float products), so each pixel costs three
// table reads, two additions of four lanes and the encoding.
class Applier {
 public:
  explicit Applier(const Transform& transform);

  // Converts the red, green and blue of every whole 4-byte pixel in place; alpha and a trailing
  // partial pixel are left alone.
  void apply(std::span<uint8_t> rgba) const;

 private:
  struct alignas(16) Column {
    float v[4];  // the channel's linear value times matrix column c, rows red, green, blue, 0
  };
  std::array<std::array<Column, 256>, 3> columns_{};
  std::array<uint8_t, 4096> encode_{};
};

}  // namespace pelm::media
