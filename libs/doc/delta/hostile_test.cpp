// Hostile streams: mutated full scenes of small random pages decode to a value or an error,
// never a fault (the sanitizers watch every read and allocation).
#include <gtest/gtest.h>

#include "doc/delta/delta.h"
#include "doc/delta/diff.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/stream.h"

namespace pelm::doc::delta {
namespace {

void mutate(testing::Rng& rng, Bytes& s) {
  const uint32_t n = static_cast<uint32_t>(s.size());
  switch (rng.below(7)) {
    case 0:  // flip bits
      for (uint32_t k = 1 + rng.below(3); k > 0; --k)
        s[rng.below(n)] ^= uint8_t(1u << rng.below(8));
      break;
    case 1:  // a boundary byte
      s[rng.below(n)] = std::array<uint8_t, 6>{0, 1, 2, 0x7F, 0x80, 0xFF}[rng.below(6)];
      break;
    case 2:  // a large or off-by-one 32-bit number
      if (n >= 4) {
        const uint32_t at = rng.below(n - 3);
        const uint32_t v = std::array<uint32_t, 4>{0xFFFFFFFFu, 0x80000000u, 1000000u,
                                                   uint32_t(s[at] + 1)}[rng.below(4)];
        for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
      }
      break;
    case 3:
      s.resize(rng.below(n + 1));
      break;  // cut
    case 4:
      s.insert(s.begin() + rng.below(n + 1), uint8_t(rng.next()));
      break;
    case 5:
      s.erase(s.begin() + rng.below(n));
      break;
    default: {  // repeat a stretch
      const uint32_t at = rng.below(n), len = rng.below(std::min<uint32_t>(n - at, 32) + 1);
      s.insert(s.begin() + at, s.begin() + at, s.begin() + at + len);
    }
  }
}

TEST(DeltaHostile, MutatedStreamsNeverFault) {
  testing::Rng rng{77};
  std::vector<Bytes> seeds;
  for (int i = 0; i < 64; ++i) {
    const testing::Page p = testing::random_page(rng, 1 + rng.below(4));
    seeds.push_back(testing::encode_stream(full_scene(p.doc, p.layout)));
  }
  size_t decoded = 0;
  for (int i = 0; i < 200'000; ++i) {
    Bytes s = seeds[rng.below(seeds.size())];
    for (uint32_t k = 1 + rng.below(3); k > 0 && !s.empty(); --k) mutate(rng, s);
    auto strict = decode_inner(s, true);
    auto lenient = decode_inner(s, false);
    if (strict) {
      ++decoded;
      ASSERT_TRUE(lenient) << "stream " << i;
      ASSERT_EQ(strict->deltas, lenient->deltas) << "stream " << i;
    }
  }
  EXPECT_GT(decoded, 1000u) << "the mutations should leave some streams decodable";
}

}  // namespace
}  // namespace pelm::doc::delta
