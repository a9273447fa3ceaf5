// The GPU objects: instance, adapter, device, queue and the resources a device makes. Each is a
// counted handle; copies share one object and the Vulkan object behind it is released once the
// last handle is gone and the GPU is past every submission that used it. Misuse never reaches
// the driver: it raises a validation error in the device's open error scope (else the
// uncaptured-error handler) and changes nothing.
//
//   auto instance = pelm::gpu::Instance::create({});
//   auto adapter = instance->request_adapter(PowerPreference::high_performance);
//   auto device = adapter->request_device({.label = "engine"});
//   Buffer b = device->create_buffer({.size = 256, .usage = BufferUsage::uniform});
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/core/types.h"

namespace pelm::gpu {

namespace detail {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct ShaderModuleState;
struct BindGroupLayoutState;
struct PipelineLayoutState;
struct BindGroupState;
struct PipelineState;
struct QuerySetState;
struct CommandList;
}  // namespace detail

class Buffer {
 public:
  explicit operator bool() const { return state != nullptr; }
  uint64_t size() const;
  uint32_t usage() const;
  // Maps [offset, offset + size) for reading once the GPU is past the work that uses the
  // buffer; `done` runs once, inside a later poll or submit (or at once on failure).
  void map_async(MapMode mode, uint64_t offset, uint64_t size, std::function<void(MapStatus)> done);
  // The mapped bytes; empty unless mapped and the range lies within the mapped range.
  std::span<const std::byte> get_mapped_range(uint64_t offset, uint64_t size) const;
  void unmap();
  void destroy();

  std::shared_ptr<detail::BufferState> state;
};

class TextureView {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::TextureViewState> state;
};

class Texture {
 public:
  explicit operator bool() const { return state != nullptr; }
  uint32_t width() const;
  uint32_t height() const;
  uint32_t array_layers() const;
  uint32_t mip_level_count() const;
  TextureFormat format() const;
  uint32_t usage() const;
  TextureView create_view(const TextureViewDescriptor& desc = {}) const;
  void destroy();

  std::shared_ptr<detail::TextureState> state;
};

class Sampler {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::SamplerState> state;
};

class ShaderModule {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::ShaderModuleState> state;
};

class BindGroupLayout {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::BindGroupLayoutState> state;
};

class PipelineLayout {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::PipelineLayoutState> state;
};

class BindGroup {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::BindGroupState> state;
};

class RenderPipeline {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::PipelineState> state;
};

class ComputePipeline {
 public:
  explicit operator bool() const { return state != nullptr; }
  std::shared_ptr<detail::PipelineState> state;
};

class QuerySet {
 public:
  explicit operator bool() const { return state != nullptr; }
  uint32_t count() const;
  std::shared_ptr<detail::QuerySetState> state;
};

// A finished command encoder, ready for Queue::submit. Submitting it twice is a validation error.
class CommandBuffer {
 public:
  explicit operator bool() const { return list != nullptr; }
  std::shared_ptr<detail::CommandList> list;
};

struct BufferBinding {
  Buffer buffer;
  uint64_t offset = 0;
  uint64_t size = 0;  // 0: to the end of the buffer
};

struct BindGroupEntry {
  uint32_t binding = 0;
  std::optional<BufferBinding> buffer;
  TextureView texture_view;
  Sampler sampler;
  std::vector<TextureView> texture_views;  // binding arrays
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

struct ProgrammableStage {
  ShaderModule module;
  std::string entry_point = "main";
  std::vector<ConstantEntry> constants;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ProgrammableStage vertex;
  std::vector<VertexBufferLayout> buffers;
  ProgrammableStage fragment;
  PrimitiveTopology topology = PrimitiveTopology::triangle_list;
  TextureFormat color_format = TextureFormat::bgra8unorm;
  BlendState blend = BlendState::none;
};

struct ComputePipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ProgrammableStage compute;
};

struct DeviceDescriptor {
  std::string label;
  Features required_features;
  std::optional<Limits> required_limits;  // none: the defaults of Limits
};

class CommandEncoder;
class Device;

// The device's one queue.
class Queue {
 public:
  void submit(std::span<const CommandBuffer> buffers) const;
  void submit(const CommandBuffer& buffer) const { submit(std::span(&buffer, 1)); }
  // Copies `data` into the buffer in queue order, before the work submitted after it.
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) const;
  // Writes rows of `bytes_per_row` bytes (any pitch holding one row of the region) into a
  // region of one mip level and layer.
  struct TextureWrite {
    Texture texture;
    uint32_t mip_level = 0;
    uint32_t x = 0, y = 0, layer = 0;
    uint32_t width = 0, height = 0;
    uint64_t offset = 0;
    uint32_t bytes_per_row = 0;
  };
  void write_texture(const TextureWrite& where, std::span<const std::byte> data) const;
  // `done` runs once the GPU is past everything submitted so far, inside a later poll or
  // submit (at once when the device is lost).
  void on_submitted_work_done(std::function<void()> done) const;
  // Nanoseconds per timestamp tick.
  float timestamp_period() const;

  std::shared_ptr<detail::DeviceState> state;
};

enum class PollResult : uint8_t { done, pending, timed_out, lost };

class Device {
 public:
  using ErrorHandler = std::function<void(const Error&)>;
  using LostHandler = std::function<void(DeviceLostReason, const std::string&)>;

  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Features& features() const;
  const Limits& limits() const;
  const AdapterInfo& adapter_info() const;
  Queue queue() const;

  Buffer create_buffer(const BufferDescriptor& desc);
  Texture create_texture(const TextureDescriptor& desc);
  Sampler create_sampler(const SamplerDescriptor& desc);
  // SPIR-V words; override constants are the module's specialisation constants, by name.
  ShaderModule create_shader_module(std::string label, std::span<const uint32_t> spirv);
  ShaderModule create_shader_module(std::string label, std::span<const unsigned char> spirv);
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc);
  BindGroup create_bind_group(const BindGroupDescriptor& desc);
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc);
  ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& desc);
  QuerySet create_timestamp_query_set(std::string label, uint32_t count);
  CommandEncoder create_command_encoder(std::string label = {});

  void push_error_scope(ErrorFilter filter);
  // The first error the innermost scope caught, or none; an error when no scope is open.
  std::expected<std::optional<Error>, Error> pop_error_scope();
  void set_uncaptured_error_handler(ErrorHandler handler);
  void set_device_lost_callback(LostHandler handler);

  // Runs finished callbacks; with `wait`, first waits up to `timeout` for all submitted work.
  PollResult poll(bool wait, std::chrono::nanoseconds timeout = std::chrono::seconds(60));
  bool is_lost() const;
  // Loses the device as a driver would, from any thread.
  void lose_for_testing(const std::string& message);
  // Vulkan objects and memory blocks alive on this device (tests watch them for leaks).
  struct Counts {
    uint64_t objects = 0;
    uint64_t memory_allocations = 0;
  };
  Counts live_counts() const;

  std::shared_ptr<detail::DeviceState> state;

 private:
  friend class Adapter;
  Device() = default;
};

class Adapter {
 public:
  const AdapterInfo& info() const;
  const Features& features() const;
  const Limits& limits() const;
  // A device with the features and limits asked for; asking more than the adapter has fails
  // with a sentence naming what.
  std::expected<std::unique_ptr<Device>, std::string> request_device(const DeviceDescriptor& desc);

  std::shared_ptr<detail::AdapterState> state;
};

struct InstanceDescriptor {
  // Loads the driver's validation layer and reports its messages (warnings and errors) to
  // `debug_message`; off in release use.
  bool validation = false;
  std::function<void(const std::string&)> debug_message;
};

class Instance {
 public:
  static std::expected<std::shared_ptr<Instance>, std::string> create(
      const InstanceDescriptor& desc);
  std::vector<Adapter> adapters() const;
  // The adapter whose name contains PELM_GPU_ADAPTER when that is set; else a GPU by the
  // preference (discrete first for high performance, integrated first for low power); else
  // the CPU adapter.
  std::expected<Adapter, std::string> request_adapter(PowerPreference preference) const;

  std::shared_ptr<detail::InstanceState> state;
};

}  // namespace pelm::gpu
