/*
 * Takes a row through optional ICC conversion, premultiplication unless opaque, and shrinking;
 * conversion comes first because it needs straight colour.
 */
#include "media/decode/row_sink.h"

namespace pelm::media {

void RowSink::push_straight(std::span<uint8_t> straight) {
  if (applier) applier->apply(straight);
  if (opaque) {
    shrink.push(straight);
    return;
  }
  premultiplied.resize(straight.size());
  premultiply_row(straight, premultiplied);
  shrink.push(premultiplied);
}

}  // namespace pelm::media
