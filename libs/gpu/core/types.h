// Plain values of the GPU interface: errors, usages, formats, features, limits and the
// descriptors that objects are created from. Everything here is copyable data; the objects
// themselves are in core/objects.h.
//
//   pelm::gpu::BufferDescriptor desc{.label = "instances", .size = 65536,
//                                    .usage = BufferUsage::storage | BufferUsage::copy_dst};
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelm::gpu {

enum class ErrorType : uint8_t { validation, out_of_memory, internal };
// An error scope catches the errors of one type.
using ErrorFilter = ErrorType;

// One error reported by the device: its type and a sentence for the user or the log.
struct Error {
  ErrorType type = ErrorType::validation;
  std::string message;
};

enum class PowerPreference : uint8_t { low_power, high_performance };
enum class AdapterKind : uint8_t { discrete_gpu, integrated_gpu, virtual_gpu, cpu, other };
enum class DeviceLostReason : uint8_t { unknown, destroyed };
enum class MapStatus : uint8_t {
  success,
  unmapped_before_callback,
  destroyed_before_callback,
  device_lost,
  validation_error
};

struct BufferUsage {
  static constexpr uint32_t map_read = 1u << 0;
  static constexpr uint32_t copy_src = 1u << 2;
  static constexpr uint32_t copy_dst = 1u << 3;
  static constexpr uint32_t vertex = 1u << 5;
  static constexpr uint32_t uniform = 1u << 6;
  static constexpr uint32_t storage = 1u << 7;
  static constexpr uint32_t query_resolve = 1u << 9;
};

struct TextureUsage {
  static constexpr uint32_t copy_src = 1u << 0;
  static constexpr uint32_t copy_dst = 1u << 1;
  static constexpr uint32_t texture_binding = 1u << 2;
  static constexpr uint32_t render_attachment = 1u << 4;
};

struct ShaderStage {
  static constexpr uint32_t vertex = 1u << 0;
  static constexpr uint32_t fragment = 1u << 1;
  static constexpr uint32_t compute = 1u << 2;
};

enum class TextureFormat : uint8_t { bgra8unorm, rgba8unorm, r8unorm, rgba16float };
// Bytes of one texel of the format.
uint32_t texel_bytes(TextureFormat format);

enum class TextureViewDimension : uint8_t { d2, d2_array };

// Adapter features the engine can ask for.
struct Features {
  bool timestamp_query = false;
  bool texture_binding_array = false;
  // Non-uniform indexing of sampled-texture and storage-buffer arrays.
  bool non_uniform_indexing = false;
  bool partially_bound_binding_array = false;
};

// The limits the engine reads and requests. Defaults are the portable baseline every device
// offers; `max_binding_array_elements_per_shader_stage` is 0 unless binding arrays are on.
struct Limits {
  uint32_t max_texture_dimension_1d = 8192;
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_texture_array_layers = 256;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 1000;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 268435456;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_color_attachments = 8;
  uint32_t max_compute_workgroup_storage_size = 16384;
  uint32_t max_compute_invocations_per_workgroup = 256;
  uint32_t max_compute_workgroup_size_x = 256;
  uint32_t max_compute_workgroup_size_y = 256;
  uint32_t max_compute_workgroup_size_z = 64;
  uint32_t max_compute_workgroups_per_dimension = 65535;
  uint32_t max_binding_array_elements_per_shader_stage = 0;
};

struct AdapterInfo {
  std::string name;
  AdapterKind kind = AdapterKind::other;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
};

struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  uint32_t usage = 0;
};

struct TextureDescriptor {
  std::string label;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t array_layers = 1;
  uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::rgba8unorm;
  uint32_t usage = 0;
};

struct TextureViewDescriptor {
  std::string label;
  TextureViewDimension dimension = TextureViewDimension::d2;
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = 0;  // 0: every level from the base on
  uint32_t base_array_layer = 0;
  uint32_t array_layer_count = 0;  // 0: every layer from the base on
};

enum class FilterMode : uint8_t { nearest, linear };
enum class AddressMode : uint8_t { clamp_to_edge, repeat, mirror_repeat };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::clamp_to_edge;
  AddressMode address_mode_v = AddressMode::clamp_to_edge;
  FilterMode mag_filter = FilterMode::nearest;
  FilterMode min_filter = FilterMode::nearest;
  FilterMode mipmap_filter = FilterMode::nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

enum class BindingType : uint8_t {
  uniform_buffer,
  storage_buffer,
  read_only_storage_buffer,
  texture_2d,
  texture_2d_array,
  sampler
};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  uint32_t visibility = 0;  // ShaderStage bits
  BindingType type = BindingType::uniform_buffer;
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;
  bool filterable = true;  // textures: filterable float; samplers: filtering
  uint32_t count = 0;      // binding arrays only (needs the binding-array features)
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct VertexAttribute {
  enum class Format : uint8_t { float32x2, float32x4, uint32x4, uint32 };
  Format format = Format::float32x4;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  uint64_t array_stride = 0;
  bool step_per_instance = false;
  std::vector<VertexAttribute> attributes;
};

enum class PrimitiveTopology : uint8_t { triangle_list, triangle_strip };
enum class BlendState : uint8_t { none, source_over, screen };

// An override constant of a shader, set by its name at pipeline creation.
struct ConstantEntry {
  std::string name;
  double value = 0;
};

enum class LoadOp : uint8_t { clear, load };

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class MapMode : uint8_t { read };

}  // namespace pelm::gpu
