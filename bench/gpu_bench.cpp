// The GPU interface against the same work written directly against Vulkan on the same device:
// draw recording, passes that sample the previous pass, staged writes, read-back and an empty
// submit. Each benchmark times both in every iteration and reports the interface's time per
// iteration (manual time), the raw peer's, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/core/encoder.h"
#include "gpu/internal/state.h"
#include "gpu_bench_shaders.h"

namespace pelm::gpu {
namespace {

using Clock = std::chrono::steady_clock;
// The steady clock never goes backwards, so a change of the system time can't distort a
// measurement.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Both sides work on this one device. The pool, command buffer and fence serve the raw peer; the
// rest is made through the interface, and the raw peer borrows the Vulkan handles inside it. With
// one command buffer and one fence, just one raw submission may be in flight at a time.
struct Context {
  std::shared_ptr<Instance> instance;
  std::unique_ptr<Device> device;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  BindGroupLayout rect_layout, image_layout;
  Buffer uniforms;
  BindGroup rects;
  // Two pipelines that differ in the SHADE constant alone, so a benchmark can switch between them
  // and pay for a real pipeline change.
  RenderPipeline shades[2];
  RenderPipeline sample;
};

// Set up once, on the first call. A failure to get an instance, adapter or device gives null, and
// the static keeps that result, so later benchmarks skip as well without trying again. The
// finished context is not deleted: its handles last until the process ends.
Context* context() {
  static Context* c = [] {
    // The last argument of 0 leaves a value that is already set alone, so another adapter can be
    // chosen from the environment. llvmpipe is Mesa's software rasterizer.
    setenv("PELM_GPU_ADAPTER", "llvmpipe", 0);
    auto* c = new Context;
    auto instance = Instance::create({});
    if (!instance) return (Context*)nullptr;
    c->instance = *instance;
    auto adapter = c->instance->request_adapter(PowerPreference::high_performance);
    if (!adapter) return (Context*)nullptr;
    auto device = adapter->request_device({.label = "bench"});
    if (!device) return (Context*)nullptr;
    c->device = std::move(*device);
    Device& d = *c->device;
    VkDevice vk = d.state->device;
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // raw_begin resets the single command buffer by itself, which Vulkan allows only for buffers
    // from a pool created with this flag.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The pool must belong to the family of the queue that raw_submit uses, or its command buffers
    // could not be submitted there.
    pi.queueFamilyIndex = d.state->adapter->queue_family;
    vkCreateCommandPool(vk, &pi, nullptr, &c->pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = c->pool;
    ai.commandBufferCount = 1;
    vkAllocateCommandBuffers(vk, &ai, &c->cb);
    // Created without the signalled flag, because vkQueueSubmit2 needs an unsignalled fence and
    // raw_submit is the first to use it.
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(vk, &fi, nullptr, &c->fence);
    // The 32 bytes are the eight floats of one record. The dynamic offset lets a single bind group
    // reach all the records, so a draw changes a number and not the group.
    c->rect_layout = d.create_bind_group_layout({.label = "rect",
                                                 .entries = {{.binding = 0,
                                                              .visibility = ShaderStage::vertex,
                                                              .type = BindingType::uniform_buffer,
                                                              .has_dynamic_offset = true,
                                                              .min_binding_size = 32}}});
    c->image_layout = d.create_bind_group_layout(
        {.label = "image",
         .entries = {
             {.binding = 0, .visibility = ShaderStage::fragment, .type = BindingType::texture_2d},
             {.binding = 1, .visibility = ShaderStage::fragment, .type = BindingType::sampler}}});
    // Room for 256 records placed 256 bytes apart. Vulkan lets no device ask for a uniform offset
    // alignment above 256, so this spacing is valid on all of them.
    c->uniforms = d.create_buffer(
        {.label = "rects", .size = 65536, .usage = BufferUsage::uniform | BufferUsage::copy_dst});
    std::vector<float> records(65536 / 4);
    // A record starts every 64 floats, which is 256 bytes, and fills the first eight; the rest is
    // padding for the alignment.
    for (size_t i = 0; i < 256; ++i) {
      float* r = &records[i * 64];
      // A 16 x 16 grid from -1 in steps of 1/8, with an integer division for the row: record 17
      // starts at (-0.875, -0.875). The squares are 0.1 wide, so they leave gaps of 0.025.
      float x = (i % 16) / 8.f - 1, y = (i / 16) / 8.f - 1;
      r[0] = x, r[1] = y, r[2] = x + 0.1f, r[3] = y + 0.1f;
      r[4] = 0.2f, r[5] = 0.1f, r[6] = 0.05f, r[7] = 0.25f;
    }
    d.queue().write_buffer(c->uniforms, 0, std::as_bytes(std::span(records)));
    // The binding is a window of 32 bytes at offset 0 that the dynamic offset slides along. The
    // last record starts at 255 * 256 = 65280, so the window stays inside the buffer.
    c->rects = d.create_bind_group(
        {.label = "rects",
         .layout = c->rect_layout,
         .entries = {{.binding = 0, .buffer = BufferBinding{c->uniforms, 0, 32}}}});
    using namespace bench_shaders;
    ShaderModule vs = d.create_shader_module("quad", std::span(quad_vert, quad_vert_size));
    ShaderModule fs = d.create_shader_module("color", std::span(color_frag, color_frag_size));
    ShaderModule ss = d.create_shader_module("sample", std::span(sample_frag, sample_frag_size));
    PipelineLayout one =
        d.create_pipeline_layout({.label = "rect", .bind_group_layouts = {c->rect_layout}});
    // Group 0 is the same in both layouts, so the rects bind group fits all three pipelines; the
    // sampled image goes in group 1.
    PipelineLayout two = d.create_pipeline_layout(
        {.label = "sample", .bind_group_layouts = {c->rect_layout, c->image_layout}});
    for (int i = 0; i < 2; ++i) {
      c->shades[i] = d.create_render_pipeline({.label = "shade",
                                               .layout = one,
                                               .vertex = {vs},
                                               .fragment = {fs, "main", {{"SHADE", i ? 0.5 : 1.0}}},
                                               .topology = PrimitiveTopology::triangle_strip,
                                               .blend = BlendState::source_over});
    }
    c->sample = d.create_render_pipeline({.label = "sample",
                                          .layout = two,
                                          .vertex = {vs},
                                          .fragment = {ss},
                                          .topology = PrimitiveTopology::triangle_strip,
                                          .blend = BlendState::source_over});
    // Waits for the upload of the records, so that it doesn't run into the first benchmark's
    // timing.
    d.poll(true);
    return c;
  }();
  return c;
}

// Raw peer helpers on the same device and queue.
void raw_begin(Context& c) {
  // The buffer must not be pending here: the previous raw submission has to be through raw_wait
  // before the next recording starts.
  vkResetCommandBuffer(c.cb, 0);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(c.cb, &bi);
}

// Ends the recording and submits it with the shared fence, which must be unsignalled and not in
// use. On false nothing was queued, so the fence will not signal and the caller must not wait for
// it.
bool raw_submit(Context& c) {
  vkEndCommandBuffer(c.cb);
  VkCommandBufferSubmitInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cbi.commandBuffer = c.cb;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cbi;
  return vkQueueSubmit2(c.device->state->queue, 1, &si, c.fence) == VK_SUCCESS;
}

// False when the raw submission did not finish within 10 s.
bool raw_wait(Context& c) {
  VkDevice vk = c.device->state->device;
  if (vkWaitForFences(vk, 1, &c.fence, VK_TRUE, 10'000'000'000ull) != VK_SUCCESS) return false;
  // Reset right after the wait, so that the next raw_submit finds the fence unsignalled. After a
  // timeout it is left as it is.
  vkResetFences(vk, 1, &c.fence);
  return true;
}

// Moves a whole image between layouts and orders the work around the move. It covers one mip level
// and one layer of a colour image, which is all that the textures here have. A from of
// VK_IMAGE_LAYOUT_UNDEFINED lets the driver drop the old contents.
void raw_image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                       VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access) {
  VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  b.srcStageMask = src, b.srcAccessMask = src_access, b.dstStageMask = dst,
  b.dstAccessMask = dst_access;
  b.oldLayout = from, b.newLayout = to;
  // Ignored on both sides means that no queue family hands the image over; one queue does all the
  // work.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cb, &dep);
}

// The image must already be in the colour attachment layout, and the caller ends the pass with
// vkCmdEndRendering. The clear value is left zeroed, so the pass starts from transparent black.
// Viewport and scissor cover the full square target.
void raw_begin_rendering(VkCommandBuffer cb, VkImageView view, uint32_t side) {
  VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  color.imageView = view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  info.renderArea = {{0, 0}, {side, side}};
  info.layerCount = 1;
  info.colorAttachmentCount = 1;
  info.pColorAttachments = &color;
  vkCmdBeginRendering(cb, &info);
  VkViewport vp{0, 0, float(side), float(side), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &vp);
  VkRect2D sc{{0, 0}, {side, side}};
  vkCmdSetScissor(cb, 0, 1, &sc);
}

// Takes totals in seconds. With layer 0.4, raw 0.2 and 10 iterations it reports 40 ms, 20 ms and a
// ratio of 2, so a ratio above 1 means that the interface is slower. A raw total of zero gives 0
// instead of a division by zero.
void report(benchmark::State& state, double layer, double raw, double iterations) {
  state.counters["layer_ms"] = layer / iterations * 1e3;
  state.counters["raw_ms"] = raw / iterations * 1e3;
  state.counters["ratio"] = raw > 0 ? layer / raw : 0;
}

// 100,000 draws: a pipeline change every 64, a new dynamic offset each draw, 4 vertices.
void BM_Draws(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  constexpr int kDraws = 100000;
  Texture layer_target = d.create_texture({.label = "t",
                                           .width = 256,
                                           .height = 256,
                                           .format = TextureFormat::bgra8unorm,
                                           .usage = TextureUsage::render_attachment});
  // A second target for the raw side, which changes the image layout with its own barriers.
  // Sharing one texture would change its layout without the interface being told.
  Texture raw_target = d.create_texture({.label = "t",
                                         .width = 256,
                                         .height = 256,
                                         .format = TextureFormat::bgra8unorm,
                                         .usage = TextureUsage::render_attachment});
  TextureView layer_view = layer_target.create_view(), raw_view = raw_target.create_view();
  double layer = 0, raw = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CommandEncoder enc = d.create_command_encoder("draws");
    RenderPassEncoder pass = enc.begin_render_pass({.color = {layer_view}});
    for (int i = 0; i < kDraws; ++i) {
      // Draws 0 to 63 use the first pipeline, 64 to 127 the second, 128 to 191 the first again.
      // The raw loop below must keep the same pattern, or the ratio would compare different work.
      if (i % 64 == 0) pass.set_pipeline(c->shades[(i / 64) & 1]);
      uint32_t offset = (i % 256) * 256;
      pass.set_bind_group(0, c->rects, std::span(&offset, 1));
      pass.draw(4, 1);
    }
    pass.end();
    d.queue().submit(enc.finish());
    // Read before the poll, so the time covers recording and submitting but not the wait for
    // completion. The poll then finishes this work before the raw timer starts, so the two sides
    // don't compete.
    double lt = seconds_since(t0);
    d.poll(true);
    auto t1 = Clock::now();
    raw_begin(*c);
    // Starting from undefined is fine in each iteration because the pass clears the target anyway.
    // The source stage is colour output, so the change of layout waits for earlier writes.
    raw_image_barrier(
        c->cb, raw_target.state->image, VK_IMAGE_LAYOUT_UNDEFINED,
        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    raw_begin_rendering(c->cb, raw_view.state->view, 256);
    // Both shades were created with the same pipeline layout, so the one taken from the first is
    // valid for binding under either.
    VkPipelineLayout pl = c->shades[0].state->layout->layout;
    for (int i = 0; i < kDraws; ++i) {
      if (i % 64 == 0)
        vkCmdBindPipeline(c->cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          c->shades[(i / 64) & 1].state->pipeline);
      uint32_t offset = (i % 256) * 256;
      vkCmdBindDescriptorSets(c->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl, 0, 1,
                              &c->rects.state->set, 1, &offset);
      vkCmdDraw(c->cb, 4, 1, 0, 0);
    }
    vkCmdEndRendering(c->cb);
    bool submitted = raw_submit(*c);
    double rt = seconds_since(t1);
    // The order matters: raw_wait runs only if the submission succeeded, since otherwise it would
    // sit out the full 10 s on a fence that nothing signals.
    if (!submitted || !raw_wait(*c))
      return state.SkipWithError("the raw submission failed or hung");
    layer += lt, raw += rt;
    // The library takes this as the iteration's time under UseManualTime, so the raw work and the
    // waits don't count towards the reported time.
    state.SetIterationTime(lt);
  }
  report(state, layer, raw, double(state.iterations()));
  state.counters["layer_us_per_draw"] = layer / state.iterations() / kDraws * 1e6;
}
BENCHMARK(BM_Draws)->UseManualTime()->Unit(benchmark::kMillisecond);

// 256 passes of 16 draws on pooled 512 x 512 textures, each sampling the previous pass's.
void BM_PassesSamplingThePrevious(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  // Pass p draws to page p % 4 and samples page (p + 3) % 4: pass 0 samples page 3, pass 5 draws
  // to page 1 and samples page 0. At least two pages are needed, or a pass would sample its own
  // target.
  constexpr int kPool = 4;
  Sampler sampler = d.create_sampler({});
  std::vector<Texture> layer_pages, raw_pages;
  std::vector<TextureView> layer_views, raw_views;
  std::vector<BindGroup> layer_groups, raw_groups;
  for (int i = 0; i < kPool; ++i) {
    for (auto* pages : {&layer_pages, &raw_pages}) {
      pages->push_back(d.create_texture(
          {.label = "page",
           .width = 512,
           .height = 512,
           .format = TextureFormat::bgra8unorm,
           .usage = TextureUsage::render_attachment | TextureUsage::texture_binding}));
    }
    layer_views.push_back(layer_pages.back().create_view());
    raw_views.push_back(raw_pages.back().create_view());
    layer_groups.push_back(
        d.create_bind_group({.label = "page",
                             .layout = c->image_layout,
                             .entries = {{.binding = 0, .texture_view = layer_views.back()},
                                         {.binding = 1, .sampler = sampler}}}));
    raw_groups.push_back(
        d.create_bind_group({.label = "page",
                             .layout = c->image_layout,
                             .entries = {{.binding = 0, .texture_view = raw_views.back()},
                                         {.binding = 1, .sampler = sampler}}}));
  }
  // The layout of each raw page as of the last recorded command. It lives outside the loop because
  // the images keep their layout between iterations: the second iteration finds page 3 as a colour
  // attachment, not undefined.
  std::vector<VkImageLayout> raw_layouts(kPool, VK_IMAGE_LAYOUT_UNDEFINED);
  double layer = 0, raw = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CommandEncoder enc = d.create_command_encoder("passes");
    for (int p = 0; p < 256; ++p) {
      RenderPassEncoder pass = enc.begin_render_pass({.color = {layer_views[p % kPool]}});
      pass.set_pipeline(c->sample);
      // Adding kPool before subtracting 1 keeps the index from going negative: for pass 0 it is 3,
      // where -1 % 4 would be -1.
      pass.set_bind_group(1, layer_groups[(p + kPool - 1) % kPool]);
      for (int i = 0; i < 16; ++i) {
        uint32_t offset = i * 256;
        pass.set_bind_group(0, c->rects, std::span(&offset, 1));
        pass.draw(4, 1);
      }
      pass.end();
    }
    d.queue().submit(enc.finish());
    double lt = seconds_since(t0);
    d.poll(true);
    auto t1 = Clock::now();
    raw_begin(*c);
    VkPipelineLayout pl = c->sample.state->layout->layout;
    for (int p = 0; p < 256; ++p) {
      int target = p % kPool, previous = (p + kPool - 1) % kPool;
      // Makes the colour writes of the previous pass visible to this pass's fragment shader and
      // puts the page in the layout for sampling. It has to be recorded before rendering begins.
      if (raw_layouts[previous] != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        raw_image_barrier(
            c->cb, raw_pages[previous].state->image, raw_layouts[previous],
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        raw_layouts[previous] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      }
      // The target was last sampled, not written, so the source access is 0: waiting for those
      // reads is enough. The destination includes reads because source-over blending reads the
      // attachment.
      raw_image_barrier(
          c->cb, raw_pages[target].state->image, raw_layouts[target],
          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
          VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
          VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT);
      raw_layouts[target] = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      raw_begin_rendering(c->cb, raw_views[target].state->view, 512);
      vkCmdBindPipeline(c->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, c->sample.state->pipeline);
      // Set 1 is bound once per pass and stays valid while set 0 is bound again for each draw,
      // because both calls use the same pipeline layout.
      vkCmdBindDescriptorSets(c->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl, 1, 1,
                              &raw_groups[previous].state->set, 0, nullptr);
      for (int i = 0; i < 16; ++i) {
        uint32_t offset = i * 256;
        vkCmdBindDescriptorSets(c->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl, 0, 1,
                                &c->rects.state->set, 1, &offset);
        vkCmdDraw(c->cb, 4, 1, 0, 0);
      }
      vkCmdEndRendering(c->cb);
    }
    bool submitted = raw_submit(*c);
    double rt = seconds_since(t1);
    if (!submitted || !raw_wait(*c))
      return state.SkipWithError("the raw submission failed or hung");
    layer += lt, raw += rt;
    state.SetIterationTime(lt);
  }
  report(state, layer, raw, double(state.iterations()));
}
// A fixed count: longer runs have stalled inside the software driver's fence wait (raw side).
BENCHMARK(BM_PassesSamplingThePrevious)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Bandwidth benchmarks: the interface's transfer against memcpy of the same bytes.
void report_bandwidth(benchmark::State& state, double layer, double copy, uint64_t bytes) {
  double n = double(state.iterations());
  // Decimal gigabytes: 64 MiB is 67,108,864 bytes, so 10 ms per iteration gives about 6.7 GB/s.
  state.counters["layer_GBps"] = bytes * n / layer / 1e9;
  state.counters["memcpy_GBps"] = bytes * n / copy / 1e9;
  // Both sides move the same number of bytes, so the ratio of bandwidths is the inverse ratio of
  // times; 0.5 means half the speed of memcpy.
  state.counters["fraction_of_memcpy"] = copy / layer;
}

// dst must be at least as long as src, as nothing here checks it. DoNotOptimize keeps the compiler
// from dropping a copy whose result goes unread.
double time_memcpy(std::vector<std::byte>& dst, const std::vector<std::byte>& src) {
  auto t = Clock::now();
  std::memcpy(dst.data(), src.data(), src.size());
  benchmark::DoNotOptimize(dst.data());
  return seconds_since(t);
}

void BM_WriteBuffer64MiB(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  constexpr uint64_t kSize = 64ull << 20, kPiece = 1ull << 20;
  Buffer b = d.create_buffer(
      {.label = "big", .size = kSize, .usage = BufferUsage::storage | BufferUsage::copy_dst});
  // Both vectors are filled on construction, so their memory has been touched before the timed
  // copies and first-use page faults stay out of them.
  std::vector<std::byte> src(kSize, std::byte{7}), dst(kSize);
  double layer = 0, copy = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    for (uint64_t o = 0; o < kSize; o += kPiece)
      d.queue().write_buffer(b, o, std::span(src).subspan(o, kPiece));
    // Inside the timed part, unlike in the draw benchmarks: a transfer counts as done when the
    // device has finished it, not when it was queued.
    d.poll(true);
    double lt = seconds_since(t);
    copy += time_memcpy(dst, src);
    layer += lt;
    state.SetIterationTime(lt);
  }
  report_bandwidth(state, layer, copy, kSize);
}
BENCHMARK(BM_WriteBuffer64MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteTexture8MiBUnalignedPitch(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  // A row has 4096 bytes of pixels and 20 of padding, 4116 in all. That is no multiple of 256 and
  // not tightly packed, so the source can't be taken as one block of pixels.
  constexpr uint32_t kW = 1024, kH = 2048, kPitch = kW * 4 + 20;
  Texture t = d.create_texture({.label = "big",
                                .width = kW,
                                .height = kH,
                                .format = TextureFormat::rgba8unorm,
                                .usage = TextureUsage::copy_dst | TextureUsage::texture_binding});
  std::vector<std::byte> src(uint64_t{kPitch} * kH, std::byte{9}), dst(src.size());
  double layer = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    d.queue().write_texture({.texture = t, .width = kW, .height = kH, .bytes_per_row = kPitch},
                            src);
    d.poll(true);
    double lt = seconds_since(t0);
    // The reference copy moves 1024 * 2048 * 4 bytes, the pixels without the padding, to match the
    // count given to report_bandwidth. Both vectors are made after the timer was read, so their
    // allocation isn't measured.
    std::vector<std::byte> exact(src.begin(), src.begin() + uint64_t{kW} * kH * 4);
    std::vector<std::byte> out(exact.size());
    copy += time_memcpy(out, exact);
    layer += lt;
    state.SetIterationTime(lt);
  }
  report_bandwidth(state, layer, copy, uint64_t{kW} * kH * 4);
}
BENCHMARK(BM_WriteTexture8MiBUnalignedPitch)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadBack4096Texture(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  constexpr uint32_t kSide = 4096;
  constexpr uint64_t kBytes = uint64_t{kSide} * kSide * 4;
  Texture t = d.create_texture({.label = "big",
                                .width = kSide,
                                .height = kSide,
                                .format = TextureFormat::rgba8unorm,
                                .usage = TextureUsage::copy_src | TextureUsage::copy_dst});
  Buffer b = d.create_buffer({.label = "readback",
                              .size = kBytes,
                              .usage = BufferUsage::map_read | BufferUsage::copy_dst});
  std::vector<std::byte> src(kBytes, std::byte{3}), dst(kBytes);
  double layer = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CommandEncoder enc = d.create_command_encoder("readback");
    // The row pitch of 4096 * 4 = 16384 bytes has no padding, so the copy fills the buffer's
    // kBytes exactly.
    enc.copy_texture_to_buffer({t}, {b, 0, kSide * 4}, {kSide, kSide});
    d.queue().submit(enc.finish());
    bool ok = false;
    // The callback writes to a local of this iteration, so it has to run before the iteration
    // ends. The poll below waits for the copy and brings the mapping to its result before the
    // range is read.
    b.map_async(MapMode::read, 0, kBytes, [&](MapStatus s) { ok = s == MapStatus::success; });
    d.poll(true);
    auto bytes = b.get_mapped_range(0, kBytes);
    if (ok) std::memcpy(dst.data(), bytes.data(), kBytes);
    // The mapped bytes must not be used after this, and the buffer has to be unmapped before the
    // next iteration's copy can write to it.
    b.unmap();
    double lt = seconds_since(t0);
    copy += time_memcpy(dst, src);
    layer += lt;
    state.SetIterationTime(lt);
  }
  report_bandwidth(state, layer, copy, kBytes);
}
BENCHMARK(BM_ReadBack4096Texture)->UseManualTime()->Unit(benchmark::kMillisecond);

// Times the full round trip on both sides, from recording through submission to the end of the
// wait, so it shows the fixed cost of a submission that carries no work.
void BM_EmptySubmitAndWait(benchmark::State& state) {
  Context* c = context();
  if (!c) return state.SkipWithError("no Vulkan device");
  Device& d = *c->device;
  double layer = 0, raw = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    d.queue().submit(d.create_command_encoder().finish());
    d.poll(true);
    double lt = seconds_since(t0);
    auto t1 = Clock::now();
    raw_begin(*c);
    if (!raw_submit(*c) || !raw_wait(*c))
      return state.SkipWithError("the raw submission failed or hung");
    // Read after raw_wait, so the raw time includes the fence wait just as the interface's time
    // includes its poll.
    raw += seconds_since(t1);
    layer += lt;
    state.SetIterationTime(lt);
  }
  report(state, layer, raw, double(state.iterations()));
}
BENCHMARK(BM_EmptySubmitAndWait)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelm::gpu

BENCHMARK_MAIN();
