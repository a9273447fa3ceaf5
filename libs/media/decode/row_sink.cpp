#include "media/decode/row_sink.h"

namespace pelm::media {

void RowSink::push_straight() {
  if (applier) applier->apply(row);
  premultiplied.resize(row.size());
  premultiply_row(row, premultiplied);
  shrink.push(premultiplied);
}

}  // namespace pelm::media
