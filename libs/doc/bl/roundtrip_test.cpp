// Every fixture piece reads, prints, and reads back to an equal value.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "doc/bl/piece_check.h"

namespace pelm::doc::bl {
namespace {

using testing::check_piece;
using testing::piece_kind;

TEST(BlRoundTrip, EveryFixturePiece) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/bl/testdata/pieces.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const auto kind = piece_kind(line.substr(0, tab));
    ASSERT_TRUE(kind) << line;
    const std::string text = line.substr(tab + 1);
    const auto r = check_piece(*kind, text);
    EXPECT_TRUE(r.read) << line;
    EXPECT_EQ(r.fault, std::nullopt) << line;
    ++count;
  }
  EXPECT_GT(count, 80);
}

// Texts the fuzz target found that did not round-trip, kept so they never come back.
TEST(BlRoundTrip, FuzzFindings) {
  using testing::PieceKind;
  struct Finding {
    PieceKind kind;
    std::string_view text;
  };
  const Finding findings[] = {
      // Removing a value whose name begins with ">" printed as "->name", a rename.
      {PieceKind::Axes, "tone[-\">b\",+c]"},
  };
  for (const auto& f : findings) {
    const auto r = check_piece(f.kind, f.text);
    EXPECT_TRUE(r.read) << f.text;
    EXPECT_EQ(r.fault, std::nullopt) << f.text;
  }
}

}  // namespace
}  // namespace pelm::doc::bl
