// Shader fills: procedural, optionally animated paints (drifting blobs, liquid metal,
// iridescence, liquid steel, dithered patterns) evaluated per pixel on the GPU. `Shader::parse`
// reads a document shader paint with every parameter defaulted and clamped; `gpu_words` lays it
// out as the 32-bit words the GPU shader reads.
//
//   if (is_shader(paint.head)) {
//     std::optional<Shader> s = Shader::parse(paint, log);
//     std::vector<uint32_t> words = s->gpu_words(w, h, /*fold=*/1.0f);
//   }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelm::doc {
struct ShaderPaint;
}

namespace pelm::engine {

class Log;

inline constexpr uint32_t SHADER_METABALLS = 0;
inline constexpr uint32_t SHADER_METAL = 1;
inline constexpr uint32_t SHADER_IRID = 2;
inline constexpr uint32_t SHADER_STEEL = 3;
inline constexpr uint32_t SHADER_DITHERING = 4;

// Words of one blob record after the colours and parameters.
inline constexpr size_t BLOB_WORDS = 10;
// Words before the colours.
inline constexpr size_t SHADER_HEADER_WORDS = 16;

struct Shader {
  std::vector<std::array<float, 4>> colors;  // straight RGBA, alpha × opacity
  std::vector<float> params;                 // the kind's parameters in table order
  double speed = 1;                          // 0 when frozen
  double scale = 1;
  double uvx = 0;
  double uvy = 0;
  double uvrot = 0;  // radians
  double aspect = 1;
  uint32_t kind = 0;
  uint32_t shape = 0;  // element, metaballs, none (kinds 1-3); 0 otherwise

  // None when the head is not a shader fill (no warnings then).
  static std::optional<Shader> parse(const doc::ShaderPaint& paint, Log& log);
  // Header, colours, parameters and blob records; sizes as f32, `fold` the opacity the shader
  // multiplies in.
  std::vector<uint32_t> gpu_words(double w, double h, float fold) const;

  friend bool operator==(const Shader&, const Shader&) = default;
};

// The head, ASCII-lowercased, is metaballs, metal, liquidmetal, irid, holo, steel or dithering.
bool is_shader(std::string_view head);

// The kind of a shader head (ASCII-lowercased match), or none.
std::optional<uint32_t> shader_kind(std::string_view head);

// The number of blob records `gpu_words` writes for a shader.
size_t blob_count(const Shader& s);

// Blob j's record: rest position u, v, radius, drift rates, phases, amplitude, sin(phases).
std::array<float, BLOB_WORDS> blob_record(uint32_t j);

// The mixing hash of the blob records.
uint32_t blob_hash(uint32_t x);

}  // namespace pelm::engine
