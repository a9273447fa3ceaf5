// Streaming decoded rows into a RowSink, overlapping decoding with colour conversion and halving.
//
//   auto ok = stream_rows("png", height, width * 4, [&](uint8_t* row) { return read_next_row(row);
//   },
//                         sink);
//
// `read` runs on the calling thread and fills one row at a time (the decoders stay on the thread
// that made them). For images of a million pixels or more, the sink's work runs on one helper
// thread of this call, fed through a few strips of rows, so that a large decode takes about as
// long as the slower of the two halves instead of their sum. When every strip is full and the
// helper is not at work (a busy machine gives it no processor), the calling thread pushes the
// oldest strip itself, so the helper never makes a decode slower than doing both halves in turn.
// Smaller images, or a helper thread that cannot be started, run both halves in turn. Either way
// the sink sees the same rows in the same order, so the result is the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "media/decode/error.h"
#include "media/decode/row_sink.h"

namespace pelm::media {

// Images of at least this many pixels are worth a helper thread.
inline constexpr uint64_t PIPELINE_PIXELS = uint64_t{1} << 20;

using RowReader = std::function<Result<void>(uint8_t* row)>;

// Reads `height` rows of `row_bytes` bytes and pushes each through `sink.push_straight`. The first
// failure of `read` ends the stream and is returned; should the sink fail on the helper thread (it
// allocates nothing, so it should not), the result is "<what>: image too large".
Result<void> stream_rows(const char* what, uint32_t height, size_t row_bytes, const RowReader& read,
                         RowSink& sink);

}  // namespace pelm::media
