// ICC profiles made with lcms2 for tests and benchmarks, and lcms2's own conversion to sRGB as
// the reference the transform is measured against.
//
//   Bytes p = rgb_profile(ToneKind::Parametric, 3, Gamut::Wide);
//   Bytes want = lcms_to_srgb(p, rgba);   // 8-bit sRGB, relative colorimetric
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "media/mip/bytes.h"

namespace pelm::media::testing {

using Bytes = media::Bytes;

// lcms2's built-in sRGB profile.
Bytes srgb_profile();

enum class Gamut : uint8_t { Srgb, Wide };
enum class ToneKind : uint8_t { Parametric, Gamma, Table };

// An RGB matrix-and-curves profile. Parametric curves of ICC type 0 to 4 ("para"); Gamma is a
// version-2 profile whose "curv" tags hold the one exponent 2.2; Table is a 1024-entry "curv".
Bytes rgb_profile(ToneKind kind, int parametric_type, Gamut gamut);

// The same profile with red and blue colorants exchanged.
Bytes swapped_profile();

// The profile with a tag's signature changed (to make tags absent).
Bytes rename_tag(Bytes profile, const char* from, const char* to);

// lcms2's relative-colorimetric transform of straight RGBA to 8-bit sRGB (alpha copied).
Bytes lcms_to_srgb(std::span<const uint8_t> profile, std::span<const uint8_t> rgba);

}  // namespace pelm::media::testing
