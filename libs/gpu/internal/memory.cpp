/*
 * Hands out pieces of large Vulkan memory blocks and takes them back. init has to run first, since
 * it reads the memory types and the granularity that later calls use. allocate picks a memory
 * type, searches the free ranges of that type's blocks and makes a new block when none fits;
 * release joins the range with free neighbours and may free the block. An Allocation names its
 * block by index, so emptied slots stay in place until release_all. The pool takes no lock itself.
 */
#include <algorithm>

#include "gpu/internal/state.h"

namespace pelm::gpu::detail {
namespace {

constexpr uint64_t kBlockSize = 64ull << 20;

// Rounds up to a multiple of a, which must not be zero but need not be a power of two: 100 with 64
// gives 128.
uint64_t align_up(uint64_t v, uint64_t a) {
  return (v + a - 1) / a * a;
}

}  // namespace

void MemoryPool::init(VkPhysicalDevice physical, VkDevice device) {
  device_ = device;
  vkGetPhysicalDeviceMemoryProperties(physical, &props_);
  VkPhysicalDeviceProperties p;
  vkGetPhysicalDeviceProperties(physical, &p);
  // At least 1, because align_up divides by it.
  granularity_ = std::max<uint64_t>(p.limits.bufferImageGranularity, 1);
}

// Returns the first allowed type with both the needed and the wanted properties, else the first
// with the needed ones, else UINT32_MAX.
uint32_t MemoryPool::pick_type(uint32_t bits, Kind kind) const {
  VkMemoryPropertyFlags need = 0, want = 0;
  switch (kind) {
    case Kind::device:
      want = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      break;
    case Kind::host_upload:
      // Coherent memory lets the host read and write without explicit flushes or invalidations.
      need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      break;
    case Kind::host_readback:
      need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      want = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
  }
  uint32_t fallback = UINT32_MAX;
  for (uint32_t i = 0; i < props_.memoryTypeCount; ++i) {
    if (!(bits & (1u << i))) continue;
    VkMemoryPropertyFlags f = props_.memoryTypes[i].propertyFlags;
    if ((f & need) != need) continue;
    if ((f & want) == want) return i;
    if (fallback == UINT32_MAX) fallback = i;
  }
  return fallback;
}

Allocation MemoryPool::allocate(const VkMemoryRequirements& req, Kind kind) {
  uint32_t type = pick_type(req.memoryTypeBits, kind);
  if (type == UINT32_MAX) return {};
  // Offsets and sizes are rounded to the granularity so that buffers and images can be neighbours
  // in a block without sharing one of its pages.
  uint64_t align = std::max<uint64_t>(req.alignment, granularity_);
  uint64_t size = align_up(req.size, granularity_);
  for (uint32_t bi = 0; bi < blocks_.size(); ++bi) {
    Block& b = blocks_[bi];
    if (b.memory == VK_NULL_HANDLE || b.type != type || b.size < size) continue;
    for (auto it = b.free.begin(); it != b.free.end(); ++it) {
      // A free range at 256 of 1024 bytes, asked for 512 bytes aligned to 512, gives start 512 and
      // leaves 256 bytes free on each side, at 256 and at 1024.
      uint64_t start = align_up(it->first, align);
      uint64_t end = it->first + it->second;
      if (start + size > end) continue;
      uint64_t before = start - it->first;
      uint64_t after = end - (start + size);
      // Saved because erasing the entry makes the iterator invalid.
      uint64_t free_start = it->first;
      b.free.erase(it);
      if (before) b.free[free_start] = before;
      if (after) b.free[start + size] = after;
      ++b.live;
      return {b.memory, start, size, b.mapped ? b.mapped + start : nullptr, bi};
    }
  }
  // A new block: large requests get one of their own size.
  Block b;
  b.type = type;
  b.size = std::max(kBlockSize, align_up(size, granularity_));
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = b.size;
  info.memoryTypeIndex = type;
  if (vkAllocateMemory(device_, &info, nullptr, &b.memory) != VK_SUCCESS) {
    // Retry with exactly the size asked for before giving up.
    info.allocationSize = b.size = size;
    if (vkAllocateMemory(device_, &info, nullptr, &b.memory) != VK_SUCCESS) return {};
  }
  if (props_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    void* p = nullptr;
    // Vulkan allows one mapping of a memory object at a time, so the whole block is mapped once
    // and its pieces get pointers into it.
    if (vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &p) == VK_SUCCESS) {
      b.mapped = static_cast<std::byte*>(p);
    }
  }
  if (size < b.size) b.free[size] = b.size - size;
  b.live = 1;
  // The first slot without memory is reused before the vector grows.
  uint32_t index = 0;
  while (index < blocks_.size() && blocks_[index].memory != VK_NULL_HANDLE) ++index;
  if (index == blocks_.size()) blocks_.emplace_back();
  blocks_[index] = std::move(b);
  Block& nb = blocks_[index];
  return {nb.memory, 0, size, nb.mapped, index};
}

void MemoryPool::release(const Allocation& a) {
  // A failed allocate returns block UINT32_MAX, so releasing its result ends here.
  if (a.block >= blocks_.size()) return;
  Block& b = blocks_[a.block];
  auto next = b.free.lower_bound(a.offset);
  uint64_t start = a.offset, size = a.size;
  // Joining both neighbours keeps ranges from splintering: with 0 to 256 and 512 to 768 free,
  // releasing 256 to 512 leaves one range of 768 bytes.
  if (next != b.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      b.free.erase(prev);
    }
  }
  if (next != b.free.end() && next->first == a.offset + a.size) {
    size += next->second;
    b.free.erase(next);
  }
  b.free[start] = size;
  if (--b.live == 0) {
    // Keep one empty block per memory type for reuse; free the others.
    bool other_empty = false;
    for (uint32_t i = 0; i < blocks_.size(); ++i) {
      if (i != a.block && blocks_[i].memory && blocks_[i].type == b.type && blocks_[i].live == 0)
        other_empty = true;
    }
    if (other_empty || b.size > kBlockSize) {
      vkFreeMemory(device_, b.memory, nullptr);
      // The slot is emptied but not removed, since removal would shift the indices held by other
      // allocations.
      b = Block{};
    }
  }
}

void MemoryPool::release_all() {
  for (Block& b : blocks_) {
    if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
  }
  blocks_.clear();
}

// Slots of freed blocks are still in the vector, so its size would count too many.
uint64_t MemoryPool::block_count() const {
  return static_cast<uint64_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.memory; }));
}

}  // namespace pelm::gpu::detail
