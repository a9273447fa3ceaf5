// Internal: raw reading of OpenType tables through HarfBuzz (big-endian fields by offset).
#pragma once

#include <hb.h>

#include <cstdint>
#include <span>

namespace pelm::text::fonts {

inline uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}
inline int16_t s16(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(be16(b, at));
}
inline uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) |
                                  (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0;
}

// One table of a face, referenced for as long as the object lives.
class Table {
 public:
  Table(hb_face_t* face, const char tag[5])
      : blob_(hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3]))) {}
  ~Table() { hb_blob_destroy(blob_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::span<const uint8_t> bytes() const {
    unsigned len = 0;
    const char* d = hb_blob_get_data(blob_, &len);
    return {reinterpret_cast<const uint8_t*>(d), len};
  }
  bool present() const { return hb_blob_get_length(blob_) > 0; }

 private:
  hb_blob_t* blob_;
};

}  // namespace pelm::text::fonts
