/*
 * Checks that merge keeps the receiver's deltas ahead of the other's, giving 3, 1, 2 and not an
 * order by id, and that a flag set on either side survives while one set on neither stays false.
 */
#include "editor/session/update.h"

#include <gtest/gtest.h>

namespace pelm::editor::session {
namespace {

using doc::delta::Delta;
using doc::delta::DeltaCases;

Delta del(uint64_t id) {
  return Delta{DeltaCases::Delete{doc::Id{id}}};
}

TEST(Update, MergeAppendsDeltasAndOrsFlags) {
  Update first{{del(3)}, true, false, false};
  Update second{{del(1), del(2)}, false, true, false};
  first.merge(std::move(second));
  ASSERT_EQ(first.deltas.size(), 3u);
  EXPECT_EQ(first.deltas[0], del(3));
  EXPECT_EQ(first.deltas[1], del(1));
  EXPECT_EQ(first.deltas[2], del(2));
  EXPECT_TRUE(first.inspector);
  EXPECT_TRUE(first.overlay);
  EXPECT_FALSE(first.rows);
  EXPECT_TRUE(Update{}.empty());
  EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace pelm::editor::session
