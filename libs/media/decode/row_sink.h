// RowSink: where `decode_level` puts decoded rows: colour conversion, premultiplication and
// halving, one row at a time.
//
//   RowSink sink{.row = {}, .premultiplied = {}, .shrink = std::move(*shrink), .applier = ...};
//   sink.row.assign(rgba_row.begin(), rgba_row.end());
//   sink.push_straight();
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/icc/transform.h"
#include "media/mip/shrink.h"

namespace pelm::media {

struct RowSink {
  Bytes row;            // straight RGBA of the current row
  Bytes premultiplied;  // scratch for the premultiplied copy
  Shrink shrink;
  std::optional<Applier> applier;
  // Every alpha is 255 (a JPEG): premultiplying would change nothing, so the pass is skipped.
  bool opaque = false;

  // Converts `row` in place (when there is an applier), premultiplies it and hands it on.
  void push_straight() { push_straight(row); }
  // The same for a row held elsewhere (converted in place).
  void push_straight(std::span<uint8_t> straight);
};

}  // namespace pelm::media
