/*
 * Creates buffers, textures, texture views and samplers, releases them, and copies CPU data
 * towards the GPU. Descriptors are checked before Vulkan is called, and a failed check raises an
 * error and still returns a handle, whose state is marked invalid so that later calls can refuse
 * it. Destroying a buffer or texture hands its Vulkan handle and memory to the device's deferred
 * queue along with its last use. Queue writes copy the bytes into a staging chunk at once and
 * record a copy command in the device's upload list. Buffer mapping shares the device's list of
 * pending maps, guarded by its mutex.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "gpu/internal/state.h"

namespace pelm::gpu {

// Bytes per texel, which write_texture uses to size rows. A new format needs a case here as well
// as in vk_format, or it falls through to 4.
uint32_t texel_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::bgra8unorm:
    case TextureFormat::rgba8unorm:
      return 4;
    case TextureFormat::r8unorm:
      return 1;
    case TextureFormat::rgba16float:
      return 8;
  }
  return 4;
}

namespace detail {

VkFormat vk_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::bgra8unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::rgba8unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::r8unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::rgba16float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Ends a pending or finished mapping. Only a pending one still owes its callback, so `status`
// reaches the caller in that case alone; a mapped buffer just goes back to unmapped.
void DeviceState::cancel_map(BufferState& b, MapStatus status) {
  std::function<void(MapStatus)> done;
  {
    std::lock_guard lock(mutex);
    if (b.map == BufferState::Map::pending) {
      // pending_maps holds plain pointers, so the entry has to go before the buffer state can be
      // freed.
      std::erase(pending_maps, &b);
      done = std::move(b.map_done);
      b.map_done = nullptr;
    }
    b.map = BufferState::Map::unmapped;
  }
  // Called after the lock is released, because the callback may call map_async, which takes the
  // same mutex.
  if (done) done(status);
}

namespace {

// Hands the buffer and its memory to the device for release after the last use. Clearing the
// handle first makes a second call return early, so destroy followed by the destructor releases
// once.
void release_buffer(BufferState& b) {
  if (!b.buffer) return;
  VkBuffer handle = b.buffer;
  Allocation memory = b.memory;
  b.buffer = VK_NULL_HANDLE;
  // The handle and allocation are captured by value because the BufferState may be gone by the
  // time this runs.
  b.device->defer(b.last_use, [handle, memory](DeviceState& d) {
    vkDestroyBuffer(d.device, handle, nullptr);
    d.memory.release(memory);
    --d.objects;
  });
}

void release_texture(TextureState& t) {
  // An external image is not owned here, so neither the image nor any memory is released for it.
  if (!t.image || t.external) return;
  VkImage handle = t.image;
  Allocation memory = t.memory;
  t.image = VK_NULL_HANDLE;
  t.device->defer(t.last_use, [handle, memory](DeviceState& d) {
    vkDestroyImage(d.device, handle, nullptr);
    d.memory.release(memory);
    --d.objects;
  });
}

// Tells whether a + b would wrap, without computing the sum. With a = 2^64 - 4 and b = 8 the sum
// wraps to 4, which would pass a plain bounds check.
bool add_overflows(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b;
}

}  // namespace

BufferState::~BufferState() {
  // Must come before the members go away: it takes this object's pointer out of pending_maps and
  // tells a waiting caller that the map will not complete.
  if (device) device->cancel_map(*this, MapStatus::destroyed_before_callback);
  release_buffer(*this);
}
TextureState::~TextureState() {
  release_texture(*this);
}
TextureViewState::~TextureViewState() {
  release_handle(*this, view, vkDestroyImageView);
}
SamplerState::~SamplerState() {
  release_handle(*this, sampler, vkDestroySampler);
}

}  // namespace detail

using detail::DeviceState;

// Checks the descriptor, then creates the Vulkan buffer, allocates memory and binds it. The
// returned handle is never null; on failure its state is marked invalid, and on a lost device it
// simply has no Vulkan buffer behind it.
Buffer detail::create_buffer(const std::shared_ptr<DeviceState>& state,
                             const BufferDescriptor& desc) {
  auto b = std::make_shared<detail::BufferState>();
  b->device = state;
  b->label = desc.label;
  b->size = desc.size;
  b->usage = desc.usage;
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "buffer \"" + desc.label + "\": " + why);
    b->invalid = true;
    return Buffer{b};
  };
  if (desc.usage == 0) return fail("no usage");
  // The mask removes the two permitted bits; anything left over, such as uniform, makes the
  // combination invalid.
  if ((desc.usage & BufferUsage::map_read) &&
      (desc.usage & ~(BufferUsage::map_read | BufferUsage::copy_dst)))
    return fail("map-read combines only with copy-destination");
  if (desc.size > state->limits.max_buffer_size)
    return fail("size " + std::to_string(desc.size) + " is above the limit " +
                std::to_string(state->limits.max_buffer_size));
  // Validation has already run, so a bad descriptor is reported even on a lost device.
  if (state->lost) return Buffer{b};
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Rounds up to a multiple of 4 with a minimum of 4, since Vulkan rejects a size of zero: 0
  // becomes 4 and 5 becomes 8. b->size keeps the requested size, and the range checks use that.
  info.size = std::max<uint64_t>(4, (desc.size + 3) & ~uint64_t{3});
  // Every buffer can be a copy destination so clears and staged writes need no second buffer.
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (desc.usage & BufferUsage::copy_src) info.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage & BufferUsage::vertex) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (desc.usage & BufferUsage::uniform) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (desc.usage & BufferUsage::storage) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (!state->check(vkCreateBuffer(state->device, &info, nullptr, &b->buffer),
                    "creating a buffer")) {
    b->invalid = true;
    return Buffer{b};
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(state->device, b->buffer, &req);
  // Map-read buffers go in host-readback memory because get_mapped_range hands out a pointer into
  // it.
  auto kind = (desc.usage & BufferUsage::map_read) ? detail::MemoryPool::Kind::host_readback
                                                   : detail::MemoryPool::Kind::device;
  b->memory = state->memory.allocate(req, kind);
  if (!b->memory.memory) {
    // The GPU has never seen this buffer, so it is destroyed at once rather than deferred. Nulling
    // the handle keeps the destructor from releasing it again.
    vkDestroyBuffer(state->device, b->buffer, nullptr);
    b->buffer = VK_NULL_HANDLE;
    b->invalid = true;
    state->raise(ErrorType::out_of_memory, "buffer \"" + desc.label + "\": out of GPU memory");
    return Buffer{b};
  }
  vkBindBufferMemory(state->device, b->buffer, b->memory.memory, b->memory.offset);
  // Counted only once creation has fully succeeded, to match the single decrement in
  // release_buffer.
  ++state->objects;
  return Buffer{b};
}

Buffer Device::create_buffer(const BufferDescriptor& desc) {
  return detail::create_buffer(state, desc);
}
Texture Device::create_texture(const TextureDescriptor& desc) {
  return detail::create_texture(state, desc);
}

uint64_t Buffer::size() const {
  return state->size;
}
uint32_t Buffer::usage() const {
  return state->usage;
}

// Ends any mapping first, then marks the state destroyed so later maps and writes are refused. The
// state itself stays, so size() and usage() still work, and calling this twice is harmless.
void Buffer::destroy() {
  state->device->cancel_map(*state, MapStatus::destroyed_before_callback);
  state->destroyed = true;
  detail::release_buffer(*state);
}

// Queues a read mapping; the mode is ignored. A failed check raises an error and runs `done`
// immediately, while a lost device runs it without raising one.
void Buffer::map_async(MapMode, uint64_t offset, uint64_t size,
                       std::function<void(MapStatus)> done) {
  DeviceState& d = *state->device;
  if (d.lost) {
    if (done) done(MapStatus::device_lost);
    return;
  }
  auto fail = [&](std::string why) {
    d.raise(ErrorType::validation, "mapping buffer \"" + state->label + "\": " + why);
    if (done) done(MapStatus::validation_error);
  };
  if (state->invalid) return fail("the buffer is invalid");
  if (state->destroyed) return fail("the buffer was destroyed");
  if (!(state->usage & BufferUsage::map_read)) return fail("the buffer has no map-read usage");
  // A map that is still pending is refused here too, so a buffer has at most one callback waiting.
  if (state->map != detail::BufferState::Map::unmapped) return fail("the buffer is already mapped");
  if (offset % 8 != 0 || size % 4 != 0) return fail("offset or size is not aligned");
  if (detail::add_overflows(offset, size) || offset + size > state->size)
    return fail("the range ends past the buffer");
  // Pushes out recorded writes before the map is queued, since a map-read buffer may also be the
  // target of write_buffer. It runs before the mutex is taken.
  d.flush_uploads();
  std::lock_guard lock(d.mutex);
  state->map = detail::BufferState::Map::pending;
  state->map_offset = offset;
  state->map_size = size;
  state->map_done = std::move(done);
  // Stored as a plain pointer that does not keep the buffer alive; cancel_map, called from the
  // destructor, removes it.
  d.pending_maps.push_back(state.get());
}

// `offset` counts from the start of the buffer, not of the mapped range. After mapping 64 bytes at
// 256, asking for (256, 64) works and (0, 64) gives an empty span.
std::span<const std::byte> Buffer::get_mapped_range(uint64_t offset, uint64_t size) const {
  if (state->map != detail::BufferState::Map::mapped || !state->memory.mapped) return {};
  if (offset < state->map_offset || detail::add_overflows(offset, size) ||
      offset + size > state->map_offset + state->map_size)
    return {};
  return {state->memory.mapped + offset, size};
}

void Buffer::unmap() {
  state->device->cancel_map(*state, MapStatus::unmapped_before_callback);
}

// Follows the same path as buffer creation: validate, create the image, allocate, bind, and return
// a non-null handle whatever happens.
Texture detail::create_texture(const std::shared_ptr<DeviceState>& state,
                               const TextureDescriptor& desc) {
  auto t = std::make_shared<detail::TextureState>();
  t->device = state;
  t->label = desc.label;
  t->desc = desc;
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "texture \"" + desc.label + "\": " + why);
    t->invalid = true;
    return Texture{t};
  };
  uint32_t max_side = state->limits.max_texture_dimension_2d;
  if (desc.width == 0 || desc.height == 0 || desc.width > max_side || desc.height > max_side)
    return fail("size " + std::to_string(desc.width) + " x " + std::to_string(desc.height) +
                " is outside 1 to " + std::to_string(max_side));
  if (desc.array_layers == 0 || desc.array_layers > state->limits.max_texture_array_layers)
    return fail("layer count out of range");
  // The length of a full mip chain, set by the longer side: 256 x 64 gives bit_width(256) = 9
  // levels, from 256 down to 1.
  uint32_t max_mips = static_cast<uint32_t>(std::bit_width(std::max(desc.width, desc.height)));
  if (desc.mip_level_count == 0 || desc.mip_level_count > max_mips)
    return fail("mip level count out of range");
  if (desc.usage == 0) return fail("no usage");
  if (state->lost) return Texture{t};
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = detail::vk_format(desc.format);
  info.extent = {desc.width, desc.height, 1};
  info.mipLevels = desc.mip_level_count;
  info.arrayLayers = desc.array_layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Set whatever the descriptor asks for, but write_texture still tests the descriptor's own
  // copy_dst bit.
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (desc.usage & TextureUsage::copy_src) info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (desc.usage & TextureUsage::texture_binding) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (desc.usage & TextureUsage::render_attachment)
    info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!state->check(vkCreateImage(state->device, &info, nullptr, &t->image),
                    "creating a texture")) {
    t->invalid = true;
    return Texture{t};
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(state->device, t->image, &req);
  t->memory = state->memory.allocate(req, detail::MemoryPool::Kind::device);
  if (!t->memory.memory) {
    vkDestroyImage(state->device, t->image, nullptr);
    // Without this the destructor would queue the already destroyed image for release.
    t->image = VK_NULL_HANDLE;
    t->invalid = true;
    state->raise(ErrorType::out_of_memory, "texture \"" + desc.label + "\": out of GPU memory");
    return Texture{t};
  }
  vkBindImageMemory(state->device, t->image, t->memory.memory, t->memory.offset);
  ++state->objects;
  return Texture{t};
}

uint32_t Texture::width() const {
  return state->desc.width;
}
uint32_t Texture::height() const {
  return state->desc.height;
}
uint32_t Texture::array_layers() const {
  return state->desc.array_layers;
}
uint32_t Texture::mip_level_count() const {
  return state->desc.mip_level_count;
}
TextureFormat Texture::format() const {
  return state->desc.format;
}
uint32_t Texture::usage() const {
  return state->desc.usage;
}

// Width, format and the other descriptor values stay readable afterwards; new views and writes are
// refused.
void Texture::destroy() {
  state->destroyed = true;
  detail::release_texture(*state);
}

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  DeviceState& d = *state->device;
  auto v = std::make_shared<detail::TextureViewState>();
  v->device = state->device;
  v->label = desc.label;
  v->texture = state;
  v->desc = desc;
  const TextureDescriptor& td = state->desc;
  // A count of 0 means all levels from the base on: base 2 of 5 levels gives 3. The min stops the
  // unsigned subtraction from wrapping, so a base past the end gives 0 and is refused below.
  uint32_t mips = desc.mip_level_count
                      ? desc.mip_level_count
                      : td.mip_level_count - std::min(desc.base_mip_level, td.mip_level_count);
  uint32_t layers = desc.array_layer_count
                        ? desc.array_layer_count
                        : td.array_layers - std::min(desc.base_array_layer, td.array_layers);
  // Stores the resolved counts, so the view's descriptor holds real numbers in place of the 0
  // shorthand.
  v->desc.mip_level_count = mips;
  v->desc.array_layer_count = layers;
  auto fail = [&](std::string why) {
    d.raise(ErrorType::validation, "view of texture \"" + state->label + "\": " + why);
    v->invalid = true;
    return TextureView{v};
  };
  if (state->invalid) return fail("the texture is invalid");
  if (state->destroyed) return fail("the texture was destroyed");
  // Widened to 64 bits because a huge count added to the base could wrap in 32 bits and look in
  // range.
  if (mips == 0 || uint64_t{desc.base_mip_level} + mips > td.mip_level_count)
    return fail("mip levels out of range");
  if (layers == 0 || uint64_t{desc.base_array_layer} + layers > td.array_layers)
    return fail("array layers out of range");
  // With the layer count left at 0, a 2D view of a 6-layer texture resolves to 6 layers and fails
  // here; the caller has to ask for 1.
  if (desc.dimension == TextureViewDimension::d2 && layers != 1)
    return fail("a 2D view covers exactly one layer");
  // A texture that can be neither sampled nor drawn into has no use for a Vulkan view.
  if (d.lost || !(td.usage & (TextureUsage::texture_binding | TextureUsage::render_attachment)))
    return TextureView{v};
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = state->image;
  info.viewType = desc.dimension == TextureViewDimension::d2 ? VK_IMAGE_VIEW_TYPE_2D
                                                             : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  info.format = detail::vk_format(td.format);
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, desc.base_mip_level, mips,
                           desc.base_array_layer, layers};
  if (!d.check(vkCreateImageView(d.device, &info, nullptr, &v->view), "creating a view")) {
    v->invalid = true;
    return TextureView{v};
  }
  ++d.objects;
  return TextureView{v};
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) {
  auto s = std::make_shared<detail::SamplerState>();
  s->device = state;
  s->label = desc.label;
  // Written as negated comparisons so that NaN, which compares false with everything, is refused
  // as well.
  if (!(desc.lod_min_clamp >= 0) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
    state->raise(ErrorType::validation,
                 "sampler \"" + desc.label + "\": bad level-of-detail clamp");
    s->invalid = true;
    return Sampler{s};
  }
  if (state->lost) return Sampler{s};
  auto address = [](AddressMode m) {
    switch (m) {
      case AddressMode::repeat:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
      case AddressMode::mirror_repeat:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
      default:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
  };
  auto filter = [](FilterMode m) {
    return m == FilterMode::linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  };
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = filter(desc.mag_filter);
  info.minFilter = filter(desc.min_filter);
  info.mipmapMode = desc.mipmap_filter == FilterMode::linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                             : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = address(desc.address_mode_u);
  info.addressModeV = address(desc.address_mode_v);
  // Textures here are all created as 2D images, so the third coordinate has no wrapping to choose.
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.minLod = desc.lod_min_clamp;
  info.maxLod = desc.lod_max_clamp;
  info.maxAnisotropy = 1;
  if (!state->check(vkCreateSampler(state->device, &info, nullptr, &s->sampler),
                    "creating a sampler")) {
    s->invalid = true;
    return Sampler{s};
  }
  ++state->objects;
  return Sampler{s};
}

// Validates the write, copies the bytes into staging memory and records an upload. `data` may be
// reused as soon as this returns. A lost device drops the write silently.
void Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                         std::span<const std::byte> data) const {
  DeviceState& d = *state;
  if (d.lost) return;
  auto fail = [&](std::string why) {
    d.raise(ErrorType::validation, "writing buffer \"" + buffer.state->label + "\": " + why);
  };
  auto& b = *buffer.state;
  if (b.invalid) return fail("the buffer is invalid");
  if (b.destroyed) return fail("the buffer was destroyed");
  if (!(b.usage & BufferUsage::copy_dst)) return fail("the buffer has no copy-destination usage");
  // Refuses a pending map as well as a finished one.
  if (b.map != detail::BufferState::Map::unmapped) return fail("the buffer is mapped");
  if (offset % 4 != 0 || data.size() % 4 != 0) return fail("offset or size is not a multiple of 4");
  if (detail::add_overflows(offset, data.size()) || offset + data.size() > b.size)
    return fail("the write ends past the buffer");
  if (data.empty()) return;
  detail::StagingChunk* chunk = d.staging_for(data.size());
  if (!chunk) return;
  std::memcpy(chunk->memory.mapped + chunk->used, data.data(), data.size());
  uint32_t region = d.uploads.add(VkBufferCopy{chunk->used, offset, data.size()});
  // The command holds a plain pointer to the buffer state, so the owning handle is passed to the
  // upload list right after it.
  d.uploads.commands.push_back(detail::cmd::Upload{chunk->buffer, &b, region});
  d.uploads.keep(buffer.state);
  // Advances to the next multiple of 16, so a 20-byte write uses 32 bytes and the next one starts
  // aligned.
  chunk->used += (data.size() + 15) & ~uint64_t{15};
}

// Checks the region against the mip level's size and the source data, then repacks the rows into
// staging memory and records one image copy.
void Queue::write_texture(const TextureWrite& w, std::span<const std::byte> data) const {
  DeviceState& d = *state;
  if (d.lost) return;
  auto& t = *w.texture.state;
  auto fail = [&](std::string why) {
    d.raise(ErrorType::validation, "writing texture \"" + t.label + "\": " + why);
  };
  if (t.invalid) return fail("the texture is invalid");
  if (t.destroyed) return fail("the texture was destroyed");
  if (!(t.desc.usage & TextureUsage::copy_dst))
    return fail("the texture has no copy-destination usage");
  if (w.mip_level >= t.desc.mip_level_count) return fail("no such mip level");
  // Each level halves the size, rounding down but never below 1: a width of 100 is 12 at level 3
  // and 1 at level 7.
  uint32_t mw = std::max(1u, t.desc.width >> w.mip_level),
           mh = std::max(1u, t.desc.height >> w.mip_level);
  if (uint64_t{w.x} + w.width > mw || uint64_t{w.y} + w.height > mh ||
      w.layer >= t.desc.array_layers)
    return fail("the region lies outside the texture");
  uint64_t row = uint64_t{w.width} * texel_bytes(t.desc.format);
  // A single row needs no pitch, so bytes_per_row may be 0 when the height is 1.
  if (w.height > 1 && w.bytes_per_row < row) return fail("bytes per row is less than one row");
  // Has to precede the next line, where a height of 0 would wrap in `w.height - 1`.
  if (w.width == 0 || w.height == 0) return;
  // The last row needs only its texels, not a full pitch. For 10 x 3 texels of 4 bytes with a
  // pitch of 64 and offset 0, that is 64 * 2 + 40 = 168 bytes.
  uint64_t need = w.offset + uint64_t{w.bytes_per_row} * (w.height - 1) + row;
  // The second test catches an offset so large that the sum wrapped around.
  if (need > data.size() || need < w.offset) return fail("the data ends before the region");
  detail::StagingChunk* chunk = d.staging_for(row * w.height);
  if (!chunk) return;
  // Rows are packed tightly, so any source pitch works.
  for (uint32_t y = 0; y < w.height; ++y) {
    std::memcpy(chunk->memory.mapped + chunk->used + y * row,
                data.data() + w.offset + uint64_t{w.bytes_per_row} * y, row);
  }
  VkBufferImageCopy region{};
  // The row length is left at zero, which Vulkan reads as tightly packed, matching the copy loop
  // above.
  region.bufferOffset = chunk->used;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, w.mip_level, w.layer, 1};
  region.imageOffset = {static_cast<int32_t>(w.x), static_cast<int32_t>(w.y), 0};
  region.imageExtent = {w.width, w.height, 1};
  d.uploads.commands.push_back(
      detail::cmd::UploadTexture{chunk->buffer, &t, d.uploads.add(region)});
  d.uploads.keep(w.texture.state);
  // Steps of 16 keep the next offset a multiple of each texel size in use (1, 4 and 8), as Vulkan
  // requires for buffer-to-image copies.
  chunk->used += (row * w.height + 15) & ~uint64_t{15};
}

}  // namespace pelm::gpu
