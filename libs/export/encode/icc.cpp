/*
 * Has Little CMS serialise its built-in sRGB profile and keeps the bytes for the life of the
 * process.
 */
#include "export/encode/icc.h"

#include <lcms2.h>

#include <vector>

namespace pelm::exporter::encode {

namespace {
std::vector<uint8_t> build_profile() {
  std::vector<uint8_t> out;
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  if (!p) return out;
  cmsUInt32Number n = 0;
  // With a null buffer the call only reports the size needed; the second call writes the bytes.
  if (cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
    out.resize(n);
    if (!cmsSaveProfileToMem(p, out.data(), &n))
      out.clear();
    else
      out.resize(n);
  }
  cmsCloseProfile(p);
  return out;
}
}  // namespace

std::span<const uint8_t> srgb_icc_profile() {
  // Initialisation of a local static is thread-safe, and the returned span stays valid because the
  // vector never changes.
  static const std::vector<uint8_t> profile = build_profile();
  return profile;
}

}  // namespace pelm::exporter::encode
