#include "media/decode/row_sink.h"

namespace pelm::media {

void RowSink::push_straight() {
  if (applier) applier->apply(row);
  if (opaque) {
    shrink.push(row);
    return;
  }
  premultiplied.resize(row.size());
  premultiply_row(row, premultiplied);
  shrink.push(premultiplied);
}

}  // namespace pelm::media
