// Shared fixture of every GPU test: one instance (validation layer with synchronisation checks
// on) and one device per test process, kept alive for the process's life so the driver is
// loaded once. Any warning or error of the validation layer fails the running test, as does an
// uncaptured device error that the test did not expect. Without a usable Vulkan device the tests
// skip with the reason.
//
//   class MyTest : public pelm::gpu::testing::GpuTest {};
//   TEST_F(MyTest, Draws) { auto b = device().create_buffer({...}); ... }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gpu/core/encoder.h"
#include "gpu/core/objects.h"

namespace pelm::gpu::testing {

struct Shared {
  std::shared_ptr<Instance> instance;
  Adapter adapter;
  std::unique_ptr<Device> device;
};

// The process's instance, adapter and device; null with `reason` set when there is none. The
// adapter is lavapipe unless PELM_GPU_ADAPTER names another.
Shared* shared(std::string* reason = nullptr);

// Messages of the validation layer since the last call.
std::vector<std::string> take_layer_messages();

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Device& device() { return *shared()->device; }
  Queue queue() { return device().queue(); }
  // Runs `f` in a validation scope and returns the errors it raised (0 or 1 per scope).
  std::optional<Error> validation_error_of(const std::function<void()>& f);
  // Submits, waits for the GPU and returns a buffer's bytes through a map.
  std::vector<std::byte> read_buffer(const Buffer& buffer, uint64_t size);
  std::vector<Error> uncaptured;
};

}  // namespace pelm::gpu::testing
