/*
 * Turns an RGB profile made of three colorants and three tone curves into a fast in-place
 * conversion of RGBA pixels to sRGB. Transform::from_icc finds the tags, combines the colorants
 * into one matrix and samples each curve at the 256 possible byte values. Applier then multiplies
 * these out into per-channel columns and builds an encoding table, so that a pixel costs three
 * lookups, two additions and a final lookup per channel. Parsing code checks sizes before it
 * dereferences a read, and a malformed or unsupported profile gives nullopt.
 */
#include "media/icc/transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/internal/bytes.h"

namespace pelm::media {
namespace {

using internal::Endian;
using internal::read_u16;
using internal::read_u32;

using Sig = std::array<char, 4>;

constexpr uint64_t HEADER_BYTES = 128;
// Bounds the search, whatever entry count the profile declares.
constexpr uint64_t MAX_TAG_ENTRIES = 256;

bool has_sig(std::span<const uint8_t> b, uint64_t at, const Sig& sig) {
  if (!internal::fits(b.size(), at, 4)) return false;
  return std::memcmp(b.data() + at, sig.data(), 4) == 0;
}

// The data of the first tag entry with this signature whose data lies inside the profile.
std::optional<std::span<const uint8_t>> find_tag(std::span<const uint8_t> profile, const Sig& sig) {
  const auto count = read_u32(profile, HEADER_BYTES, Endian::Big);
  if (!count) return std::nullopt;
  const uint64_t entries = std::min<uint64_t>(*count, MAX_TAG_ENTRIES);
  for (uint64_t k = 0; k < entries; ++k) {
    // The table starts with a 4-byte count, then 12-byte entries of signature, offset and size;
    // entry 2 is at 128 + 4 + 24 = 156.
    const uint64_t at = HEADER_BYTES + 4 + 12 * k;
    // Later entries lie even further out, so the search can stop here.
    if (!internal::fits(profile.size(), at, 12)) break;
    if (!has_sig(profile, at, sig)) continue;
    const uint64_t offset = *read_u32(profile, at + 4, Endian::Big);
    const uint64_t size = *read_u32(profile, at + 8, Endian::Big);
    if (internal::fits(profile.size(), offset, size)) return profile.subspan(offset, size);
  }
  return std::nullopt;
}

// Reads a signed 16.16 fixed-point number: 0x00018000 gives 1.5 and 0xFFFF0000 gives -1. The
// caller must have checked that four bytes exist at `at`.
double s15fixed16(std::span<const uint8_t> tag, uint64_t at) {
  return static_cast<int32_t>(*read_u32(tag, at, Endian::Big)) / 65536.0;
}

// The X, Y and Z of an "XYZ " colorant tag.
std::optional<std::array<double, 3>> colorant(std::span<const uint8_t> profile, const Sig& sig) {
  const auto tag = find_tag(profile, sig);
  // 20 bytes are the type signature, 4 reserved bytes and three 4-byte numbers.
  if (!tag || tag->size() < 20 || !has_sig(*tag, 0, {'X', 'Y', 'Z', ' '})) return std::nullopt;
  return std::array<double, 3>{s15fixed16(*tag, 8), s15fixed16(*tag, 12), s15fixed16(*tag, 16)};
}

std::optional<Curve> curv_tag(std::span<const uint8_t> tag) {
  if (tag.size() < 12) return std::nullopt;
  const uint32_t n = *read_u32(tag, 8, Endian::Big);
  // An empty table stands for the identity curve; sample_table returns x for it.
  if (n == 0) return TableCurve{};
  if (n == 1) {
    if (tag.size() < 14) return std::nullopt;
    // A single entry is an exponent in 8.8 fixed point, not a table value: 0x0233 = 563 gives
    // about 2.199.
    return GammaCurve{*read_u16(tag, 12, Endian::Big) / 256.0};
  }
  // Of a longer table only the first 65536 entries are used. The size check comes before the
  // reserve, so a false count cannot cause an allocation larger than the tag justifies.
  const uint64_t count = std::min<uint64_t>(n, 65536);
  if (!internal::fits(tag.size(), 12, 2 * count)) return std::nullopt;
  TableCurve table;
  table.entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    table.entries.push_back(*read_u16(tag, 12 + 2 * i, Endian::Big) / 65535.0);
  }
  return table;
}

std::optional<Curve> para_tag(std::span<const uint8_t> tag) {
  if (tag.size() < 10) return std::nullopt;
  const uint16_t type = *read_u16(tag, 8, Endian::Big);
  // Number of parameters for function types 0 to 4. Type 3 has five, so its tag needs at least 12
  // + 4 * 5 = 32 bytes.
  static constexpr std::array<uint64_t, 5> PARAMS = {1, 3, 4, 5, 7};
  if (type >= PARAMS.size()) return std::nullopt;
  const uint64_t params = PARAMS[type];
  if (tag.size() < 12 + 4 * params) return std::nullopt;
  // Parameters that the type does not have stay 0.
  std::array<double, 7> v{};
  for (uint64_t i = 0; i < params; ++i) v[i] = s15fixed16(tag, 12 + 4 * i);
  return ParametricCurve{type, v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

double srgb_decode(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double srgb_encode(double x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

// Clamps into the range of a float before narrowing; a NaN stays a NaN.
float to_float(double v) {
  if (std::isnan(v)) return static_cast<float>(v);
  return static_cast<float>(std::clamp(v, -double{FLT_MAX}, double{FLT_MAX}));
}

// A zero or negative base gives 0, where std::pow would return NaN for a negative base with a
// fractional exponent.
double power(double v, double g) {
  return v > 0 ? std::pow(v, g) : 0;
}

// Types 1 and 2 switch at -b / a, where the base of the power reaches zero; types 3 and 4 switch
// to a straight line below d. para_tag refuses types above 4, so for parsed curves the default
// branch is type 4.
double sample_parametric(const ParametricCurve& p, double x) {
  switch (p.type) {
    case 0:
      return power(x, p.g);
    case 1:
      return x >= -p.b / p.a ? power(p.a * x + p.b, p.g) : 0;
    case 2:
      return x >= -p.b / p.a ? power(p.a * x + p.b, p.g) + p.c : p.c;
    case 3:
      return x >= p.d ? power(p.a * x + p.b, p.g) : p.c * x;
    default:
      return x >= p.d ? power(p.a * x + p.b, p.g) + p.e : p.c * x + p.f;
  }
}

// Interpolates linearly between neighbours. With entries 0, 0.2, 1 and x = 0.75, p is 1.5 and i is
// 1, giving 0.2 + 0.5 * 0.8 = 0.6. At x = 1 both indices are the last entry, so nothing is read
// past the end.
double sample_table(const TableCurve& t, double x) {
  const size_t n = t.entries.size();
  if (n == 0) return x;
  const double p = x * static_cast<double>(n - 1);
  const size_t i =
      std::min(static_cast<size_t>(std::clamp(p, 0.0, static_cast<double>(n - 1))), n - 1);
  const size_t i1 = std::min(i + 1, n - 1);
  return t.entries[i] + (p - static_cast<double>(i)) * (t.entries[i1] - t.entries[i]);
}

}  // namespace

double sample(const Curve& curve, double x) {
  if (const auto* g = std::get_if<GammaCurve>(&curve)) return std::pow(x, g->exponent);
  if (const auto* t = std::get_if<TableCurve>(&curve)) return sample_table(*t, x);
  return sample_parametric(std::get<ParametricCurve>(curve), x);
}

// The signature selects the tag, while the first four bytes of its data select the encoding.
std::optional<Curve> curve(std::span<const uint8_t> profile, std::array<char, 4> signature) {
  const auto tag = find_tag(profile, signature);
  if (!tag || tag->size() < 4) return std::nullopt;
  if (has_sig(*tag, 0, {'c', 'u', 'r', 'v'})) return curv_tag(*tag);
  if (has_sig(*tag, 0, {'p', 'a', 'r', 'a'})) return para_tag(*tag);
  return std::nullopt;
}

// Matrices are row-major, with row r, column c at 3 * r + c. Applied to a column vector, the
// product acts as b first, then a.
Matrix3 mul3(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }
  }
  return m;
}

std::optional<Transform> Transform::from_icc(std::span<const uint8_t> profile) {
  // 132 bytes cover the header and the tag count. Offsets 16 and 20 hold the colour space and the
  // connection space.
  if (profile.size() < 132 || !has_sig(profile, 16, {'R', 'G', 'B', ' '}) ||
      !has_sig(profile, 20, {'X', 'Y', 'Z', ' '})) {
    return std::nullopt;
  }
  const auto r = colorant(profile, {'r', 'X', 'Y', 'Z'});
  const auto g = colorant(profile, {'g', 'X', 'Y', 'Z'});
  const auto b = colorant(profile, {'b', 'X', 'Y', 'Z'});
  if (!r || !g || !b) return std::nullopt;
  // The colorants form the columns, so the first row holds the three X values and p times linear
  // RGB gives XYZ.
  const Matrix3 p = {(*r)[0], (*g)[0], (*b)[0], (*r)[1], (*g)[1],
                     (*b)[1], (*r)[2], (*g)[2], (*b)[2]};
  static constexpr std::array<Sig, 3> TRC = {Sig{'r', 'T', 'R', 'C'}, Sig{'g', 'T', 'R', 'C'},
                                             Sig{'b', 'T', 'R', 'C'}};
  Transform t;
  t.matrix = mul3(D50_TO_SRGB, p);
  for (size_t c = 0; c < 3; ++c) {
    const auto tone = curve(profile, TRC[c]);
    if (!tone) return std::nullopt;
    for (int j = 0; j < 256; ++j) t.curves[c][j] = to_float(sample(*tone, j / 255.0));
  }
  return t;
}

bool Transform::is_identity() const {
  for (int k = 0; k < 9; ++k) {
    const double want = k % 4 == 0 ? 1.0 : 0.0;
    // Written as a negated <= so that a NaN, which fails every comparison, counts as a difference.
    if (!(std::abs(matrix[k] - want) <= 0.002)) return false;
  }
  // Steps of 17 test 16 evenly spaced codes, including both ends, 0 and 255.
  for (int j = 0; j <= 255; j += 17) {
    const double want = srgb_decode(j / 255.0);
    for (const auto& c : curves) {
      if (!(std::abs(c[j] - want) <= 0.002)) return false;
    }
  }
  return true;
}

Applier Transform::applier() const {
  return Applier(*this);
}

// Builds the full tables on each call; for row-by-row work, keep one Applier instead.
void Transform::apply(std::span<uint8_t> rgba) const {
  applier().apply(rgba);
}

Applier::Applier(const Transform& transform) {
  // Entry i is the sRGB byte for the linear value i / 4095, which spares a std::pow per channel
  // and pixel.
  for (int i = 0; i < 4096; ++i) {
    const double x = std::clamp(i / 4095.0, 0.0, 1.0);
    const double v = std::round(srgb_encode(x) * 255);
    encode_[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  float m[9];
  for (int k = 0; k < 9; ++k) m[k] = to_float(transform.matrix[k]);
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 256; ++j) {
      const float linear = transform.curves[c][j];
      // Holds the contribution of one input byte to all three outputs: column c of the matrix
      // times the linear value. The fourth lane is 0 and fills up the four-float load.
      columns_[c][j] = {{m[c] * linear, m[3 + c] * linear, m[6 + c] * linear, 0.0f}};
    }
  }
}

#if defined(__SSE2__)

// Converts in place and never writes p[3], so alpha survives; leftover bytes after the last whole
// pixel are untouched.
void Applier::apply(std::span<uint8_t> rgba) const {
  const size_t pixels = rgba.size() / 4;
  uint8_t* p = rgba.data();
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(4095.0f), half = _mm_set1_ps(0.5f);
  alignas(16) int32_t index[4];
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    // (m0 r + m1 g) + m2 b for the three rows at once, as the scalar formula adds them.
    __m128 v = _mm_add_ps(_mm_load_ps(columns_[0][p[0]].v), _mm_load_ps(columns_[1][p[1]].v));
    v = _mm_add_ps(v, _mm_load_ps(columns_[2][p[2]].v));
    // max(v, 0) gives 0 for a NaN in v; then min with 1.
    v = _mm_min_ps(_mm_max_ps(v, zero), one);
    v = _mm_mul_ps(v, scale);
    // Nearest integer with halves away from zero: the whole part, plus one when the exact
    // remainder is at least a half.
    const __m128i whole = _mm_cvttps_epi32(v);
    // A true comparison is all ones, or -1 as an integer, so subtracting it adds one. A linear 0.5
    // scales to 2047.5: whole 2047, rest 0.5, index 2048. The clamp above keeps indices within 0
    // to 4095.
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(rest, half));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_sub_epi32(whole, up));
    p[0] = encode_[index[0]];
    p[1] = encode_[index[1]];
    p[2] = encode_[index[2]];
  }
}

#else

namespace {

// Linear value to the index of the encoding table: clamped to 0 to 1 (NaN to 0), times 4095,
// nearest integer with halves away from zero.
inline uint32_t encode_index(float v) {
  v = v > 0.0f ? v : 0.0f;
  v = v < 1.0f ? v : 1.0f;
  const float scaled = v * 4095.0f;
  const auto whole = static_cast<uint32_t>(scaled);
  return whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
}

}  // namespace

// Scalar counterpart for builds without SSE2. It adds in the same order, (r + g) + b, because
// float addition in another order may round differently.
void Applier::apply(std::span<uint8_t> rgba) const {
  const size_t pixels = rgba.size() / 4;
  uint8_t* p = rgba.data();
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    // The columns are looked up before the loop below overwrites the bytes that select them.
    const float* r = columns_[0][p[0]].v;
    const float* g = columns_[1][p[1]].v;
    const float* b = columns_[2][p[2]].v;
    for (int k = 0; k < 3; ++k) p[k] = encode_[encode_index(r[k] + g[k] + b[k])];
  }
}

#endif

}  // namespace pelm::media
