/*
 * Turns plain descriptors into Vulkan shader modules, layouts, bind groups, pipelines and query
 * sets. Each creation method fills a shared state object, checks the descriptor, and only then
 * calls Vulkan; a failure marks the state invalid and still returns a handle to it, which later
 * calls refuse as input. On a lost device the methods stop after their checks and return a state
 * without a Vulkan handle that is not marked invalid. Objects build on each other: bind group
 * layouts feed pipeline layouts and bind groups, and pipelines need a pipeline layout and shader
 * modules. The device's object counter goes up once per Vulkan object made, and the destructors
 * hand the handles back.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace detail {
namespace {

// Each known bit is translated on its own, so stages combine freely, and bits outside these three
// are dropped.
VkShaderStageFlags vk_stages(uint32_t visibility) {
  VkShaderStageFlags f = 0;
  if (visibility & ShaderStage::vertex) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (visibility & ShaderStage::fragment) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (visibility & ShaderStage::compute) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

// The layout and the later descriptor writes both take their type from here, which keeps them
// equal as Vulkan requires. Read-only and writable storage buffers share one type because Vulkan
// has no separate read-only one.
VkDescriptorType vk_descriptor(const BindGroupLayoutEntry& e) {
  switch (e.type) {
    case BindingType::uniform_buffer:
      return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                  : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::storage_buffer:
    case BindingType::read_only_storage_buffer:
      return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                  : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::texture_2d:
    case BindingType::texture_2d_array:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingType::sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  // Each case above returns; this line only serves a value outside the listed kinds.
  return VK_DESCRIPTOR_TYPE_SAMPLER;
}

bool is_buffer(BindingType t) {
  return t == BindingType::uniform_buffer || t == BindingType::storage_buffer ||
         t == BindingType::read_only_storage_buffer;
}

// The specialisation data for a stage's override constants; false when one is unknown.
struct Specialization {
  // Entry k describes the word at byte offset 4 * k in data.
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<uint32_t> data;
  // Points into the two vectors above, so this object must stay alive and unchanged until the
  // pipeline has been created.
  VkSpecializationInfo info{};
};

// Every resource the entry point uses must be in the layout, of the same kind and visible to
// the stage; otherwise the reason.
std::string check_bindings(const ProgrammableStage& stage, uint32_t stage_bit,
                           const PipelineLayoutState& layout) {
  for (const auto& b : stage.module.state->bindings) {
    // A binding that names no entry points counts as used by all of them; otherwise it is skipped
    // unless this stage's entry point is listed.
    if (!b.entry_points.empty() && std::find(b.entry_points.begin(), b.entry_points.end(),
                                             stage.entry_point) == b.entry_points.end())
      continue;
    std::string where = "group " + std::to_string(b.set) + " binding " + std::to_string(b.binding);
    if (b.set >= layout.groups.size()) return "the shader's " + where + " is not in the layout";
    // The shader's set number is the position of the group in the pipeline layout; the range check
    // above must come first.
    const auto& entries = layout.groups[b.set]->entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const BindGroupLayoutEntry& e) { return e.binding == b.binding; });
    if (it == entries.end()) return "the shader's " + where + " is not in the layout";
    // Kind here means buffer or not a buffer; finer differences are not compared.
    if (is_buffer(it->type) != b.buffer)
      return "the shader's " + where + " is of another kind in the layout";
    if (!(it->visibility & stage_bit))
      return "the layout's " + where + " is not visible to the stage";
  }
  // An empty text means that all bindings fit; callers test for exactly that.
  return {};
}

// Looks up each constant by name and stores its value as one 32-bit word in the type the shader
// declares. On failure, error holds the reason and out may be half filled with info still unset,
// so the caller must drop it.
bool specialize(const ShaderModuleState& module, const std::vector<ConstantEntry>& constants,
                Specialization& out, std::string& error) {
  for (const ConstantEntry& c : constants) {
    auto it = std::find_if(module.constants.begin(), module.constants.end(),
                           [&](const auto& k) { return k.name == c.name; });
    if (it == module.constants.end()) {
      error = "the shader has no override constant \"" + c.name + "\"";
      return false;
    }
    // This has to come before the integer conversions: clamping does not remove a NaN, and
    // converting one to an integer is undefined.
    if (!std::isfinite(c.value)) {
      error = "override constant \"" + c.name + "\" is not a finite number";
      return false;
    }
    uint32_t word = 0;
    using Type = ShaderModuleState::Constant::Type;
    switch (it->type) {
      case Type::f32: {
        float f = static_cast<float>(c.value);
        // Copies the bit pattern rather than the number, so 1.0 becomes 0x3F800000.
        std::memcpy(&word, &f, 4);
        break;
      }
      case Type::boolean:
        // Any non-zero value becomes 1, since Vulkan booleans are 32-bit words holding 0 or 1.
        word = c.value != 0;
        break;
      case Type::i32:
        // Out-of-range values are clamped and fractions cut towards zero: -1.7 becomes -1, stored
        // as 0xFFFFFFFF.
        word = static_cast<uint32_t>(
            static_cast<int32_t>(std::clamp(c.value, -2147483648.0, 2147483647.0)));
        break;
      case Type::u32:
        // Negative values become 0, and 5e9 becomes 4294967295.
        word = static_cast<uint32_t>(std::clamp(c.value, 0.0, 4294967295.0));
        break;
    }
    // The offset is read before the word is appended, so the third constant gets 2 * 4 = 8.
    // Swapping these two lines would shift each offset by one word.
    out.entries.push_back({it->id, static_cast<uint32_t>(out.data.size() * 4), 4});
    out.data.push_back(word);
  }
  // The pointers are taken after the loop because appending can move the vectors' storage. With no
  // constants both counts are zero and the shader's defaults apply.
  out.info.mapEntryCount = static_cast<uint32_t>(out.entries.size());
  out.info.pMapEntries = out.entries.data();
  out.info.dataSize = out.data.size() * 4;
  out.info.pData = out.data.data();
  return true;
}

}  // namespace

ShaderModuleState::~ShaderModuleState() {
  release_handle(*this, module, vkDestroyShaderModule);
}
BindGroupLayoutState::~BindGroupLayoutState() {
  release_handle(*this, layout, vkDestroyDescriptorSetLayout);
}
PipelineLayoutState::~PipelineLayoutState() {
  release_handle(*this, layout, vkDestroyPipelineLayout);
}
PipelineState::~PipelineState() {
  release_handle(*this, pipeline, vkDestroyPipeline);
}
QuerySetState::~QuerySetState() {
  release_handle(*this, pool, vkDestroyQueryPool);
}
// Unlike the five states above, which own handles that are destroyed, a descriptor set goes back
// to its pool. Vulkan allows this only for pools created with the flag for freeing single sets.
BindGroupState::~BindGroupState() {
  // There is nothing to free when validation failed or the device was lost before a set was
  // allocated.
  if (!set || !device) return;
  // The handles are copied so that the deferred callback does not reach into this object, which
  // may be gone when it runs.
  VkDescriptorSet s = set;
  VkDescriptorPool p = pool;
  device->defer(last_use, [s, p](DeviceState& d) {
    vkFreeDescriptorSets(d.device, p, 1, &s);
    // Balances the increment made in create_bind_group.
    --d.objects;
  });
}

}  // namespace detail

// Gives the requested number even when creation failed, because the count is stored before it is
// checked.
uint32_t QuerySet::count() const {
  return state->count;
}

ShaderModule Device::create_shader_module(std::string label, std::span<const unsigned char> spirv) {
  // Copying into words gives the 4-byte alignment that the other overload needs and a byte span
  // does not promise.
  std::vector<uint32_t> words(spirv.size() / 4);
  std::memcpy(words.data(), spirv.data(), words.size() * 4);
  // A length that is not a whole number of words is turned into empty input, which the other
  // overload rejects as too short. For 22 bytes, five words are copied and then dropped because
  // two bytes remain.
  if (spirv.size() % 4 != 0) words.clear();
  return create_shader_module(std::move(label), words);
}

ShaderModule Device::create_shader_module(std::string label, std::span<const uint32_t> spirv) {
  auto m = std::make_shared<detail::ShaderModuleState>();
  m->device = state;
  m->label = label;
  // A SPIR-V module starts with a five-word header whose first word is this magic number. Words in
  // the opposite byte order fail here as well.
  if (spirv.size() < 5 || spirv[0] != 0x07230203) {
    state->raise(ErrorType::validation, "shader module \"" + label + "\": not SPIR-V");
    m->invalid = true;
    return ShaderModule{m};
  }
  // Both tables are read before the lost-device return, so pipelines built from this module can
  // still check their constants and bindings.
  m->constants = detail::spec_constants(spirv);
  m->bindings = detail::shader_bindings(spirv);
  if (state->lost) return ShaderModule{m};
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = spirv.size() * 4;
  info.pCode = spirv.data();
  if (!state->check(vkCreateShaderModule(state->device, &info, nullptr, &m->module),
                    "creating a shader module")) {
    m->invalid = true;
    return ShaderModule{m};
  }
  ++state->objects;
  return ShaderModule{m};
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
  auto l = std::make_shared<detail::BindGroupLayoutState>();
  l->device = state;
  l->label = desc.label;
  l->entries = desc.entries;
  // Sorting puts equal binding numbers side by side, so comparing with the previous entry finds
  // duplicates. It also makes bind groups record dynamic buffers by rising binding number, the
  // order in which Vulkan expects their offsets.
  std::sort(l->entries.begin(), l->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "bind group layout \"" + desc.label + "\": " + why);
    l->invalid = true;
    return BindGroupLayout{l};
  };
  // Binding arrays need all three features together; one alone does not enable them.
  bool arrays = state->features.texture_binding_array && state->features.non_uniform_indexing &&
                state->features.partially_bound_binding_array;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  std::vector<VkDescriptorBindingFlags> flags;
  for (size_t i = 0; i < l->entries.size(); ++i) {
    const auto& e = l->entries[i];
    if (i > 0 && l->entries[i - 1].binding == e.binding)
      return fail("binding " + std::to_string(e.binding) + " appears twice");
    if (e.binding >= state->limits.max_bindings_per_bind_group)
      return fail("binding number too large");
    if (e.has_dynamic_offset && !detail::is_buffer(e.type))
      return fail("only buffers take dynamic offsets");
    // A count of 0 means a single resource and not an array. Arrays of samplers are refused
    // whatever the features.
    if (e.count > 0 && (!arrays || e.type == BindingType::sampler ||
                        e.count > state->limits.max_binding_array_elements_per_shader_stage))
      return fail("binding arrays need the binding-array features and limit");
    if (e.has_dynamic_offset) ++l->dynamic_count;
    // Vulkan would treat zero descriptors as a reserved, empty binding, so a count of 0 is passed
    // as 1.
    bindings.push_back({e.binding, detail::vk_descriptor(e), std::max(1u, e.count),
                        detail::vk_stages(e.visibility), nullptr});
    // One flag is pushed per binding, in step with bindings, because Vulkan matches the two lists
    // by position. Arrays are marked as partially bound so that they may have unfilled slots.
    flags.push_back(e.count > 0 ? VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT : 0);
  }
  if (state->lost) return BindGroupLayout{l};
  VkDescriptorSetLayoutBindingFlagsCreateInfo fi{
      VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
  fi.bindingCount = static_cast<uint32_t>(flags.size());
  fi.pBindingFlags = flags.data();
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // Without the features the flags are left out. Nothing is lost by that, since entries with a
  // count were refused above and the flags are then all zero.
  info.pNext = arrays ? &fi : nullptr;
  info.bindingCount = static_cast<uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  if (!state->check(vkCreateDescriptorSetLayout(state->device, &info, nullptr, &l->layout),
                    "creating a bind group layout")) {
    l->invalid = true;
    return BindGroupLayout{l};
  }
  ++state->objects;
  return BindGroupLayout{l};
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
  auto l = std::make_shared<detail::PipelineLayoutState>();
  l->device = state;
  l->label = desc.label;
  std::vector<VkDescriptorSetLayout> sets;
  for (const BindGroupLayout& g : desc.bind_group_layouts) {
    // The size is tested before the append, so exactly max_bind_groups layouts are accepted: with
    // a limit of 4, the fifth fails.
    if (!g || g.state->invalid || sets.size() >= state->limits.max_bind_groups) {
      state->raise(ErrorType::validation,
                   "pipeline layout \"" + desc.label + "\": bad bind group layouts");
      l->invalid = true;
      return PipelineLayout{l};
    }
    // The order is kept because the position becomes the shader's set number, which check_bindings
    // uses as an index.
    l->groups.push_back(g.state);
    sets.push_back(g.state->layout);
  }
  if (state->lost) return PipelineLayout{l};
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = static_cast<uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  if (!state->check(vkCreatePipelineLayout(state->device, &info, nullptr, &l->layout),
                    "creating a pipeline layout")) {
    l->invalid = true;
    return PipelineLayout{l};
  }
  ++state->objects;
  return PipelineLayout{l};
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) {
  auto g = std::make_shared<detail::BindGroupState>();
  g->device = state;
  g->label = desc.label;
  g->layout = desc.layout.state;
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "bind group \"" + desc.label + "\": " + why);
    g->invalid = true;
    return BindGroup{g};
  };
  if (!desc.layout || desc.layout.state->invalid) return fail("invalid layout");
  const auto& entries = desc.layout.state->entries;
  // Equal counts plus the search for each layout binding below also catch unknown and repeated
  // numbers. For a layout with bindings 0 and 1, entries 0 and 5 have the right count, but binding
  // 1 is then reported.
  if (desc.entries.size() != entries.size()) return fail("entries do not match the layout");
  std::vector<VkWriteDescriptorSet> writes;
  std::vector<VkDescriptorBufferInfo> buffer_infos;
  std::vector<VkDescriptorImageInfo> image_infos;
  // The writes keep pointers into the two info vectors, so these must not grow past their reserved
  // size; a reallocation would leave earlier writes pointing at freed memory. Each layout entry
  // adds at most one buffer info.
  buffer_infos.reserve(entries.size());
  size_t image_count = 0;
  // An entry adds either its list of views or one sampler or view, so the larger of 1 and the list
  // size is an upper bound.
  for (const BindGroupEntry& e : desc.entries)
    image_count += std::max<size_t>(1, e.texture_views.size());
  image_infos.reserve(image_count);
  for (const auto& le : entries) {
    auto it = std::find_if(desc.entries.begin(), desc.entries.end(),
                           [&](const BindGroupEntry& e) { return e.binding == le.binding; });
    std::string where = "binding " + std::to_string(le.binding) + ": ";
    if (it == desc.entries.end()) return fail(where + "missing");
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = le.binding;
    w.descriptorType = detail::vk_descriptor(le);
    w.descriptorCount = 1;
    if (detail::is_buffer(le.type)) {
      if (!it->buffer || !it->buffer->buffer || it->buffer->buffer.state->invalid)
        return fail(where + "needs a valid buffer");
      const auto& bb = *it->buffer;
      auto& b = *bb.buffer.state;
      // Both storage kinds ask for the same usage flag.
      uint32_t need =
          le.type == BindingType::uniform_buffer ? BufferUsage::uniform : BufferUsage::storage;
      if (!(b.usage & need)) return fail(where + "the buffer lacks the binding's usage");
      // Must precede the subtractions below, which are unsigned and would wrap round for an offset
      // past the end.
      if (bb.offset > b.size) return fail(where + "offset past the buffer");
      // A size of 0 means the rest of the buffer: at offset 256 in a buffer of 1024 bytes that is
      // 768.
      uint64_t size = bb.size ? bb.size : b.size - bb.offset;
      // Comparing with the remaining bytes avoids adding offset and size, a sum that could
      // overflow.
      if (size > b.size - bb.offset) return fail(where + "range past the buffer");
      // A fixed multiple of 256 covers the largest offset alignment that Vulkan lets a device
      // demand.
      if (bb.offset % 256 != 0) return fail(where + "offset not a multiple of 256");
      // The size can still be 0 here when the offset equals the buffer's size, and Vulkan does not
      // accept an empty range.
      if (size == 0 || size < le.min_binding_size)
        return fail(where + "range below the minimum binding size");
      uint64_t max = le.type == BindingType::uniform_buffer
                         ? state->limits.max_uniform_buffer_binding_size
                         : state->limits.max_storage_buffer_binding_size;
      if (size > max) return fail(where + "range above the binding size limit");
      if (le.type != BindingType::uniform_buffer && size % 4 != 0)
        return fail(where + "storage range not a multiple of 4");
      // Records the size worked out above, not the 0 that the descriptor may have held.
      g->buffers.push_back({bb.buffer.state, bb.offset, size, le.type, le.has_dynamic_offset});
      buffer_infos.push_back({b.buffer, bb.offset, size});
      w.pBufferInfo = &buffer_infos.back();
    } else if (le.type == BindingType::sampler) {
      if (!it->sampler || it->sampler.state->invalid) return fail(where + "needs a valid sampler");
      g->samplers.push_back(it->sampler.state);
      // Vulkan ignores the view and the image layout for a plain sampler, so both stay empty.
      image_infos.push_back(
          {it->sampler.state->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
      w.pImageInfo = &image_infos.back();
    } else {
      // Gives a single view somewhere to live, so that views can refer to a list in both cases
      // without copying the array case.
      std::vector<TextureView> one;
      const std::vector<TextureView>& views =
          le.count ? it->texture_views : (one = {it->texture_view});
      // An array may hold fewer views than the layout allows but not none; a binding that is not
      // an array needs exactly one.
      if (views.empty() || views.size() > std::max(1u, le.count))
        return fail(where + "wrong view count");
      auto want = le.type == BindingType::texture_2d ? TextureViewDimension::d2
                                                     : TextureViewDimension::d2_array;
      w.descriptorCount = static_cast<uint32_t>(views.size());
      // Points at the slot that the next append will fill. The views then lie one after another
      // from there, as a write with several descriptors requires.
      w.pImageInfo = image_infos.data() + image_infos.size();
      for (const TextureView& v : views) {
        if (!v || v.state->invalid) return fail(where + "needs a valid texture view");
        if (v.state->desc.dimension != want) return fail(where + "view dimension does not match");
        if (!(v.state->texture->desc.usage & TextureUsage::texture_binding))
          return fail(where + "the texture lacks texture-binding usage");
        g->views.push_back(v.state);
        image_infos.push_back(
            {VK_NULL_HANDLE, v.state->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
      }
    }
    // The target set does not exist yet; it is filled in below once one has been allocated.
    writes.push_back(w);
  }
  if (state->lost) return BindGroup{g};
  // Allocation comes after the checks, so a rejected descriptor does not use up a descriptor set.
  g->set = state->allocate_set(desc.layout.state->layout, &g->pool);
  if (!g->set) {
    g->invalid = true;
    return BindGroup{g};
  }
  for (auto& w : writes) w.dstSet = g->set;
  // Vulkan reads the writes and the info vectors during this call, so these locals need to live
  // only until it returns.
  vkUpdateDescriptorSets(state->device, static_cast<uint32_t>(writes.size()), writes.data(), 0,
                         nullptr);
  ++state->objects;
  return BindGroup{g};
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
  auto p = std::make_shared<detail::PipelineState>();
  p->device = state;
  p->label = desc.label;
  p->layout = desc.layout.state;
  p->vertex_buffers = static_cast<uint32_t>(desc.buffers.size());
  p->color_format = desc.color_format;
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "render pipeline \"" + desc.label + "\": " + why);
    p->invalid = true;
    return RenderPipeline{p};
  };
  if (!desc.layout || desc.layout.state->invalid) return fail("invalid layout");
  if (!desc.vertex.module || desc.vertex.module.state->invalid || !desc.fragment.module ||
      desc.fragment.module.state->invalid)
    return fail("invalid shader module");
  if (desc.buffers.size() > state->limits.max_vertex_buffers)
    return fail("too many vertex buffers");
  std::string error;
  // These must outlive vkCreateGraphicsPipelines, because the stage structures point to their info
  // members.
  detail::Specialization vs, fs;
  // The vertex constants come first and a failure there skips the fragment ones, so error names
  // the first problem found.
  if (!detail::specialize(*desc.vertex.module.state, desc.vertex.constants, vs, error) ||
      !detail::specialize(*desc.fragment.module.state, desc.fragment.constants, fs, error))
    return fail(error);
  if (error = detail::check_bindings(desc.vertex, ShaderStage::vertex, *desc.layout.state);
      !error.empty())
    return fail(error);
  if (error = detail::check_bindings(desc.fragment, ShaderStage::fragment, *desc.layout.state);
      !error.empty())
    return fail(error);
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // The buffer's position i becomes its Vulkan binding number, and the attributes below refer to
  // it.
  for (uint32_t i = 0; i < desc.buffers.size(); ++i) {
    const auto& b = desc.buffers[i];
    if (b.array_stride > state->limits.max_vertex_buffer_array_stride || b.array_stride % 4 != 0)
      return fail("bad vertex stride");
    bindings.push_back(
        {i, static_cast<uint32_t>(b.array_stride),
         b.step_per_instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const auto& a : b.attributes) {
      // Starts from the values for float32x4, so that case changes nothing, and uint32x4 replaces
      // only the format because it is 16 bytes as well.
      VkFormat f = VK_FORMAT_R32G32B32A32_SFLOAT;
      uint64_t size = 16;
      switch (a.format) {
        case VertexAttribute::Format::float32x2:
          f = VK_FORMAT_R32G32_SFLOAT;
          size = 8;
          break;
        case VertexAttribute::Format::float32x4:
          break;
        case VertexAttribute::Format::uint32x4:
          f = VK_FORMAT_R32G32B32A32_UINT;
          break;
        case VertexAttribute::Format::uint32:
          f = VK_FORMAT_R32_UINT;
          size = 4;
          break;
      }
      if (a.offset + size > std::max<uint64_t>(b.array_stride, 2048) ||
          a.shader_location >= state->limits.max_vertex_attributes)
        return fail("bad vertex attribute");
      attributes.push_back({a.shader_location, i, f, static_cast<uint32_t>(a.offset)});
    }
  }
  if (state->lost) return RenderPipeline{p};
  VkPipelineShaderStageCreateInfo stages[2] = {
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = desc.vertex.module.state->module;
  // The name is not copied here; it stays valid because desc outlives the creation call.
  stages[0].pName = desc.vertex.entry_point.c_str();
  stages[0].pSpecializationInfo = &vs.info;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = desc.fragment.module.state->module;
  stages[1].pName = desc.fragment.entry_point.c_str();
  stages[1].pSpecializationInfo = &fs.info;
  VkPipelineVertexInputStateCreateInfo vi{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo ia{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  // Anything other than a strip is drawn as a triangle list.
  ia.topology = desc.topology == PrimitiveTopology::triangle_strip
                    ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                    : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // Only the counts are fixed. The rectangles are left null because viewport and scissor are
  // dynamic states below, so they must be set while recording, before a draw.
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  // Triangles are drawn whichever way they wind, so frontFace does not decide what is visible.
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState blend{};
  // All four channels are written; each bit stands for one of red, green, blue and alpha.
  blend.colorWriteMask = 0xF;
  if (desc.blend != BlendState::none) {
    blend.blendEnable = VK_TRUE;
    // The source is added unscaled, which expects colours already multiplied by alpha. A stored
    // 0.25 with alpha 0.5 over 0.8 gives 0.25 + 0.8 * 0.5 = 0.65. Screen scales the target by one
    // minus the source colour instead: 0.5 over 0.5 gives 0.75.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = desc.blend == BlendState::screen
                                    ? VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR
                                    : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    // Alpha is combined the same way in both modes: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &blend;
  VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = 2;
  dy.pDynamicStates = dynamic;
  VkFormat format = detail::vk_format(desc.color_format);
  // No render pass object is used: the pipeline learns its target format from this structure,
  // chained into info below, and must be used with a colour target of that format.
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vi;
  info.pInputAssemblyState = &ia;
  info.pViewportState = &vp;
  info.pRasterizationState = &rs;
  info.pMultisampleState = &ms;
  info.pColorBlendState = &cb;
  info.pDynamicState = &dy;
  info.layout = desc.layout.state->layout;
  if (!state->check(
          vkCreateGraphicsPipelines(state->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline),
          "creating a render pipeline")) {
    p->invalid = true;
    return RenderPipeline{p};
  }
  ++state->objects;
  return RenderPipeline{p};
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& desc) {
  auto p = std::make_shared<detail::PipelineState>();
  p->device = state;
  p->label = desc.label;
  p->layout = desc.layout.state;
  // Render and compute pipelines share one state type, and this flag tells them apart.
  p->compute = true;
  auto fail = [&](std::string why) {
    state->raise(ErrorType::validation, "compute pipeline \"" + desc.label + "\": " + why);
    p->invalid = true;
    return ComputePipeline{p};
  };
  if (!desc.layout || desc.layout.state->invalid) return fail("invalid layout");
  if (!desc.compute.module || desc.compute.module.state->invalid)
    return fail("invalid shader module");
  std::string error;
  detail::Specialization cs;
  if (!detail::specialize(*desc.compute.module.state, desc.compute.constants, cs, error))
    return fail(error);
  if (error = detail::check_bindings(desc.compute, ShaderStage::compute, *desc.layout.state);
      !error.empty())
    return fail(error);
  if (state->lost) return ComputePipeline{p};
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  // Sets the structure type and zeroes the remaining fields, so it has to come before the
  // assignments below.
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = desc.compute.module.state->module;
  info.stage.pName = desc.compute.entry_point.c_str();
  // As for render pipelines, cs must stay alive until the creation call has returned.
  info.stage.pSpecializationInfo = &cs.info;
  info.layout = desc.layout.state->layout;
  if (!state->check(
          vkCreateComputePipelines(state->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline),
          "creating a compute pipeline")) {
    p->invalid = true;
    return ComputePipeline{p};
  }
  ++state->objects;
  return ComputePipeline{p};
}

QuerySet Device::create_timestamp_query_set(std::string label, uint32_t count) {
  auto q = std::make_shared<detail::QuerySetState>();
  q->device = state;
  q->label = label;
  q->count = count;
  // Both 1 and 4096 are accepted; 0 is refused because Vulkan does not allow an empty query pool.
  if (!state->features.timestamp_query || count == 0 || count > 4096) {
    state->raise(ErrorType::validation,
                 "query set \"" + label + "\": needs the timestamp feature and 1 to 4096 queries");
    q->invalid = true;
    return QuerySet{q};
  }
  if (state->lost) return QuerySet{q};
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = count;
  if (!state->check(vkCreateQueryPool(state->device, &info, nullptr, &q->pool),
                    "creating a query set")) {
    q->invalid = true;
    return QuerySet{q};
  }
  // New queries start in an undefined state and must be reset before their first use. Resetting
  // from the host avoids recording a command for it, but needs Vulkan's host query reset feature.
  vkResetQueryPool(state->device, q->pool, 0, count);
  ++state->objects;
  return QuerySet{q};
}

}  // namespace pelm::gpu
