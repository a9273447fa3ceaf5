// Exact pixels on the software driver: blended triangles, textures written at any pitch and read
// back through aligned copies, compute with dynamic offsets, implicit barriers between passes,
// and robust buffer access.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "gpu/testing/fixture.h"
#include "gpu_tests_shaders.h"

namespace pelm::gpu {
namespace {

namespace shaders = test_shaders;

// Uploaded as raw bytes, so its two floats must stay packed in 8 bytes to match the stride of
// vertex slot 0 in triangle_pipeline.
struct Vec2 {
  float x, y;
};

// A triangle on 1/16-pixel positions: no pixel centre lies on an edge.
constexpr std::array<Vec2, 3> kTriangle = {
    {{49 / 16.f, 89 / 16.f}, {962 / 16.f, 189 / 16.f}, {327 / 16.f, 943 / 16.f}}};
// Kept in r, g, b, a order although target() makes bgra textures, so comparisons with pixels read
// back have to swap red and blue.
constexpr std::array<uint8_t, 4> kClear = {40, 80, 120, 200};  // r, g, b, a
// Premultiplied means that no colour channel may exceed the alpha of 150. The blend arithmetic in
// the tests adds these values without scaling them by alpha first.
constexpr std::array<uint8_t, 4> kPaint = {100, 50, 25, 150};  // premultiplied r, g, b, a

// Helpers that build pipelines, buffers and textures, record the triangle and read pixels back.
// They go through dev(), so a test can point them at a second device by setting one pointer.
class DrawTest : public testing::GpuTest {
 protected:
  // The device the helpers use: the shared one unless a test sets its own.
  Device& dev() { return own_ ? *own_ : device(); }
  // Borrowed, not owned. The test that sets it puts it back to null before its device is
  // destroyed, so that dev() does not return a dangling reference.
  Device* own_ = nullptr;
  ShaderModule module(const unsigned char* words, size_t size) {
    return dev().create_shader_module("test", std::span(words, size));
  }

  // The side goes in as both WIDTH and HEIGHT, so the pipeline suits square targets of that side.
  // Slot 0 steps per vertex through 8-byte positions and slot 1 steps per instance through a
  // 16-byte colour, which is the order in which draw_triangle binds its buffers.
  RenderPipeline triangle_pipeline(BlendState blend, float side) {
    // The layout has no bind groups, so a draw with this pipeline passes the encoder's check
    // without any being set.
    PipelineLayout layout = dev().create_pipeline_layout({.label = "none"});
    std::vector<ConstantEntry> size = {{"WIDTH", side}, {"HEIGHT", side}};
    return dev().create_render_pipeline({
        .label = "triangle",
        .layout = layout,
        .vertex = {module(shaders::triangle_vert, shaders::triangle_vert_size), "main", size},
        .buffers = {{.array_stride = 8, .attributes = {{VertexAttribute::Format::float32x2, 0, 0}}},
                    {.array_stride = 16,
                     .step_per_instance = true,
                     .attributes = {{VertexAttribute::Format::float32x4, 0, 1}}}},
        .fragment = {module(shaders::triangle_frag, shaders::triangle_frag_size)},
        .topology = PrimitiveTopology::triangle_list,
        .blend = blend,
    });
  }

  // Makes a buffer exactly as long as the data and fills it through the queue. The copy_dst usage
  // is added here for that upload, so callers name just the usage they need themselves.
  Buffer buffer_with(std::span<const std::byte> bytes, uint32_t usage) {
    Buffer b = dev().create_buffer(
        {.label = "data", .size = bytes.size(), .usage = usage | BufferUsage::copy_dst});
    dev().queue().write_buffer(b, 0, bytes);
    return b;
  }

  // Records one whole render pass but does not submit it. The two buffers made here lose their
  // last local handle on return, before the caller submits; the command list keeps them alive,
  // because set_vertex_buffer hands them to it.
  void draw_triangle(CommandEncoder& enc, const TextureView& view, const RenderPipeline& pipeline,
                     LoadOp load) {
    std::array<float, 4> paint;
    // The colour travels as floats from 0 to 1, so 100 becomes 100 / 255, about 0.392, and the
    // attachment turns the blended result back into bytes.
    for (int i = 0; i < 4; ++i) paint[i] = kPaint[i] / 255.f;
    Buffer vertices = buffer_with(std::as_bytes(std::span(kTriangle)), BufferUsage::vertex);
    Buffer instance = buffer_with(std::as_bytes(std::span(paint)), BufferUsage::vertex);
    // Matters for LoadOp::clear; with LoadOp::load the pass starts from the pixels already in the
    // view.
    Color clear{kClear[0] / 255.0, kClear[1] / 255.0, kClear[2] / 255.0, kClear[3] / 255.0};
    RenderPassEncoder pass =
        enc.begin_render_pass({.label = "triangle", .color = {view, load, clear}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vertices);
    pass.set_vertex_buffer(1, instance);
    pass.draw(3, 1);
    pass.end();
  }

  // The texture's level 0 read back through a copy at `pitch` bytes per row, rows packed.
  std::vector<uint8_t> read_texture(const Texture& t, uint32_t pitch) {
    // Two row lengths are in play: row is the bytes of real texels, pitch the distance between
    // rows in the buffer. The encoder wants the pitch to be a multiple of 256 and at least row, so
    // 40 texels (160 bytes) take 256 and 65 texels (260 bytes) take 512.
    uint32_t row = t.width() * texel_bytes(t.format());
    Buffer b = dev().create_buffer({.label = "readback",
                                    .size = uint64_t{pitch} * t.height(),
                                    .usage = BufferUsage::map_read | BufferUsage::copy_dst});
    CommandEncoder enc = dev().create_command_encoder();
    enc.copy_texture_to_buffer({t}, {b, 0, pitch}, {t.width(), t.height()});
    dev().queue().submit(enc.finish());
    bool mapped = false;
    b.map_async(MapMode::read, 0, b.size(), [&](MapStatus s) { mapped = s == MapStatus::success; });
    // Waits for the copy and delivers the map callback, which must happen before the mapped range
    // is asked for.
    dev().poll(true);
    EXPECT_TRUE(mapped);
    std::vector<uint8_t> out(uint64_t{row} * t.height());
    auto bytes = b.get_mapped_range(0, b.size());
    // EXPECT_TRUE does not stop the function, so a failed map still gets here. The range is then
    // empty, the loop copies nothing and the caller compares against zeros instead of reading
    // through a null pointer.
    for (uint32_t y = 0; y < t.height() && !bytes.empty(); ++y)
      std::memcpy(out.data() + y * row, bytes.data() + uint64_t{y} * pitch, row);
    b.unmap();
    return out;
  }

  // The copy_src usage is there for read_texture. Tests that also sample the target pass
  // texture_binding as the extra usage.
  Texture target(uint32_t w, uint32_t h, uint32_t extra_usage = 0) {
    return dev().create_texture(
        {.label = "target",
         .width = w,
         .height = h,
         .format = TextureFormat::bgra8unorm,
         .usage = TextureUsage::render_attachment | TextureUsage::copy_src | extra_usage});
  }
};

// Works out on the CPU whether the triangle covers a pixel: its centre must lie on the same side
// of all three edges. Pixel (24, 32) has its centre at (392, 520) and gives 359203, 219595 and
// 173104, all positive, so it is covered. Pixel (0, 0) gives -69853 and then 834251, so the signs
// differ and it is not.
bool covered(int px, int py) {
  // Edge functions in 1/16 px, pixel centres at 16p + 8.
  int64_t cx = 16 * px + 8, cy = 16 * py + 8;
  // Zero means that no edge has been looked at yet; the first edge sets the sign that the others
  // must match. This makes the test independent of the winding order.
  int sign = 0;
  for (int i = 0; i < 3; ++i) {
    const Vec2 &a = kTriangle[i], &b = kTriangle[(i + 1) % 3];
    // The corners are whole sixteenths, which a float holds exactly, so the integers come back
    // without error and the edge test has no rounding in it.
    int64_t ax = std::lround(a.x * 16), ay = std::lround(a.y * 16);
    int64_t bx = std::lround(b.x * 16), by = std::lround(b.y * 16);
    int64_t e = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    // A centre exactly on an edge would leave coverage to the rasteriser's tie rule, which this
    // function does not model. The check fails if someone moves the triangle onto such a position.
    EXPECT_NE(e, 0) << "the fixture puts a pixel centre on an edge";
    int s = e > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// Rounds to the nearest byte value with halves going up. It does not clamp, so the input must
// already lie between 0 and 255.
uint8_t unorm(double v) {
  return static_cast<uint8_t>(std::floor(v + 0.5));
}

TEST_F(DrawTest, TriangleBlendsMatchEveryByte) {
  for (BlendState blend : {BlendState::source_over, BlendState::screen}) {
    SCOPED_TRACE(blend == BlendState::screen ? "screen" : "source-over");
    Texture t = target(64, 64);
    CommandEncoder enc = device().create_command_encoder();
    draw_triangle(enc, t.create_view(), triangle_pipeline(blend, 64), LoadOp::clear);
    queue().submit(enc.finish());
    std::vector<uint8_t> got = read_texture(t, 256);
    std::vector<uint8_t> want(64 * 64 * 4);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Pixels outside the triangle keep the clear colour, so the comparison also finds paint
        // that spills over an edge.
        std::array<uint8_t, 4> px = kClear;
        if (covered(x, y)) {
          for (int c = 0; c < 4; ++c) {
            double s = kPaint[c], d = kClear[c];
            // Screen scales the destination colour by one minus the same source channel, while its
            // alpha uses the source alpha as source-over does. For red, source-over gives 100 + 40
            // * (1 - 150 / 255) = 116.47, stored as 116, and screen gives 100 + 40 * (1 - 100 /
            // 255) = 124.31, stored as 124.
            double factor =
                (blend == BlendState::screen && c < 3) ? 1 - s / 255 : 1 - kPaint[3] / 255.0;
            px[c] = unorm(s + d * factor);
          }
        }
        uint8_t* out = &want[(y * 64 + x) * 4];
        // The target stores blue first, so channels 0 and 2 change places.
        out[0] = px[2], out[1] = px[1], out[2] = px[0], out[3] = px[3];
      }
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(DrawTest, TextureWrittenAtAnyPitchDrawsNearestAndReadsBackExactly) {
  PipelineLayout layout;
  BindGroupLayout bgl = device().create_bind_group_layout(
      {.label = "image",
       .entries = {
           {.binding = 0, .visibility = ShaderStage::fragment, .type = BindingType::texture_2d},
           {.binding = 1, .visibility = ShaderStage::fragment, .type = BindingType::sampler}}});
  layout = device().create_pipeline_layout({.label = "image", .bind_group_layouts = {bgl}});
  // There are no vertex buffers here: the draw call just asks for four vertices of a strip, and
  // the size of the target reaches the fragment shader as constants.
  RenderPipeline pipeline = device().create_render_pipeline({
      .label = "textured",
      .layout = layout,
      .vertex = {module(shaders::textured_vert, shaders::textured_vert_size)},
      .fragment = {module(shaders::textured_frag, shaders::textured_frag_size),
                   "main",
                   {{"WIDTH", 40}, {"HEIGHT", 24}}},
      .topology = PrimitiveTopology::triangle_strip,
  });
  Sampler nearest = device().create_sampler({.label = "nearest"});
  // Five texels take 20 bytes, so the pitches stand for tightly packed rows, rows that end off a
  // 4-byte boundary, and rows with 8 bytes of padding.
  for (uint32_t pitch : {20u, 23u, 28u}) {
    SCOPED_TRACE(pitch);
    // Five spare bytes come first, so the texel data starts at an odd offset that is not a
    // multiple of the texel size.
    std::vector<std::byte> data(pitch * 3 + 5);
    // The largest value is 17 * 4 + 61 * 2 + 5 * 3 + 3 = 208, so no channel wraps around in a
    // byte.
    auto texel = [](uint32_t x, uint32_t y, uint32_t c) {
      return uint8_t(17 * x + 61 * y + 5 * c + 3);
    };
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        for (uint32_t c = 0; c < 4; ++c)
          data[5 + y * pitch + x * 4 + c] = std::byte{texel(x, y, c)};
    Texture image =
        device().create_texture({.label = "image",
                                 .width = 5,
                                 .height = 3,
                                 .format = TextureFormat::rgba8unorm,
                                 .usage = TextureUsage::texture_binding | TextureUsage::copy_dst});
    // The offset of 5 skips the spare bytes at the front, in step with how the loop above filled
    // the data.
    queue().write_texture(
        {.texture = image, .width = 5, .height = 3, .offset = 5, .bytes_per_row = pitch}, data);
    BindGroup group =
        device().create_bind_group({.label = "image",
                                    .layout = bgl,
                                    .entries = {{.binding = 0, .texture_view = image.create_view()},
                                                {.binding = 1, .sampler = nearest}}});
    Texture t = target(40, 24);
    CommandEncoder enc = device().create_command_encoder();
    RenderPassEncoder pass = enc.begin_render_pass({.color = {t.create_view()}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(4);
    pass.end();
    queue().submit(enc.finish());
    std::vector<uint8_t> got = read_texture(t, 256);
    std::vector<uint8_t> want(40 * 24 * 4);
    // The 40 by 24 target is eight times the 5 by 3 image in both directions, so with nearest
    // sampling each texel fills an 8 by 8 block: x / 8 and y / 8 find it. The channel index is
    // mirrored for the first three because the image is rgba and the target bgra.
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 40; ++x)
        for (uint32_t c = 0; c < 4; ++c)
          want[(y * 40 + x) * 4 + c] = texel(x / 8, y / 8, c < 3 ? 2 - c : 3);
    EXPECT_EQ(got, want);
  }
  // 65 texels of 4 bytes need a 512-byte pitch in a copy.
  Texture wide =
      device().create_texture({.label = "wide",
                               .width = 65,
                               .height = 2,
                               .format = TextureFormat::rgba8unorm,
                               .usage = TextureUsage::copy_src | TextureUsage::copy_dst});
  std::vector<std::byte> bytes(65 * 2 * 4);
  // The pattern repeats after 256 bytes but a row has 260, so the second row starts with 28
  // instead of 0 and a mix-up of rows shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(i * 7);
  queue().write_texture({.texture = wide, .width = 65, .height = 2, .bytes_per_row = 260}, bytes);
  std::vector<uint8_t> back = read_texture(wide, 512);
  // read_texture drops the padding between rows, so both sides are 520 tightly packed bytes.
  EXPECT_EQ(0, std::memcmp(back.data(), bytes.data(), bytes.size()));
}

// The value expected in word x of the compute shader's output. The shifts with xor and the odd
// multipliers can each be undone, so different indices give different words and a misplaced word
// is noticed. Unsigned arithmetic wraps modulo 2^32 by definition; the salt is added last.
uint32_t hash(uint32_t x, uint32_t salt) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x + salt;
}

TEST_F(DrawTest, ComputeThroughDynamicOffsetsGivesEveryWordBackThroughATexture) {
  // Four blocks of 16384 words make 65536 words, which is one 4-byte texel for each position of a
  // 256 by 256 texture.
  constexpr uint32_t kWords = 65536, kBlock = 16384;
  BindGroupLayout bgl =
      device().create_bind_group_layout({.label = "hash",
                                         .entries = {{.binding = 0,
                                                      .visibility = ShaderStage::compute,
                                                      .type = BindingType::uniform_buffer,
                                                      .has_dynamic_offset = true,
                                                      .min_binding_size = 16},
                                                     {.binding = 1,
                                                      .visibility = ShaderStage::compute,
                                                      .type = BindingType::storage_buffer}}});
  PipelineLayout layout =
      device().create_pipeline_layout({.label = "hash", .bind_group_layouts = {bgl}});
  // One build of the shader together with the salt that its output must show.
  struct Variant {
    const unsigned char* words;
    size_t size;
    uint32_t salt;
  };
  for (Variant v : {Variant{shaders::hash_comp, shaders::hash_comp_size, 0},
                    Variant{shaders::hash_comp_offset, shaders::hash_comp_offset_size, 7}}) {
    ComputePipeline pipeline = device().create_compute_pipeline(
        {.label = "hash", .layout = layout, .compute = {module(v.words, v.size)}});
    // A record takes 64 words, which is 256 bytes, because dynamic offsets must be multiples of
    // 256. Just the first word of a record is set: the index at which its block starts, so 0,
    // 16384, 32768 and 49152.
    std::vector<uint32_t> records(4 * 64);
    for (uint32_t k = 0; k < 4; ++k) records[k * 64] = k * kBlock;
    Buffer uniforms = buffer_with(std::as_bytes(std::span(records)), BufferUsage::uniform);
    Buffer words = device().create_buffer({.label = "words",
                                           .size = kWords * 4,
                                           .usage = BufferUsage::storage | BufferUsage::copy_src});
    // The uniform binding is a 16-byte window at offset 0, and the dynamic offset slides it from
    // record to record. The last one covers bytes 768 to 783 of 1024.
    BindGroup group = device().create_bind_group(
        {.label = "hash",
         .layout = bgl,
         .entries = {{.binding = 0, .buffer = BufferBinding{uniforms, 0, 16}},
                     {.binding = 1, .buffer = BufferBinding{words}}}});
    Texture texture =
        device().create_texture({.label = "words",
                                 .width = 256,
                                 .height = 256,
                                 .format = TextureFormat::rgba8unorm,
                                 .usage = TextureUsage::copy_src | TextureUsage::copy_dst});
    CommandEncoder enc = device().create_command_encoder();
    ComputePassEncoder pass = enc.begin_compute_pass();
    pass.set_pipeline(pipeline);
    for (uint32_t k = 0; k < 4; ++k) {
      // A local variable is enough, because set_bind_group copies the offsets into the command
      // list before it returns.
      uint32_t offset = k * 256;
      pass.set_bind_group(0, group, std::span(&offset, 1));
      // 16384 / 64 is 256 workgroups per block, which counts on the shader running 64 invocations
      // in each.
      pass.dispatch_workgroups(kBlock / 64);
    }
    pass.end();
    // 1024 bytes per row are 256 words, so word i becomes texel i. The copy reads what the
    // dispatches just wrote, with no barrier asked for by the caller.
    enc.copy_buffer_to_texture({words, 0, 1024}, {texture}, {256, 256});
    queue().submit(enc.finish());
    std::vector<uint8_t> got = read_texture(texture, 1024);
    for (uint32_t i = 0; i < kWords; ++i) {
      uint32_t w;
      std::memcpy(&w, &got[i * 4], 4);
      ASSERT_EQ(w, hash(i, v.salt)) << "word " << i;
    }
  }
}

TEST_F(DrawTest, RenderSampleCopyAndRenderAgainNeedNoBarriersFromTheCaller) {
  BindGroupLayout bgl = device().create_bind_group_layout(
      {.label = "image",
       .entries = {
           {.binding = 0, .visibility = ShaderStage::fragment, .type = BindingType::texture_2d},
           {.binding = 1, .visibility = ShaderStage::fragment, .type = BindingType::sampler}}});
  RenderPipeline copy = device().create_render_pipeline({
      .label = "sample",
      .layout = device().create_pipeline_layout({.label = "image", .bind_group_layouts = {bgl}}),
      .vertex = {module(shaders::textured_vert, shaders::textured_vert_size)},
      .fragment = {module(shaders::textured_frag, shaders::textured_frag_size),
                   "main",
                   {{"WIDTH", 64}, {"HEIGHT", 64}}},
      .topology = PrimitiveTopology::triangle_strip,
  });
  // Blends over what is already there, which is what makes a second triangle on the same texture
  // visible later.
  RenderPipeline triangle = triangle_pipeline(BlendState::source_over, 64);
  Texture a = target(64, 64, TextureUsage::texture_binding);
  Texture b = target(64, 64);
  Texture c = device().create_texture({.label = "copy",
                                       .width = 64,
                                       .height = 64,
                                       .format = TextureFormat::bgra8unorm,
                                       .usage = TextureUsage::copy_dst | TextureUsage::copy_src});
  BindGroup sample_a = device().create_bind_group(
      {.label = "a",
       .layout = bgl,
       .entries = {{.binding = 0, .texture_view = a.create_view()},
                   {.binding = 1, .sampler = device().create_sampler({})}}});
  // Replaces b with a one-to-one picture of whatever a holds when the pass runs.
  auto sample_into_b = [&](CommandEncoder& enc) {
    RenderPassEncoder pass = enc.begin_render_pass({.color = {b.create_view()}});
    pass.set_pipeline(copy);
    pass.set_bind_group(0, sample_a);
    pass.draw(4);
    pass.end();
  };
  CommandEncoder enc = device().create_command_encoder();
  // Within one command buffer, a is drawn to, sampled, copied from and then drawn to again, so it
  // has to change its use between each pair of steps.
  draw_triangle(enc, a.create_view(), triangle, LoadOp::clear);
  sample_into_b(enc);
  enc.copy_texture_to_texture({a}, {c}, {64, 64});
  // Loading keeps the first triangle, so the paint is blended over itself: red goes from 116 to
  // 100 + 116 * (1 - 150 / 255) = 147.76, stored as 148.
  draw_triangle(enc, a.create_view(), triangle, LoadOp::load);
  queue().submit(enc.finish());
  // A separate command buffer samples a after the second triangle, so the two submissions must
  // also be ordered with each other.
  CommandEncoder again = device().create_command_encoder();
  sample_into_b(again);
  queue().submit(again.finish());
  std::vector<uint8_t> in_a = read_texture(a, 256);
  EXPECT_EQ(read_texture(b, 256), in_a);
  EXPECT_NE(read_texture(c, 256), in_a);  // the copy was taken before the second triangle
}

TEST_F(DrawTest, ReadsPastAStorageBindingNeverSeeNeighbouringMemory) {
  BindGroupLayout bgl = device().create_bind_group_layout(
      {.label = "robust",
       .entries = {
           {.binding = 0, .visibility = ShaderStage::compute, .type = BindingType::uniform_buffer},
           {.binding = 1,
            .visibility = ShaderStage::compute,
            .type = BindingType::read_only_storage_buffer},
           {.binding = 2,
            .visibility = ShaderStage::compute,
            .type = BindingType::storage_buffer}}});
  ComputePipeline pipeline = device().create_compute_pipeline(
      {.label = "robust",
       .layout = device().create_pipeline_layout({.label = "robust", .bind_group_layouts = {bgl}}),
       .compute = {module(shaders::robust_comp, shaders::robust_comp_size)}});
  constexpr uint32_t kSentinel = 0xDEADBEEF;
  // Three runs of 64 words: sentinels, the numbers 1 to 64, sentinels again. The binding below
  // covers bytes 256 to 511, the middle run, so reading too far on either side would pick up a
  // sentinel.
  std::vector<uint32_t> source(192, kSentinel);
  for (uint32_t i = 0; i < 64; ++i) source[64 + i] = i + 1;
  // Asks for 128 words although the source binding holds 64, so the second half of the reads goes
  // past its end.
  std::vector<uint32_t> count = {128, 0, 0, 0};
  Buffer src = buffer_with(std::as_bytes(std::span(source)), BufferUsage::storage);
  Buffer params = buffer_with(std::as_bytes(std::span(count)), BufferUsage::uniform);
  Buffer result = device().create_buffer(
      {.label = "result", .size = 512, .usage = BufferUsage::storage | BufferUsage::copy_src});
  BindGroup group = device().create_bind_group(
      {.label = "robust",
       .layout = bgl,
       .entries = {{.binding = 0, .buffer = BufferBinding{params}},
                   {.binding = 1, .buffer = BufferBinding{src, 256, 256}},
                   {.binding = 2, .buffer = BufferBinding{result}}}});
  CommandEncoder enc = device().create_command_encoder();
  ComputePassEncoder pass = enc.begin_compute_pass();
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch_workgroups(2);
  pass.end();
  queue().submit(enc.finish());
  std::vector<std::byte> bytes = read_buffer(result, 512);
  std::vector<uint32_t> got(128);
  std::memcpy(got.data(), bytes.data(), 512);
  // Words inside the binding must be exact. Past the end the test accepts whatever is not the
  // sentinel, because robust access may return zero or some value from within the binding.
  for (uint32_t i = 0; i < 128; ++i) {
    if (i < 64) {
      EXPECT_EQ(got[i], i + 1);
    }
    EXPECT_NE(got[i], kSentinel) << "word " << i;
  }
}

TEST_F(DrawTest, ObjectsDroppedRightAfterSubmitAreFreedOnceTheGpuIsPastThem) {
  // Settles earlier work first, so that objects still waiting to be freed do not inflate the
  // baseline.
  dev().poll(true);
  auto baseline = dev().live_counts();
  bool timestamps = dev().features().timestamp_query;
  uint64_t most_blocks = 0;
  ComputePipeline shared_pipeline;
  for (int frame = 0; frame < 1000; ++frame) {
    BindGroupLayout bgl =
        dev().create_bind_group_layout({.label = "hash",
                                        .entries = {{.binding = 0,
                                                     .visibility = ShaderStage::compute,
                                                     .type = BindingType::uniform_buffer,
                                                     .has_dynamic_offset = true,
                                                     .min_binding_size = 16},
                                                    {.binding = 1,
                                                     .visibility = ShaderStage::compute,
                                                     .type = BindingType::storage_buffer}}});
    PipelineLayout layout =
        dev().create_pipeline_layout({.label = "hash", .bind_group_layouts = {bgl}});
    // Pipelines are the slowest objects to make; every tenth frame makes its own.
    ComputePipeline pipeline =
        frame % 10 == 0 || !shared_pipeline
            ? dev().create_compute_pipeline(
                  {.label = "hash",
                   .layout = layout,
                   .compute = {module(shaders::hash_comp, shaders::hash_comp_size)}})
            : shared_pipeline;
    // Every tenth frame replaces the shared pipeline, which drops the old one while submitted
    // frames may still be using it.
    if (frame % 10 == 0) shared_pipeline = pipeline;
    Buffer uniforms = dev().create_buffer(
        {.label = "u", .size = 256, .usage = BufferUsage::uniform | BufferUsage::copy_dst});
    // 256 KiB per frame adds up to about 250 MiB over 1000 frames, so the limit on blocks holds
    // only if freed memory is used again during the loop.
    Buffer words = dev().create_buffer({.label = "w",
                                        .size = 64 * 1024 * 4,
                                        .usage = BufferUsage::storage | BufferUsage::copy_src});
    Buffer readback = dev().create_buffer(
        {.label = "r", .size = 256, .usage = BufferUsage::map_read | BufferUsage::copy_dst});
    uint32_t base = 0;
    dev().queue().write_buffer(uniforms, 0, std::as_bytes(std::span(&base, 1)));
    BindGroup group = dev().create_bind_group(
        {.label = "hash",
         .layout = bgl,
         .entries = {{.binding = 0, .buffer = BufferBinding{uniforms, 0, 16}},
                     {.binding = 1, .buffer = BufferBinding{words}}}});
    Texture texture = target(32, 32, TextureUsage::texture_binding);
    TextureView view = texture.create_view();
    Sampler sampler = dev().create_sampler({.label = "s"});
    // Without timestamps the set stays empty, and both places that would use it are skipped.
    QuerySet queries = timestamps ? dev().create_timestamp_query_set("t", 2) : QuerySet{};
    Buffer resolved = dev().create_buffer(
        {.label = "q", .size = 256, .usage = BufferUsage::query_resolve | BufferUsage::copy_src});
    CommandEncoder enc = dev().create_command_encoder("frame");
    ComputePassEncoder pass = enc.begin_compute_pass();
    pass.set_pipeline(pipeline);
    uint32_t offset = 0;
    pass.set_bind_group(0, group, std::span(&offset, 1));
    pass.dispatch_workgroups(1);
    pass.end();
    RenderPassDescriptor rp{.label = "frame", .color = {view}};
    if (timestamps) rp.timestamp_writes = PassTimestampWrites{queries, 0, 1};
    enc.begin_render_pass(rp).end();
    if (timestamps) enc.resolve_query_set(queries, 0, 2, resolved, 0);
    enc.copy_buffer_to_buffer(words, 0, readback, 0, 256);
    dev().queue().submit(enc.finish());
    // In ten of the frames the buffer's handle goes away with the map still pending. The callback
    // captures nothing, so it can run at a later time without touching variables of a finished
    // frame.
    if (frame % 100 == 0) readback.map_async(MapMode::read, 0, 256, [](MapStatus) {});
    most_blocks = std::max(most_blocks, dev().live_counts().memory_allocations);
  }
  // The loop leaves one pipeline in this variable, and it would count as a live object in the last
  // check.
  shared_pipeline = {};
  dev().poll(true);
  EXPECT_LT(most_blocks, 64u);
  EXPECT_EQ(dev().live_counts().objects, baseline.objects);
}

TEST_F(DrawTest, ALostDeviceCallsBackOnceThenDoesNothingAndANewDeviceDraws) {
  // The first round loses a device and the second shows that the same adapter still gives a
  // working one.
  for (int round = 0; round < 2; ++round) {
    // A device of its own, because losing the shared one would break the tests that run
    // afterwards.
    auto made = testing::shared()->adapter.request_device({.label = "own"});
    ASSERT_TRUE(made.has_value()) << made.error();
    std::unique_ptr<Device> own = std::move(*made);
    own_ = own.get();
    if (round == 1) {
      // A fresh device from the same adapter draws as before.
      Texture t = target(64, 64);
      CommandEncoder enc = dev().create_command_encoder();
      draw_triangle(enc, t.create_view(), triangle_pipeline(BlendState::source_over, 64),
                    LoadOp::clear);
      dev().queue().submit(enc.finish());
      std::vector<uint8_t> got = read_texture(t, 256);
      // Pixel (24, 32) lies inside the triangle, and the byte looked at is blue, the first in a
      // bgra texel. It goes from 120 to 25 + 120 * (1 - 150 / 255) = 74.41, stored as 74.
      EXPECT_NE(got[(32 * 64 + 24) * 4], kClear[2]);  // inside the triangle
      own_ = nullptr;
      break;
    }
    std::vector<std::pair<DeviceLostReason, std::string>> lost;
    own->set_device_lost_callback(
        [&](DeviceLostReason r, const std::string& m) { lost.emplace_back(r, m); });
    Buffer map = own->create_buffer({.label = "m", .size = 256, .usage = BufferUsage::map_read});
    std::vector<MapStatus> maps;
    // This map and the work-done callback below are still pending when the device is lost, and
    // each must be called exactly once.
    map.map_async(MapMode::read, 0, 256, [&](MapStatus s) { maps.push_back(s); });
    int done = 0;
    own->queue().on_submitted_work_done([&] { ++done; });
    // The loss is reported from another thread. Joining it straight away means that the callbacks
    // and the checks never touch the vectors at the same time.
    std::thread([&] { own->lose_for_testing("simulated"); }).join();
    // A second loss must change nothing: one call in the list, with the first message.
    own->lose_for_testing("again");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].second, "simulated");
    EXPECT_EQ(maps, std::vector<MapStatus>{MapStatus::device_lost});
    EXPECT_EQ(done, 1);
    // Later calls do nothing and report nothing.
    EXPECT_EQ(own->poll(true), PollResult::lost);
    Buffer after =
        own->create_buffer({.label = "after", .size = 256, .usage = BufferUsage::copy_dst});
    own->queue().write_buffer(after, 0, std::as_bytes(std::span(kPaint)));
    CommandEncoder enc = own->create_command_encoder();
    enc.clear_buffer(after);
    own->queue().submit(enc.finish());
    // On a lost device the callback runs without a poll, as the count is checked straight after
    // the call.
    own->queue().on_submitted_work_done([&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(own->is_lost());
    own_ = nullptr;
  }
}

}  // namespace
}  // namespace pelm::gpu
