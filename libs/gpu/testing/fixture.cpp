/*
 * Gives GPU tests one lazily made device and turns stray errors into test failures. The debug
 * callback adds validation messages to a list guarded by a mutex; SetUp empties that list and
 * TearDown reports what has gathered since. Uncaptured device errors take a similar path through a
 * handler that lives only as long as the test. The helpers catch an expected error in a scope, or
 * copy a buffer back to the CPU and block until it is there.
 */
#include "gpu/testing/fixture.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pelm::gpu::testing {
namespace {

std::mutex messages_mutex;
// Callers must hold messages_mutex. The list is never freed, so a message that arrives during
// process exit still finds it.
std::vector<std::string>& messages() {
  static auto* list = new std::vector<std::string>();
  return *list;
}

}  // namespace

Shared* shared(std::string* reason) {
  static std::string why;
  // Made once and never destroyed: unloading the driver at exit is what the leak checker would
  // see, and every test shares the warm pipeline caches.
  static Shared* context = []() -> Shared* {
    // The final 0 keeps a value that is already in the environment.
    setenv("PELM_GPU_ADAPTER", "llvmpipe", 0);
    InstanceDescriptor desc;
    desc.validation = true;
    desc.debug_message = [](const std::string& m) {
      std::lock_guard lock(messages_mutex);
      messages().push_back(m);
    };
    auto instance = Instance::create(desc);
    if (!instance) {
      // The initialiser runs only once, so a failure is final: later calls return null again with
      // this same reason.
      why = instance.error();
      return nullptr;
    }
    auto adapter = (*instance)->request_adapter(PowerPreference::high_performance);
    if (!adapter) {
      why = adapter.error();
      return nullptr;
    }
    DeviceDescriptor dd{.label = "tests"};
    // Asked for only if the adapter has it, so tests that need timestamps have to check for the
    // feature.
    dd.required_features.timestamp_query = adapter->features().timestamp_query;
    auto device = adapter->request_device(dd);
    if (!device) {
      why = device.error();
      return nullptr;
    }
    return new Shared{std::move(*instance), *adapter, std::move(*device)};
  }();
  if (!context && reason) *reason = why;
  return context;
}

std::vector<std::string> take_layer_messages() {
  std::lock_guard lock(messages_mutex);
  std::vector<std::string> out;
  out.swap(messages());
  return out;
}

void GpuTest::SetUp() {
  std::string reason;
  if (!shared(&reason)) GTEST_SKIP() << "no Vulkan device: " << reason;
  // Drops messages from device creation or from between tests, so they are not blamed on this one.
  take_layer_messages();
  device().set_uncaptured_error_handler([this](const Error& e) { uncaptured.push_back(e); });
}

void GpuTest::TearDown() {
  // GoogleTest calls TearDown even after SetUp has skipped, and then there is no device.
  if (!shared()) return;
  // Waits for the GPU first, so that late errors still reach the handler and the message list.
  device().poll(true);
  // The handler captures this test object, which dies before the shared device does.
  device().set_uncaptured_error_handler(nullptr);
  for (const Error& e : uncaptured) ADD_FAILURE() << "uncaptured GPU error: " << e.message;
  for (const std::string& m : take_layer_messages()) ADD_FAILURE() << "validation layer: " << m;
}

std::optional<Error> GpuTest::validation_error_of(const std::function<void()>& f) {
  // `f` must leave error scopes balanced, or the pop below takes the wrong one.
  device().push_error_scope(ErrorFilter::validation);
  f();
  auto popped = device().pop_error_scope();
  EXPECT_TRUE(popped.has_value());
  return popped ? *popped : std::nullopt;
}

std::vector<std::byte> GpuTest::read_buffer(const Buffer& buffer, uint64_t size) {
  Buffer staging = device().create_buffer({.label = "test readback",
                                           .size = size,
                                           .usage = BufferUsage::map_read | BufferUsage::copy_dst});
  CommandEncoder enc = device().create_command_encoder();
  enc.copy_buffer_to_buffer(buffer, 0, staging, 0, size);
  queue().submit(enc.finish());
  std::optional<MapStatus> status;
  // The callback writes to a local variable, so it has to run during the poll below, before this
  // function returns.
  staging.map_async(MapMode::read, 0, size, [&](MapStatus s) { status = s; });
  device().poll(true);
  EXPECT_EQ(status, MapStatus::success);
  std::vector<std::byte> out(size);
  auto bytes = staging.get_mapped_range(0, size);
  // If the mapping failed, the test is marked as failed and the result is `size` zero bytes.
  if (bytes.size() == size) std::memcpy(out.data(), bytes.data(), size);
  staging.unmap();
  return out;
}

}  // namespace pelm::gpu::testing

// The software driver keeps a few allocations of its own that it never frees while loaded (the
// fixture keeps it loaded for the whole process); the leak checker is told to ignore only those.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\n";
}
