// Scene deltas on generated pages: the full scene and the diff against a deep copy of the page,
// reversing and moving siblings, lenient decoding of a full scene's stream, and the appearance
// comparison of single elements.
#include <benchmark/benchmark.h>

#include <cmath>

#include "doc/delta/appearance.h"
#include "doc/delta/diff.h"
#include "doc/delta/testing/stream.h"
#include "doc/layout/compute.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm::doc;
using namespace pelm::doc::delta;

// Text costs the same whatever it says: 7 units per byte, one 18-unit line.
struct ConstantMeasurer : layout::TextMeasurer {
  // The width hint is ignored, so text never wraps: content of 3 bytes measures 21 by 18 however
  // narrow its box, and an element that isn't text measures 0 by 0.
  std::pair<double, double> measure(const Element& el, std::optional<double>) override {
    auto* t = el.kind.get_if<ElementKind::Text>();
    return t ? std::pair{7.0 * static_cast<double>(t->style->content.size()), 18.0}
             : std::pair{0.0, 0.0};
  }
  // Answers with the value held in the bound itself, so no design system has to be looked up
  // during layout.
  std::optional<double> token_number(const Bound<double>& v) override { return v.value; }
  std::optional<uint16_t> token_weight(std::string_view) override { return std::nullopt; }
  std::optional<double> auto_line_height(const Element&) override { return std::nullopt; }
};

// The layout belongs to this exact document: placements are found by element id, so a change to
// the ids or geometry of `doc` needs a matching change in `layout`.
struct Laid {
  Document doc;
  layout::Layout layout;
};

Laid laid_out(uint64_t elements) {
  Laid l{pelm::bench::generate_page({.elements = elements}), {}};
  ConstantMeasurer m;
  l.layout = layout::compute(l.doc, m);
  return l;
}

// Built on the first call and shared by the benchmarks after that, so generation and layout stay
// outside the timed loops. Callers must copy the document before editing it.
const Laid& page_100k() {
  static const Laid page = laid_out(100'000);
  return page;
}

// `kind` is the position of an alternative in the Delta variant, as returned by index().
size_t count_of(const std::vector<Delta>& deltas, size_t kind) {
  size_t n = 0;
  for (const Delta& d : deltas) n += d.index() == kind;
  return n;
}
// These must follow the order of the alternatives in Delta; if that order changes, the counts
// below compare against the wrong kind.
constexpr size_t UPSERT = 0, REPARENT = 2, TRANSFORM = 3;

void BM_DeepCopy100k(benchmark::State& state) {
  const Laid& page = page_100k();
  for (auto _ : state) {
    Document copy = page.doc;
    benchmark::DoNotOptimize(copy);
    // The copy is destroyed while the clock is stopped, so the result covers copying 100,000
    // elements but not freeing them.
    state.PauseTiming();
    { Document drop = std::move(copy); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeepCopy100k)->Unit(benchmark::kMillisecond);

void BM_FullScene100k(benchmark::State& state) {
  const Laid& page = page_100k();
  for (auto _ : state) {
    auto deltas = full_scene(page.doc, page.layout);
    benchmark::DoNotOptimize(deltas);
    state.PauseTiming();
    { auto drop = std::move(deltas); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FullScene100k)->Unit(benchmark::kMillisecond);

// The first solid fill of the page, recoloured.
void recolour_one_fill(Document& doc) {
  // Returning from the callback ends only the current element's visit. The walk goes on, and this
  // flag turns the later visits into no-ops, so exactly one fill changes.
  bool done = false;
  doc.walk_mut([&](Element& e) {
    if (done) return;
    for (FillLayer& f : e.fills) {
      if (auto* s = f.paint.get_if<Paint::Solid>()) {
        s->color = ColorSpec::Hex{Color{1, 2, 3, 4}};
        done = true;
        return;
      }
    }
  });
}

void BM_DiffOneFill100k(benchmark::State& state) {
  const Laid& page = page_100k();
  Document edited = page.doc;
  recolour_one_fill(edited);
  for (auto _ : state) {
    // Both sides get the same layout, which leaves the recoloured fill as the only difference and
    // one Upsert as the only right answer.
    auto deltas = diff(page.doc, page.layout, edited, page.layout);
    if (deltas.size() != 1 || count_of(deltas, UPSERT) != 1) state.SkipWithError("not one Upsert");
    benchmark::DoNotOptimize(deltas);
  }
}
BENCHMARK(BM_DiffOneFill100k)->Unit(benchmark::kMillisecond);

// The generated page plus a frame holding 99 rectangles; the frame moves 10 to the right.
void BM_DiffMoveFrame100k(benchmark::State& state) {
  // A page of its own, because the frame and its placements are added to it and the shared page
  // has to stay as generated.
  Laid page = laid_out(100'000);
  // These ids must not occur in the generated page, since placements are keyed by id and an
  // overlap would overwrite another element's.
  Element frame(Id{0xF0000000}, ElementKind::Frame{});
  for (uint64_t i = 1; i <= 99; ++i)
    frame.children.push_back(Element(Id{0xF0000000 + i}, ElementKind::Rect{}));
  page.doc.roots.push_back(frame);
  auto place = [](layout::Layout& l, Id id, double x) {
    layout::Placement p;
    p.world = p.local = layout::Rect{x, 0, 10, 10};
    l.placed[id] = p;
  };
  // Taken before the new placements are added, so the two layouts agree on every generated element
  // and differ only in the frame and its children.
  layout::Layout moved = page.layout.placements();
  place(page.layout, frame.id, 0);
  place(moved, frame.id, 10);
  for (const Element& c : frame.children) {
    place(page.layout, c.id, 1);
    place(moved, c.id, 1);
    // The child keeps its local x of 1 while its world x goes from 1 to 11, following the frame's
    // shift of 10. So each of the 99 children counts as moved along with the frame, giving 100
    // Transforms.
    moved.placed[c.id].world.x = 11;
  }
  for (auto _ : state) {
    auto deltas = diff(page.doc, page.layout, page.doc, moved);
    if (deltas.size() != 100 || count_of(deltas, TRANSFORM) != 100)
      state.SkipWithError("not 100 Transforms");
    benchmark::DoNotOptimize(deltas);
  }
}
BENCHMARK(BM_DiffMoveFrame100k)->Unit(benchmark::kMillisecond);

void BM_DiffReverse10k(benchmark::State& state) {
  Document a;
  Element parent(Id{1}, ElementKind::Frame{});
  for (uint64_t i = 0; i < 10'000; ++i)
    parent.children.push_back(Element(Id{100 + i}, ElementKind::Rect{}));
  a.roots.push_back(parent);
  Document b = a;
  std::reverse(b.roots[0].children.begin(), b.roots[0].children.end());
  const layout::Layout none;
  for (auto _ : state) {
    auto deltas = diff(a, none, b, none);
    // In a reversed list no two children keep their relative order, so only one can stay put and
    // the other 9,999 of the 10,000 have to be moved.
    if (deltas.size() != 9'999 || count_of(deltas, REPARENT) != 9'999)
      state.SkipWithError("not 9,999 Reparents");
    benchmark::DoNotOptimize(deltas);
  }
}
BENCHMARK(BM_DiffReverse10k)->Unit(benchmark::kMillisecond);

const Laid& page_10k() {
  static const Laid page = laid_out(10'000);
  return page;
}

void BM_FullScene10k(benchmark::State& state) {
  const Laid& page = page_10k();
  // The temporary result is freed inside the timed region, unlike in the 100,000-element
  // benchmark, so this figure includes destroying the deltas.
  for (auto _ : state) benchmark::DoNotOptimize(full_scene(page.doc, page.layout));
}
BENCHMARK(BM_FullScene10k)->Unit(benchmark::kMillisecond);

void BM_DecodeLenient10k(benchmark::State& state) {
  const Laid& page = page_10k();
  // Encoded once before the loop, so only decoding is timed; the stream's size also gives the
  // throughput reported at the end.
  const Bytes stream = testing::encode_stream(full_scene(page.doc, page.layout));
  for (auto _ : state) {
    auto d = decode_lenient(stream);
    if (!d) state.SkipWithError("stream refused");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_DecodeLenient10k)->Unit(benchmark::kMillisecond);

// Pairs of elements of a generated page: each with its copy, or with a copy whose first solid
// fill has another colour.
std::vector<std::pair<const Element*, Element>> element_pairs(bool recolour) {
  // The returned pairs point into this page, so it has to outlive the call; being static, it does,
  // and both kinds of pairs share it.
  static const Laid page = laid_out(2'000);
  std::vector<std::pair<const Element*, Element>> out;
  page.doc.walk([&](const Element& e) {
    // Looks at the first fill only and requires a literal hex colour. The recolouring below relies
    // on this when it dereferences both get_if results unchecked.
    const bool solid = !e.fills.empty() && e.fills[0].paint.is<Paint::Solid>() &&
                       e.fills[0].paint.get_if<Paint::Solid>()->color.is<ColorSpec::Hex>();
    if (recolour && !solid) return;
    Element copy = e.shallow_clone();
    if (recolour) {
      auto* s = copy.fills[0].paint.get_if<Paint::Solid>();
      Color& c = s->color.get_if<ColorSpec::Hex>()->color;
      // The cast wraps 255 to 0, so the red channel differs from the original for every starting
      // value.
      c.r = static_cast<uint8_t>(c.r + 1);
    }
    out.emplace_back(&e, std::move(copy));
  });
  return out;
}

void BM_SameElementAppearanceEqual(benchmark::State& state) {
  const auto pairs = element_pairs(false);
  size_t i = 0;
  for (auto _ : state) {
    // Cycles through the pairs so that the time is averaged over varied elements; the list must
    // not be empty, as its size is the divisor.
    const auto& [a, b] = pairs[i++ % pairs.size()];
    if (!same_element_appearance(*a, b)) state.SkipWithError("copies differ");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameElementAppearanceEqual)->Unit(benchmark::kNanosecond);

void BM_SameElementAppearanceOtherColour(benchmark::State& state) {
  const auto pairs = element_pairs(true);
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = pairs[i++ % pairs.size()];
    if (same_element_appearance(*a, b)) state.SkipWithError("recoloured copy is the same");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameElementAppearanceOtherColour)->Unit(benchmark::kNanosecond);

void BM_EncAppearanceText10Spans(benchmark::State& state) {
  TextStyle style{.content = "The quick brown fox jumps over the lazy dog, ten times over."};
  style.size = Bound<double>{16};
  style.family = Bound<std::string>{"Inter"};
  Element text(Id{1}, ElementKind::Text{style});
  text.fills.push_back(
      FillLayer{.paint = Paint::Solid{.color = ColorSpec::Hex{Color{20, 20, 20}}}});
  for (int i = 0; i < 10; ++i) {
    // Sizes run from 14 to 23 and bold alternates, so neighbouring spans never carry the same
    // style.
    Span s{.text = "fox", .occurrence = static_cast<uint32_t>(i), .bold = i % 2 == 0};
    s.size = Bound<double>{14.0 + i};
    s.paint = Paint::Solid{
        .color = ColorSpec::Token{.token = "brand.accent", .fallback = Color{1, 2, 3}}};
    text.spans.push_back(s);
  }
  // The payload is built once outside the loop, which leaves only the encoding to be timed.
  const ElementPayload p = ElementPayload::build(text, nullptr, IDENTITY);
  Bytes out;
  for (auto _ : state) {
    // Each round starts from an empty buffer, so output doesn't pile up from one iteration to the
    // next.
    out.clear();
    enc_appearance(p, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EncAppearanceText10Spans)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
