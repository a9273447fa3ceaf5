/*
 * Makes ICC profiles as byte vectors with lcms2, edits tag signatures in the finished bytes and
 * runs lcms2's own conversion to sRGB. srgb_profile and rgb_profile both end in save, which
 * serialises a profile handle and closes it, so the handle must not be used afterwards.
 * swapped_profile builds one profile and passes it through rename_tag three times.
 */
#include "media/testing/profiles.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pelm::media::testing {
namespace {

Bytes save(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  // The call with a null buffer just reports the size needed.
  if (!cmsSaveProfileToMem(h, nullptr, &size)) throw std::runtime_error("lcms2: save failed");
  Bytes out(size);
  cmsSaveProfileToMem(h, out.data(), &size);
  cmsCloseProfile(h);
  return out;
}

cmsToneCurve* parametric(int type) {
  // Row k belongs to ICC type k, so type must be 0 to 4. Row 4 is row 3 with 0.01 added from the
  // break at 0.04045 upwards and 0.003 below it.
  static const cmsFloat64Number PARAMS[5][7] = {
      {2.2},
      {2.2, 1.05, -0.05},
      {2.2, 1.05, -0.05, 0.02},
      {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
      {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.01, 0.003},
  };
  // lcms2 numbers the ICC function types from 1.
  return cmsBuildParametricToneCurve(nullptr, type + 1, PARAMS[type]);
}

cmsToneCurve* table_1024() {
  cmsUInt16Number values[1024];
  for (int i = 0; i < 1024; ++i) {
    // Dividing by 1023 makes the last entry exactly 65535.
    values[i] = static_cast<cmsUInt16Number>(std::lround(std::pow(i / 1023.0, 1.8) * 65535));
  }
  return cmsBuildTabulatedToneCurve16(nullptr, 1024, values);
}

}  // namespace

Bytes srgb_profile() {
  return save(cmsCreate_sRGBProfile());
}

Bytes rgb_profile(ToneKind kind, int parametric_type, Gamut gamut) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  const cmsCIExyYTRIPLE wide = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  cmsToneCurve* tone = kind == ToneKind::Parametric ? parametric(parametric_type)
                       : kind == ToneKind::Gamma    ? cmsBuildGamma(nullptr, 2.2)
                                                    : table_1024();
  cmsToneCurve* curves[3] = {tone, tone, tone};
  cmsHPROFILE h = cmsCreateRGBProfile(&d65, gamut == Gamut::Wide ? &wide : &srgb, curves);
  // One curve fills all three slots, so it is freed once.
  cmsFreeToneCurve(tone);
  if (kind == ToneKind::Gamma) cmsSetProfileVersion(h, 2.1);
  return save(h);
}

Bytes rename_tag(Bytes p, const char* from, const char* to) {
  // The big-endian tag count follows the 128-byte header, and 12-byte entries start at 132 with
  // their signature. Without a match the bytes come back unchanged.
  const uint32_t count = uint32_t{p[128]} << 24 | uint32_t{p[129]} << 16 | p[130] << 8 | p[131];
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* sig = p.data() + 132 + 12 * k;
    if (std::memcmp(sig, from, 4) == 0) {
      std::memcpy(sig, to, 4);
      break;
    }
  }
  return p;
}

Bytes swapped_profile() {
  Bytes p = rgb_profile(ToneKind::Parametric, 3, Gamut::Srgb);
  // The temporary name keeps the entries apart; renaming straight to bXYZ would leave two tags
  // with that signature.
  p = rename_tag(std::move(p), "rXYZ", "tmp_");
  p = rename_tag(std::move(p), "bXYZ", "rXYZ");
  return rename_tag(std::move(p), "tmp_", "bXYZ");
}

Bytes lcms_to_srgb(std::span<const uint8_t> profile, std::span<const uint8_t> rgba) {
  cmsHPROFILE in =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  if (!t) throw std::runtime_error("lcms2: no transform");
  Bytes result(rgba.size());
  // lcms2 counts pixels here, not bytes.
  cmsDoTransform(t, rgba.data(), result.data(), static_cast<cmsUInt32Number>(rgba.size() / 4));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

}  // namespace pelm::media::testing
