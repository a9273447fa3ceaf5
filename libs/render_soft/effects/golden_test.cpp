// Golden results of the blur and spread arithmetic on 24 × 24 fixtures: the f32 bit patterns
// the GPU effect passes are tested against. Set PELM_UPDATE_GOLDEN=1 to rewrite the files after
// a deliberate change of the arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "render_soft/effects/blur.h"
#include "render_soft/effects/spread.h"

namespace pelm::soft {
namespace {

constexpr uint32_t SIDE = 24;

// A disc of radius 6.5 with a soft edge at (9, 10), a 4 × 3 block at (16, 15) and a faint
// stripe along row 20: full, partial and sub-threshold values.
std::vector<float> fixture() {
  std::vector<float> p(SIDE * SIDE, 0.0f);
  for (uint32_t y = 0; y < SIDE; ++y) {
    for (uint32_t x = 0; x < SIDE; ++x) {
      const double d = std::hypot(x + 0.5 - 9.0, y + 0.5 - 10.0);
      float v = float(std::clamp(6.5 - d + 0.5, 0.0, 1.0));
      if (x >= 16 && x < 20 && y >= 15 && y < 18) v = 1.0f;
      if (y == 20) v = std::max(v, 0.25f);
      p[y * SIDE + x] = v;
    }
  }
  return p;
}

std::string to_text(const std::vector<float>& p) {
  std::ostringstream out;
  for (uint32_t y = 0; y < SIDE; ++y) {
    for (uint32_t x = 0; x < SIDE; ++x) {
      uint32_t bits;
      std::memcpy(&bits, &p[y * SIDE + x], 4);
      char buf[12];
      std::snprintf(buf, sizeof buf, "%08x", bits);
      out << buf << (x + 1 < SIDE ? " " : "\n");
    }
  }
  return out.str();
}

void check(const std::string& name, const std::vector<float>& got) {
  const std::string path = std::string(PELM_TESTDATA) + "/testdata/golden/" + name + ".txt";
  const std::string text = to_text(got);
  if (std::getenv("PELM_UPDATE_GOLDEN")) {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << name;
}

TEST(GoldenTest, BlurAndSpreadBitPatterns) {
  check("input", fixture());
  struct Method {
    const char* name;
    void (*fn)(std::span<float>, uint32_t, uint32_t, double);
    double amount;
  };
  const Method methods[] = {
      {"blur_exact_s2_5", blur_exact, 2.5},
      {"blur_box3_s40", blur_box3, 40.0},
      {"blur_downsampled_s70", blur_downsampled, 70.0},
      {"blur_plane_s7", blur_plane, 7.0},
      {"spread_plus_2_5", spread_plane, 2.5},
      {"spread_minus_1_75", spread_plane, -1.75},
  };
  for (const Method& m : methods) {
    std::vector<float> p = fixture();
    m.fn(p, SIDE, SIDE, m.amount);
    check(m.name, p);
  }
}

}  // namespace
}  // namespace pelm::soft
