// Delta: one change to the render engine's copy of a page, and the decoder of the binary delta
// stream the render thread accepts: a 12-byte header ("PELM", u16 version 2, u16 reserved, u32
// record count), then records of a u8 opcode (the case's position counted from 1), a u32 body
// length and the body. Deltas apply in list order; the index of Upsert and Reparent counts the
// parent's children as the receiver holds them at that moment, after the moved element has left.
//
//   auto d = decode_lenient(bytes);
//   if (!d) log("delta: " + d.error().message());
//   for (const Delta& x : d->deltas) apply(x);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/delta/decode.h"
#include "doc/delta/matrix.h"
#include "doc/delta/payload.h"

namespace pelm::doc::delta {

struct DeltaCases {
  // Create the element, or replace its payload, and place it as child `index` of `parent` (none:
  // the page's top level); an existing element moves with its subtree.
  struct Upsert {
    Id id;
    std::optional<Id> parent;
    uint32_t index = 0;
    Box<ElementPayload> payload;
    static constexpr std::string_view NAME = "Upsert";
    static constexpr std::array<std::string_view, 4> FIELDS{"id", "parent", "index", "payload"};
    auto fields() const { return std::tie(id, parent, index, payload); }
  };
  // Remove the element with its whole subtree.
  struct Delete {
    Id id;
    static constexpr std::string_view NAME = "Delete";
    static constexpr std::array<std::string_view, 1> FIELDS{"id"};
    auto fields() const { return std::tie(id); }
  };
  // Move the element with its subtree; the payload is unchanged.
  struct Reparent {
    Id id;
    std::optional<Id> parent;
    uint32_t index = 0;
    static constexpr std::string_view NAME = "Reparent";
    static constexpr std::array<std::string_view, 3> FIELDS{"id", "parent", "index"};
    auto fields() const { return std::tie(id, parent, index); }
  };
  // Replace only the element's world matrix.
  struct Transform {
    Id id;
    Matrix matrix = IDENTITY;
    static constexpr std::string_view NAME = "Transform";
    static constexpr std::array<std::string_view, 2> FIELDS{"id", "matrix"};
    auto fields() const { return std::tie(id, matrix); }
  };
  struct Camera {
    double x = 0;
    double y = 0;
    double zoom = 1;
    static constexpr std::string_view NAME = "Camera";
    static constexpr std::array<std::string_view, 3> FIELDS{"x", "y", "zoom"};
    auto fields() const { return std::tie(x, y, zoom); }
  };
  struct Viewport {
    double w = 0;
    double h = 0;
    double scale = 1;
    static constexpr std::string_view NAME = "Viewport";
    static constexpr std::array<std::string_view, 3> FIELDS{"w", "h", "scale"};
    auto fields() const { return std::tie(w, h, scale); }
  };
  // The pixels of an image that payloads reference: an encoded file (width and height 0 when
  // unknown) or raw RGBA rows of width × height pixels. Check raw pixels with
  // `image_bytes_complete` before use.
  struct Image {
    ImageId id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ImageFormat format = ImageFormat::Png;
    std::vector<uint8_t> bytes;
    static constexpr std::string_view NAME = "Image";
    static constexpr std::array<std::string_view, 5> FIELDS{"id", "width", "height", "format",
                                                            "bytes"};
    auto fields() const { return std::tie(id, width, height, format, bytes); }
  };
  // Drop every element; the next deltas rebuild the scene.
  struct Clear : Unit<"Clear"> {};
};

// Equality is field by field with 64-bit floats compared by bit pattern (as the model compares),
// so an incremental delta holding a not yet resolved NaN value equals the one a full diff makes.
struct Delta
    : DeltaCases,
      Tagged<DeltaCases::Upsert, DeltaCases::Delete, DeltaCases::Reparent, DeltaCases::Transform,
             DeltaCases::Camera, DeltaCases::Viewport, DeltaCases::Image, DeltaCases::Clear> {
  using Tagged::Tagged;

  // The record opcode: the case's position counted from 1.
  uint8_t opcode() const { return static_cast<uint8_t>(index() + 1); }

  // Reads the body of a record with `opcode`: none for an opcode outside 1 to 8. Does not check
  // that the body is used up.
  static Decoding<std::optional<Delta>> dec_body(uint8_t opcode, Reader& body);
};

// Whether an image's bytes cover what it claims: for raw RGBA at least width × height × 4 bytes
// (in 64-bit arithmetic); an encoded file is checked by its decoder.
bool image_bytes_complete(const Delta::Image& img);

// What a stream decodes to: the deltas in stream order, the opcodes of records skipped as unknown
// and the opcodes of records kept although their bodies had unread bytes.
struct Decoded {
  std::vector<Delta> deltas;
  std::vector<uint8_t> skipped;
  std::vector<uint8_t> trailing;
};

inline constexpr uint16_t STREAM_VERSION = 2;

// Decodes a whole stream. Strict decoding refuses unknown opcodes and bodies with unread bytes;
// lenient decoding skips the first and keeps the second, listing both. Any other fault rejects
// the whole stream.
Decoding<Decoded> decode_inner(std::span<const uint8_t> stream, bool strict);
inline Decoding<Decoded> decode_lenient(std::span<const uint8_t> stream) {
  return decode_inner(stream, false);
}

}  // namespace pelm::doc::delta
