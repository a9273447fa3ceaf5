// Internal state behind the GPU handles: the Vulkan objects, the memory sub-allocator, each
// resource's tracked use (for implicit barriers) and the device's deferred releases. Not part
// of the interface; only the library's own sources include it.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "gpu/core/encoder.h"
#include "gpu/core/objects.h"

namespace pelm::gpu::detail {

struct InstanceState {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::function<void(const std::string&)> debug_message;
  bool xlib = false;  // the X11 surface extensions are on
  ~InstanceState();
};

struct AdapterState {
  std::shared_ptr<InstanceState> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  Features features;
  Limits limits;
  float timestamp_period = 1;
  uint32_t queue_family = 0;
};

// One piece of a memory block.
struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::byte* mapped = nullptr;  // host-visible memory only
  uint32_t block = UINT32_MAX;
};

// Sub-allocates few large memory blocks, first fit within each, so the number of driver
// allocations stays small however many resources live.
class MemoryPool {
 public:
  enum class Kind : uint8_t { device, host_upload, host_readback };
  void init(VkPhysicalDevice physical, VkDevice device);
  // Fails (returns an allocation without memory) when the driver has no memory left.
  Allocation allocate(const VkMemoryRequirements& req, Kind kind);
  void release(const Allocation& allocation);
  void release_all();
  uint64_t block_count() const;

 private:
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t type = 0;
    uint64_t size = 0;
    std::byte* mapped = nullptr;
    std::map<uint64_t, uint64_t> free;  // offset -> size
    uint32_t live = 0;
  };
  uint32_t pick_type(uint32_t bits, Kind kind) const;
  VkDevice device_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties props_{};
  uint64_t granularity_ = 1;
  std::vector<Block> blocks_;
};

// How a resource was last used, for the barriers the next use needs.
struct Track {
  VkPipelineStageFlags2 write_stage = 0;
  VkAccessFlags2 write_access = 0;
  VkPipelineStageFlags2 read_stages = 0;
  VkAccessFlags2 read_access = 0;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct DeviceState;

// Base of every object a device makes: keeps the device alive and remembers the last
// submission that used the object, so its release waits until the GPU is past it.
struct Owned {
  std::shared_ptr<DeviceState> device;
  uint64_t last_use = 0;
  std::string label;
  bool invalid = false;  // creation failed validation; every use is an error
};

struct BufferState : Owned {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  uint64_t size = 0;
  uint32_t usage = 0;
  bool destroyed = false;
  Track track;
  enum class Map : uint8_t { unmapped, pending, mapped } map = Map::unmapped;
  uint64_t map_offset = 0, map_size = 0;
  std::function<void(MapStatus)> map_done;
  ~BufferState();
};

struct TextureState : Owned {
  VkImage image = VK_NULL_HANDLE;
  Allocation memory;
  TextureDescriptor desc;
  bool destroyed = false;
  bool external = false;  // owned by a swapchain
  Track track;
  ~TextureState();
};

struct TextureViewState : Owned {
  std::shared_ptr<TextureState> texture;
  VkImageView view = VK_NULL_HANDLE;
  TextureViewDescriptor desc;
  ~TextureViewState();
};

struct SamplerState : Owned {
  VkSampler sampler = VK_NULL_HANDLE;
  ~SamplerState();
};

struct ShaderModuleState : Owned {
  VkShaderModule module = VK_NULL_HANDLE;
  struct Constant {
    std::string name;
    uint32_t id = 0;
    enum class Type : uint8_t { f32, i32, u32, boolean } type = Type::f32;
  };
  std::vector<Constant> constants;
  // A resource variable: its group and binding, and whether it is a buffer (else a texture or
  // sampler); `entry_points` lists the entry points whose interface names it (empty: all).
  struct Binding {
    uint32_t set = 0, binding = 0;
    bool buffer = false;
    std::vector<std::string> entry_points;
  };
  std::vector<Binding> bindings;
  ~ShaderModuleState();
};

struct BindGroupLayoutState : Owned {
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  uint32_t dynamic_count = 0;
  ~BindGroupLayoutState();
};

struct PipelineLayoutState : Owned {
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
  ~PipelineLayoutState();
};

struct BindGroupState : Owned {
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::shared_ptr<BindGroupLayoutState> layout;
  struct BufferUse {
    std::shared_ptr<BufferState> buffer;
    uint64_t offset = 0, size = 0;
    BindingType type = BindingType::uniform_buffer;
    bool dynamic = false;
  };
  std::vector<BufferUse> buffers;  // in binding order
  std::vector<std::shared_ptr<TextureViewState>> views;
  std::vector<std::shared_ptr<SamplerState>> samplers;
  ~BindGroupState();
};

struct PipelineState : Owned {
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::shared_ptr<PipelineLayoutState> layout;
  bool compute = false;
  uint32_t vertex_buffers = 0;
  TextureFormat color_format = TextureFormat::bgra8unorm;
  ~PipelineState();
};

struct QuerySetState : Owned {
  VkQueryPool pool = VK_NULL_HANDLE;
  uint32_t count = 0;
  std::vector<bool> written;  // queries written since creation, as submits record them
  ~QuerySetState();
};

// Recorded commands, turned into Vulkan commands with barriers when submitted.
namespace cmd {
// Commands stay small (the hot ones are bind groups and draws); copy regions and clear colours
// live in side tables of the list, named by index.
struct CopyBuffer {
  BufferState* src;
  BufferState* dst;
  uint32_t region;
};  // buffer_copies
struct CopyBufferToTexture {
  BufferState* src;
  TextureState* dst;
  uint32_t region;
};  // image_copies
struct CopyTextureToBuffer {
  TextureState* src;
  BufferState* dst;
  uint32_t region;
};  // image_copies
struct CopyTexture {
  TextureState* src;
  TextureState* dst;
  uint32_t region;
};  // texture_copies
struct ClearBuffer {
  BufferState* dst;
  uint64_t offset, size;
};
struct Timestamp {
  QuerySetState* set;
  uint32_t index;
};
struct Resolve {
  QuerySetState* set;
  BufferState* dst;
  uint32_t first, count;
  uint64_t offset;
};
// Copies out of the device's staging memory (write_buffer and write_texture).
struct Upload {
  VkBuffer src;
  BufferState* dst;
  uint32_t region;
};  // buffer_copies
struct UploadTexture {
  VkBuffer src;
  TextureState* dst;
  uint32_t region;
};  // image_copies
struct BeginRender {
  TextureViewState* view;
  uint32_t first_use, use_count;  // into CommandList::uses
  uint32_t clear;                 // into CommandList::clears
  LoadOp load;
};
struct BeginCompute {
  uint32_t first_use, use_count;
};
struct EndPass {
  bool render;
};
struct Viewport {
  VkViewport viewport;
};
struct Scissor {
  VkRect2D rect;
};
struct SetPipeline {
  PipelineState* pipeline;
};
struct SetBindGroup {
  BindGroupState* group;
  uint32_t index, first_offset, offset_count;
};
struct SetVertexBuffer {
  BufferState* buffer;
  uint64_t offset;
  uint32_t slot;
};
struct Draw {
  uint32_t vertices, instances, first_vertex, first_instance;
};
struct Dispatch {
  uint32_t x, y, z;
};
// Hands a surface texture to the presentation engine.
struct PresentBarrier {
  TextureState* texture;
};
}  // namespace cmd

using Command =
    std::variant<cmd::CopyBuffer, cmd::CopyBufferToTexture, cmd::CopyTextureToBuffer,
                 cmd::CopyTexture, cmd::ClearBuffer, cmd::Timestamp, cmd::Resolve, cmd::Upload,
                 cmd::UploadTexture, cmd::BeginRender, cmd::BeginCompute, cmd::EndPass,
                 cmd::Viewport, cmd::Scissor, cmd::SetPipeline, cmd::SetBindGroup,
                 cmd::SetVertexBuffer, cmd::Draw, cmd::Dispatch, cmd::PresentBarrier>;

// A resource a pass uses, and how.
struct PassUse {
  enum class Kind : uint8_t { bind_group, vertex_buffer } kind;
  void* object;
};

struct CommandList {
  std::vector<Command> commands;
  std::vector<uint32_t> dynamic_offsets;
  std::vector<PassUse> uses;
  std::vector<VkBufferCopy> buffer_copies;
  std::vector<VkBufferImageCopy> image_copies;
  std::vector<VkImageCopy> texture_copies;
  std::vector<Color> clears;
  uint32_t add(const VkBufferCopy& r) {
    buffer_copies.push_back(r);
    return static_cast<uint32_t>(buffer_copies.size() - 1);
  }
  uint32_t add(const VkBufferImageCopy& r) {
    image_copies.push_back(r);
    return static_cast<uint32_t>(image_copies.size() - 1);
  }
  uint32_t add(const VkImageCopy& r) {
    texture_copies.push_back(r);
    return static_cast<uint32_t>(texture_copies.size() - 1);
  }
  // Everything the commands name, kept alive until the list is submitted.
  std::vector<std::shared_ptr<BufferState>> buffers;
  std::vector<std::shared_ptr<TextureState>> textures;
  std::vector<std::shared_ptr<BindGroupState>> groups;
  std::vector<std::shared_ptr<Owned>> others;
  bool valid = true;
  bool submitted = false;
  void keep(const std::shared_ptr<BufferState>& b);
  void keep(const std::shared_ptr<TextureState>& t);
  void keep(const std::shared_ptr<BindGroupState>& g);
  void keep_other(const std::shared_ptr<Owned>& o);
  void clear();
};

struct EncoderState {
  std::shared_ptr<DeviceState> device;
  std::shared_ptr<CommandList> list = std::make_shared<CommandList>();
  enum class Pass : uint8_t { none, render, compute } pass = Pass::none;
  bool finished = false;
  size_t begin_index = 0;  // the open pass's Begin command
  // Record-time state of the open pass, for validation.
  std::shared_ptr<PipelineState> pipeline;
  std::array<BindGroupState*, 4> groups{};
  std::array<BufferState*, 8> vertex_buffers{};
  uint32_t target_width = 0, target_height = 0;
  TextureFormat target_format = TextureFormat::bgra8unorm;
  std::optional<PassTimestampWrites> timestamps;
};

// Host memory for writes on their way to the GPU, reused once the GPU is past them.
struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  uint64_t size = 0, used = 0;
  uint64_t serial = 0;  // last submission that reads it; kPending while uploads wait
  static constexpr uint64_t kPending = UINT64_MAX;
};

struct Garbage {
  uint64_t serial;
  std::function<void(DeviceState&)> release;
};

struct ErrorScope {
  ErrorFilter filter;
  std::optional<Error> error;
};

struct DeviceState {
  std::shared_ptr<AdapterState> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  Features features;
  Limits limits;
  MemoryPool memory;
  std::atomic<uint64_t> objects{0};

  // Submission serials: the timeline semaphore reaches `submitted` once all work is done.
  uint64_t submitted = 0;
  uint64_t completed = 0;
  std::vector<std::pair<uint64_t, VkCommandBuffer>> command_buffers;  // serial, buffer
  std::vector<VkCommandBuffer> free_command_buffers;
  std::vector<VkDescriptorPool> descriptor_pools;
  std::vector<StagingChunk> staging;
  CommandList uploads;     // writes waiting for the next submit
  bool swapchain = false;  // the device can present
  // Binary semaphores the next submission waits on (surface acquires) and signals (presents).
  std::vector<VkSemaphore> waits;
  std::vector<VkSemaphore> signals;

  std::mutex mutex;  // guards the members below; callbacks run outside it
  std::vector<Garbage> garbage;
  std::vector<ErrorScope> scopes;
  Device::ErrorHandler uncaptured;
  Device::LostHandler lost_handler;
  std::atomic<bool> lost{false};
  bool lost_reported = false;
  std::vector<std::pair<uint64_t, std::function<void()>>> work_done;
  std::vector<BufferState*> pending_maps;

  ~DeviceState();
  // Raises an error into the innermost scope of its type, else the uncaptured handler.
  void raise(ErrorType type, std::string message);
  // Checks a Vulkan result; device loss starts the loss path, other failures raise an error.
  bool check(VkResult result, const char* what);
  void lose(DeviceLostReason reason, const std::string& message);
  // Releases through `release` once the GPU is past `serial`.
  void defer(uint64_t serial, std::function<void(DeviceState&)> release);
  // Reads the timeline, releases what the GPU is done with and runs finished callbacks.
  void collect();
  VkDescriptorSet allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool* pool);
  StagingChunk* staging_for(uint64_t bytes);
  // Fails a pending map of `b` (unmapped or destroyed first) and clears its map state.
  void cancel_map(BufferState& b, MapStatus status);
  // Submits the pending uploads alone when there are any.
  void flush_uploads();
  bool submit_lists(std::span<CommandList* const> lists);
};

// Defers a plain Vulkan object's destruction past the submissions that use it.
template <typename Handle, typename Destroy>
void release_handle(Owned& o, Handle handle, Destroy destroy) {
  if (!handle || !o.device) return;
  o.device->defer(o.last_use, [handle, destroy](DeviceState& d) {
    destroy(d.device, handle, nullptr);
    --d.objects;
  });
}

// Turns one command list into Vulkan commands in `cb`, with the barriers its uses need.
void translate(DeviceState& device, const CommandList& list, VkCommandBuffer cb);
// Override-constant reflection of a SPIR-V module: names and ids of its specialisation constants.
std::vector<ShaderModuleState::Constant> spec_constants(std::span<const uint32_t> words);
// The resource variables of a SPIR-V module with the entry points that use them.
std::vector<ShaderModuleState::Binding> shader_bindings(std::span<const uint32_t> words);
VkFormat vk_format(TextureFormat format);
// Device::create_buffer and create_texture, for callers that hold only the device's state.
Buffer create_buffer(const std::shared_ptr<DeviceState>& state, const BufferDescriptor& desc);
Texture create_texture(const std::shared_ptr<DeviceState>& state, const TextureDescriptor& desc);

}  // namespace pelm::gpu::detail
