// The virtual surface: frames reach the sink during poll, latency bounds the frames in flight,
// and scripted outcomes make every answer of get_current_texture testable without a display.
#include "gpu/core/surface.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/core/encoder.h"
#include "gpu/testing/fixture.h"

namespace pelm::gpu {
namespace {

using SurfaceTest = testing::GpuTest;

// Drives a virtual surface through acquire, clear and present, and checks the statuses it answers
// and the pixels its sink receives. The sink callback copies presented images into a list, which
// the first test compares after polling the device. Other tests script the answers, pass
// unacceptable configurations, or lose a device while a texture is held. The last one repeats the
// acquire, clear, present cycle on a real X11 window.
struct Frame {
  std::vector<std::byte> bgra;
  uint32_t width, height;
  uint64_t number;
};

// The pass records no draw: the clear load operation alone fills the texture. The submit has to
// come before the caller's present.
void clear(Device& device, const Texture& t, Color color) {
  CommandEncoder enc = device.create_command_encoder();
  enc.begin_render_pass({.color = {t.create_view(), LoadOp::clear, color}}).end();
  device.queue().submit(enc.finish());
}

TEST_F(SurfaceTest, PresentedFramesReachTheSinkInsidePollInOrder) {
  std::vector<Frame> frames;
  auto surface = create_virtual_surface(
      [&](std::span<const std::byte> bgra, uint32_t w, uint32_t h, uint64_t n) {
        frames.push_back({{bgra.begin(), bgra.end()}, w, h, n});
      });
  // A row is 70 * 4 = 280 bytes, not a multiple of the 256 that texture copies need, so the size
  // check below (840 bytes) fails if row padding leaks into the sink.
  surface->configure(device(), {.width = 70, .height = 3});
  for (int i = 0; i < 2; ++i) {
    SurfaceTexture frame = surface->get_current_texture();
    ASSERT_EQ(frame.status, SurfaceStatus::optimal);
    // Green is 0 in the first frame and 1 in the second, so swapped frames would show. The factor
    // 1.0 also avoids an int to double narrowing, which braces forbid.
    clear(device(), frame.texture, {0, 1.0 * i, 1, 1});
    surface->present();
  }
  // With two frames in flight and a latency of 2, getting a texture times out until they arrive
  // (the software driver may have delivered one already inside the second submit).
  uint32_t in_flight = surface->frames_in_flight();
  EXPECT_EQ(surface->get_current_texture().status,
            in_flight >= 2 ? SurfaceStatus::timeout : SurfaceStatus::optimal);
  device().poll(true);
  ASSERT_EQ(frames.size(), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    EXPECT_EQ(frames[i].number, i);
    EXPECT_EQ(frames[i].width, 70u);
    ASSERT_EQ(frames[i].bgra.size(), 70u * 3 * 4);
    // Blue 255, green 0 or 255, red 0, alpha 255 in every pixel, the last included.
    std::byte want[4] = {std::byte{255}, std::byte(i ? 255 : 0), std::byte{0}, std::byte{255}};
    EXPECT_EQ(0, std::memcmp(frames[i].bgra.data() + frames[i].bgra.size() - 4, want, 4));
    EXPECT_EQ(0, std::memcmp(frames[i].bgra.data(), want, 4));
  }
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::optimal);
}

TEST_F(SurfaceTest, ScriptedOutcomesAnswerInOrderThenTheSurfaceAnswersAgain) {
  auto surface = create_virtual_surface(nullptr);
  surface->configure(device(), {.width = 8, .height = 8});
  std::vector<SurfaceStatus> script = {SurfaceStatus::timeout, SurfaceStatus::outdated,
                                       SurfaceStatus::lost, SurfaceStatus::occluded,
                                       SurfaceStatus::suboptimal};
  surface->script_for_testing(script);
  for (SurfaceStatus want : script) {
    SurfaceTexture got = surface->get_current_texture();
    EXPECT_EQ(got.status, want);
    EXPECT_EQ(static_cast<bool>(got.texture), want == SurfaceStatus::suboptimal);
  }
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::optimal);
  // A zero-size window is occluded.
  surface->configure(device(), {.width = 0, .height = 8});
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::occluded);
}

TEST_F(SurfaceTest, ConfigurationsTheSurfaceCannotTakeAreValidationErrors) {
  auto surface = create_virtual_surface(nullptr);
  // Each entry changes one field of the defaults, so the error can be put down to that field.
  for (SurfaceConfiguration bad :
       {SurfaceConfiguration{.format = TextureFormat::rgba8unorm},
        SurfaceConfiguration{.present_mode = PresentMode::mailbox},
        SurfaceConfiguration{.max_latency = 0}, SurfaceConfiguration{.width = 0xFFFFFFFF}}) {
    EXPECT_TRUE(validation_error_of([&] { surface->configure(device(), bad); }).has_value());
  }
}

TEST_F(SurfaceTest, ALostDeviceMakesAcquireAnswerLost) {
  // A separate device takes the loss, so the shared one stays usable for other tests.
  auto own = testing::shared()->adapter.request_device({.label = "own"});
  ASSERT_TRUE(own.has_value());
  auto surface = create_virtual_surface(nullptr);
  surface->configure(**own, {.width = 8, .height = 8});
  SurfaceTexture frame = surface->get_current_texture();
  (*own)->lose_for_testing("gone");
  // The texture was acquired before the loss, so this present meets a device already lost and must
  // still return.
  surface->present();
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::lost);
}

}  // namespace
}  // namespace pelm::gpu

#include <X11/Xlib.h>

namespace pelm::gpu {
namespace {

// Needs an X display (a virtual one in CI); skips without.
TEST_F(SurfaceTest, TenFramesPresentThroughAnX11Window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "no X display (set DISPLAY, e.g. to a virtual X server)";
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 96, 64, 0, 0, 0);
  XMapWindow(display, window);
  // Waits until the server has handled the buffered create and map requests, so the window exists
  // before a surface is built on it.
  XSync(display, False);
  {
    // Lives in an inner block so that it is destroyed before the window and the display it uses.
    auto surface = create_x11_surface(*testing::shared()->instance, display, window);
    ASSERT_TRUE(surface.has_value()) << surface.error();
    (*surface)->configure(device(), {.width = 96, .height = 64});
    int shown = 0;
    // Allows 40 attempts for 10 frames, so a surface that keeps answering without a texture ends
    // in a failed count, not an endless loop.
    for (int i = 0; i < 40 && shown < 10; ++i) {
      SurfaceTexture frame = (*surface)->get_current_texture();
      if (frame.status == SurfaceStatus::outdated) {
        (*surface)->configure(device(), {.width = 96, .height = 64});
        continue;
      }
      if (!frame.texture) continue;
      // The remainder keeps red between 0 and 0.9 over all 40 attempts: attempt 12 gives 0.2.
      clear(device(), frame.texture, {0.1 * (i % 10), 0.2, 0.3, 1});
      (*surface)->present();
      ++shown;
    }
    EXPECT_EQ(shown, 10);
    device().poll(true);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace pelm::gpu
