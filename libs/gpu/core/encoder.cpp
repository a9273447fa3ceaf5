/*
 * Records GPU work as a list of plain commands and checks usages, limits and ranges as the calls
 * come in; no Vulkan command is issued here. The command encoder and its pass encoders share one
 * EncoderState, whose pass field decides which calls are allowed at the moment. Inside a pass, a
 * pipeline and its bind groups must be set before a draw or dispatch, and the pass must end before
 * copies, clears, resolves or finish. The first failed check raises a validation error and marks
 * the list invalid, and later failures stay silent. The list also keeps the objects its commands
 * point to alive.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace {

using detail::EncoderState;
using Pass = EncoderState::Pass;

// Raises the encoder's first error (later ones are consequences) and invalidates it.
void fail(EncoderState& e, const std::string& why) {
  // The flag is read before it is cleared, so just the first failure reaches the device's error
  // handling.
  if (e.list->valid) e.device->raise(ErrorType::validation, why);
  e.list->valid = false;
}

// Tells an empty handle, whose state is null, from an object that exists but is marked invalid.
// Callers return when it is false, and so do not dereference the state before this check has
// passed.
bool usable(EncoderState& e, const detail::Owned* o, const char* what) {
  if (!o) {
    fail(e, std::string("no ") + what + " given");
    return false;
  }
  if (o->invalid) {
    fail(e, std::string(what) + " \"" + o->label + "\" is invalid");
    return false;
  }
  return true;
}

// Guards what may be recorded only between passes. The finished flag is looked at first, so a
// finished encoder gets the message that names the real reason.
bool outside_pass(EncoderState& e, const char* what) {
  if (e.finished) {
    fail(e, std::string(what) + " on a finished encoder");
    return false;
  }
  if (e.pass != Pass::none) {
    fail(e, std::string(what) + " while a pass is open");
    return false;
  }
  return true;
}

// Compares with the exact kind of pass, so a call from a render pass encoder also fails while a
// compute pass is open, and the other way round.
bool in_pass(EncoderState& e, Pass pass, const char* what) {
  if (e.pass != pass) {
    fail(e, std::string(what) + " outside its pass");
    return false;
  }
  return true;
}

// Layouts count as equal by content, so a bind group fits a pipeline even if the two were built
// from separate layout objects. Entries are compared position by position, so the same entries in
// another order do not match.
bool same_entries(const detail::BindGroupLayoutState& a, const detail::BindGroupLayoutState& b) {
  if (&a == &b) return true;
  if (a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.binding != y.binding || x.visibility != y.visibility || x.type != y.type ||
        x.has_dynamic_offset != y.has_dynamic_offset || x.min_binding_size != y.min_binding_size ||
        x.filterable != y.filterable || x.count != y.count)
      return false;
  }
  return true;
}

// True when the range ends after total. The first test finds sums that would wrap around, and the
// subtraction in it cannot go below zero. Offset 4092 with size 8 ends at 4100 and is past a total
// of 4096, while a range that ends exactly at total is accepted.
bool range_past(uint64_t offset, uint64_t size, uint64_t total) {
  return offset > std::numeric_limits<uint64_t>::max() - size || offset + size > total;
}

void add_use(EncoderState& e, detail::PassUse::Kind kind, void* object) {
  auto& uses = e.list->uses;
  for (size_t i = uses.size(); i > 0 && uses.size() - i < 8; --i) {
    if (uses[i - 1].object == object) return;
  }
  uses.push_back({kind, object});
}

// Having no timestamps is fine, and each index may be left out by itself. With four queries the
// valid indices are 0 to 3, and a pass may not write its beginning and end to the same query.
bool check_timestamps(EncoderState& e, const std::optional<PassTimestampWrites>& ts) {
  if (!ts) return true;
  if (!usable(e, ts->query_set.state.get(), "query set")) return false;
  uint32_t n = ts->query_set.state->count;
  if ((ts->beginning_index && *ts->beginning_index >= n) ||
      (ts->end_index && *ts->end_index >= n) ||
      (ts->beginning_index && ts->end_index && *ts->beginning_index == *ts->end_index)) {
    fail(e, "timestamp write indices out of range");
    return false;
  }
  // The timestamp commands hold a bare pointer to the set, so the list has to own a reference.
  e.list->keep_other(ts->query_set.state);
  return true;
}

// Records nothing if the pass has no timestamps or leaves out the index for this end. The indices
// must have gone through check_timestamps before.
void write_timestamp(EncoderState& e, const std::optional<PassTimestampWrites>& ts, bool begin) {
  if (!ts) return;
  auto index = begin ? ts->beginning_index : ts->end_index;
  if (index) e.list->commands.push_back(detail::cmd::Timestamp{ts->query_set.state.get(), *index});
}

// Checks and records a bind group with its dynamic offsets.
void set_bind_group(EncoderState& e, uint32_t index, const BindGroup& group,
                    std::span<const uint32_t> offsets) {
  if (!usable(e, group.state.get(), "bind group")) return;
  auto& g = *group.state;
  // Two bounds are needed: the device's limit, and the size of the array in the encoder state that
  // the index is used on below.
  if (index >= e.device->limits.max_bind_groups || index >= e.groups.size()) {
    fail(e, "bind group index " + std::to_string(index) + " is above the limit");
    return;
  }
  if (offsets.size() != g.layout->dynamic_count) {
    fail(e, "bind group \"" + g.label + "\" takes " + std::to_string(g.layout->dynamic_count) +
                " dynamic offsets, not " + std::to_string(offsets.size()));
    return;
  }
  size_t k = 0;
  // Offsets belong to the dynamic buffers in the order in which these are stored in the group.
  // Fixed buffers are skipped without using up an offset, and the count check above makes sure
  // that k stays in range.
  for (const auto& b : g.buffers) {
    if (!b.dynamic) continue;
    uint32_t off = offsets[k++];
    if (off % 256 != 0) {
      fail(e, "dynamic offset " + std::to_string(off) + " is not a multiple of 256");
      return;
    }
    // The offset moves the whole window. A 16-byte binding at 0 in a 1024-byte buffer may take
    // 768, ending at 784, but not 1024, which would end at 1040.
    if (range_past(b.offset + off, b.size, b.buffer->size)) {
      fail(e, "dynamic offset " + std::to_string(off) + " takes the binding past buffer \"" +
                  b.buffer->label + "\"");
      return;
    }
  }
  auto& list = *e.list;
  // Offsets from all groups go into one shared array, and the command remembers where its own
  // start and how many there are. An index stays right when the array grows and moves, which a
  // pointer would not, and the caller's span is not needed after the call.
  uint32_t first = static_cast<uint32_t>(list.dynamic_offsets.size());
  list.dynamic_offsets.insert(list.dynamic_offsets.end(), offsets.begin(), offsets.end());
  list.commands.push_back(
      detail::cmd::SetBindGroup{&g, index, first, static_cast<uint32_t>(offsets.size())});
  // Must be kept, because the command and the slot below hold bare pointers to the group.
  list.keep(group.state);
  e.groups[index] = &g;
  add_use(e, detail::PassUse::Kind::bind_group, &g);
}

// Before a draw or dispatch: a pipeline, and a bind group of the right layout in every slot.
bool ready(EncoderState& e, const char* what) {
  if (!e.pipeline) {
    fail(e, std::string(what) + " without a pipeline");
    return false;
  }
  // Slots beyond those in the pipeline's layout are not looked at, so a group left over from
  // another pipeline does no harm there.
  const auto& layouts = e.pipeline->layout->groups;
  for (size_t i = 0; i < layouts.size(); ++i) {
    if (!e.groups[i]) {
      fail(e, std::string(what) + " without bind group " + std::to_string(i));
      return false;
    }
    if (!same_entries(*e.groups[i]->layout, *layouts[i])) {
      fail(e, "bind group \"" + e.groups[i]->label + "\" at " + std::to_string(i) +
                  " has another layout than the pipeline's");
      return false;
    }
  }
  return true;
}

void end_pass(EncoderState& e, Pass pass) {
  if (!in_pass(e, pass, "ending a pass")) return;
  auto& list = *e.list;
  uint32_t count = static_cast<uint32_t>(list.uses.size());
  // How many uses the pass has is known only now, so the count is written back into its begin
  // command: the uses added since first_use was noted. begin_index must therefore point exactly at
  // that command.
  if (auto* r = std::get_if<detail::cmd::BeginRender>(&list.commands[e.begin_index])) {
    r->use_count = count - r->first_use;
  } else if (auto* c = std::get_if<detail::cmd::BeginCompute>(&list.commands[e.begin_index])) {
    c->use_count = count - c->first_use;
  }
  list.commands.push_back(detail::cmd::EndPass{pass == Pass::render});
  // The end timestamp comes after EndPass, so it is written outside the pass, just as the one for
  // the beginning comes before it.
  write_timestamp(e, e.timestamps, false);
  e.pass = Pass::none;
  // Nothing carries over: the next pass has to set its own pipeline, groups and vertex buffers,
  // and a render pipeline cannot be left in place for a compute pass.
  e.pipeline.reset();
  e.groups = {};
  e.vertex_buffers = {};
}

// Checks a texel copy's buffer side; `rows` is the region's height, `layers` its depth.
bool check_buffer_side(EncoderState& e, const TexelCopyBuffer& b, const detail::TextureState& t,
                       Extent size, uint32_t usage) {
  if (!usable(e, b.buffer.state.get(), "buffer")) return false;
  auto& buf = *b.buffer.state;
  if (!(buf.usage & usage)) {
    fail(e, "buffer \"" + buf.label + "\" lacks the copy usage");
    return false;
  }
  uint32_t texel = texel_bytes(t.desc.format);
  uint64_t row = uint64_t{size.width} * texel;
  // Applies to single-row copies too, which is why callers with narrow textures round their rows
  // up to 256 bytes.
  if (b.bytes_per_row % 256 != 0) {
    fail(e, "bytes per row " + std::to_string(b.bytes_per_row) + " is not a multiple of 256");
    return false;
  }
  // Zero stands for images stored without gaps, as many rows as the region is high.
  uint32_t rows_per_image = b.rows_per_image ? b.rows_per_image : size.height;
  if (b.bytes_per_row < row || rows_per_image < size.height || b.offset % texel != 0 ||
      b.offset % 4 != 0) {
    fail(e, "texel copy layout does not fit the region");
    return false;
  }
  // An empty region reaches no bytes. It has to leave here, since the subtractions of one below
  // would wrap around for zero layers or zero height.
  if (size.width == 0 || size.height == 0 || size.layers == 0) return true;
  // Bytes the copy reaches; any overflow on the way means it reaches past every buffer.
  uint64_t rows = 0, span = 0, end = 0;
  // The last row counts with its texels alone, without padding: offset + ((layers - 1) *
  // rows_per_image + height - 1) * bytes_per_row + row. For 65 by 2 texels of 4 bytes at a pitch
  // of 512 that is 512 + 260 = 772 bytes, not 1024.
  bool overflow =
      __builtin_mul_overflow(uint64_t{rows_per_image}, uint64_t{size.layers - 1}, &rows) ||
      __builtin_add_overflow(rows, uint64_t{size.height - 1}, &rows) ||
      __builtin_mul_overflow(rows, uint64_t{b.bytes_per_row}, &span) ||
      __builtin_add_overflow(span, b.offset, &end) || __builtin_add_overflow(end, row, &end);
  if (overflow) end = UINT64_MAX;
  if (end > buf.size) {
    fail(e, "texel copy ends past buffer \"" + buf.label + "\"");
    return false;
  }
  return true;
}

bool check_texture_side(EncoderState& e, const TexelCopyTexture& c, Extent size, uint32_t usage) {
  if (!usable(e, c.texture.state.get(), "texture")) return false;
  auto& t = *c.texture.state;
  if (!(t.desc.usage & usage)) {
    fail(e, "texture \"" + t.label + "\" lacks the copy usage");
    return false;
  }
  // Has to come before the shifts below, which use the level as the shift count.
  if (c.mip_level >= t.desc.mip_level_count) {
    fail(e, "texture \"" + t.label + "\" has no mip level " + std::to_string(c.mip_level));
    return false;
  }
  // Each level halves the size, rounding down but never below one texel: a width of 5 is 2 at
  // level 1 and 1 at level 2, and stays 1 from there on.
  uint64_t w = std::max(1u, t.desc.width >> c.mip_level),
           h = std::max(1u, t.desc.height >> c.mip_level);
  // The sums are made in 64 bits, so a large origin plus a large size cannot wrap around and look
  // small.
  if (uint64_t{c.x} + size.width > w || uint64_t{c.y} + size.height > h ||
      uint64_t{c.layer} + size.layers > t.desc.array_layers) {
    fail(e, "copy region lies outside texture \"" + t.label + "\"");
    return false;
  }
  return true;
}

// Describes the region for copies in both directions, as Vulkan uses the same structure for
// either. The caller must have checked both sides, because nothing is tested here.
VkBufferImageCopy image_copy(const TexelCopyBuffer& b, const TexelCopyTexture& t, Extent size) {
  VkBufferImageCopy r{};
  r.bufferOffset = b.offset;
  // Vulkan counts the row length in texels, not bytes, so 512 bytes of a 4-byte format become 128.
  r.bufferRowLength = b.bytes_per_row / texel_bytes(t.texture.state->desc.format);
  r.bufferImageHeight = b.rows_per_image ? b.rows_per_image : size.height;
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, t.mip_level, t.layer, size.layers};
  r.imageOffset = {static_cast<int32_t>(t.x), static_cast<int32_t>(t.y), 0};
  r.imageExtent = {size.width, size.height, 1};
  return r;
}

}  // namespace

CommandEncoder Device::create_command_encoder(std::string) {
  auto e = std::make_shared<detail::EncoderState>();
  e->device = state;
  return CommandEncoder{e};
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  EncoderState& e = *state;
  RenderPassEncoder pass{state};
  if (!outside_pass(e, "beginning a render pass")) return pass;
  // The pass is opened and its begin command pushed before the attachment is checked. After a
  // failed check the caller can still use the returned encoder, and end_pass finds a command at
  // begin_index to complete. The view stays null until the checks have passed.
  e.pass = Pass::render;
  e.timestamps.reset();
  e.begin_index = e.list->commands.size();
  e.list->clears.push_back(desc.color.clear_value);
  e.list->commands.push_back(
      detail::cmd::BeginRender{nullptr, static_cast<uint32_t>(e.list->uses.size()), 0,
                               static_cast<uint32_t>(e.list->clears.size() - 1), desc.color.load});
  if (!usable(e, desc.color.view.state.get(), "colour attachment")) return pass;
  auto& v = *desc.color.view.state;
  if (!(v.texture->desc.usage & TextureUsage::render_attachment)) {
    fail(e, "texture \"" + v.texture->label + "\" lacks render-attachment usage");
    return pass;
  }
  // A view over several levels or layers is refused, because the target size worked out below
  // belongs to a single level.
  if (v.desc.mip_level_count != 1 || v.desc.array_layer_count != 1) {
    fail(e, "a colour attachment is one mip level of one layer");
    return pass;
  }
  if (!check_timestamps(e, desc.timestamp_writes)) return pass;
  // Stored only after the check has passed, because end_pass later reads the query set through it
  // without testing it again.
  e.timestamps = desc.timestamp_writes;
  std::get<detail::cmd::BeginRender>(e.list->commands[e.begin_index]).view = &v;
  // The size of the viewed level, not of the whole texture. set_viewport and set_scissor_rect
  // measure against it, and set_pipeline compares against the format.
  e.target_width = std::max(1u, v.texture->desc.width >> v.desc.base_mip_level);
  e.target_height = std::max(1u, v.texture->desc.height >> v.desc.base_mip_level);
  e.target_format = v.texture->desc.format;
  e.list->keep_other(desc.color.view.state);
  e.list->keep(v.texture);
  // The begin timestamp goes before the pass begins.
  if (e.timestamps && e.timestamps->beginning_index) {
    // The begin command is already in the list, so the timestamp is inserted in front of it and
    // begin_index moves along. If the pass began at 5, the timestamp now sits at 5 and the pass at
    // 6. The use indices are not affected, as they count entries of another array.
    e.list->commands.insert(e.list->commands.begin() + static_cast<ptrdiff_t>(e.begin_index),
                            detail::cmd::Timestamp{e.timestamps->query_set.state.get(),
                                                   *e.timestamps->beginning_index});
    ++e.begin_index;
  }
  return pass;
}

ComputePassEncoder CommandEncoder::begin_compute_pass(const ComputePassDescriptor& desc) {
  EncoderState& e = *state;
  ComputePassEncoder pass{state};
  if (!outside_pass(e, "beginning a compute pass")) return pass;
  e.pass = Pass::compute;
  e.timestamps.reset();
  if (check_timestamps(e, desc.timestamp_writes)) e.timestamps = desc.timestamp_writes;
  // Here the timestamps are checked before the begin command is pushed, so the write can simply be
  // appended; begin_index is taken after it.
  write_timestamp(e, e.timestamps, true);
  e.begin_index = e.list->commands.size();
  e.list->commands.push_back(
      detail::cmd::BeginCompute{static_cast<uint32_t>(e.list->uses.size()), 0});
  return pass;
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth,
                                     float max_depth) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::render, "setting the viewport")) return;
  // NaN makes ordinary comparisons false, so it would slip through several of the range tests
  // below if it were not ruled out first.
  bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) &&
                std::isfinite(height) && std::isfinite(min_depth) && std::isfinite(max_depth);
  // The sums are made in double, so that a small overshoot is not lost to float rounding. On a
  // 64-pixel target, x = 0.5 with width 64 ends at 64.5 and is refused.
  if (!finite || x < 0 || y < 0 || !(width > 0) || !(height > 0) ||
      double{x} + width > e.target_width || double{y} + height > e.target_height || min_depth < 0 ||
      max_depth > 1 || min_depth > max_depth) {
    fail(e, "viewport is not a finite, non-empty rectangle inside the attachment");
    return;
  }
  e.list->commands.push_back(detail::cmd::Viewport{{x, y, width, height, min_depth, max_depth}});
}

void RenderPassEncoder::set_scissor_rect(int64_t x, int64_t y, int64_t width, int64_t height) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::render, "setting the scissor")) return;
  // Zero width or height is accepted here, unlike in set_viewport.
  if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > e.target_width ||
      y + height > e.target_height) {
    fail(e, "scissor rectangle lies outside the attachment");
    return;
  }
  e.list->commands.push_back(
      detail::cmd::Scissor{{{static_cast<int32_t>(x), static_cast<int32_t>(y)},
                            {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}}});
}

void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::render, "setting a pipeline")) return;
  if (!usable(e, pipeline.state.get(), "render pipeline")) return;
  if (pipeline.state->color_format != e.target_format) {
    fail(e, "pipeline \"" + pipeline.state->label + "\" draws another format than the attachment");
    return;
  }
  // Setting the same pipeline again does not add another reference to the list, although the
  // command itself is recorded each time.
  if (e.pipeline != pipeline.state) {
    e.pipeline = pipeline.state;
    e.list->keep_other(pipeline.state);
  }
  e.list->commands.push_back(detail::cmd::SetPipeline{pipeline.state.get()});
}

void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                       std::span<const uint32_t> dynamic_offsets) {
  if (!in_pass(*state, Pass::render, "setting a bind group")) return;
  // The namespace is spelled out because inside the class the plain name finds this method and not
  // the shared helper.
  gpu::set_bind_group(*state, index, group, dynamic_offsets);
}

void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                          uint64_t size) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::render, "setting a vertex buffer")) return;
  if (!usable(e, buffer.state.get(), "vertex buffer")) return;
  auto& b = *buffer.state;
  // Checked against the array as well as the device limit, since the slot is used as an index
  // below.
  if (slot >= e.vertex_buffers.size() || slot >= e.device->limits.max_vertex_buffers) {
    fail(e, "vertex buffer slot " + std::to_string(slot) + " is above the limit");
    return;
  }
  if (!(b.usage & BufferUsage::vertex)) {
    fail(e, "buffer \"" + b.label + "\" lacks vertex usage");
    return;
  }
  if (offset % 4 != 0 || range_past(offset, size, b.size)) {
    fail(e, "vertex buffer range is unaligned or past the buffer");
    return;
  }
  // The slot is remembered so that draw can tell which vertex buffers are there. The pointer is
  // bare and relies on the list's reference.
  e.vertex_buffers[slot] = &b;
  e.list->keep(buffer.state);
  e.list->commands.push_back(detail::cmd::SetVertexBuffer{&b, offset, slot});
  add_use(e, detail::PassUse::Kind::vertex_buffer, &b);
}

void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) {
  EncoderState& e = *state;
  // The order matters: the kind of pass is settled first, and ready then makes sure that there is
  // a pipeline for the loop below to read.
  if (!in_pass(e, Pass::render, "drawing") || !ready(e, "drawing")) return;
  // A pipeline that declares two vertex buffers needs slots 0 and 1 filled; higher slots are not
  // looked at.
  for (uint32_t i = 0; i < e.pipeline->vertex_buffers; ++i) {
    if (!e.vertex_buffers[i]) {
      fail(e, "drawing without vertex buffer " + std::to_string(i));
      return;
    }
  }
  e.list->commands.push_back(
      detail::cmd::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPassEncoder::end() {
  end_pass(*state, Pass::render);
}

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::compute, "setting a pipeline")) return;
  if (!usable(e, pipeline.state.get(), "compute pipeline")) return;
  // Both kinds of pass share this field. That works because end_pass empties it before another
  // pass can begin.
  if (e.pipeline != pipeline.state) {
    e.pipeline = pipeline.state;
    e.list->keep_other(pipeline.state);
  }
  e.list->commands.push_back(detail::cmd::SetPipeline{pipeline.state.get()});
}

void ComputePassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                        std::span<const uint32_t> dynamic_offsets) {
  if (!in_pass(*state, Pass::compute, "setting a bind group")) return;
  gpu::set_bind_group(*state, index, group, dynamic_offsets);
}

void ComputePassEncoder::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  EncoderState& e = *state;
  if (!in_pass(e, Pass::compute, "dispatching") || !ready(e, "dispatching")) return;
  uint32_t max = e.device->limits.max_compute_workgroups_per_dimension;
  // Each dimension is compared by itself, not their product. A count of zero passes and is
  // recorded.
  if (x > max || y > max || z > max) {
    fail(e, "workgroup count above the limit");
    return;
  }
  e.list->commands.push_back(detail::cmd::Dispatch{x, y, z});
}

void ComputePassEncoder::end() {
  end_pass(*state, Pass::compute);
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset,
                                           const Buffer& dst, uint64_t dst_offset, uint64_t size) {
  EncoderState& e = *state;
  if (!outside_pass(e, "copying") || !usable(e, src.state.get(), "buffer") ||
      !usable(e, dst.state.get(), "buffer"))
    return;
  if (!(src.state->usage & BufferUsage::copy_src) || !(dst.state->usage & BufferUsage::copy_dst))
    return fail(e, "buffer copy without copy-source and copy-destination usages");
  if (src_offset % 4 || dst_offset % 4 || size % 4)
    return fail(e, "buffer copy offsets and size must be multiples of 4");
  if (range_past(src_offset, size, src.state->size) ||
      range_past(dst_offset, size, dst.state->size))
    return fail(e, "buffer copy ends past a buffer");
  // Refused even when the two ranges do not overlap.
  if (src.state == dst.state) return fail(e, "a buffer cannot be copied into itself");
  // Comes after the checks, so an empty copy with wrong arguments still raises an error. A correct
  // one records nothing, because Vulkan does not accept regions of size zero.
  if (size == 0) return;
  e.list->keep(src.state);
  e.list->keep(dst.state);
  uint32_t region = e.list->add(VkBufferCopy{src_offset, dst_offset, size});
  e.list->commands.push_back(detail::cmd::CopyBuffer{src.state.get(), dst.state.get(), region});
}

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBuffer& src, const TexelCopyTexture& dst,
                                            Extent size) {
  EncoderState& e = *state;
  // The texture side must be checked first: the check of the buffer side dereferences the
  // texture's state to learn its texel size.
  if (!outside_pass(e, "copying") || !check_texture_side(e, dst, size, TextureUsage::copy_dst) ||
      !check_buffer_side(e, src, *dst.texture.state, size, BufferUsage::copy_src))
    return;
  if (size.width == 0 || size.height == 0 || size.layers == 0) return;
  e.list->keep(src.buffer.state);
  e.list->keep(dst.texture.state);
  e.list->commands.push_back(detail::cmd::CopyBufferToTexture{
      src.buffer.state.get(), dst.texture.state.get(), e.list->add(image_copy(src, dst, size))});
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& src, const TexelCopyBuffer& dst,
                                            Extent size) {
  EncoderState& e = *state;
  if (!outside_pass(e, "copying") || !check_texture_side(e, src, size, TextureUsage::copy_src) ||
      !check_buffer_side(e, dst, *src.texture.state, size, BufferUsage::copy_dst))
    return;
  if (size.width == 0 || size.height == 0 || size.layers == 0) return;
  e.list->keep(src.texture.state);
  e.list->keep(dst.buffer.state);
  // image_copy takes the buffer side first whatever the direction, so the arguments are in the
  // opposite order to this method's own.
  e.list->commands.push_back(detail::cmd::CopyTextureToBuffer{
      src.texture.state.get(), dst.buffer.state.get(), e.list->add(image_copy(dst, src, size))});
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTexture& src,
                                             const TexelCopyTexture& dst, Extent size) {
  EncoderState& e = *state;
  if (!outside_pass(e, "copying") || !check_texture_side(e, src, size, TextureUsage::copy_src) ||
      !check_texture_side(e, dst, size, TextureUsage::copy_dst))
    return;
  // A texture copy moves raw texels without converting them, so the formats have to be the same.
  if (src.texture.state->desc.format != dst.texture.state->desc.format)
    return fail(e, "texture copy between different formats");
  // This also rules out copies between two mip levels or layers of one texture.
  if (src.texture.state == dst.texture.state)
    return fail(e, "a texture cannot be copied into itself");
  if (size.width == 0 || size.height == 0 || size.layers == 0) return;
  e.list->keep(src.texture.state);
  e.list->keep(dst.texture.state);
  VkImageCopy r{};
  r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, src.mip_level, src.layer, size.layers};
  r.srcOffset = {static_cast<int32_t>(src.x), static_cast<int32_t>(src.y), 0};
  r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, dst.mip_level, dst.layer, size.layers};
  r.dstOffset = {static_cast<int32_t>(dst.x), static_cast<int32_t>(dst.y), 0};
  r.extent = {size.width, size.height, 1};
  e.list->commands.push_back(
      detail::cmd::CopyTexture{src.texture.state.get(), dst.texture.state.get(), e.list->add(r)});
}

void CommandEncoder::clear_buffer(const Buffer& buffer, uint64_t offset, uint64_t size) {
  EncoderState& e = *state;
  if (!outside_pass(e, "clearing a buffer") || !usable(e, buffer.state.get(), "buffer")) return;
  auto& b = *buffer.state;
  if (!(b.usage & BufferUsage::copy_dst))
    return fail(e, "buffer \"" + b.label + "\" lacks copy-destination usage");
  // Has to come before the next step, where b.size - offset would wrap around for an offset past
  // the end.
  if (offset > b.size) return fail(e, "clear starts past the buffer");
  // Zero means the rest of the buffer: offset 64 in a buffer of 256 bytes clears 192. The rest
  // must then pass the multiple-of-4 test like a size given by the caller.
  if (size == 0) size = b.size - offset;
  if (offset % 4 || size % 4) return fail(e, "clear offset and size must be multiples of 4");
  if (range_past(offset, size, b.size)) return fail(e, "clear ends past the buffer");
  // Still zero only if the offset is exactly the end of the buffer, which is allowed and clears
  // nothing.
  if (size == 0) return;
  e.list->keep(buffer.state);
  e.list->commands.push_back(detail::cmd::ClearBuffer{&b, offset, size});
}

void CommandEncoder::resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count,
                                       const Buffer& dst, uint64_t dst_offset) {
  EncoderState& e = *state;
  if (!outside_pass(e, "resolving queries") || !usable(e, set.state.get(), "query set") ||
      !usable(e, dst.state.get(), "buffer"))
    return;
  if (!(dst.state->usage & BufferUsage::query_resolve))
    return fail(e, "buffer \"" + dst.state->label + "\" lacks query-resolve usage");
  // Added in 64 bits, so that first + count cannot wrap around and pass as a small number.
  if (uint64_t{first} + count > set.state->count) return fail(e, "queries out of range");
  if (dst_offset % 256 != 0) return fail(e, "resolve offset is not a multiple of 256");
  // A query takes 8 bytes in the buffer, so four of them need 32 from the offset on.
  if (range_past(dst_offset, uint64_t{count} * 8, dst.state->size))
    return fail(e, "resolve ends past the buffer");
  if (count == 0) return;
  e.list->keep_other(set.state);
  e.list->keep(dst.state);
  e.list->commands.push_back(
      detail::cmd::Resolve{set.state.get(), dst.state.get(), first, count, dst_offset});
}

CommandBuffer CommandEncoder::finish() {
  EncoderState& e = *state;
  if (e.finished) {
    fail(e, "the encoder was already finished");
    // A second call gets a new, empty list that is already marked invalid, not the one handed out
    // before.
    return CommandBuffer{
        std::make_shared<detail::CommandList>(detail::CommandList{.valid = false})};
  }
  // An open pass does not stop the call: the error is raised and the caller gets the list back
  // marked invalid.
  if (e.pass != Pass::none) fail(e, "finishing with a pass open");
  e.finished = true;
  // The command buffer shares the list with the encoder instead of copying it. The finished flag
  // set above makes later copies, clears, resolves and new passes fail before they add to it.
  return CommandBuffer{e.list};
}

}  // namespace pelm::gpu
