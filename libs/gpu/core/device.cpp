/*
 * Runs a Vulkan device and its queue around one timeline semaphore. Each successful submission
 * gets the next serial, and the resources, staging chunks and command buffer it used are stamped
 * with it. collect() reads how far the GPU has come, then releases garbage, finishes buffer maps
 * and runs done callbacks whose serial has passed. Queued uploads are recorded ahead of the
 * caller's lists in the next submission. Driver failures pass through check(), which either raises
 * an error into the scopes or handler, or marks the device lost for good.
 */
#include <algorithm>
#include <cstring>

#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace detail {

// Compares with the last entry alone, so uses A, A, B, A are stored as A, B, A. The remaining
// repeats are harmless: a second visit sets the same last_use again.
void CommandList::keep(const std::shared_ptr<BufferState>& b) {
  if (buffers.empty() || buffers.back() != b) buffers.push_back(b);
}
void CommandList::keep(const std::shared_ptr<TextureState>& t) {
  if (textures.empty() || textures.back() != t) textures.push_back(t);
}
void CommandList::keep(const std::shared_ptr<BindGroupState>& g) {
  if (groups.empty() || groups.back() != g) groups.push_back(g);
}
void CommandList::keep_other(const std::shared_ptr<Owned>& o) {
  if (others.empty() || others.back() != o) others.push_back(o);
}
// Leaves the valid and submitted flags alone, so a list emptied after its submission is still
// refused a second time. The shared pointers dropped here may be the last ones to their resources.
void CommandList::clear() {
  commands.clear();
  dynamic_offsets.clear();
  uses.clear();
  buffer_copies.clear();
  image_copies.clear();
  texture_copies.clear();
  clears.clear();
  buffers.clear();
  textures.clear();
  groups.clear();
  others.clear();
}

DeviceState::~DeviceState() {
  if (!device) return;
  // The GPU must be idle before anything below is destroyed, since work in flight may still use
  // it.
  vkDeviceWaitIdle(device);
  uploads.clear();
  // Serials are ignored here: after the idle wait nothing is in use, and on a lost device
  // collect() returned early and left this garbage behind.
  for (Garbage& g : garbage) g.release(*this);
  garbage.clear();
  for (StagingChunk& c : staging) vkDestroyBuffer(device, c.buffer, nullptr);
  for (VkDescriptorPool p : descriptor_pools) vkDestroyDescriptorPool(device, p, nullptr);
  // Comes after the staging buffers are destroyed, as they are bound to this memory.
  memory.release_all();
  // Destroying the pool also frees the command buffers allocated from it, so command_buffers needs
  // no loop of its own.
  if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
  if (timeline) vkDestroySemaphore(device, timeline, nullptr);
  vkDestroyDevice(device, nullptr);
}

// Looks for the innermost open scope with a matching filter. That scope keeps its first error and
// swallows later ones; without a match the error goes to the uncaptured handler. After a loss,
// errors are dropped.
void DeviceState::raise(ErrorType type, std::string message) {
  if (lost) return;
  Device::ErrorHandler handler;
  {
    std::lock_guard lock(mutex);
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      if (it->filter != type) continue;
      if (!it->error) it->error = Error{type, std::move(message)};
      return;
    }
    // Copied under the lock but called after it is released, so the handler may itself push scopes
    // or replace handlers, which lock the same mutex.
    handler = uncaptured;
  }
  if (handler) handler(Error{type, std::move(message)});
}

// Returns true for VK_SUCCESS alone. Other non-error codes such as VK_TIMEOUT would be raised as
// internal errors, so callers expecting them must test for them first.
bool DeviceState::check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return true;
  if (result == VK_ERROR_DEVICE_LOST) {
    lose(DeviceLostReason::unknown, std::string(what) + ": the driver lost the device");
  } else if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY) {
    raise(ErrorType::out_of_memory, std::string(what) + ": out of memory");
  } else {
    raise(ErrorType::internal, std::string(what) + ": driver error " + std::to_string(result));
  }
  return false;
}

// Takes effect once; later calls return at lost_reported. Everything still waiting on the GPU is
// moved out under the lock, then told of the loss without it: first the lost handler, then the
// maps, then the done callbacks.
void DeviceState::lose(DeviceLostReason reason, const std::string& message) {
  Device::LostHandler handler;
  std::vector<std::function<void(MapStatus)>> maps;
  std::vector<std::pair<uint64_t, std::function<void()>>> done;
  {
    std::lock_guard lock(mutex);
    if (lost_reported) return;
    lost_reported = true;
    lost = true;
    handler = std::move(lost_handler);
    lost_handler = nullptr;
    for (BufferState* b : pending_maps) {
      // The map will never complete, so the buffer returns to unmapped before its callback hears
      // device_lost.
      b->map = BufferState::Map::unmapped;
      maps.push_back(std::move(b->map_done));
      b->map_done = nullptr;
    }
    pending_maps.clear();
    done.swap(work_done);
  }
  if (handler) handler(reason, message);
  for (auto& m : maps)
    if (m) m(MapStatus::device_lost);
  for (auto& d : done)
    if (d.second) d.second();
}

// The release runs in the first collect() that finds completed at or above this serial, or in the
// destructor if that never happens.
void DeviceState::defer(uint64_t serial, std::function<void(DeviceState&)> release) {
  std::lock_guard lock(mutex);
  garbage.push_back({serial, std::move(release)});
}

void DeviceState::collect() {
  if (lost) return;
  uint64_t value = 0;
  if (!check(vkGetSemaphoreCounterValue(device, timeline, &value), "reading the queue's progress"))
    return;
  // Progress never moves backwards, so anything once judged finished stays finished.
  completed = std::max(completed, value);
  std::vector<Garbage> ready;
  std::vector<std::function<void(MapStatus)>> maps;
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex);
    // Entries still in use move to the front and the finished tail is cut off. With completed at
    // 7, serials 5, 8, 7 become 8 | 5, 7: the 8 stays and the others are released in their
    // original order.
    auto split = std::stable_partition(garbage.begin(), garbage.end(),
                                       [&](const Garbage& g) { return g.serial > completed; });
    std::move(split, garbage.end(), std::back_inserter(ready));
    garbage.erase(split, garbage.end());
    std::erase_if(pending_maps, [&](BufferState* b) {
      if (b->last_use > completed) return false;
      b->map = BufferState::Map::mapped;
      maps.push_back(std::move(b->map_done));
      b->map_done = nullptr;
      return true;
    });
    std::erase_if(work_done, [&](auto& w) {
      if (w.first > completed) return false;
      done.push_back(std::move(w.second));
      return true;
    });
  }
  // Releases and callbacks run outside the lock, because they may call back into methods that take
  // it.
  for (Garbage& g : ready) g.release(*this);
  for (auto& m : maps)
    if (m) m(MapStatus::success);
  for (auto& d : done)
    if (d) d();
}

// Tries the existing pools in order and adds a new one when none has room. The pool used is
// written to *pool, which is needed to free the set later; on failure *pool is left untouched.
VkDescriptorSet DeviceState::allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool* pool) {
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  for (VkDescriptorPool p : descriptor_pools) {
    info.descriptorPool = p;
    // A failure here isn't passed to check(): a full pool is expected and just means trying the
    // next.
    if (vkAllocateDescriptorSets(device, &info, &set) == VK_SUCCESS) {
      *pool = p;
      return set;
    }
  }
  VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1024},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4096}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4096},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 1024},
  };
  VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Without this flag sets could not be freed one by one, only by resetting the whole pool.
  pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pi.maxSets = 1024;
  pi.poolSizeCount = 5;
  pi.pPoolSizes = sizes;
  VkDescriptorPool p = VK_NULL_HANDLE;
  if (!check(vkCreateDescriptorPool(device, &pi, nullptr, &p), "creating a bind group"))
    return VK_NULL_HANDLE;
  descriptor_pools.push_back(p);
  info.descriptorPool = p;
  if (!check(vkAllocateDescriptorSets(device, &info, &set), "creating a bind group"))
    return VK_NULL_HANDLE;
  *pool = p;
  return set;
}

StagingChunk* DeviceState::staging_for(uint64_t bytes) {
  // Rounds up to a multiple of 16: 1 becomes 16, 16 stays 16, 17 becomes 32.
  bytes = (bytes + 15) & ~uint64_t{15};
  // Fill chunks front to back, also ones the GPU is still reading: new bytes never overlap the
  // bytes in flight. A chunk starts over only once the GPU is past all of it.
  for (StagingChunk& c : staging) {
    // A pending chunk holds bytes not yet submitted, so it has no serial to compare and must not
    // start over.
    if (c.serial != StagingChunk::kPending && c.serial <= completed) c.used = 0;
    if (c.size - c.used >= bytes) {
      // Keeps the chunk from being reset until submit_lists() gives it a real serial. The used
      // count is not advanced here.
      c.serial = StagingChunk::kPending;
      return &c;
    }
  }
  StagingChunk c;
  // Chunks are at least 16 MiB; a larger write gets a chunk of its own rounded size, so a 20 MiB
  // write makes a 20 MiB chunk.
  c.size = std::max<uint64_t>(16ull << 20, bytes);
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = c.size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (!check(vkCreateBuffer(device, &info, nullptr, &c.buffer), "staging a write")) return nullptr;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, c.buffer, &req);
  c.memory = memory.allocate(req, MemoryPool::Kind::host_upload);
  // The memory must also be mapped, since the CPU writes into it; an unmapped block is handed
  // back.
  if (!c.memory.memory || !c.memory.mapped) {
    vkDestroyBuffer(device, c.buffer, nullptr);
    if (c.memory.memory) memory.release(c.memory);
    raise(ErrorType::out_of_memory, "no memory left to stage a write");
    return nullptr;
  }
  vkBindBufferMemory(device, c.buffer, c.memory.memory, c.memory.offset);
  c.serial = StagingChunk::kPending;
  staging.push_back(c);
  return &staging.back();
}

void DeviceState::flush_uploads() {
  if (uploads.commands.empty() || lost) return;
  // With no lists given, the submission carries just the uploads.
  submit_lists({});
}

namespace {

// Every resource a list names, with `use` applied (marking last use, checking liveness).
template <typename F>
void for_each_resource(const CommandList& list, F&& f) {
  for (auto& b : list.buffers) f(static_cast<Owned&>(*b));
  for (auto& t : list.textures) f(static_cast<Owned&>(*t));
  for (auto& o : list.others) f(*o);
  // Bind groups are followed down to their contents, as a texture may be bound solely through a
  // group's view and would otherwise miss its last_use.
  for (auto& g : list.groups) {
    f(static_cast<Owned&>(*g));
    for (auto& b : g->buffers) f(static_cast<Owned&>(*b.buffer));
    for (auto& v : g->views) {
      f(static_cast<Owned&>(*v));
      f(static_cast<Owned&>(*v->texture));
    }
    for (auto& s : g->samplers) f(static_cast<Owned&>(*s));
  }
}

// The first reason the list cannot run: a destroyed or mapped resource.
std::string unusable(const CommandList& list) {
  for (auto& b : list.buffers) {
    if (b->destroyed) return "buffer \"" + b->label + "\" was destroyed before the submit";
    if (b->map != BufferState::Map::unmapped)
      return "buffer \"" + b->label + "\" is mapped while submitted";
  }
  for (auto& t : list.textures) {
    if (t->destroyed) return "texture \"" + t->label + "\" was destroyed before the submit";
  }
  for (auto& g : list.groups) {
    for (auto& b : g->buffers) {
      if (b.buffer->destroyed)
        return "buffer \"" + b.buffer->label + "\" of bind group \"" + g->label +
               "\" was destroyed before the submit";
      if (b.buffer->map != BufferState::Map::unmapped)
        return "buffer \"" + b.buffer->label + "\" is mapped while submitted";
    }
    for (auto& v : g->views) {
      if (v->texture->destroyed)
        return "texture \"" + v->texture->label + "\" of bind group \"" + g->label +
               "\" was destroyed before the submit";
    }
  }
  return {};
}

}  // namespace

// Checks all lists before recording, so one bad list rejects the whole batch and the uploads stay
// queued. With no lists and no uploads it still submits, carrying the waits and signals and using
// up a serial.
bool DeviceState::submit_lists(std::span<CommandList* const> lists) {
  if (lost) return false;
  for (CommandList* l : lists) {
    if (!l->valid) return false;  // its error was raised while recording
    if (l->submitted) {
      raise(ErrorType::validation, "a command buffer was submitted twice");
      return false;
    }
    if (std::string why = unusable(*l); !why.empty()) {
      raise(ErrorType::validation, why);
      return false;
    }
  }
  // Refreshes completed, so the oldest command buffer can be recognised as finished just below.
  collect();
  VkCommandBuffer cb = VK_NULL_HANDLE;
  // Entries are appended with rising serials, so the front is the oldest; if it is still running,
  // so are the rest.
  if (!command_buffers.empty() && command_buffers.front().first <= completed) {
    cb = command_buffers.front().second;
    command_buffers.erase(command_buffers.begin());
  } else {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = command_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (!check(vkAllocateCommandBuffers(device, &ai, &cb), "submitting")) return false;
  }
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &bi);
  // Uploads go first so that the lists see data written before this submit.
  translate(*this, uploads, cb);
  for (CommandList* l : lists) translate(*this, *l, cb);
  // Whatever the GPU wrote becomes visible to mapped reads once the submission is done.
  VkMemoryBarrier2 host{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  host.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  host.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &host;
  vkCmdPipelineBarrier2(cb, &dep);
  if (!check(vkEndCommandBuffer(cb), "submitting")) return false;
  // Stored in submitted only after the queue accepts the work. A failed submit leaves the number
  // free for the next try, while timeline values keep rising.
  uint64_t serial = submitted + 1;
  // Slot 0 is the timeline, so signals[i] lands in slot i + 1. Those entries get no value, which
  // suits binary semaphores.
  std::vector<VkSemaphoreSubmitInfo> signal_infos(1 + signals.size(),
                                                  {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO});
  signal_infos[0].semaphore = timeline;
  signal_infos[0].value = serial;
  signal_infos[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  for (size_t i = 0; i < signals.size(); ++i) {
    signal_infos[i + 1].semaphore = signals[i];
    signal_infos[i + 1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  std::vector<VkSemaphoreSubmitInfo> wait_infos(waits.size(),
                                                {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO});
  for (size_t i = 0; i < waits.size(); ++i) {
    wait_infos[i].semaphore = waits[i];
    wait_infos[i].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  VkCommandBufferSubmitInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cbi.commandBuffer = cb;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cbi;
  si.signalSemaphoreInfoCount = static_cast<uint32_t>(signal_infos.size());
  si.pSignalSemaphoreInfos = signal_infos.data();
  si.waitSemaphoreInfoCount = static_cast<uint32_t>(wait_infos.size());
  si.pWaitSemaphoreInfos = wait_infos.data();
  if (!check(vkQueueSubmit2(queue, 1, &si, VK_NULL_HANDLE), "submitting")) return false;
  submitted = serial;
  // Each wait and signal belongs to a single submission; a failed one returned earlier and keeps
  // them for the next.
  waits.clear();
  signals.clear();
  command_buffers.emplace_back(serial, cb);
  // Chunks filled since the previous submission can start over once completed reaches this serial.
  for (StagingChunk& c : staging) {
    if (c.serial == StagingChunk::kPending) c.serial = serial;
  }
  auto mark = [&](Owned& o) { o.last_use = serial; };
  for_each_resource(uploads, mark);
  uploads.clear();
  for (CommandList* l : lists) {
    // Marking must precede clear(), which may drop the last reference to a resource; it would
    // otherwise go with an outdated last_use.
    for_each_resource(*l, mark);
    l->submitted = true;
    l->clear();
  }
  return true;
}

}  // namespace detail

Device::~Device() {
  if (!state) return;
  state->flush_uploads();
  // The flush does nothing on a lost device and can fail, so what remains is dropped here.
  state->uploads.clear();
  std::lock_guard lock(state->mutex);
  // Other handles such as Queue share this state, so the user's handlers are removed to keep them
  // from being called after the Device is gone.
  state->uncaptured = nullptr;
  state->lost_handler = nullptr;
}

const Features& Device::features() const {
  return state->features;
}
const Limits& Device::limits() const {
  return state->limits;
}
const AdapterInfo& Device::adapter_info() const {
  return state->adapter->info;
}
Queue Device::queue() const {
  return Queue{state};
}
bool Device::is_lost() const {
  return state->lost;
}

void Device::push_error_scope(ErrorFilter filter) {
  std::lock_guard lock(state->mutex);
  state->scopes.push_back({filter, std::nullopt});
}

// Closes the innermost scope. An empty optional means it caught nothing; the unexpected branch
// means no scope was open.
std::expected<std::optional<Error>, Error> Device::pop_error_scope() {
  std::lock_guard lock(state->mutex);
  if (state->scopes.empty())
    return std::unexpected(Error{ErrorType::validation, "no error scope is open"});
  std::optional<Error> e = std::move(state->scopes.back().error);
  state->scopes.pop_back();
  return e;
}

void Device::set_uncaptured_error_handler(ErrorHandler handler) {
  std::lock_guard lock(state->mutex);
  state->uncaptured = std::move(handler);
}

void Device::set_device_lost_callback(LostHandler handler) {
  std::lock_guard lock(state->mutex);
  // Once the loss has been reported, a new handler is discarded, as it would never be called.
  if (!state->lost_reported) state->lost_handler = std::move(handler);
}

void Device::lose_for_testing(const std::string& message) {
  state->lose(DeviceLostReason::unknown, message);
}

PollResult Device::poll(bool wait, std::chrono::nanoseconds timeout) {
  if (state->lost) return PollResult::lost;
  // Gives queued uploads a serial first, so that waiting covers them too.
  state->flush_uploads();
  if (wait && state->submitted > state->completed) {
    VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wi.semaphoreCount = 1;
    wi.pSemaphores = &state->timeline;
    wi.pValues = &state->submitted;
    // A negative timeout is clamped to 0; cast directly to unsigned it would become an enormous
    // wait.
    VkResult r = vkWaitSemaphores(state->device, &wi,
                                  static_cast<uint64_t>(std::max<int64_t>(0, timeout.count())));
    if (r == VK_TIMEOUT) {
      // Part of the work may have finished: with submitted at 9 and the GPU at 7, callbacks up to
      // 7 still run.
      state->collect();
      return PollResult::timed_out;
    }
    if (!state->check(r, "waiting for the GPU"))
      return state->lost ? PollResult::lost : PollResult::pending;
  }
  state->collect();
  // collect() may itself discover the loss, so the check at the top is not enough.
  if (state->lost) return PollResult::lost;
  return state->completed >= state->submitted ? PollResult::done : PollResult::pending;
}

Device::Counts Device::live_counts() const {
  return {state->objects.load(), state->memory.block_count()};
}

// One empty handle rejects the whole batch before anything is submitted. The result of
// submit_lists() is not returned; failures reach the caller through the error scopes or handler.
void Queue::submit(std::span<const CommandBuffer> buffers) const {
  std::vector<detail::CommandList*> lists;
  for (const CommandBuffer& b : buffers) {
    if (!b.list) {
      state->raise(ErrorType::validation, "an empty command buffer handle was submitted");
      return;
    }
    lists.push_back(b.list.get());
  }
  state->submit_lists(lists);
  state->collect();
}

void Queue::on_submitted_work_done(std::function<void()> done) const {
  if (state->lost) {
    if (done) done();
    return;
  }
  // Sends queued uploads so that submitted covers them as well.
  state->flush_uploads();
  std::lock_guard lock(state->mutex);
  // Waits for the latest serial at this moment: with submitted at 4, it runs in the first
  // collect() that sees completed at 4 or more, even if the GPU is already there.
  state->work_done.emplace_back(state->submitted, std::move(done));
}

float Queue::timestamp_period() const {
  return state->adapter->timestamp_period;
}

}  // namespace pelm::gpu
