// Presentation surfaces: a configured surface hands out one texture per frame to draw into and
// presents it. `get_current_texture` answers every outcome a window system can give (a texture,
// optimal or suboptimal; timeout; outdated; lost; occluded for a zero-size window), and a lost
// device makes it answer lost. The virtual surface presents into memory: each presented frame
// reaches its sink, as BGRA rows with its size and frame number, inside a later Device::poll.
//
//   auto surface = pelm::gpu::create_virtual_surface(
//       [](std::span<const std::byte> bgra, uint32_t w, uint32_t h, uint64_t frame) { ... });
//   surface->configure(device, {.width = 800, .height = 600});
//   SurfaceTexture frame = surface->get_current_texture();
//   if (frame.texture) { draw into frame.texture; surface->present(); }
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/core/objects.h"

namespace pelm::gpu {

enum class PresentMode : uint8_t { fifo, immediate, mailbox };
enum class AlphaMode : uint8_t { opaque, premultiplied, inherit };
enum class SurfaceStatus : uint8_t {
  optimal,
  suboptimal,
  timeout,
  outdated,
  lost,
  occluded,
  error
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<AlphaMode> alpha_modes;
  uint32_t usages = 0;
};

struct SurfaceConfiguration {
  TextureFormat format = TextureFormat::bgra8unorm;
  uint32_t usage = TextureUsage::render_attachment;
  uint32_t width = 1, height = 1;
  PresentMode present_mode = PresentMode::fifo;
  uint32_t max_latency = 2;
  AlphaMode alpha_mode = AlphaMode::opaque;
};

// The frame's texture, present only with optimal or suboptimal.
struct SurfaceTexture {
  Texture texture;
  SurfaceStatus status = SurfaceStatus::error;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual SurfaceCapabilities capabilities() const = 0;
  // A configuration the surface cannot take raises a validation error on the device.
  virtual void configure(Device& device, const SurfaceConfiguration& config) = 0;
  virtual void unconfigure() = 0;
  virtual SurfaceTexture get_current_texture() = 0;
  virtual void present() = 0;
};

using FrameSink = std::function<void(std::span<const std::byte> bgra, uint32_t width,
                                     uint32_t height, uint64_t frame)>;

class VirtualSurface : public Surface {
 public:
  // The next get_current_texture calls answer these outcomes in order before answering for
  // themselves again.
  virtual void script_for_testing(std::vector<SurfaceStatus> outcomes) = 0;
  // Frames presented whose bytes have not reached the sink yet.
  virtual uint32_t frames_in_flight() const = 0;
};

std::unique_ptr<VirtualSurface> create_virtual_surface(FrameSink sink);

// A surface over an X11 window (`display` is the window's Xlib Display*). Fails with a sentence
// when the instance has no X11 surface support or the driver refuses the window.
std::expected<std::unique_ptr<Surface>, std::string> create_x11_surface(const Instance& instance,
                                                                        void* display,
                                                                        unsigned long window);

}  // namespace pelm::gpu
