#include "editor/command/testing/sequence.h"

#include <gtest/gtest.h>

#include "editor/command/testing/fixture.h"
#include "fixtures/page_gen.h"

namespace pelm::editor::command {
namespace {

// Random sequences of commands with undo and redo mixed in, on generated pages: after every step
// the scene index equals a fresh build of the page, the page prints, reads back and prints the
// same, and a refused command changes nothing; undoing everything gives the first page back.
TEST(CommandSequence, RandomCommandsKeepTheIndexAndThePrint) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    doc::Document generated = bench::generate_page({.elements = 250, .seed = seed});
    auto read = doc::bl::parse(doc::bl::print(generated));
    ASSERT_TRUE(read.has_value());
    testing::Fixture f(std::move(*read));
    testing::install_tokens(f.s);
    const std::string first = f.print();
    testing::Rng r{seed * 977};
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      const std::string before = f.print();
      const size_t entries = f.s.journal.undo_stack.size();
      const uint32_t roll = r.below(100);
      if (roll < 12) {
        ASSERT_TRUE(f.s.undo().has_value());
      } else if (roll < 20) {
        ASSERT_TRUE(f.s.redo().has_value());
      } else {
        Command c = testing::random_command(r, f.s);
        auto u = f.run(c);
        if (!u) {
          EXPECT_EQ(f.print(), before) << u.error().message();
          EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
        }
      }
      ASSERT_TRUE(f.s.index.same_nodes(session::SceneIndex::build(f.s.document, f.s.layout)));
      const std::string now = f.print();
      auto again = doc::bl::parse(now);
      ASSERT_TRUE(again.has_value()) << again.error().to_string();
      ASSERT_EQ(doc::bl::print(*again), now);
    }
    while (!f.s.journal.undo_stack.empty()) ASSERT_TRUE(f.s.undo().has_value());
    EXPECT_EQ(f.print(), first);
  }
}

}  // namespace
}  // namespace pelm::editor::command
