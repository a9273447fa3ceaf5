/*
 * Turns a recorded command list into Vulkan commands, deriving the barriers from what each
 * resource was last used for. The last write, the reads since and the layout live in a Track
 * inside each buffer or texture, so they carry over from one translated list to the next, and
 * lists have to be translated in the order the GPU will run them. For each command that touches
 * tracked resources, the uses are declared to Barriers first, then flushed as one barrier call,
 * then the command is recorded. A pass declares all its uses before it begins, while its
 * descriptor sets wait in BindState until a draw or dispatch needs them.
 */
#include <algorithm>
#include <array>

#include "gpu/internal/state.h"

namespace pelm::gpu::detail {
namespace {

// Used for copies, buffer fills and query result copies alike, so all of them synchronise against
// each other through one stage mask.
constexpr VkPipelineStageFlags2 kTransfer = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
// Bind groups in a render pass are charged to both stages, whichever shader really reads them.
constexpr VkPipelineStageFlags2 kGraphicsShaders =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
// One of these bits is enough to make a use count as a write, even when read bits are mixed in. A
// write access that is not listed here would be tracked as a read, and later reads would not wait
// for it.
constexpr VkAccessFlags2 kWrites = VK_ACCESS_2_TRANSFER_WRITE_BIT |
                                   VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT |
                                   VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;

// Barriers gathered for the next command, from each resource's tracked use.
class Barriers {
 public:
  // Read after read needs no barrier, a read after a write waits for the write, and a write waits
  // for everything before it. Example: an upload writes at the transfer stage, then a pass reads
  // the buffer as vertices, which adds transfer to vertex input. A second such pass adds nothing.
  // A later upload waits for transfer and vertex input together.
  void buffer(BufferState& b, VkPipelineStageFlags2 stage, VkAccessFlags2 access) {
    Track& t = b.track;
    bool write = access & kWrites;
    if (write) {
      // Earlier reads only have to finish, so their stages join the source mask but their access
      // bits do not; only written data has to be made available.
      if (t.write_stage || t.read_stages)
        add_global(t.write_stage | t.read_stages, t.write_access, stage, access);
      // The new write replaces the whole history: whatever waits for it also waits for what it
      // waited for.
      t = Track{stage, access, 0, 0, t.layout};
    } else {
      // True when both the stage and the access are already in the masks gathered since the last
      // write, in which case an earlier barrier is relied on.
      bool seen = (t.read_stages & stage) == stage && (t.read_access & access) == access;
      if (t.write_stage && !seen) add_global(t.write_stage, t.write_access, stage, access);
      // The write stays in the track, so a read from another stage later on can still be ordered
      // after it.
      t.read_stages |= stage;
      t.read_access |= access;
    }
  }

  // Follows the same scheme as buffer(), but a write or a layout change needs an image barrier of
  // its own, because a global memory barrier cannot change a layout. Reads in the current layout
  // still go through the global one.
  void texture(TextureState& tex, VkPipelineStageFlags2 stage, VkAccessFlags2 access,
               VkImageLayout layout) {
    Track& t = tex.track;
    bool write = access & kWrites;
    // Even a plain read takes the barrier path when the layout differs, for instance sampling a
    // texture that was just a copy destination.
    bool transition = t.layout != layout;
    if (transition || write) {
      VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
      b.srcStageMask = t.write_stage | t.read_stages;
      b.srcAccessMask = t.write_access;
      b.dstStageMask = stage;
      b.dstAccessMask = access;
      b.oldLayout = t.layout;
      b.newLayout = layout;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = tex.image;
      // A track holds a single layout for the whole image, so every barrier has to cover all mips
      // and layers; changing only some of them would make the tracked layout false for the rest.
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                            VK_REMAINING_ARRAY_LAYERS};
      if (b.srcStageMask == 0) b.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
      // A write in an unchanged layout with no earlier use has nothing to wait for and gets no
      // barrier. A layout change is always pushed. After a read that changed the layout, the track
      // below keeps `stage` as the write stage with no write access, so a read from another stage
      // still waits for the transition.
      if (transition || b.srcStageMask != VK_PIPELINE_STAGE_2_NONE) images_.push_back(b);
      // A layout change is itself a write, ordered before the uses in `stage`.
      t = Track{stage, write ? access : VkAccessFlags2{0}, write ? 0 : stage, write ? 0 : access,
                layout};
    } else {
      bool seen = (t.read_stages & stage) == stage && (t.read_access & access) == access;
      if (t.write_stage && !seen) add_global(t.write_stage, t.write_access, stage, access);
      t.read_stages |= stage;
      t.read_access |= access;
    }
  }

  // Records everything gathered so far in one call, or nothing if no use needed a barrier. It has
  // to run after the uses of a command are declared and before that command is recorded.
  void flush(VkCommandBuffer cb) {
    if (!any_global_ && images_.empty()) return;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = any_global_ ? 1 : 0;
    dep.pMemoryBarriers = &global_;
    dep.imageMemoryBarrierCount = static_cast<uint32_t>(images_.size());
    dep.pImageMemoryBarriers = images_.data();
    vkCmdPipelineBarrier2(cb, &dep);
    // Cleared so that the masks of this command do not widen the barrier of the next one.
    global_ = VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    any_global_ = false;
    images_.clear();
  }

 private:
  // Merges every dependency into one barrier by OR-ing the masks. The result may wait for more
  // than each pair asked for, but never for less.
  void add_global(VkPipelineStageFlags2 src, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst,
                  VkAccessFlags2 dst_access) {
    global_.srcStageMask |= src;
    global_.srcAccessMask |= src_access;
    global_.dstStageMask |= dst;
    global_.dstAccessMask |= dst_access;
    any_global_ = true;
  }
  VkMemoryBarrier2 global_{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  bool any_global_ = false;
  std::vector<VkImageMemoryBarrier2> images_;
};

// Declares what a shader may do with each resource of the group. A storage buffer that is not
// read-only counts as written even if the shader only reads it, so each such use is ordered after
// the previous one.
void use_group(Barriers& barriers, BindGroupState& g, VkPipelineStageFlags2 stage) {
  for (auto& b : g.buffers) {
    VkAccessFlags2 access =
        b.type == BindingType::uniform_buffer ? VK_ACCESS_2_UNIFORM_READ_BIT
        : b.type == BindingType::read_only_storage_buffer
            ? VK_ACCESS_2_SHADER_STORAGE_READ_BIT
            : VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    barriers.buffer(*b.buffer, stage, access);
  }
  for (auto& v : g.views) {
    barriers.texture(*v->texture, stage, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
}

// Walks the slice of list.uses that belongs to one pass. `stage` applies to bind groups only; the
// other kind is a vertex buffer, which is read by the fixed vertex input stage. The casts are
// unchecked, so `kind` has to match the object.
void use_pass(Barriers& barriers, const CommandList& list, uint32_t first, uint32_t count,
              VkPipelineStageFlags2 stage) {
  for (uint32_t i = first; i < first + count; ++i) {
    const PassUse& u = list.uses[i];
    if (u.kind == PassUse::Kind::bind_group) {
      use_group(barriers, *static_cast<BindGroupState*>(u.object), stage);
    } else {
      barriers.buffer(*static_cast<BufferState*>(u.object),
                      VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT,
                      VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT);
    }
  }
}

// Bind state of the open pass: sets are bound lazily at the next draw or dispatch.
struct BindState {
  PipelineState* pipeline = nullptr;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::array<const cmd::SetBindGroup*, 4> groups{};
  // Bit i set means that set i must be bound again before the next draw or dispatch.
  uint32_t dirty = 0;

  // Binds the dirty sets among the first `count`, the number the pipeline layout has. A set beyond
  // that stays dirty: with group 2 set and a pipeline of two groups, bit 2 waits until a pipeline
  // with at least three is used.
  void flush(VkCommandBuffer cb, const CommandList& list, VkPipelineBindPoint point,
             uint32_t count) {
    for (uint32_t i = 0; i < count && i < groups.size(); ++i) {
      if (!(dirty & (1u << i)) || !groups[i]) continue;
      const cmd::SetBindGroup& g = *groups[i];
      // Each group owns a slice of the list's shared offset array, starting at first_offset.
      vkCmdBindDescriptorSets(cb, point, layout, i, 1, &g.group->set, g.offset_count,
                              list.dynamic_offsets.data() + g.first_offset);
      dirty &= ~(1u << i);
    }
  }
};

}  // namespace

// `cb` must be recording. The list is const, but the tracks and the written flags of query sets
// are reached through its pointers and do change. A command type without a branch below compiles
// and records nothing.
void translate(DeviceState& device, const CommandList& list, VkCommandBuffer cb) {
  (void)device;
  Barriers barriers;
  BindState bind;
  uint32_t pipeline_groups = 0;
  for (const Command& command : list.commands) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::CopyBuffer>) {
            barriers.buffer(*c.src, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT);
            barriers.buffer(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            barriers.flush(cb);
            vkCmdCopyBuffer(cb, c.src->buffer, c.dst->buffer, 1, &list.buffer_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::Upload>) {
            // Only the destination is tracked; the source is a plain buffer handle that goes
            // straight to the copy.
            barriers.buffer(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            barriers.flush(cb);
            vkCmdCopyBuffer(cb, c.src, c.dst->buffer, 1, &list.buffer_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::UploadTexture>) {
            barriers.texture(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            barriers.flush(cb);
            vkCmdCopyBufferToImage(cb, c.src, c.dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &list.image_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::CopyBufferToTexture>) {
            barriers.buffer(*c.src, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT);
            barriers.texture(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            barriers.flush(cb);
            vkCmdCopyBufferToImage(cb, c.src->buffer, c.dst->image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &list.image_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::CopyTextureToBuffer>) {
            barriers.texture(*c.src, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            barriers.buffer(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            barriers.flush(cb);
            vkCmdCopyImageToBuffer(cb, c.src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   c.dst->buffer, 1, &list.image_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::CopyTexture>) {
            barriers.texture(*c.src, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            barriers.texture(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            barriers.flush(cb);
            vkCmdCopyImage(cb, c.src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.dst->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &list.texture_copies[c.region]);
          } else if constexpr (std::is_same_v<T, cmd::ClearBuffer>) {
            barriers.buffer(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            barriers.flush(cb);
            vkCmdFillBuffer(cb, c.dst->buffer, c.offset, c.size, 0);
          } else if constexpr (std::is_same_v<T, cmd::Timestamp>) {
            // Vulkan requires a query to be reset before it is written again.
            vkCmdResetQueryPool(cb, c.set->pool, c.index, 1);
            vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, c.set->pool, c.index);
            if (c.set->written.size() < c.set->count) c.set->written.resize(c.set->count);
            // Set while recording, so a Resolve later in this list, or in a list translated
            // afterwards, already sees the query as written.
            c.set->written[c.index] = true;
          } else if constexpr (std::is_same_v<T, cmd::Resolve>) {
            barriers.buffer(*c.dst, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            barriers.flush(cb);
            if (c.set->written.size() < c.set->count) c.set->written.resize(c.set->count);
            // Written queries are copied (waiting for them); never-written ones read as zero.
            for (uint32_t i = c.first; i < c.first + c.count;) {
              // Extends j over a run of equal flags, so each run takes one command. With first 2,
              // count 4 and flags 1, 1, 0, 1, queries 2 and 3 are copied to offset + 0, query 4 is
              // filled with zeros at + 16, and query 5 is copied to + 24. Waiting on a query that
              // was never written might never end.
              uint32_t j = i;
              bool written = c.set->written[i];
              while (j < c.first + c.count && c.set->written[j] == written) ++j;
              uint64_t offset = c.offset + uint64_t{i - c.first} * 8;
              if (written) {
                vkCmdCopyQueryPoolResults(cb, c.set->pool, i, j - i, c.dst->buffer, offset, 8,
                                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
              } else {
                vkCmdFillBuffer(cb, c.dst->buffer, offset, uint64_t{j - i} * 8, 0);
              }
              i = j;
            }
          } else if constexpr (std::is_same_v<T, cmd::BeginRender>) {
            TextureState& target = *c.view->texture;
            barriers.texture(
                target, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            // The uses of the whole pass are gathered here because the barriers must be recorded
            // before rendering begins.
            use_pass(barriers, list, c.first_use, c.use_count, kGraphicsShaders);
            barriers.flush(cb);
            // Size of the mip level being drawn, at least 1: a 1024 by 4 texture at level 3 gives
            // 128 by 1, since 4 >> 3 is 0.
            uint32_t w = std::max(1u, target.desc.width >> c.view->desc.base_mip_level);
            uint32_t h = std::max(1u, target.desc.height >> c.view->desc.base_mip_level);
            VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            color.imageView = c.view->view;
            color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            color.loadOp =
                c.load == LoadOp::clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
            color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            // Looked up for a loading pass too, so c.clear must be a valid index either way.
            const Color& clear = list.clears[c.clear];
            color.clearValue.color = {{static_cast<float>(clear.r), static_cast<float>(clear.g),
                                       static_cast<float>(clear.b), static_cast<float>(clear.a)}};
            VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
            info.renderArea = {{0, 0}, {w, h}};
            info.layerCount = 1;
            info.colorAttachmentCount = 1;
            info.pColorAttachments = &color;
            vkCmdBeginRendering(cb, &info);
            // Viewport and scissor start out covering the whole target and hold until the pass
            // sets its own.
            VkViewport vp{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
            vkCmdSetViewport(cb, 0, 1, &vp);
            VkRect2D scissor{{0, 0}, {w, h}};
            vkCmdSetScissor(cb, 0, 1, &scissor);
            // Nothing bound in an earlier pass carries over; the null pipeline also makes the
            // first SetPipeline take full effect.
            bind = BindState{};
          } else if constexpr (std::is_same_v<T, cmd::BeginCompute>) {
            use_pass(barriers, list, c.first_use, c.use_count,
                     VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
            barriers.flush(cb);
            bind = BindState{};
          } else if constexpr (std::is_same_v<T, cmd::EndPass>) {
            if (c.render) vkCmdEndRendering(cb);
          } else if constexpr (std::is_same_v<T, cmd::Viewport>) {
            vkCmdSetViewport(cb, 0, 1, &c.viewport);
          } else if constexpr (std::is_same_v<T, cmd::Scissor>) {
            vkCmdSetScissor(cb, 0, 1, &c.rect);
          } else if constexpr (std::is_same_v<T, cmd::SetPipeline>) {
            // Leaves only this visitor call; the loop goes on with the next command.
            if (bind.pipeline == c.pipeline) return;
            VkPipelineBindPoint point = c.pipeline->compute ? VK_PIPELINE_BIND_POINT_COMPUTE
                                                            : VK_PIPELINE_BIND_POINT_GRAPHICS;
            vkCmdBindPipeline(cb, point, c.pipeline->pipeline);
            // Sets bound under another layout may not fit the new one, so all four are marked for
            // rebinding; flush() skips the empty slots. With an equal layout the bound sets stay
            // in use.
            if (bind.layout != c.pipeline->layout->layout) bind.dirty = 0xF;
            bind.pipeline = c.pipeline;
            bind.layout = c.pipeline->layout->layout;
            pipeline_groups = static_cast<uint32_t>(c.pipeline->layout->groups.size());
          } else if constexpr (std::is_same_v<T, cmd::SetBindGroup>) {
            // Keeps a pointer into the command list, which must stay unchanged during translation.
            // The index must be below 4.
            bind.groups[c.index] = &c;
            bind.dirty |= 1u << c.index;
          } else if constexpr (std::is_same_v<T, cmd::SetVertexBuffer>) {
            vkCmdBindVertexBuffers(cb, c.slot, 1, &c.buffer->buffer, &c.offset);
          } else if constexpr (std::is_same_v<T, cmd::Draw>) {
            bind.flush(cb, list, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_groups);
            vkCmdDraw(cb, c.vertices, c.instances, c.first_vertex, c.first_instance);
          } else if constexpr (std::is_same_v<T, cmd::PresentBarrier>) {
            // Presenting needs the layout change but no access mask. The track then holds all
            // commands as its last stage, so the next use of the texture is ordered after this
            // transition.
            barriers.texture(*c.texture, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0,
                             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
            barriers.flush(cb);
          } else if constexpr (std::is_same_v<T, cmd::Dispatch>) {
            bind.flush(cb, list, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_groups);
            vkCmdDispatch(cb, c.x, c.y, c.z);
          }
        },
        command);
  }
}

}  // namespace pelm::gpu::detail
