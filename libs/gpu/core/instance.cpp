/*
 * Sets up the Vulkan instance, describes the machine's GPUs as adapters and opens a device on one
 * of them. Instance::create builds the shared instance state, adapters() runs describe on each
 * physical device, request_adapter picks one result, and request_device checks the caller's wishes
 * against what describe recorded before it creates the device. Each later state holds a shared
 * pointer to the earlier one, device to adapter to instance, so the Vulkan instance outlives what
 * was made from it. Failures of create, request_adapter and request_device come back as a sentence
 * in std::expected.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/internal/state.h"

namespace pelm::gpu {
namespace detail {

// Destroys the messenger before the instance, since it is a child object of that instance. Both
// checks matter: create can drop a state whose instance was never made, and without validation
// there is no messenger.
InstanceState::~InstanceState() {
  if (messenger) {
    // Extension functions are not exported by the loader as core ones are, so the pointer is
    // looked up through the instance, which must still exist here.
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  // With validation on, this call can still report through on_debug_message. That works because
  // members such as debug_message live until the destructor's body has ended.
  if (instance) vkDestroyInstance(instance, nullptr);
}

namespace {

// Vulkan calls this on whichever thread made the reported call, so debug_message can run on
// several threads. The user pointer is the InstanceState that create put in pUserData.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* user) {
  auto* state = static_cast<InstanceState*>(user);
  // The severity bits grow with seriousness, so one comparison lets warnings and errors through
  // and drops info and verbose.
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT && state->debug_message) {
    state->debug_message(data && data->pMessage ? data->pMessage : "(no message)");
  }
  // VK_FALSE lets the Vulkan call that caused the message go on; VK_TRUE would abort it.
  return VK_FALSE;
}

// Asks twice, as Vulkan enumerations do: first for the count, then for that many entries. The null
// layer name leaves out extensions that come from an explicitly enabled layer.
bool has_instance_extension(const char* name) {
  uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> all(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, all.data());
  return std::any_of(all.begin(), all.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Same two-step query, but for one physical device: device extensions differ between GPUs, unlike
// the instance extensions above.
bool has_device_extension(VkPhysicalDevice pd, const char* name) {
  uint32_t n = 0;
  vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> all(n);
  vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, all.data());
  return std::any_of(all.begin(), all.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Lets create fail with a clear sentence of its own before it names a layer the loader does not
// know.
bool has_layer(const char* name) {
  uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> layers(n);
  vkEnumerateInstanceLayerProperties(&n, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

// The default also takes device types added to Vulkan later, so an unknown type is still listed
// and ranked as other.
AdapterKind kind_of(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return AdapterKind::discrete_gpu;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return AdapterKind::integrated_gpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return AdapterKind::virtual_gpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return AdapterKind::cpu;
    default:
      return AdapterKind::other;
  }
}

// Reads an adapter's name, features and limits; none when it lacks Vulkan 1.3 or a queue that
// does graphics and compute.
std::optional<AdapterState> describe(VkPhysicalDevice pd) {
  // Chained to the properties query below through pNext, so one call fills both; maxBufferSize is
  // read from it further down.
  VkPhysicalDeviceMaintenance4Properties m4{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
  VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &m4};
  vkGetPhysicalDeviceProperties2(pd, &props);
  const VkPhysicalDeviceProperties& p = props.properties;
  // Versions are packed with the major and minor numbers above the patch, so a plain integer
  // comparison orders them: 1.2.200 is below 1.3.0, and 1.3.5 passes.
  if (p.apiVersion < VK_API_VERSION_1_3) return std::nullopt;
  // The structs are linked f to f12 to f13, each declared before the one that points to it, and a
  // single query fills all three.
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &f13};
  VkPhysicalDeviceFeatures2 f{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
  vkGetPhysicalDeviceFeatures2(pd, &f);
  // request_device turns these four on without asking the adapter again, so a GPU that lacks one
  // must be dropped here.
  if (!f13.dynamicRendering || !f13.synchronization2 || !f12.timelineSemaphore ||
      !f12.hostQueryReset)
    return std::nullopt;
  uint32_t nq = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, nullptr);
  std::vector<VkQueueFamilyProperties> queues(nq);
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &nq, queues.data());
  AdapterState a;
  a.physical = pd;
  // UINT32_MAX stands for no family found and is tested after the loop.
  a.queue_family = UINT32_MAX;
  for (uint32_t i = 0; i < nq; ++i) {
    // Both bits must be set. With graphics as 1 and compute as 2, flags of 7 give 7 & 3 = 3 and
    // match, while a compute and transfer family with 6 gives 2 and is passed over. The first
    // match wins.
    if ((queues[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
        (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) {
      a.queue_family = i;
      // Zero valid bits mean this family cannot write timestamps, so the feature depends on the
      // chosen family as well as on the device-wide limit.
      a.features.timestamp_query =
          queues[i].timestampValidBits > 0 && p.limits.timestampComputeAndGraphics;
      break;
    }
  }
  if (a.queue_family == UINT32_MAX) return std::nullopt;
  a.info = {p.deviceName, kind_of(p.deviceType), p.vendorID, p.deviceID};
  // Nanoseconds per timestamp tick, needed to turn query results into time.
  a.timestamp_period = p.limits.timestampPeriod;
  a.features.texture_binding_array = f12.runtimeDescriptorArray;
  // One flag covers sampled textures and storage buffers, so both must be there; request_device
  // later enables both for it.
  a.features.non_uniform_indexing = f12.shaderSampledImageArrayNonUniformIndexing &&
                                    f12.shaderStorageBufferArrayNonUniformIndexing;
  a.features.partially_bound_binding_array = f12.descriptorBindingPartiallyBound;
  const VkPhysicalDeviceLimits& l = p.limits;
  // A limit not assigned below, such as max_bindings_per_bind_group, keeps its initial value, and
  // limit_excess then uses that value as the ceiling.
  Limits& o = a.limits;
  o.max_texture_dimension_1d = l.maxImageDimension1D;
  o.max_texture_dimension_2d = l.maxImageDimension2D;
  o.max_texture_dimension_3d = l.maxImageDimension3D;
  o.max_texture_array_layers = l.maxImageArrayLayers;
  // Capped at 8 even where the driver allows more: 32 becomes 8, while 4 stays 4.
  o.max_bind_groups = std::min<uint32_t>(l.maxBoundDescriptorSets, 8);
  o.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
  o.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
  o.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  o.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  o.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  o.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  o.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  o.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  // Raised to at least 256 bytes: a driver that needs 64 is reported as 256, one that needs 512
  // stays at 512. A stricter offset still satisfies the driver, as Vulkan alignments are powers of
  // two.
  o.min_uniform_buffer_offset_alignment =
      std::max<uint32_t>(256, static_cast<uint32_t>(l.minUniformBufferOffsetAlignment));
  o.min_storage_buffer_offset_alignment =
      std::max<uint32_t>(256, static_cast<uint32_t>(l.minStorageBufferOffsetAlignment));
  o.max_vertex_buffers = l.maxVertexInputBindings;
  o.max_buffer_size = m4.maxBufferSize;
  o.max_vertex_attributes = l.maxVertexInputAttributes;
  o.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  o.max_color_attachments = l.maxColorAttachments;
  o.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
  o.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
  o.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
  o.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
  o.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
  // One number has to hold for x, y and z, so the smallest axis counts: 65535, 65535 and 1024 give
  // 1024.
  o.max_compute_workgroups_per_dimension =
      std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1],
                l.maxComputeWorkGroupCount[2]});
  // Binding arrays are offered only with all three features together. Otherwise the limit is 0,
  // and limit_excess refuses a request for even one element.
  bool arrays = a.features.texture_binding_array && a.features.non_uniform_indexing &&
                a.features.partially_bound_binding_array;
  o.max_binding_array_elements_per_shader_stage = arrays ? l.maxPerStageDescriptorSampledImages : 0;
  return a;
}

// The first limit asked above what the adapter offers, as a sentence; empty when all fit.
std::string limit_excess(const Limits& want, const Limits& have) {
  // Each row pairs a printed name with a pointer to a Limits member, so one loop can compare them
  // all. Two row types are needed because a member pointer is tied to its field's width. A new
  // limit needs a row here, or a request above the adapter's value goes unnoticed.
  struct U32 {
    const char* name;
    uint32_t Limits::*field;
  };
  struct U64 {
    const char* name;
    uint64_t Limits::*field;
  };
  static constexpr U32 u32[] = {
      {"max_texture_dimension_1d", &Limits::max_texture_dimension_1d},
      {"max_texture_dimension_2d", &Limits::max_texture_dimension_2d},
      {"max_texture_dimension_3d", &Limits::max_texture_dimension_3d},
      {"max_texture_array_layers", &Limits::max_texture_array_layers},
      {"max_bind_groups", &Limits::max_bind_groups},
      {"max_bindings_per_bind_group", &Limits::max_bindings_per_bind_group},
      {"max_dynamic_uniform_buffers_per_pipeline_layout",
       &Limits::max_dynamic_uniform_buffers_per_pipeline_layout},
      {"max_dynamic_storage_buffers_per_pipeline_layout",
       &Limits::max_dynamic_storage_buffers_per_pipeline_layout},
      {"max_sampled_textures_per_shader_stage", &Limits::max_sampled_textures_per_shader_stage},
      {"max_samplers_per_shader_stage", &Limits::max_samplers_per_shader_stage},
      {"max_storage_buffers_per_shader_stage", &Limits::max_storage_buffers_per_shader_stage},
      {"max_uniform_buffers_per_shader_stage", &Limits::max_uniform_buffers_per_shader_stage},
      {"max_vertex_buffers", &Limits::max_vertex_buffers},
      {"max_vertex_attributes", &Limits::max_vertex_attributes},
      {"max_vertex_buffer_array_stride", &Limits::max_vertex_buffer_array_stride},
      {"max_color_attachments", &Limits::max_color_attachments},
      {"max_compute_workgroup_storage_size", &Limits::max_compute_workgroup_storage_size},
      {"max_compute_invocations_per_workgroup", &Limits::max_compute_invocations_per_workgroup},
      {"max_compute_workgroup_size_x", &Limits::max_compute_workgroup_size_x},
      {"max_compute_workgroup_size_y", &Limits::max_compute_workgroup_size_y},
      {"max_compute_workgroup_size_z", &Limits::max_compute_workgroup_size_z},
      {"max_compute_workgroups_per_dimension", &Limits::max_compute_workgroups_per_dimension},
      {"max_binding_array_elements_per_shader_stage",
       &Limits::max_binding_array_elements_per_shader_stage},
  };
  static constexpr U64 u64[] = {
      {"max_uniform_buffer_binding_size", &Limits::max_uniform_buffer_binding_size},
      {"max_storage_buffer_binding_size", &Limits::max_storage_buffer_binding_size},
      {"max_buffer_size", &Limits::max_buffer_size},
  };
  // Equal values pass. Asking 16384 for max_texture_dimension_2d of an adapter with 8192 returns
  // "limit max_texture_dimension_2d of 16384 is above the adapter's 8192". With several excesses,
  // table order decides which is named, the 32-bit ones first.
  for (const U32& f : u32) {
    if (want.*f.field > have.*f.field)
      return std::string("limit ") + f.name + " of " + std::to_string(want.*f.field) +
             " is above the adapter's " + std::to_string(have.*f.field);
  }
  for (const U64& f : u64) {
    if (want.*f.field > have.*f.field)
      return std::string("limit ") + f.name + " of " + std::to_string(want.*f.field) +
             " is above the adapter's " + std::to_string(have.*f.field);
  }
  // Alignments: smaller is more.
  if (want.min_uniform_buffer_offset_alignment < have.min_uniform_buffer_offset_alignment ||
      want.min_storage_buffer_offset_alignment < have.min_storage_buffer_offset_alignment)
    return "offset alignments below the adapter's 256 bytes are not offered";
  return {};
}

}  // namespace
}  // namespace detail

// Collects layers and extensions, creates the instance, then attaches the messenger. The state is
// allocated first because the messenger needs its address, and an early return releases it through
// its destructor.
std::expected<std::shared_ptr<Instance>, std::string> Instance::create(
    const InstanceDescriptor& desc) {
  auto state = std::make_shared<detail::InstanceState>();
  // Set before vkCreateInstance, because messages can already arrive during that call.
  state->debug_message = desc.debug_message;
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "pelm";
  app.apiVersion = VK_API_VERSION_1_3;
  std::vector<const char*> layers, extensions;
  // Asking for validation without the layer is an error, not a silent fallback, so past the next
  // check this equals desc.validation.
  bool validation = desc.validation && detail::has_layer("VK_LAYER_KHRONOS_validation");
  if (desc.validation && !validation)
    return std::unexpected("the validation layer is not installed");
  if (validation) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  // Windows are X11 windows; without the extensions only offscreen and virtual surfaces work.
  state->xlib = detail::has_instance_extension("VK_KHR_surface") &&
                detail::has_instance_extension("VK_KHR_xlib_surface");
  if (state->xlib) {
    extensions.push_back("VK_KHR_surface");
    extensions.push_back("VK_KHR_xlib_surface");
  }
  // The validation layer leaves synchronization checks off unless asked. They report accesses that
  // lack a barrier between them.
  VkValidationFeatureEnableEXT enables[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  VkDebugUtilsMessengerCreateInfoEXT messenger{
      VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = detail::on_debug_message;
  // A raw pointer to the heap object. Moving the shared pointer into the Instance later does not
  // move the object, so the address stays good.
  messenger.pUserData = state.get();
  // A messenger object exists only between instance creation and destruction. Chaining its create
  // info as well covers messages from vkCreateInstance and vkDestroyInstance themselves.
  features.pNext = &messenger;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  // Without validation the chain is left out, since these structs belong to extensions that are
  // then not enabled.
  info.pNext = validation ? &features : nullptr;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkResult r = vkCreateInstance(&info, nullptr, &state->instance);
  if (r != VK_SUCCESS)
    return std::unexpected("no Vulkan 1.3 instance (error " + std::to_string(r) + ")");
  if (validation) {
    // If the lookup finds nothing, the instance is still returned, just without a messenger, and
    // the destructor skips that step.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(state->instance, &messenger, nullptr, &state->messenger);
  }
  auto instance = std::make_shared<Instance>();
  instance->state = std::move(state);
  return instance;
}

// Queries the driver afresh and builds new AdapterState objects on each call. GPUs that describe
// rejects are left out, so the list can be empty.
std::vector<Adapter> Instance::adapters() const {
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(state->instance, &n, nullptr);
  std::vector<VkPhysicalDevice> pds(n);
  vkEnumeratePhysicalDevices(state->instance, &n, pds.data());
  std::vector<Adapter> out;
  for (VkPhysicalDevice pd : pds) {
    auto a = detail::describe(pd);
    if (!a) continue;
    // Keeps the instance alive while an adapter exists, even after the caller has let go of the
    // Instance.
    a->instance = state;
    out.push_back(Adapter{std::make_shared<detail::AdapterState>(std::move(*a))});
  }
  return out;
}

// A non-empty PELM_GPU_ADAPTER overrides the preference: the first adapter whose name contains it
// is taken, with case mattering. If none matches, the call fails instead of falling back to
// another GPU.
std::expected<Adapter, std::string> Instance::request_adapter(PowerPreference preference) const {
  std::vector<Adapter> all = adapters();
  if (const char* want = std::getenv("PELM_GPU_ADAPTER"); want && *want) {
    for (const Adapter& a : all) {
      if (a.info().name.find(want) != std::string::npos) return a;
    }
    return std::unexpected(std::string("no Vulkan adapter's name contains \"") + want + "\"");
  }
  // Lower is better. high_performance gives discrete 0 and integrated 1, another preference swaps
  // the two, and the remaining kinds keep their places, with software rendering on the CPU last.
  auto rank = [&](AdapterKind k) {
    switch (k) {
      case AdapterKind::discrete_gpu:
        return preference == PowerPreference::high_performance ? 0 : 1;
      case AdapterKind::integrated_gpu:
        return preference == PowerPreference::high_performance ? 1 : 0;
      case AdapterKind::virtual_gpu:
        return 2;
      case AdapterKind::other:
        return 3;
      case AdapterKind::cpu:
        return 4;
    }
    // Reached only by a value outside the enumerators, which then ranks behind all known kinds.
    return 5;
  };
  const Adapter* best = nullptr;
  for (const Adapter& a : all) {
    // The strict comparison keeps the earlier adapter on a tie, so of two discrete GPUs the one
    // the driver lists first wins.
    if (!best || rank(a.info().kind) < rank(best->info().kind)) best = &a;
  }
  if (!best) return std::unexpected("no Vulkan 1.3 adapter with dynamic rendering");
  return *best;
}

// Returns a reference into the shared state, as the next two do; it must not be used after the
// last holder of that state is gone.
const AdapterInfo& Adapter::info() const {
  return state->info;
}
const Features& Adapter::features() const {
  return state->features;
}
// The most the adapter can give. A device gets the limits it asked for, which may be lower.
const Limits& Adapter::limits() const {
  return state->limits;
}

// Checks features and limits against the adapter first, so an unmet wish gives a sentence instead
// of a bare driver error. It then enables the base features plus the ones asked for.
std::expected<std::unique_ptr<Device>, std::string> Adapter::request_device(
    const DeviceDescriptor& desc) {
  const Features& want = desc.required_features;
  const Features& have = state->features;
  if ((want.timestamp_query && !have.timestamp_query) ||
      (want.texture_binding_array && !have.texture_binding_array) ||
      (want.non_uniform_indexing && !have.non_uniform_indexing) ||
      (want.partially_bound_binding_array && !have.partially_bound_binding_array))
    return std::unexpected("a required feature is not offered by the adapter");
  // Without required limits the defaults apply, and they are checked too: an adapter below a
  // default is refused.
  Limits limits = desc.required_limits.value_or(Limits{});
  if (std::string excess = detail::limit_excess(limits, state->limits); !excess.empty())
    return std::unexpected(excess);

  // Queried again for robustBufferAccess alone, which describe does not record.
  VkPhysicalDeviceFeatures2 base_features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  vkGetPhysicalDeviceFeatures2(state->physical, &base_features);
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // Enabled for each device whatever was asked. describe has already turned away adapters without
  // dynamic rendering or synchronization2, and Vulkan 1.3 requires maintenance4.
  f13.dynamicRendering = VK_TRUE;
  f13.synchronization2 = VK_TRUE;
  f13.maintenance4 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &f13};
  f12.timelineSemaphore = VK_TRUE;
  f12.hostQueryReset = VK_TRUE;
  if (want.texture_binding_array) f12.runtimeDescriptorArray = VK_TRUE;
  if (want.non_uniform_indexing) {
    f12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    f12.shaderStorageBufferArrayNonUniformIndexing = VK_TRUE;
  }
  if (want.partially_bound_binding_array) f12.descriptorBindingPartiallyBound = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
  // Out-of-range shader accesses stay inside their binding.
  features.features.robustBufferAccess = base_features.features.robustBufferAccess;
  // Vulkan reads this through a pointer, so it must stay in scope until vkCreateDevice returns.
  float priority = 1;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = state->queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  // The features travel in the pNext chain, which requires pEnabledFeatures to stay null.
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &features};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  const char* swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  // The swapchain extension builds on the surface extensions, so it needs both the instance and
  // this GPU to have them. Without it the device is still created, just unable to present to a
  // window.
  bool can_present =
      state->instance->xlib && detail::has_device_extension(state->physical, swapchain);
  if (can_present) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &swapchain;
  }
  auto ds = std::make_shared<detail::DeviceState>();
  // Holds the adapter state, and through it the instance, for as long as the device state lives.
  ds->adapter = state;
  VkResult r = vkCreateDevice(state->physical, &info, nullptr, &ds->device);
  if (r != VK_SUCCESS)
    return std::unexpected("the driver refused the device (error " + std::to_string(r) + ")");
  // Stores what was asked for, not what the adapter offers: with 8192 requested on a 16384
  // adapter, the device's limit is 8192.
  ds->features = want;
  ds->limits = limits;
  ds->swapchain = can_present;
  // Index 0 is the one queue requested above. It belongs to the device and is not destroyed
  // separately.
  vkGetDeviceQueue(ds->device, state->queue_family, 0, &ds->queue);
  ds->memory.init(state->physical, ds->device);
  // Makes the semaphore a 64-bit counter instead of a binary one; its initial value is left at 0.
  VkSemaphoreTypeCreateInfo timeline{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &timeline};
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Allows command buffers from this pool to be reset one by one, not just all together.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // Must be the queue's own family, since command buffers can be submitted only to queues of their
  // pool's family.
  pool.queueFamilyIndex = state->queue_family;
  if (vkCreateSemaphore(ds->device, &sem, nullptr, &ds->timeline) != VK_SUCCESS ||
      vkCreateCommandPool(ds->device, &pool, nullptr, &ds->command_pool) != VK_SUCCESS)
    return std::unexpected("the driver refused the device's queue objects");
  std::unique_ptr<Device> device(new Device());
  device->state = std::move(ds);
  return device;
}

}  // namespace pelm::gpu
