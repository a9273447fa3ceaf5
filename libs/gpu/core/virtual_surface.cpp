/*
 * Stands in for a window by giving out plain textures and reading each presented one back to host
 * memory. A frame goes from configure through get_current_texture and present to a map callback,
 * which packs the rows and calls the sink. That callback may run after the surface is gone, so the
 * sink, the in-flight count and the row buffer live in a shared block that it holds weakly. The
 * count rises in present, falls in the callback and decides whether an unscripted acquire times
 * out.
 */
#include <algorithm>
#include <cstring>
#include <deque>

#include "gpu/core/encoder.h"
#include "gpu/core/surface.h"
#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace {

// A surface over textures: presenting copies the frame into a mapped buffer whose bytes reach
// the sink once the copy is done; more frames in flight than the latency make acquire time out.
class Virtual final : public VirtualSurface {
 public:
  explicit Virtual(FrameSink sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
  }

  ~Virtual() override { unconfigure(); }

  SurfaceCapabilities capabilities() const override {
    return {{TextureFormat::bgra8unorm},
            {PresentMode::fifo},
            {AlphaMode::opaque},
            TextureUsage::render_attachment | TextureUsage::copy_src | TextureUsage::copy_dst};
  }

  void configure(Device& device, const SurfaceConfiguration& config) override {
    auto& d = *device.state;
    // The checks run before any member changes, so a refused configuration raises an error on the
    // device and leaves the earlier one in force.
    auto fail = [&](const std::string& why) { d.raise(ErrorType::validation, "surface: " + why); };
    uint32_t max = device.limits().max_texture_dimension_2d;
    if (config.format != TextureFormat::bgra8unorm) return fail("the format must be bgra8unorm");
    if (config.present_mode != PresentMode::fifo)
      return fail("only first-in-first-out presentation is offered");
    if (config.alpha_mode != AlphaMode::opaque) return fail("only opaque alpha is offered");
    if (!(config.usage & TextureUsage::render_attachment) ||
        (config.usage & ~capabilities().usages))
      return fail("unsupported usage");
    if (config.width > max || config.height > max)
      return fail("size above the largest texture side");
    if (config.max_latency == 0) return fail("latency must be at least 1");
    device_ = device.state;
    config_ = config;
    current_ = {};
  }

  void unconfigure() override {
    device_.reset();
    current_ = {};
  }

  SurfaceTexture get_current_texture() override {
    if (!device_) return {{}, SurfaceStatus::error};
    if (device_->lost) return {{}, SurfaceStatus::lost};
    // One call uses up one scripted outcome, ahead of the size and latency checks below.
    if (!script_.empty()) {
      SurfaceStatus s = script_.front();
      script_.pop_front();
      if (s != SurfaceStatus::optimal && s != SurfaceStatus::suboptimal) return {{}, s};
      return {texture(), s};
    }
    if (config_.width == 0 || config_.height == 0) return {{}, SurfaceStatus::occluded};
    // Frames arrive during poll or submit; until then the latency bounds what is in flight.
    if (shared_->in_flight >= config_.max_latency) return {{}, SurfaceStatus::timeout};
    return {texture(), SurfaceStatus::optimal};
  }

  void present() override {
    if (!device_ || !current_ || device_->lost) return;
    Texture frame = current_;
    current_ = {};
    uint32_t w = frame.width(), h = frame.height();
    // Rows in the buffer start at multiples of 256 bytes: a width of 100 needs 400 bytes and gets
    // a pitch of 512, while a width of 64 gets exactly 256.
    uint32_t pitch = (w * 4 + 255) / 256 * 256;
    // Each frame's buffer is dropped after its callback; sub-allocation makes that cheap.
    Buffer readback =
        detail::create_buffer(device_, {.label = "surface readback",
                                        .size = uint64_t{pitch} * h,
                                        .usage = BufferUsage::map_read | BufferUsage::copy_dst});
    auto enc = std::make_shared<detail::EncoderState>();
    enc->device = device_;
    CommandEncoder encoder{enc};
    encoder.copy_texture_to_buffer({frame}, {readback, 0, pitch}, {w, h});
    Queue{device_}.submit(encoder.finish());
    uint64_t number = shared_->next_frame++;
    // With a max_latency of 2, two presents whose callbacks are still due bring this to 2, and the
    // next unscripted acquire times out.
    ++shared_->in_flight;
    std::weak_ptr<Shared> weak = shared_;
    // The lambda holds the buffer itself, which keeps it alive until the callback, but the shared
    // block just weakly, so a callback after the surface's destruction does nothing.
    readback.map_async(MapMode::read, 0, readback.size(),
                       [weak, readback, w, h, pitch, number](MapStatus s) mutable {
                         auto shared = weak.lock();
                         if (!shared) return;
                         // The count drops before the status is looked at, so a failed map also
                         // gives back its place in the latency. Its frame is skipped and leaves a
                         // gap in the numbers the sink sees.
                         --shared->in_flight;
                         if (s != MapStatus::success) return;
                         auto bytes = readback.get_mapped_range(0, readback.size());
                         // The padding is dropped here: at width 100, row 2 is read from byte 1024
                         // and written at byte 800. The vector is reused, so the next frame
                         // overwrites these bytes.
                         shared->rows.resize(uint64_t{w} * h * 4);
                         for (uint32_t y = 0; y < h; ++y)
                           std::memcpy(shared->rows.data() + uint64_t{y} * w * 4,
                                       bytes.data() + uint64_t{y} * pitch, uint64_t{w} * 4);
                         readback.unmap();
                         if (shared->sink) shared->sink(shared->rows, w, h, number);
                       });
  }

  void script_for_testing(std::vector<SurfaceStatus> outcomes) override {
    script_.insert(script_.end(), outcomes.begin(), outcomes.end());
  }

  uint32_t frames_in_flight() const override { return shared_->in_flight; }

 private:
  struct Shared {
    FrameSink sink;
    uint32_t in_flight = 0;
    uint64_t next_frame = 0;
    std::vector<std::byte> rows;
  };

  Texture texture() {
    // Repeated acquires before a present share one texture; present and configure clear current_,
    // which makes the next call create a new one.
    if (current_) return current_;
    // copy_src is added whatever the caller asked for, because present copies from this texture.
    TextureDescriptor desc{.label = "surface frame",
                           .width = config_.width,
                           .height = config_.height,
                           .format = TextureFormat::bgra8unorm,
                           .usage = config_.usage | TextureUsage::copy_src};
    current_ = detail::create_texture(device_, desc);
    return current_;
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<detail::DeviceState> device_;
  SurfaceConfiguration config_;
  Texture current_;
  std::deque<SurfaceStatus> script_;
};

}  // namespace

std::unique_ptr<VirtualSurface> create_virtual_surface(FrameSink sink) {
  return std::make_unique<Virtual>(std::move(sink));
}

}  // namespace pelm::gpu
