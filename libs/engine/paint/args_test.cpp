/*
 * Tests the reading of typed values from shader paint parameters, checking both the returned value
 * and the exact warnings. A typical test builds a paint with `shader`, wraps it in an `Args`,
 * calls `num`, `opt` or `color`, then compares the log. `Args` keeps a reference to the paint, so
 * the paints are named locals that outlive it. `finish` comes after the reads because it reports
 * whatever they did not ask for.
 */
#include "engine/paint/args.h"

#include <gtest/gtest.h>

#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::entries;
using testing::hex_stop;
using testing::shader;
using Params = std::vector<std::pair<std::string, std::string>>;

// Names match whatever their case, so both entries are the same parameter and the later value, 3,
// wins. The empty log after `finish` shows that the overridden entry counts as asked for too.
TEST(Args, NumReadsTheLastOfAnyAlias) {
  Log log;
  const doc::ShaderPaint p = shader("Metal", {{"Speed", "1"}, {"speed", "3"}});
  Args a("metal", p);
  EXPECT_EQ(a.num({"speed"}, 1, -100, 100, log), 3);
  a.finish({}, log);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Args, NumWarnings) {
  struct Case {
    const char* value;
    double want;
    const char* warning;  // "" for none
  };
  // The warning quotes the value as written, inner spaces included, although spaces around a
  // number are accepted. 1e3 is a valid 1000 and is clamped to 100, while 1e400 does not fit a
  // finite double and so gives the default instead of the upper bound.
  const Case cases[] = {
      {"50%", 1, "metal speed(50%) is not a number: default used"},
      {"1e3", 100, "metal speed(1e3) out of range -100..100: clamped"},
      {" 7 ", 7, ""},
      {" x ", 1, "metal speed( x ) is not a number: default used"},
      {"-5000", -100, "metal speed(-5000) out of range -100..100: clamped"},
      {"1e400", 1, "metal speed(1e400) is not a number: default used"},
      {"inf", 1, "metal speed(inf) is not a number: default used"},
      {"", 1, "metal speed() is not a number: default used"},
  };
  for (const Case& c : cases) {
    Log log;
    // The head is upper case here, yet the messages start with "metal": they use the name given to
    // the constructor, not the paint's own head.
    const doc::ShaderPaint p = shader("METAL", {{"speed", c.value}});
    Args a("metal", p);
    EXPECT_EQ(a.num({"speed"}, 1, -100, 100, log), c.want) << c.value;
    // Comparing the whole list also catches a second, unexpected warning; an empty string stands
    // for an empty list.
    const std::vector<std::string> want = *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(entries(log), want) << c.value;
  }
}

// A bound such as 0.01 must print as "0.01", without trailing zeros, and whole bounds without a
// decimal point.
TEST(Args, NumbersInMessagesPrintShortest) {
  Log log;
  const doc::ShaderPaint p = shader("metal", {{"scale", "0"}, {"uvrot", "4000"}});
  Args a("metal", p);
  a.num({"scale"}, 1, 0.01, 100, log);
  a.num({"uvrot"}, 0, -3600, 3600, log);
  EXPECT_EQ(entries(log), (std::vector<std::string>{"metal scale(0) out of range 0.01..100: clamped",
                                                    "metal uvrot(4000) out of range -3600..3600: clamped"}));
}

TEST(Args, OptChoices) {
  struct Case {
    const char* value;
    uint32_t want;
    bool warns;
  };
  // Numbers are rounded to the nearest index before the range check: 2.4 gives 2 and 2.5 gives 3,
  // but 4.5 becomes 5, past the last index 4, and falls back to the default. A name must match in
  // full, so "hexagon" does not select "hexagonal".
  const Case cases[] = {
      {"Hex-agonal", 1, false}, {"HEXAGONAL", 1, false}, {" _circle_ ", 3, false}, {"4", 4, false},
      {"2.4", 2, false},        {"2.5", 3, false},       {"-0", 0, false},        {"5", 0, true},
      {"-1", 0, true},          {"4.5", 0, true},        {"hexagon", 0, true},    {"nan", 0, true},
  };
  for (const Case& c : cases) {
    Log log;
    const doc::ShaderPaint p = shader("pixelate", {{"shape", c.value}});
    Args a("pixelate", p);
    EXPECT_EQ(a.opt({"shape"}, {"square", "hexagonal", "diamond", "circle", "triangle"}, 0, log), c.want)
        << c.value;
    if (c.warns) {
      EXPECT_EQ(entries(log), std::vector<std::string>{"pixelate shape(" + std::string(c.value) +
                                                       ") is not one of square|hexagonal|diamond|circle|"
                                                       "triangle: default used"});
    } else {
      EXPECT_TRUE(log.entries().empty()) << c.value;
    }
  }
}

// Dashes are dropped from the value but not from the choice list, so "two-words" becomes
// "twowords" and matches nothing. New choice names therefore have to be written without "-" or "_"
// to be selectable by name.
TEST(Args, ChoicesWithDashesAreOnlySelectedByIndex) {
  Log log;
  const doc::ShaderPaint p = shader("x", {{"a", "two-words"}, {"b", "1"}});
  Args a("x", p);
  EXPECT_EQ(a.opt({"a"}, {"one", "two-words"}, 0, log), 0u);
  EXPECT_EQ(a.opt({"b"}, {"one", "two-words"}, 0, log), 1u);
}

TEST(Args, Colors) {
  Log log;
  const doc::ShaderPaint p = shader("metal", {}, {hex_stop({255, 0, 0, 128}, 150), testing::token_stop("brand"),
                                                 hex_stop({0, 0, 255, 255}, 0.5)});
  doc::ShaderPaint q = p;
  q.colors[1].opacity = doc::Bound<double>{0.5};
  Args a("metal", q);
  const std::array<float, 4> def{0.1f, 0.2f, 0.3f, 0.4f};
  // The stop's opacity of 150 is clamped to 1, which leaves the alpha at the colour's own 128/255.
  EXPECT_EQ(a.color(0, def, log), (std::array<float, 4>{1, 0, 0, static_cast<float>(128 / 255.0)}));
  EXPECT_EQ(a.color(1, def, log), (std::array<float, 4>{1, 0, 1, 0.5f}));
  // There are three stops, so index 3 is past the end and returns the default untouched, its alpha
  // of 0.4 included.
  EXPECT_EQ(a.color(3, def, log), def);
  EXPECT_EQ(entries(log), std::vector<std::string>{"unresolved color token $brand: drawn magenta"});
}

// "AV" and "av" are both exempt, so that exemption ignores case. Unknown parameters come before
// unknown flags, in document order and with the document's spelling.
TEST(Args, FinishReportsWhatNoReaderAskedFor) {
  Log log;
  const doc::ShaderPaint p = shader("Halftone", {{"size", "3"}, {"AV", "1"}, {"Wobble", "2"}, {"av", "0"}},
                                    {}, {"frozen", "Loud"});
  Args a("halftone", p);
  a.num({"dotSize", "size"}, 8, 0.25, 4096, log);
  a.finish({}, log);
  EXPECT_EQ(entries(log), (std::vector<std::string>{"halftone parameter Wobble(...) is not known: ignored",
                                                    "halftone flag frozen is not known: ignored",
                                                    "halftone flag Loud is not known: ignored"}));
  // What has been asked for is remembered per `Args`, so a second reader on the same paint reports
  // `size` again. Known flags match in either case.
  Log log2;
  Args b("halftone", p);
  b.finish({"FROZEN", "loud"}, log2);
  EXPECT_EQ(entries(log2), (std::vector<std::string>{"halftone parameter size(...) is not known: ignored",
                                                     "halftone parameter Wobble(...) is not known: ignored"}));
}

}  // namespace
}  // namespace pelm::engine
