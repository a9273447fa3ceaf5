/*
 * Checks that decoding straight into a reduced level gives the same bytes as decoding the whole
 * image, converting its colour, premultiplying it and halving it repeatedly. The chooser passed to
 * decode_level receives the upright size and returns the number of halvings, so most tests fix
 * that number in a small lambda. Other tests run decodes on several threads at once and compare
 * them with a decode made alone. Under the address sanitizer, allocation hooks also measure how
 * much heap a decode uses, through global counters that a scoped watch resets and switches on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/splitmix64.h"
#include "media/decode/decode.h"
#include "media/decode/row_pipe.h"
#include "media/mip/shrink.h"
#include "media/testing/fixtures.h"
#include "media/testing/profiles.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (declared here: not every compiler ships the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);
// Defined just for address sanitizer builds; without it the counters and both heap tests are left
// out.
#define PELM_HEAP_HOOKS 1
#endif

namespace pelm::media {
namespace {

using testing::Bytes;

// The slow reference for a level: halves one step at a time. When halve() has nothing more to
// give, the level stays as it is, so a k beyond the last level is allowed.
MipLevel halved(MipLevel level, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) {
    if (auto next = halve(level)) level = std::move(*next);
  }
  return level;
}

// Tries each k from 0 to one past the last level against the reference. The extra step checks that
// an excessive request is clamped to level_count instead of failing.
void expect_levels_match_halving(const Bytes& file, const testing::Plain& plain) {
  const MipLevel full = *premultiplied(plain.width, plain.height, plain.rgba);
  for (uint32_t k = 0; k <= level_count(plain.width, plain.height) + 1; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    // The chooser must run exactly once and see the upright size, which for orientations 5 to 8 is
    // the stored size with its sides swapped.
    int calls = 0;
    const auto got = decode_level(file, PIXEL_LIMIT, [&](uint32_t w, uint32_t h) {
      ++calls;
      EXPECT_EQ(w, plain.width);
      EXPECT_EQ(h, plain.height);
      return k;
    });
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(calls, 1);
    const MipLevel want = halved(full, k);
    ASSERT_EQ(got->level_width, want.width);
    ASSERT_EQ(got->level_height, want.height);
    ASSERT_EQ(got->rgba, want.rgba);
    EXPECT_EQ(got->level, std::min(k, level_count(plain.width, plain.height)));
  }
}

// Streaming into level k equals halving the decoded image k times, on random sizes including one
// pixel wide images and odd heights.
TEST(DecodeLevel, EqualsRepeatedHalving) {
  // The fixed seed gives the same sizes and orientations on each run, so a failure can be
  // repeated. Random sides fall between 1 and 90.
  base::SplitMix64 rng{2024};
  std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1, 1}, {1, 37}, {37, 1}, {2, 3}};
  for (int i = 0; i < 6; ++i) sizes.emplace_back(1 + rng.next() % 90, 1 + rng.next() % 90);
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bytes png = testing::make_png({w, h, 6, 8, false, false, std::nullopt, w + h});
    expect_levels_match_halving(png, testing::plain_png(png));
    const Bytes interlaced = testing::make_png({w, h, 4, 16, true, false, std::nullopt, w});
    expect_levels_match_halving(interlaced, testing::plain_png(interlaced));
    const uint8_t o = static_cast<uint8_t>(1 + rng.next() % 8);
    const Bytes jpg = testing::make_jpeg({.width = w, .height = h, .orientation = o});
    expect_levels_match_halving(jpg, testing::plain_jpeg(jpg, o));
  }
}

// Sides round up when halved: 5x3 becomes 3x2, 2x1 and then 1x1. A request for 40 halvings
// therefore ends at level 3, while width still reports the full 5.
TEST(DecodeLevel, StopsAtOnePixel) {
  const auto got =
      decode_level(testing::make_png({5, 3}), PIXEL_LIMIT, [](uint32_t, uint32_t) { return 40u; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->level, 3u);
  EXPECT_EQ(got->level_width, 1u);
  EXPECT_EQ(got->level_height, 1u);
  EXPECT_EQ(got->width, 5u);
}

// Rows are converted to sRGB on straight values, then premultiplied, then halved.
TEST(DecodeLevel, ConvertsColourBeforePremultiplying) {
  const Bytes profile =
      testing::rgb_profile(testing::ToneKind::Parametric, 4, testing::Gamut::Wide);
  const auto transform = Transform::from_icc(profile);
  // An identity transform would let the comparisons pass even if the decoder skipped conversion,
  // so the profile must really change colours.
  ASSERT_TRUE(transform && !transform->is_identity());
  const Bytes png = testing::make_png({.width = 37, .height = 21, .icc = profile, .seed = 4});
  // Orientation 5 transposes the image, so the JPEG half also covers conversion together with
  // swapped sides.
  const Bytes jpg =
      testing::make_jpeg({.width = 37, .height = 21, .orientation = 5, .icc = profile});
  for (const Bytes* file : {&png, &jpg}) {
    const auto whole = decode(*file);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->icc, profile);
    // Works on a copy, converting the straight pixels first. Premultiplying first would feed
    // alpha-scaled values into the non-linear tone curves and give other colours.
    Bytes converted = whole->rgba;
    transform->apply(converted);
    const auto level = decode_level(*file, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 2u; });
    ASSERT_TRUE(level) << level.error().message;
    EXPECT_TRUE(level->warnings.empty());
    EXPECT_EQ(level->rgba, premultiplied_level(whole->width, whole->height, converted, 2)->rgba);
  }
}

TEST(DecodeLevel, WarningsComeInOrder) {
  // Renaming the red primary's tag leaves a profile that can be carried along but not turned into
  // a transform. The level decode then reports ICC_WARNING, whereas the whole decode, which does
  // not convert, reports nothing.
  const Bytes unusable = testing::rename_tag(testing::srgb_profile(), "rXYZ", "zXYZ");
  const Bytes png = testing::make_png({.width = 4, .height = 4, .icc = unusable});
  const auto p = decode_level(png, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 0u; });
  ASSERT_TRUE(p);
  EXPECT_EQ(p->warnings, std::vector<std::string>{ICC_WARNING});
  const auto whole = decode(png);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->icc, unusable) << "whole decodes hand the profile on untouched";
  EXPECT_TRUE(whole->warnings.empty());

  const Bytes jpg = testing::make_jpeg({.width = 32, .height = 32, .icc = unusable});
  // Dropping the last 40 bytes removes the end marker, so this file earns both warnings. The
  // vector comparison fixes their order: profile first, truncation second.
  const Bytes cut(jpg.begin(), jpg.end() - 40);
  const auto j = decode_level(cut, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 1u; });
  ASSERT_TRUE(j);
  EXPECT_EQ(j->warnings, (std::vector<std::string>{ICC_WARNING, TRUNCATED_WARNING}));
}

// Compares pixels, not time: with an sRGB profile the level must equal the premultiplied whole
// decode with no colour change at all.
TEST(DecodeLevel, SrgbProfileCostsNothing) {
  const Bytes png = testing::make_png({.width = 9, .height = 9, .icc = testing::srgb_profile()});
  const auto whole = decode(png);
  const auto level = decode_level(png, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 0u; });
  ASSERT_TRUE(whole && level);
  EXPECT_EQ(level->rgba, premultiplied(9, 9, whole->rgba)->rgba);
}

// Large images stream through a helper thread: the same bytes as converting the whole decode, and a
// failure in the middle still ends with the decoder's error.
TEST(DecodeLevel, LargeImagesGiveTheSameBytesThroughTheHelperThread) {
  const Bytes profile =
      testing::rgb_profile(testing::ToneKind::Parametric, 2, testing::Gamut::Wide);
  const auto transform = Transform::from_icc(profile);
  // The PNG has 1030 * 1025 = 1,055,750 pixels and the JPEG 1100 * 1001 = 1,101,100. The check
  // against PIPELINE_PIXELS below keeps both large enough for the helper thread; if that constant
  // grows, these sizes must grow too.
  const Bytes png = testing::make_png(
      {.width = 1030, .height = 1025, .icc = profile, .seed = 9, .photo = true, .compression = 1});
  const Bytes jpg =
      testing::make_jpeg({.width = 1100, .height = 1001, .orientation = 2, .icc = profile});
  for (const Bytes* file : {&png, &jpg}) {
    const auto whole = decode(*file);
    ASSERT_TRUE(whole);
    ASSERT_GE(uint64_t{whole->width} * whole->height, PIPELINE_PIXELS);
    Bytes converted = whole->rgba;
    transform->apply(converted);
    const auto level = decode_level(*file, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 3u; });
    ASSERT_TRUE(level) << level.error().message;
    EXPECT_EQ(level->rgba, premultiplied_level(whole->width, whole->height, converted, 3)->rgba);
  }
  // Several at once, so that helpers wait for a processor and readers take over their strips.
  const auto alone = decode_level(jpg, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 2u; });
  ASSERT_TRUE(alone);
  std::vector<Bytes> together(6);
  {
    // The inner scope matters: each jthread joins when the vector is destroyed, so the outputs are
    // complete before they are compared.
    std::vector<std::jthread> threads;
    for (auto& out : together) {
      threads.emplace_back([&] {
        auto l = decode_level(jpg, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 2u; });
        // A failed decode leaves its slot empty, which then differs from the lone result and is
        // reported on the main thread.
        if (l) out = std::move(l->rgba);
      });
    }
  }
  for (const Bytes& out : together) EXPECT_EQ(out, alone->rgba);
  // Half a PNG is an error, unlike a JPEG that ends early, which decodes with a warning. The
  // failure arrives after rows have begun to stream, so the helper must also shut down properly.
  const Bytes cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
  const auto failed = decode_level(cut, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 1u; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "png: short image data");
}

// Eight threads decoding different files give the same bytes as one thread.
TEST(DecodeLevel, ThreadsShareNothing) {
  std::vector<Bytes> files;
  const Bytes profile = testing::rgb_profile(testing::ToneKind::Table, 0, testing::Gamut::Wide);
  // Even indexes give PNGs, interlaced for 0 and 4; odd ones give progressive JPEGs with
  // orientations 1, 3, 5 and 7. Sizes and seeds differ too, so bytes leaking from one decode into
  // another would show.
  for (uint32_t i = 0; i < 8; ++i) {
    if (i % 2 == 0) {
      files.push_back(testing::make_png(
          {.width = 60 + i, .height = 50, .interlaced = i % 4 == 0, .icc = profile, .seed = i}));
    } else {
      files.push_back(testing::make_jpeg({.width = 70,
                                          .height = 40 + i,
                                          .progressive = true,
                                          .orientation = uint8_t(i),
                                          .icc = profile,
                                          .seed = i}));
    }
  }
  // Returns the level pixels and the whole pixels, with an empty buffer standing for a failed
  // decode.
  auto run = [](const Bytes& f) {
    auto l = decode_level(f, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 1u; });
    auto d = decode(f);
    return std::pair{l ? l->rgba : Bytes{}, d ? d->rgba : Bytes{}};
  };
  std::vector<std::pair<Bytes, Bytes>> alone;
  for (const Bytes& f : files) alone.push_back(run(f));
  // Sized before the threads start, so the vector does not reallocate under them and each thread
  // writes just its own element.
  std::vector<std::pair<Bytes, Bytes>> together(files.size());
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < files.size(); ++i) {
      // The index is captured by value because the loop variable changes while the threads run.
      // Three repetitions make it likelier that the decodes overlap.
      threads.emplace_back([&, i] {
        for (int rep = 0; rep < 3; ++rep) together[i] = run(files[i]);
      });
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // Two failed decodes would compare equal as empty buffers, so the lone result must hold
    // pixels.
    EXPECT_FALSE(alone[i].first.empty());
    EXPECT_EQ(together[i], alone[i]) << i;
  }
}

#ifdef PELM_HEAP_HOOKS
// Heap accounting through the sanitizer's allocation hooks: bytes in use and their peak.
std::atomic<bool> g_counting{false};
// Signed, because a block allocated before counting starts but freed during it can take the total
// below zero.
std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_largest{0};

// Runs inside the allocator and possibly on several threads, so it uses atomics alone and must not
// allocate. fetch_add returns the old total, hence the second addition of size.
void on_malloc(const volatile void*, size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  const int64_t now = g_in_use.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored a higher one.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  int64_t largest = g_largest.load();
  while (static_cast<int64_t>(size) > largest &&
         !g_largest.compare_exchange_weak(largest, static_cast<int64_t>(size))) {
  }
}
// The hook receives just the pointer, so the size to subtract is asked of the sanitizer. A null
// free carries no block and is skipped.
void on_free(const volatile void* p) {
  if (!g_counting.load(std::memory_order_relaxed) || !p) return;
  g_in_use.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

// Counts heap use for the length of a scope. The counters are global, so two watches must not
// overlap.
struct HeapWatch {
  HeapWatch() {
    // The static runs the installation once per process. The hooks stay in place afterwards, and
    // g_counting decides whether they count.
    static const bool installed = [] {
      __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
      return true;
    }();
    (void)installed;
    g_in_use = 0;
    g_peak = 0;
    g_largest = 0;
    // Switched on last, so no allocation is counted before the totals are reset.
    g_counting = true;
  }
  ~HeapWatch() { g_counting = false; }
};

// A non-interlaced PNG streams into its level: the heap holds the level plus a few rows, never the
// full-size image.
TEST(DecodeLevel, NonInterlacedPngHoldsTheLevelAndAFewRows) {
  const uint32_t w = 3000, h = 2000;
  const Bytes png = testing::make_png({.width = w, .height = h, .compression = 1});
  int64_t peak = 0;
  {
    // Starts after the PNG has been built, so the fixture's own memory stays out of the peak.
    HeapWatch watch;
    const auto l = decode_level(png, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 3u; });
    ASSERT_TRUE(l);
    peak = g_peak;
  }
  // Three halvings of 3000x2000 give 375x250, or 375,000 bytes. With 40 full rows (480,000 bytes)
  // and 1 MiB for other state, the bound is 1,903,576 bytes against 24,000,000 for the full image.
  const int64_t level_bytes = int64_t{375} * 250 * 4;
  EXPECT_LT(peak, level_bytes + 40 * int64_t{w} * 4 + (1 << 20)) << "full size is " << w * h * 4;
}

// The pixel limit is checked before any pixel buffer exists.
TEST(DecodeLevel, OversizedHeaderAllocatesNothingLarge) {
  // 16385 * 16384 is 268,451,840, just 16,384 pixels over the limit, in a file of under 1 KiB.
  const Bytes png = testing::with_png_size(testing::make_png({4, 4}), 16385, 16384);
  ASSERT_LT(png.size(), 1024u);
  HeapWatch watch;
  // The empty chooser is enough here, since the size is refused before a level has to be chosen.
  for (const auto& error : {decode(png).error(), decode_level(png, PIXEL_LIMIT, {}).error(),
                            probe(png, PIXEL_LIMIT).error()}) {
    EXPECT_EQ(error.message, "png: 16385x16384 exceeds the 268435456 pixel limit");
  }
  EXPECT_LT(g_largest.load(), 256 * 1024);
}
#endif

}  // namespace
}  // namespace pelm::media
