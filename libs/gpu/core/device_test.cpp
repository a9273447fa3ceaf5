// Adapter choice, device limits, error scopes, buffers and maps.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/internal/state.h"
#include "gpu/testing/fixture.h"

namespace pelm::gpu {
namespace {

using testing::GpuTest;
using DeviceTest = GpuTest;

// The span points into the vector's own storage, so the vector must stay alive and keep its size
// while the bytes are in use.
std::span<const std::byte> bytes_of(const std::vector<uint32_t>& v) {
  return std::as_bytes(std::span(v));
}

TEST_F(DeviceTest, AdapterNamedByTheEnvironmentIsChosen) {
  EXPECT_NE(device().adapter_info().name.find("llvmpipe"), std::string::npos);
  EXPECT_EQ(device().adapter_info().kind, AdapterKind::cpu);
  setenv("PELM_GPU_ADAPTER", "no such adapter", 1);
  auto none = testing::shared()->instance->request_adapter(PowerPreference::low_power);
  // The working name goes back before the ASSERT, because a failed ASSERT leaves the test at once
  // and the bad name would stay set for the rest of the process.
  setenv("PELM_GPU_ADAPTER", "llvmpipe", 1);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().find("no such adapter"), std::string::npos);
}

TEST_F(DeviceTest, LimitsAboveTheAdaptersAreRefusedWithTheirName) {
  Limits limits;
  // One more than the adapter offers is the smallest value that must be refused.
  limits.max_texture_dimension_2d =
      testing::shared()->adapter.limits().max_texture_dimension_2d + 1;
  auto device =
      testing::shared()->adapter.request_device({.label = "too big", .required_limits = limits});
  ASSERT_FALSE(device.has_value());
  EXPECT_NE(device.error().find("max_texture_dimension_2d"), std::string::npos);
}

TEST_F(DeviceTest, ErrorScopesCatchTheirTypeInnermostFirst) {
  device().push_error_scope(ErrorFilter::validation);
  device().push_error_scope(ErrorFilter::out_of_memory);
  // A buffer without usage is a validation error. The inner scope filters for out_of_memory, so
  // the error passes it by and lands in the outer one.
  device().create_buffer({.label = "no usage", .size = 4});
  auto inner = device().pop_error_scope();
  auto outer = device().pop_error_scope();
  ASSERT_TRUE(inner && outer);
  // Two layers are tested: inner itself says that there was a scope to pop, and the optional
  // inside it says whether that scope caught an error.
  EXPECT_FALSE(inner->has_value());
  ASSERT_TRUE(outer->has_value());
  EXPECT_EQ((*outer)->type, ErrorType::validation);
  EXPECT_FALSE(device().pop_error_scope().has_value());
  // Without a scope the error goes to the uncaptured handler.
  device().create_buffer({.label = "no usage", .size = 4});
  ASSERT_EQ(uncaptured.size(), 1u);
  uncaptured.clear();
}

TEST_F(DeviceTest, WriteBufferThenMapReadsTheBytesBack) {
  std::vector<uint32_t> words(1024);
  // Multiplying by an odd number modulo 2^32 maps different indices to different words, so a word
  // that lands in the wrong place is noticed.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 2654435761u;
  Buffer b = device().create_buffer(
      {.label = "data", .size = 4096, .usage = BufferUsage::copy_src | BufferUsage::copy_dst});
  queue().write_buffer(b, 0, bytes_of(words));
  std::vector<uint32_t> tail = {7, 8, 9};
  // 4096 - 3 * 4 = 4084, so the second write replaces exactly the last three words, 1021 to 1023,
  // and must take effect after the first.
  queue().write_buffer(b, 4084, bytes_of(tail));
  auto back = read_buffer(b, 4096);
  std::vector<uint32_t> got(1024);
  std::memcpy(got.data(), back.data(), 4096);
  words[1021] = 7, words[1022] = 8, words[1023] = 9;
  EXPECT_EQ(got, words);
}

TEST_F(DeviceTest, MapCallbacksRunInsidePollOnce) {
  Buffer b = device().create_buffer({.label = "map", .size = 256, .usage = BufferUsage::map_read});
  int calls = 0;
  // Starts as a failure, so that success can only have come from the callback.
  MapStatus status = MapStatus::validation_error;
  b.map_async(MapMode::read, 0, 256, [&](MapStatus s) { ++calls, status = s; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(b.get_mapped_range(0, 256).empty());
  // Either poll may deliver the callback; the count must be one after both.
  device().poll(false);
  device().poll(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, MapStatus::success);
  EXPECT_EQ(b.get_mapped_range(0, 256).size(), 256u);
  // A range longer than the 256 mapped bytes gives an empty span, not a shortened one.
  EXPECT_TRUE(b.get_mapped_range(0, 512).empty());
  b.unmap();
  EXPECT_TRUE(b.get_mapped_range(0, 256).empty());
}

TEST_F(DeviceTest, PendingMapFailsOnceWhenUnmappedOrDestroyed) {
  for (bool destroy : {false, true}) {
    Buffer b =
        device().create_buffer({.label = "map", .size = 256, .usage = BufferUsage::map_read});
    std::vector<MapStatus> calls;
    b.map_async(MapMode::read, 0, 256, [&](MapStatus s) { calls.push_back(s); });
    if (destroy)
      b.destroy();
    else
      b.unmap();
    device().poll(true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              destroy ? MapStatus::destroyed_before_callback : MapStatus::unmapped_before_callback);
  }
  // Dropping the last handle of a buffer with a pending map also calls back once.
  std::vector<MapStatus> calls;
  {
    // The vector is declared outside this block because the callback may still write to it during
    // the poll, after b has gone out of scope.
    Buffer b =
        device().create_buffer({.label = "map", .size = 256, .usage = BufferUsage::map_read});
    b.map_async(MapMode::read, 0, 256, [&](MapStatus s) { calls.push_back(s); });
  }
  device().poll(true);
  EXPECT_EQ(calls, std::vector<MapStatus>{MapStatus::destroyed_before_callback});
}

TEST_F(DeviceTest, WorkDoneRunsAfterTheSubmittedWork) {
  Buffer b =
      device().create_buffer({.label = "b", .size = 1 << 20, .usage = BufferUsage::copy_dst});
  CommandEncoder enc = device().create_command_encoder();
  enc.clear_buffer(b);
  queue().submit(enc.finish());
  int done = 0;
  queue().on_submitted_work_done([&] { ++done; });
  EXPECT_EQ(device().poll(true), PollResult::done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(device().poll(false), PollResult::done);
  EXPECT_EQ(done, 1);
}

TEST_F(DeviceTest, ManyBuffersShareFewMemoryBlocks) {
  auto before = device().live_counts();
  std::vector<Buffer> buffers;
  // 500 * 4096 bytes is about 2 MB, which must fit in the blocks already there plus at most one
  // new one, so the buffers have to share allocations.
  for (int i = 0; i < 500; ++i) {
    buffers.push_back(device().create_buffer(
        {.label = "small", .size = 4096, .usage = BufferUsage::uniform | BufferUsage::copy_dst}));
  }
  auto during = device().live_counts();
  EXPECT_EQ(during.objects, before.objects + 500);
  EXPECT_LE(during.memory_allocations, before.memory_allocations + 1);
  buffers.clear();
  device().poll(true);
  EXPECT_EQ(device().live_counts().objects, before.objects);
}

}  // namespace
}  // namespace pelm::gpu

namespace pelm::gpu {
namespace {

// The fixture's messenger sees the layer: an invalid raw Vulkan call is reported.
TEST_F(DeviceTest, TheValidationLayerReportsRawMisuse) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan requires a buffer size above zero, so this call breaks the specification.
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDevice vk = device().state->device;
  // Whether the driver accepts the call does not matter to the test; a buffer that does get made
  // is destroyed so that it does not leak.
  if (vkCreateBuffer(vk, &info, nullptr, &buffer) == VK_SUCCESS)
    vkDestroyBuffer(vk, buffer, nullptr);
  EXPECT_FALSE(testing::take_layer_messages().empty());
}

}  // namespace
}  // namespace pelm::gpu

namespace pelm::gpu {
namespace {

TEST_F(DeviceTest, PassTimestampsResolveInOrderAndUnwrittenQueriesReadZero) {
  if (!device().features().timestamp_query) GTEST_SKIP() << "the adapter has no timestamps";
  QuerySet set = device().create_timestamp_query_set("times", 4);
  Buffer resolved = device().create_buffer(
      {.label = "times",
       .size = 256,
       .usage = BufferUsage::query_resolve | BufferUsage::copy_src | BufferUsage::copy_dst});
  CommandEncoder enc = device().create_command_encoder();
  enc.clear_buffer(resolved);
  // An empty pass is enough: query 0 is written at its beginning and query 1 at its end, while 2
  // and 3 stay unwritten.
  enc.begin_compute_pass({.timestamp_writes = PassTimestampWrites{set, 0, 1}}).end();
  enc.resolve_query_set(set, 0, 4, resolved, 0);
  queue().submit(enc.finish());
  std::vector<std::byte> bytes = read_buffer(resolved, 32);
  uint64_t t[4];
  std::memcpy(t, bytes.data(), 32);
  EXPECT_GT(t[0], 0u);
  // Equal values are allowed, since an empty pass can be shorter than one timestamp tick.
  EXPECT_GE(t[1], t[0]);
  EXPECT_EQ(t[2], 0u);
  EXPECT_EQ(t[3], 0u);
  EXPECT_GT(queue().timestamp_period(), 0.f);
}

}  // namespace
}  // namespace pelm::gpu
