// Command recording: a command encoder, its render and compute passes, copies and timestamp
// queries. Recording checks every call; a misuse raises one validation error and leaves the
// encoder invalid, so finishing it gives a command buffer that submits nothing. Barriers and
// layout changes are not recorded by the caller: the queue derives them from each resource's
// use when the work is submitted.
//
//   auto enc = device.create_command_encoder("frame");
//   auto pass = enc.begin_render_pass({.color = {.view = view, .load = LoadOp::clear}});
//   pass.set_pipeline(pipeline);
//   pass.draw(4, 1);
//   pass.end();
//   device.queue().submit(enc.finish());
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gpu/core/objects.h"

namespace pelm::gpu {

namespace detail {
struct EncoderState;
}

struct ColorAttachment {
  TextureView view;
  LoadOp load = LoadOp::clear;
  Color clear_value;
};

struct PassTimestampWrites {
  QuerySet query_set;
  std::optional<uint32_t> beginning_index;
  std::optional<uint32_t> end_index;
};

struct RenderPassDescriptor {
  std::string label;
  ColorAttachment color;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct ComputePassDescriptor {
  std::string label;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct TexelCopyBuffer {
  Buffer buffer;
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;   // a multiple of 256
  uint32_t rows_per_image = 0;  // 0: the copy's height
};

struct TexelCopyTexture {
  Texture texture;
  uint32_t mip_level = 0;
  uint32_t x = 0, y = 0, layer = 0;
};

struct Extent {
  uint32_t width = 1, height = 1, layers = 1;
};

class RenderPassEncoder {
 public:
  void set_viewport(float x, float y, float width, float height, float min_depth = 0,
                    float max_depth = 1);
  void set_scissor_rect(int64_t x, int64_t y, int64_t width, int64_t height);
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0,
                         uint64_t size = 0);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void end();

  std::shared_ptr<detail::EncoderState> state;
};

class ComputePassEncoder {
 public:
  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
  void end();

  std::shared_ptr<detail::EncoderState> state;
};

class CommandEncoder {
 public:
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc);
  ComputePassEncoder begin_compute_pass(const ComputePassDescriptor& desc = {});
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                             uint64_t dst_offset, uint64_t size);
  void copy_buffer_to_texture(const TexelCopyBuffer& src, const TexelCopyTexture& dst, Extent size);
  void copy_texture_to_buffer(const TexelCopyTexture& src, const TexelCopyBuffer& dst, Extent size);
  void copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst,
                               Extent size);
  void clear_buffer(const Buffer& buffer, uint64_t offset = 0, uint64_t size = 0);
  void resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& dst,
                         uint64_t dst_offset);
  CommandBuffer finish();

  std::shared_ptr<detail::EncoderState> state;
};

}  // namespace pelm::gpu
