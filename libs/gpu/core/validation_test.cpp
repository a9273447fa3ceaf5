// Misuse is caught by the interface itself: each case raises exactly one validation error (in
// the open scope, else the uncaptured handler), touches nothing, and the device keeps working.
// The fixture fails any case that lets a call reach the driver's validation layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gpu/testing/fixture.h"
#include "gpu_tests_shaders.h"

namespace pelm::gpu {
namespace {

// Runs a table of wrong calls against a live device and checks that each is reported once and
// leaves the data buffer unchanged. The fixture creates the shared buffers, bind group and render
// target, and its two wrappers turn a recording function into a closure that records, finishes and
// submits. The main test runs each closure twice, outside and inside an error scope, then reads
// the buffer back. A second test reuses a finished encoder and a submitted command buffer.
class ValidationTest : public testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one must stop by itself
    // before it touches a device.
    if (IsSkipped()) return;
    pattern.resize(64);
    // Word i repeats the byte i, so word 5 is 0x05050505. The 64 words fill the 256-byte buffer
    // and hold no 0xFF byte, so a stray write from eight_bytes would show.
    for (uint32_t i = 0; i < 64; ++i) pattern[i] = 0x01010101u * i;
    // Leaves out map_read on purpose of the mapping case, which needs a buffer that may not be
    // mapped.
    data = device().create_buffer(
        {.label = "data",
         .size = 256,
         .usage = BufferUsage::copy_src | BufferUsage::copy_dst | BufferUsage::uniform});
    queue().write_buffer(data, 0, std::as_bytes(std::span(pattern)));
    other = device().create_buffer(
        {.label = "other", .size = 256, .usage = BufferUsage::copy_src | BufferUsage::copy_dst});
    bgl = device().create_bind_group_layout(
        {.label = "dynamic",
         .entries = {{.binding = 0,
                      .visibility = ShaderStage::compute | ShaderStage::vertex,
                      .type = BindingType::uniform_buffer,
                      .has_dynamic_offset = true,
                      .min_binding_size = 16}}});
    group = device().create_bind_group(
        {.label = "dynamic",
         .layout = bgl,
         .entries = {{.binding = 0, .buffer = BufferBinding{data, 0, 16}}}});
    target = device().create_texture(
        {.label = "target",
         .width = 16,
         .height = 16,
         .format = TextureFormat::bgra8unorm,
         .usage = TextureUsage::render_attachment | TextureUsage::copy_src});
  }

  // Records `f` into a render pass on the target and submits it.
  std::function<void()> in_render_pass(std::function<void(RenderPassEncoder&)> f) {
    // Holds f by value because the closure runs after this call has returned, and more than once.
    // Each run needs a new encoder, since finish spends it.
    return [this, f] {
      CommandEncoder enc = device().create_command_encoder();
      RenderPassEncoder pass = enc.begin_render_pass({.color = {target.create_view()}});
      f(pass);
      pass.end();
      queue().submit(enc.finish());
    };
  }

  std::function<void()> in_encoder(std::function<void(CommandEncoder&)> f) {
    return [this, f] {
      CommandEncoder enc = device().create_command_encoder();
      f(enc);
      // Finishing and submitting after a bad recording checks that the one mistake is not reported
      // again at these later steps.
      queue().submit(enc.finish());
    };
  }

  std::vector<uint32_t> pattern;
  Buffer data, other;
  BindGroupLayout bgl;
  BindGroup group;
  Texture target;
};

std::span<const std::byte> eight_bytes() {
  // Static, so the returned span stays valid after the function ends.
  static const uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  return std::as_bytes(std::span(words));
}

TEST_F(ValidationTest, EachMisuseRaisesOneErrorAndChangesNothing) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  BindGroupLayout hash_layout =
      device().create_bind_group_layout({.label = "hash",
                                         .entries = {{.binding = 0,
                                                      .visibility = ShaderStage::compute,
                                                      .type = BindingType::uniform_buffer,
                                                      .has_dynamic_offset = true,
                                                      .min_binding_size = 16},
                                                     {.binding = 1,
                                                      .visibility = ShaderStage::compute,
                                                      .type = BindingType::storage_buffer}}});
  ComputePipeline pipeline = device().create_compute_pipeline(
      {.label = "hash",
       .layout =
           device().create_pipeline_layout({.label = "l", .bind_group_layouts = {hash_layout}}),
       .compute = {device().create_shader_module(
           "hash", std::span(test_shaders::hash_comp, test_shaders::hash_comp_size))}});
  struct Case {
    const char* name;
    std::function<void()> misuse;
  };
  // Each entry should break a single rule, as the loop expects one error. The write at 252 would
  // end at 260, past 256. The offset kMax - 3 is a multiple of 4, but adding 8 wraps around to 4,
  // which a plain sum would take as in range.
  const Case cases[] = {
      {"write past the end", [&] { queue().write_buffer(data, 252, eight_bytes()); }},
      {"write whose end overflows", [&] { queue().write_buffer(data, kMax - 3, eight_bytes()); }},
      {"write at an offset not a multiple of 4",
       [&] { queue().write_buffer(data, 2, eight_bytes()); }},
      {"copy past the end",
       in_encoder([&](CommandEncoder& e) { e.copy_buffer_to_buffer(other, 0, data, 128, 256); })},
      {"copy whose end overflows", in_encoder([&](CommandEncoder& e) {
         e.copy_buffer_to_buffer(other, kMax - 3, data, 0, 8);
       })},
      {"copy offset not a multiple of 4",
       in_encoder([&](CommandEncoder& e) { e.copy_buffer_to_buffer(other, 2, data, 0, 8); })},
      {"texture copy pitch not a multiple of 256", in_encoder([&](CommandEncoder& e) {
         // The pitch of 64 holds a full row of 16 texels at 4 bytes, so its alignment is what is
         // wrong.
         e.copy_texture_to_buffer({target}, {data, 0, 64}, {16, 1});
       })},
      {"dynamic offset unaligned", in_encoder([&](CommandEncoder& e) {
         ComputePassEncoder pass = e.begin_compute_pass();
         // The range would end at 4 + 16 = 20, inside the buffer, but 4 is not a multiple of the
         // default 256-byte alignment.
         uint32_t offset = 4;
         pass.set_bind_group(0, group, std::span(&offset, 1));
         pass.end();
       })},
      {"dynamic offset past the buffer", in_encoder([&](CommandEncoder& e) {
         ComputePassEncoder pass = e.begin_compute_pass();
         // Aligned, but the 16-byte binding would end at 256 + 16 = 272 in a 256-byte buffer.
         uint32_t offset = 256;
         pass.set_bind_group(0, group, std::span(&offset, 1));
         pass.end();
       })},
      {"bind group of another layout", in_encoder([&](CommandEncoder& e) {
         ComputePassEncoder pass = e.begin_compute_pass();
         // Offset 0 is valid here, which leaves the layouts as the mismatch: the group comes from
         // bgl, the pipeline from hash_layout.
         uint32_t offset = 0;
         pass.set_pipeline(pipeline);
         pass.set_bind_group(0, group, std::span(&offset, 1));
         pass.dispatch_workgroups(1);
         pass.end();
       })},
      {"scissor outside the attachment",
       in_render_pass([](RenderPassEncoder& p) { p.set_scissor_rect(8, 8, 9, 4); })},
      {"negative scissor",
       in_render_pass([](RenderPassEncoder& p) { p.set_scissor_rect(-1, 0, 4, 4); })},
      {"NaN viewport",
       in_render_pass([](RenderPassEncoder& p) { p.set_viewport(0, 0, std::nanf(""), 4); })},
      {"draw without a pipeline", in_render_pass([](RenderPassEncoder& p) { p.draw(3); })},
      {"attachment without render-attachment usage", in_encoder([&](CommandEncoder& e) {
         Texture t = device().create_texture(
             {.label = "plain", .width = 4, .height = 4, .usage = TextureUsage::copy_dst});
         e.begin_render_pass({.color = {t.create_view()}}).end();
       })},
      {"map without map usage", [&] { data.map_async(MapMode::read, 0, 256, [](MapStatus) {}); }},
      {"destroyed buffer in a submit",
       [&] {
         Buffer doomed = device().create_buffer(
             {.label = "doomed", .size = 256, .usage = BufferUsage::copy_src});
         CommandEncoder e = device().create_command_encoder();
         e.copy_buffer_to_buffer(doomed, 0, data, 0, 256);
         CommandBuffer cb = e.finish();
         // Destroyed after finish, so the recording is valid and the submit has to notice. The
         // buffer is local because each run destroys its own.
         doomed.destroy();
         queue().submit(cb);
       }},
      {"zero texture side",
       [&] {
         device().create_texture({.label = "zero", .width = 0, .usage = TextureUsage::copy_dst});
       }},
      {"texture side of 2^32 - 1",
       [&] {
         device().create_texture(
             {.label = "huge", .width = 0xFFFFFFFF, .usage = TextureUsage::copy_dst});
       }},
      {"pipeline whose shader binds what its layout lacks",
       [&] {
         // Here bgl offers binding 0 alone, whereas the layout used for this shader above also has
         // a storage buffer at binding 1.
         device().create_compute_pipeline(
             {.label = "mismatch",
              .layout =
                  device().create_pipeline_layout({.label = "l", .bind_group_layouts = {bgl}}),
              .compute = {device().create_shader_module(
                  "hash", std::span(test_shaders::hash_comp, test_shaders::hash_comp_size))}});
       }},
      {"buffer above the size limit",
       [&] {
         device().create_buffer({.label = "huge", .size = kMax, .usage = BufferUsage::copy_dst});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs first with no scope open, so the error lands in the uncaptured list. Emptying the list
    // afterwards lets the second run prove that a scope keeps its error out of it.
    c.misuse();
    EXPECT_EQ(uncaptured.size(), 1u);
    uncaptured.clear();
    auto caught = validation_error_of(c.misuse);
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->type, ErrorType::validation);
    EXPECT_FALSE(caught->message.empty());
    EXPECT_TRUE(uncaptured.empty());
  }
  // Nothing was written, and the device still works.
  std::vector<std::byte> back = read_buffer(data, 256);
  // All 256 bytes must still match, so a write that was clipped to fit instead of rejected is
  // found here too.
  EXPECT_EQ(0, std::memcmp(back.data(), pattern.data(), 256));
  EXPECT_TRUE(uncaptured.empty());
}

TEST_F(ValidationTest, AFinishedEncoderAndASubmittedBufferAreSpent) {
  CommandEncoder enc = device().create_command_encoder();
  enc.clear_buffer(other);
  CommandBuffer cb = enc.finish();
  queue().submit(cb);
  // The first submit used up the command buffer, so handing it over again must fail.
  EXPECT_TRUE(validation_error_of([&] { queue().submit(cb); }).has_value());
  // Accepts the error from either the late recording or the second finish.
  EXPECT_TRUE(validation_error_of([&] {
                enc.clear_buffer(other);
                enc.finish();
              }).has_value());
}

}  // namespace
}  // namespace pelm::gpu
