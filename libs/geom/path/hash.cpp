// The path hash (FNV-1a 64 over a fixed byte layout).

#include <bit>

#include "geom/path/path.h"

namespace pelm::geom {

namespace {

constexpr uint64_t PRIME = 0x100000001b3ULL;

constexpr uint64_t prime_pow(int n) {
  uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= PRIME;
  return p;
}

// A zero byte leaves the xor unchanged, so a run of zero bytes is one multiplication.
constexpr uint64_t ZERO_WORD = prime_pow(8);
constexpr uint64_t ZERO_WORDS[7] = {
    1, prime_pow(8), prime_pow(16), prime_pow(24), prime_pow(32), prime_pow(40), prime_pow(48)};

inline uint64_t byte(uint64_t h, uint64_t b) {
  return (h ^ b) * PRIME;
}

// The eight bytes of `w`, least significant first.
inline uint64_t word(uint64_t h, uint64_t w) {
  if (w == 0) return h * ZERO_WORD;
  for (int i = 0; i < 8; ++i) {
    h = (h ^ (w & 0xff)) * PRIME;
    w >>= 8;
  }
  return h;
}

inline uint64_t coords(uint64_t h, Pt p) {
  return word(word(h, std::bit_cast<uint64_t>(p.x)), std::bit_cast<uint64_t>(p.y));
}

}  // namespace

void Path::hash_into(Fnv& fnv) const {
  uint64_t h = fnv.state;
  h = word(h, even_odd ? 1 : 0);
  h = word(h, static_cast<uint64_t>(segs.size()));
  for (const Seg& s : segs) {
    h = byte(h, s.v.index());
    switch (s.v.index()) {
      case 0:
        h = coords(h, std::get<Seg::Move>(s.v).to) * ZERO_WORDS[4];
        break;
      case 1:
        h = coords(h, std::get<Seg::Line>(s.v).to) * ZERO_WORDS[4];
        break;
      case 2: {
        const auto& q = std::get<Seg::Quad>(s.v);
        h = coords(coords(h, q.ctrl), q.to) * ZERO_WORDS[2];
        break;
      }
      case 3: {
        const auto& c = std::get<Seg::Cubic>(s.v);
        h = coords(coords(coords(h, c.c1), c.c2), c.to);
        break;
      }
      default:
        h *= ZERO_WORDS[6];
        break;
    }
  }
  fnv.state = h;
}

}  // namespace pelm::geom
