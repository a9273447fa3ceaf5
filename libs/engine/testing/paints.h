// Small builders of document paints for the engine's tests.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "engine/log/log.h"

namespace pelm::engine::testing {

inline doc::Stop hex_stop(doc::Color c, std::optional<double> opacity = std::nullopt,
                          std::optional<double> pos = std::nullopt) {
  doc::Stop s{.color = doc::ColorSpec::Hex{c}, .pos = pos};
  if (opacity) s.opacity = doc::Bound<double>{*opacity};
  return s;
}

inline doc::Stop token_stop(std::string name, std::optional<doc::Color> fallback = std::nullopt) {
  return doc::Stop{.color = doc::ColorSpec::Token{std::move(name), fallback}};
}

inline doc::ShaderPaint shader(std::string head, std::vector<std::pair<std::string, std::string>> params = {},
                               std::vector<doc::Stop> colors = {}, std::vector<std::string> flags = {}) {
  return doc::ShaderPaint{std::move(head), std::move(colors), std::move(params), std::move(flags)};
}

inline std::vector<doc::RawArg> raw_args(std::initializer_list<const char*> texts) {
  std::vector<doc::RawArg> out;
  for (const char* t : texts) out.push_back({t});
  return out;
}

// A float's bit pattern as the GPU words hold it.
inline uint32_t W(double v) {
  return std::bit_cast<uint32_t>(static_cast<float>(v));
}

inline std::vector<uint32_t> floats(std::initializer_list<double> v) {
  std::vector<uint32_t> out;
  for (double d : v) out.push_back(W(d));
  return out;
}

// An opaque 0xRRGGBB colour as four straight component words.
inline std::vector<uint32_t> rgba(uint32_t hex, double a = 1) {
  return {W(((hex >> 16) & 0xFF) / 255.0), W(((hex >> 8) & 0xFF) / 255.0), W((hex & 0xFF) / 255.0), W(a)};
}

// The log's entries as a list, oldest first.
inline std::vector<std::string> entries(const Log& log) {
  return {log.entries().begin(), log.entries().end()};
}

}  // namespace pelm::engine::testing
