/*
 * Looks stop names up in constant tables and turns a seed number into stop values. Spacing has no
 * table: both family functions test for it first and compute its stops, and the remaining families
 * share one lookup, so the names listed and the values returned come from the same rows. Spacing
 * stops are read by the canonical number parser, which is why "04" is not a stop. Default programs
 * are built anew on each call, and no state is kept between calls.
 */
#include "doc/ds/stop_names.h"

#include <charconv>
#include <tuple>

namespace pelm::doc::ds {
namespace {

// In the three role arrays the position is the role index: "mid" is 4, "md" is 2, "normal" is 3.
// Inserting a name renumbers those after it.
constexpr std::array<std::string_view, 9> BOLDNESS{"hint", "faint", "subtle", "soft",   "mid",
                                                   "firm", "bold",  "strong", "intense"};
constexpr std::array<std::string_view, 24> TSHIRT{
    "xs",  "sm",   "md",   "lg",   "xl",   "2xl",  "3xl",  "4xl",  "5xl",  "6xl",  "7xl",  "8xl",
    "9xl", "10xl", "11xl", "12xl", "13xl", "14xl", "15xl", "16xl", "17xl", "18xl", "19xl", "20xl"};
constexpr std::array<std::string_view, 6> LOOSENESS{"none",   "tight",   "snug",
                                                    "normal", "relaxed", "loose"};

// One stop of a family: a fixed value, or a factor applied to the seed.
struct FamilyStop {
  std::string_view name;
  double value;
  bool fixed;
};

constexpr FamilyStop fixed(std::string_view name, double value) {
  return {name, value, true};
}
constexpr FamilyStop times(std::string_view name, double factor) {
  return {name, factor, false};
}

// With seed 4, sm is 4, lg is 16 and 3xl is 48, while none stays 0 and full stays 9999.
constexpr std::array<FamilyStop, 8> RADIUS{fixed("none", 0), times("sm", 1),     times("md", 2),
                                           times("lg", 4),   times("xl", 6),     times("2xl", 8),
                                           times("3xl", 12), fixed("full", 9999)};
// md and base both carry factor 1 and so return the seed itself; with seed 16, xs is 12 and 9xl is
// 128.
constexpr std::array<FamilyStop, 14> FONT_SIZE{
    times("xs", 0.75), times("sm", 0.875), times("md", 1),     times("base", 1),  times("lg", 1.25),
    times("xl", 1.5),  times("2xl", 2),    times("3xl", 2.25), times("4xl", 2.5), times("5xl", 3),
    times("6xl", 4),   times("7xl", 5),    times("8xl", 6),    times("9xl", 8)};
constexpr std::array<FamilyStop, 12> OPACITY{fixed("0", 0),    fixed("5", 0.05), fixed("10", 0.1),
                                             fixed("20", 0.2), fixed("30", 0.3), fixed("40", 0.4),
                                             fixed("50", 0.5), fixed("60", 0.6), fixed("70", 0.7),
                                             fixed("80", 0.8), fixed("90", 0.9), fixed("100", 1)};
// hairline and 0.5 are two names for one factor: seed 2 gives 1 for both. The 0 stop is fixed
// rather than a factor of 0, so it is 0 even for a NaN seed.
constexpr std::array<FamilyStop, 7> STROKE_WIDTH{
    fixed("0", 0), times("0.5", 0.5), times("1", 1),         times("2", 2),
    times("4", 4), times("8", 8),     times("hairline", 0.5)};

// The table of a family other than spacing, whose 1 to 32 are computed.
std::span<const FamilyStop> family_table(std::string_view family) {
  if (family == "radius") return RADIUS;
  if (family == "font.size") return FONT_SIZE;
  if (family == "opacity") return OPACITY;
  if (family == "stroke.width") return STROKE_WIDTH;
  // An empty span makes the callers' loops run zero times, so an unknown family has no names and
  // no values.
  return {};
}

// The rows of the t-shirt program: (axis, value, shift).
constexpr std::array<std::tuple<std::string_view, std::string_view, int64_t>, 2> TSHIRT_PROGRAM{{
    {"density", "compact", -1},
    {"accessibility", "large-text", 1},
}};

}  // namespace

// The spans view static arrays, so a caller may keep one without owning anything.
std::span<const std::string_view> role_names(ScaleKind kind) {
  switch (kind) {
    case ScaleKind::Boldness:
      return BOLDNESS;
    case ScaleKind::Tshirt:
      return TSHIRT;
    case ScaleKind::Looseness:
      return LOOSENESS;
    default:
      return {};
  }
}

// The role names returned here repeat entries of the arrays above, so a rename there has to be
// made here too.
std::string_view default_stop(ScaleKind kind) {
  switch (kind) {
    case ScaleKind::Boldness:
      return "mid";
    case ScaleKind::Tshirt:
      return "md";
    case ScaleKind::Looseness:
      return "normal";
    default:
      return "500";
  }
}

std::optional<double> family_stop_value(std::string_view family, std::string_view stop,
                                        double seed) {
  if (family == "spacing") {
    // Tested before parsing, because the number parser rejects "none".
    if (stop == "none") return 0.0;
    auto n = canonical_index(stop);
    // Seed 4 and stop "12" give 48. "0" parses but lies below the range, so zero spacing is
    // spelled "none" only.
    if (n && *n >= 1 && *n <= 32) return seed * static_cast<double>(*n);
    return std::nullopt;
  }
  // The opacity stops are fixed: opacity.50 is 0.5 whatever the seed.
  for (const FamilyStop& s : family_table(family))
    if (s.name == stop) return s.fixed ? s.value : seed * s.value;
  return std::nullopt;
}

std::vector<std::string> family_stop_names(std::string_view family) {
  std::vector<std::string> out;
  if (family == "spacing") {
    out.emplace_back("none");
    // The upper bound has to match the range accepted in `family_stop_value`, or a listed stop
    // would have no value.
    for (int i = 1; i <= 32; ++i) out.push_back(std::to_string(i));
    return out;
  }
  for (const FamilyStop& s : family_table(family)) out.emplace_back(s.name);
  return out;
}

std::optional<uint64_t> canonical_index(std::string_view text) {
  // An optional "+" would never write back as written, so only bare digits can be canonical.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  // `from_chars` alone would read "7a" as 7 and stop at the letter, so a non-digit is turned away
  // first.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // With only digits left, what can still fail is overflow: 18446744073709551616 is one more than
  // a uint64_t holds.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

Program default_program(ScaleKind kind, bool color_seed) {
  Program out;
  switch (kind) {
    case ScaleKind::Boldness:
      // Only boldness looks at `color_seed`: a colour scale gets two entries, mirrored for dark
      // and outward for high contrast, any other seed a single shift.
      if (color_seed) {
        out.emplace_back(ModeKey::Pair{"theme", "dark"}, Transform::Mirror{});
        out.emplace_back(ModeKey::Pair{"accessibility", "high-contrast"}, Transform::Outward{1});
      } else {
        out.emplace_back(ModeKey::Pair{"accessibility", "high-contrast"}, Transform::Shift{1});
      }
      break;
    case ScaleKind::Tshirt:
      // The rows hold views, so each is copied into strings for its key; density comes before
      // accessibility, as in the table.
      for (const auto& [axis, value, shift] : TSHIRT_PROGRAM)
        out.emplace_back(ModeKey::Pair{std::string(axis), std::string(value)},
                         Transform::Shift{shift});
      break;
    case ScaleKind::Looseness:
      out.emplace_back(ModeKey::Pair{"accessibility", "large-text"}, Transform::Shift{1});
      break;
    default:
      break;
  }
  return out;
}

}  // namespace pelm::doc::ds
