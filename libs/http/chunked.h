// Incremental decoding of a chunked request body: chunk sizes, extensions (skipped), data and
// the trailer section (skipped). Feed it whatever bytes have arrived; it consumes what it can.
//
//   ChunkedDecoder d;
//   size_t used = 0;
//   auto step = d.decode(buffer, used, body);   // appends the data it found to body
//   buffer.erase(0, used);                      // step: more, end or fault
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelm::http {

class ChunkedDecoder {
 public:
  enum class Step { more, end, fault };

  // Decodes from `in`, appends chunk data to `out` and sets `consumed` to the bytes used.
  Step decode(std::string_view in, size_t& consumed, std::string& out);

  // Longest size line (with extensions) or trailer line accepted.
  static constexpr size_t max_line = 4096;
  // Most trailer bytes accepted.
  static constexpr size_t max_trailers = 65536;

 private:
  enum class State { size, data, data_end, trailer, done };
  Step line_step(std::string_view line);

  State state_ = State::size;
  uint64_t left_ = 0;
  size_t trailer_bytes_ = 0;
};

}  // namespace pelm::http
