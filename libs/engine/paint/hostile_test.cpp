// Hostile values and texts fed to every entry point (run under UBSan: no conversion may
// overflow), bad input of large sizes, and the same results from eight threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "doc/model/paint.h"
#include "engine/effects/effects.h"
#include "engine/lens/lens.h"
#include "engine/paint/filters.h"
#include "engine/paint/glass.h"
#include "engine/paint/gradients.h"
#include "engine/paint/half.h"
#include "engine/paint/shaders.h"
#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::hex_stop;
using testing::shader;
using P = doc::Paint;

// Each value strains a different step: NaN fails comparisons, 1e300 is finite as a double but
// beyond the range of a float, and 5e-324 * 1e10 (about 5e-314) is still a subnormal double that
// narrows to zero as a float.
constexpr double HOSTILE[] = {NAN,
                              INFINITY,
                              -INFINITY,
                              1e300,
                              -1e300,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              5e-324 * 1e10,
                              0.0,
                              -0.0};

// Nearly every result is discarded and nothing is expected of the values: the test passes when no
// call crashes and the sanitizer reports nothing.
TEST(Hostile, Values) {
  Log log;
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  for (double v : HOSTILE) {
    for (const char* head : {"metal", "metaballs", "dithering"}) {
      const std::optional<Shader> s = Shader::parse(shader(head), log);
      // The fields of the copy are overwritten after parsing, so gpu_words and blob_count meet raw
      // values that the limits in Shader::parse would have kept out.
      Shader t = *s;
      t.speed = t.scale = t.uvx = t.uvrot = v;
      // For metaballs params[0] is the blob count, so this drives blob_count: NaN gives 1 blob and
      // infinity gives 64.
      if (!t.params.empty()) t.params[0] = static_cast<float>(v);
      (void)s->gpu_words(v, v, static_cast<float>(v));
      (void)t.gpu_words(v, -v, 1);
      (void)blob_count(t);
    }
    for (const char* head : {"halftone", "pixelate", "dither"}) {
      // The result is dereferenced at once, so each head in this list must be one that
      // Filter::parse accepts.
      Filter f = *Filter::parse(shader(head), log);
      f.opacity = f.reach = v;
      (void)f.gpu_words(v, -v);
      (void)LensPaint{f}.key();
    }
    Glass g;
    g.frost = g.thickness = g.bevel = g.ior = g.chroma = g.glow = g.edge = g.angle = v;
    g.tint = {static_cast<float>(v), static_cast<float>(-v), 0, static_cast<float>(v)};
    (void)g.reach(v);
    (void)Glass{}.reach(v);
    InstancePaint rec;
    write_instance(rec, g, 0xFFFFFFFFu, v, v);
    write_instance(rec, Glass{}, 3, v, -v);
    (void)effective_rim(g, v);
    (void)LensPaint{g}.key();
    (void)to_half(static_cast<float>(v));
    // One paint of each sort, with the hostile value in its geometry or opacity. The shader row is
    // the exception: its bad number comes as text and is the same for each v.
    for (const doc::Paint& p : {doc::Paint{P::Linear{.angle = v, .stops = two}},
                                doc::Paint{P::Radial{.cx = v, .cy = v, .r = v, .stops = two, .pos = doc::GradientPos{v, v, v, v}}},
                                doc::Paint{P::Radial{.stops = two, .rx = v, .ry = v}},
                                doc::Paint{P::Angular{.stops = two}},
                                doc::Paint{P::Diamond{.cx = v, .ex = v, .ey = v, .stops = two}},
                                doc::Paint{P::Solid{.color = doc::ColorSpec::Hex{{1, 2, 3}}, .opacity = doc::Bound<double>{v}}},
                                doc::Paint{P::Shader{shader("steel", {{"speed", "1e300"}})}}}) {
      // The height stays hostile in both passes; the second pass has a width of 1, so the height
      // is also tried beside an ordinary number.
      for (double w : {v, 1.0}) {
        FillOf f = fill_of(p, log, w, v);
        // The fill is dereferenced below, so outcomes other than Drawn must be skipped first.
        if (f.status != FillStatus::Drawn) continue;
        if (const auto* fg = std::get_if<Fill::Gradient>(&f.fill->v)) {
          Gradients gs;
          (void)gs.get(*fg->gradient, static_cast<float>(v), log);
          (void)gs.get(*fg->gradient, 1.0f, log);
          (void)gpu_record(*fg->gradient, 0);
          (void)fg->gradient->t_at(v, -v);
        }
      }
    }
    (void)lut(std::vector<NormStop>{{v, v, v, v, v}, {0, 0, 0, 1, 1}}, v);
    (void)normalize_stops(std::vector<doc::Stop>{hex_stop({1, 2, 3}, v, v), hex_stop({1, 2, 3}, -v, -v)}, log);
    (void)family(0, {v, -v, v, v}, 0, v, v, v, v);
    (void)params({.opacity = doc::Bound<double>{v}, .x = v, .y = -v, .blur = v, .spread = v}, false, log);
    (void)look_fx(std::vector<doc::Effect>{doc::Effect::ElementBlur{v}, doc::Effect::LayerBlur{.radius = v}}, log);
    // The corner and the size are both hostile here. The calls after it pair an ordinary rectangle
    // with a hostile last argument, so each input is also tried alone.
    const LensRect r{v, -v, v, v};
    (void)resolution(r, v);
    (void)texels(r, v);
    (void)texels({0, 0, 1, 1}, v);
    (void)lens_map({.fills = {}, .rect = r}, 1);
    (void)lens_map({.fills = {}, .rect = {0, 0, 2, 2}}, v);
  }
  // The same kind of values arriving as text, so they pass through number parsing and the limits
  // rather than being set directly on the parsed structs.
  for (const char* text : {"1e300", "-1e300", "4e-320", "-0", "1e308", "NaN", "inf"}) {
    (void)Shader::parse(shader("metaballs", {{"count", text}, {"speed", text}, {"uvrot", text}}), log);
    (void)Filter::parse(shader("posterize", {{"levels", text}, {"mode", text}}), log);
    (void)Glass::parse(testing::raw_args({"frost(1e300)", "angle(-1e300)", "angle(1e308rad)", "bevel(4e-320)"}), log);
  }
}

// Feeds inputs of a mebibyte and lists of ten thousand items, then counts log entries: repeats
// must collapse into one warning, and no warning may carry the whole input.
TEST(Hostile, LargeInputsWarnOncePerProblem) {
  Log log;
  const std::string huge(1 << 20, 'x');
  doc::ShaderPaint p = shader("metal", {{"speed", huge}, {huge, "1"}}, {}, {huge});
  for (int i = 0; i < 10000; ++i) p.params.push_back({"speed", "bad"});
  // The remainder gives only the names f0 to f9, so ten thousand flags hold ten different
  // problems.
  for (int i = 0; i < 10000; ++i) p.flags.push_back("f" + std::to_string(i % 10));
  p.colors.assign(10000, hex_stop({1, 2, 3}));
  // Must follow the assign, which replaces the whole list. Metal reads two colours, so index 0 is
  // one that is looked at.
  p.colors[0] = testing::token_stop(huge);
  (void)Shader::parse(p, log);
  (void)Shader::parse(p, log);
  // speed(bad), the unknown long parameter, the unknown long flag, ten short flags, the token
  // and the colour count.
  EXPECT_EQ(log.entries().size(), 15u);
  // The offending names are 1048576 characters long, so this holds only if messages shorten what
  // they quote.
  for (const std::string& e : log.entries()) EXPECT_LT(e.size(), 400u) << e.substr(0, 80);
  // Heads of any bytes.
  std::string head(1 << 20, '\0');
  // 131 is odd, so i * 131 runs through all 256 byte values before repeating, zero bytes and
  // non-ASCII bytes included.
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<char>(i * 131);
  Log log2;
  // Shader::parse turns this head away by its length without logging, so the single entry expected
  // below comes from Filter::parse.
  EXPECT_FALSE(Shader::parse(shader(head), log2));
  EXPECT_FALSE(Filter::parse(shader(head, {{"opacity", huge}}), log2));
  ASSERT_EQ(log2.entries().size(), 1u);
  EXPECT_LT(log2.entries()[0].size(), 600u);
  // Gradients with many stops, glass with many arguments.
  std::vector<doc::Stop> stops;
  // The third argument falls from 1 to 0.0001, while the red byte wraps round after every 256
  // stops. However many stops go in, the table must keep its fixed size.
  for (int i = 0; i < 10000; ++i) stops.push_back(hex_stop({static_cast<uint8_t>(i), 0, 0}, {}, 1.0 - i / 10000.0));
  EXPECT_EQ(lut(normalize_stops(stops, log2), 1).size(), LUT_WORDS);
  // Ten thousand equal arguments and two different long ones make three distinct problems, hence
  // the three entries expected.
  std::vector<doc::RawArg> args(10000, doc::RawArg{"thickness(bad)"});
  args.push_back({"thickness(" + huge + ")"});
  args.push_back({huge});
  Log log3;
  (void)Glass::parse(args, log3);
  EXPECT_EQ(log3.entries().size(), 3u);
}

// Everything computed by eight threads equals the single-thread result.
struct Results {
  std::vector<uint32_t> shader, filter, table;
  Glass glass;
  double reach = 0;
  std::vector<uint16_t> lens;
  std::vector<std::string> log;
  // Compares member by member, the log included, so a warning that is lost, added or reordered in
  // one thread also counts as a difference.
  friend bool operator==(const Results&, const Results&) = default;
};

// The log, the path and the results are local to the call, so threads running this share only what
// the called functions themselves keep between calls.
Results compute() {
  Log log;
  Results r;
  // The metaballs shape adds 11 blob records, so 143 words are compared: 16 header, 8 colour, 9
  // parameter and 110 blob words.
  r.shader = Shader::parse(shader("metal", {{"shape", "metaballs"}, {"speed", "x"}}), log)->gpu_words(100, 60, 0.5f);
  r.filter = Filter::parse(shader("halftone", {{"size", "3"}}, {hex_stop({1, 2, 3})}), log)->gpu_words(10, 10);
  r.table = lut(normalize_stops(std::vector<doc::Stop>{hex_stop({9, 8, 7}, 0.5), testing::token_stop("t")}, log), 0.7);
  r.glass = Glass::parse(testing::raw_args({"frost(3)", "tint(#123456)", "bevel(500)"}), log);
  r.reach = r.glass.reach(50);
  // The curve leaves the left edge, bulges to x = 30 at its middle and returns to (0, 40); closing
  // it runs back along the left edge. The outline thus fits the 40 × 40 rectangle passed below.
  geom::Path path;
  path.move_to(0, 0);
  path.cubic_to(40, 0, 40, 40, 0, 40);
  path.close();
  r.lens = lens_map({.fills = {path}, .rect = {0, 0, 40, 40}}, 2)->texels;
  // Taken last, so that warnings from all the calls above are in the result.
  r.log = log.take();
  return r;
}

TEST(Hostile, ThreadsAgree) {
  const Results want = compute();
  // Sized before the threads start: each thread assigns only its own element, and the vector does
  // not reallocate under them.
  std::vector<Results> got(8);
  {
    // The inner block matters: std::jthread joins in its destructor, so all eight writes are
    // finished before the comparison below reads them.
    std::vector<std::jthread> threads;
    // The index is captured by value because the loop goes on changing i while the threads run.
    for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&got, i] { got[i] = compute(); });
  }
  for (const Results& r : got) EXPECT_TRUE(r == want);
}

}  // namespace
}  // namespace pelm::engine
