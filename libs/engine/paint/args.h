// The reader of shader and filter paint parameters: typed values pulled out of a document
// shader paint by name, with defaults, ranges, choice lists and one warning per problem, and a
// final report of every parameter and flag no parser asked for. Reading never fails.
//
//   Args args("metal", paint);
//   double speed = args.num({"speed"}, 1, -100, 100, log);
//   uint32_t shape = args.opt({"shape"}, {"element", "metaballs", "none"}, 0, log);
//   std::array<float, 4> c0 = args.color(0, {0.67f, 0.67f, 0.67f, 1}, log);
//   args.finish({"frozen"}, log);
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::doc {
struct ShaderPaint;
}

namespace pelm::engine {

class Log;

class Args {
 public:
  // `name` is the paint's head, ASCII-lowercased: the first word of every message.
  Args(std::string name, const doc::ShaderPaint& paint);

  // The last parameter named by any of `names` (the first is the canonical one) as a number;
  // `def` when absent, not a number or not finite; clamped to min..max with a warning.
  double num(std::initializer_list<std::string_view> names, double def, double min, double max,
             Log& log);
  // The index of the choice the last such parameter names (case folded, "-" and "_" dropped
  // from the value), or of the index it gives as a number; `def` otherwise.
  uint32_t opt(std::initializer_list<std::string_view> names,
               std::initializer_list<std::string_view> choices, uint32_t def, Log& log);
  // Colour stop `index` as straight RGBA in 0..1 with its opacity; `def` past the stops.
  std::array<float, 4> color(size_t index, const std::array<float, 4>& def, Log& log) const;
  // Reports every parameter no `num` or `opt` asked for (except "av") and every flag not in
  // `known`.
  void finish(std::initializer_list<std::string_view> known, Log& log) const;

  const std::string& name() const { return name_; }

 private:
  // The value text of the last parameter named by any of `names`, or nullptr.
  const std::string* lookup(std::initializer_list<std::string_view> names);

  std::string name_;
  std::vector<std::string_view> consumed_;
  const doc::ShaderPaint& paint_;
};

// ASCII case-insensitive equality of equal-length names.
bool name_matches(std::string_view a, std::string_view b);
// `text` with ASCII letters lower-cased.
std::string ascii_lower(std::string_view text);

}  // namespace pelm::engine
