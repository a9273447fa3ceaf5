/*
 * Halves an image while its rows stream through a chain of stages. A row either waits in a stage
 * for its partner or is merged and handed straight to the next stage, and what leaves the last
 * stage is appended to the target. Rows must come in order from the top, since pairing rests on
 * counting them.
 */
#include "media/mip/shrink.h"

#include <cstring>

#include "media/internal/buffer.h"

namespace pelm::media {

std::optional<Shrink> Shrink::create(uint32_t width, uint32_t height, uint32_t levels) {
  if (width == 0 || height == 0) return std::nullopt;
  Shrink s;
  s.full_width_ = width;
  uint32_t w = width, h = height;
  for (uint32_t k = 0; k < levels && (w > 1 || h > 1); ++k) {
    s.stages_.push_back(Stage{{}, false, w, h, 0});
    w = w / 2 + w % 2;
    h = h / 2 + h % 2;
  }
  // Only the target's width is limited, so a wider source passes if enough halvings narrow it.
  if (w > MAX_LEVEL_WIDTH) return std::nullopt;
  for (Stage& stage : s.stages_) {
    auto pending = internal::try_bytes(uint64_t{stage.width} * 4);
    if (!pending) return std::nullopt;
    stage.pending = std::move(*pending);
  }
  if (!s.stages_.empty()) {
    // The first stage emits the widest halved row, so this size fits the later ones too: 7 pixels
    // wide needs 4 x 4 = 16 bytes.
    const uint64_t carry = (uint64_t{width} / 2 + width % 2) * 4;
    for (auto& c : s.carry_) {
      auto bytes = internal::try_bytes(carry);
      if (!bytes) return std::nullopt;
      c = std::move(*bytes);
    }
  }
  s.width_ = w;
  s.height_ = h;
  auto out = internal::try_bytes(uint64_t{w} * h * 4);
  if (!out) return std::nullopt;
  s.out_ = std::move(*out);
  return s;
}

void Shrink::push(std::span<const uint8_t> row) {
  if (row.size() < uint64_t{full_width_} * 4) return;
  std::span<const uint8_t> current = row;
  int next = 0;
  for (Stage& stage : stages_) {
    ++stage.seen;
    const uint64_t bytes = uint64_t{stage.width} * 4;
    Bytes& out = carry_[next];
    if (stage.waiting) {
      halve_rows(stage.pending, current, stage.width, out);
      stage.waiting = false;
    } else if (stage.seen < stage.height) {
      // Copied because `current` views the caller's row or a carry buffer that later rows
      // overwrite.
      std::memcpy(stage.pending.data(), current.data(), bytes);
      stage.waiting = true;
      return;
    } else {
      // The last row of an odd height has no partner: with height 5, row 5 goes on alone as the
      // third output row.
      halve_rows(current, std::nullopt, stage.width, out);
    }
    current = out;
    // Alternating buffers keeps the next stage from writing over the row it is reading.
    next ^= 1;
  }
  const uint64_t bytes = uint64_t{width_} * 4;
  if (current.size() < bytes || uint64_t{rows_} >= height_) return;
  std::memcpy(out_.data() + rows_ * bytes, current.data(), bytes);
  ++rows_;
}

std::optional<MipLevel> Shrink::finish() && {
  if (rows_ != height_) return std::nullopt;
  return MipLevel{std::move(out_), width_, height_};
}

std::optional<MipLevel> premultiplied_level(uint32_t width, uint32_t height,
                                            std::span<const uint8_t> straight, uint32_t levels) {
  if (straight.size() < uint64_t{width} * height * 4) return std::nullopt;
  auto shrink = Shrink::create(width, height, levels);
  if (!shrink) return std::nullopt;
  const uint64_t stride = uint64_t{width} * 4;
  // One buffer serves every row, as push copies whatever it keeps.
  Bytes scratch(stride);
  for (uint32_t y = 0; y < height; ++y) {
    premultiply_row(straight.subspan(y * stride, stride), scratch);
    shrink->push(scratch);
  }
  return std::move(*shrink).finish();
}

}  // namespace pelm::media
