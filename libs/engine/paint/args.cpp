/*
 * Reads the named parameters, flags and colours of a shader paint. num and opt find a value
 * through lookup, which also records the names asked for; finish then warns about parameters that
 * were not asked for, so it has to come after those calls. Bad values do not stop the reading:
 * they are logged, and a default or clamped value is used.
 */
#include "engine/paint/args.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "doc/bl/lex.h"
#include "doc/model/paint.h"
#include "engine/internal/trim.h"
#include "engine/log/log.h"
#include "engine/paint/color.h"

namespace pelm::engine {

namespace {

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

using internal::trim;

// Infinity and nan count as not a number here, so the range checks below see finite values alone.
std::optional<double> number_of(std::string_view text) {
  const std::optional<double> v = doc::bl::parse_num(trim(text));
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

}  // namespace

bool name_matches(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

Args::Args(std::string name, const doc::ShaderPaint& paint)
    : name_(std::move(name)), paint_(paint) {}

const std::string* Args::lookup(std::initializer_list<std::string_view> names) {
  // The names are recorded even when none is present, and all aliases together, so finish accepts
  // whichever spelling the paint used.
  consumed_.insert(consumed_.end(), names.begin(), names.end());
  const auto& params = paint_.params;
  // Walking backwards makes the last duplicate win: with a(1) and then a(2) the result is 2.
  for (size_t i = params.size(); i-- > 0;) {
    for (std::string_view n : names)
      if (name_matches(params[i].first, n)) return &params[i].second;
  }
  return nullptr;
}

double Args::num(std::initializer_list<std::string_view> names, double def, double min,
                 double max, Log& log) {
  const std::string* text = lookup(names);
  // A missing parameter gives def as it is, unlogged and unclamped.
  if (!text) return def;
  const std::string_view first = *names.begin();
  const std::optional<double> v = number_of(*text);
  if (!v) {
    log.warn(cut_value(name_) + " " + std::string(first) + "(" + cut_value(*text) +
             ") is not a number: default used");
    return def;
  }
  if (*v < min || *v > max) {
    log.warn(cut_value(name_) + " " + std::string(first) + "(" + cut_value(*text) +
             ") out of range " + doc::bl::fmt_num(min) + ".." + doc::bl::fmt_num(max) +
             ": clamped");
    return std::clamp(*v, min, max);
  }
  return *v;
}

uint32_t Args::opt(std::initializer_list<std::string_view> names,
                   std::initializer_list<std::string_view> choices, uint32_t def, Log& log) {
  const std::string* text = lookup(names);
  if (!text) return def;
  std::string key;
  // Hyphens and underscores are dropped from the text but not from choices, so a choice spelt with
  // one can never match by name.
  for (char c : trim(*text))
    if (c != '-' && c != '_') key.push_back(fold(c));
  uint32_t index = 0;
  for (std::string_view choice : choices) {
    if (name_matches(key, choice)) return index;
    ++index;
  }
  const std::optional<double> v = number_of(*text);
  const double count = static_cast<double>(std::max<size_t>(choices.size(), 1));
  // Text that is no choice name may still be an index. With three choices 1.4 gives 1, while 2.5
  // rounds to 3 and falls through to the default.
  if (v && *v >= 0) {
    const double r = std::round(*v);
    if (r < count) return static_cast<uint32_t>(r);
  }
  std::string joined;
  for (std::string_view choice : choices) {
    if (!joined.empty()) joined += '|';
    joined += choice;
  }
  log.warn(cut_value(name_) + " " + std::string(*names.begin()) + "(" + cut_value(*text) +
           ") is not one of " + joined + ": default used");
  return def;
}

std::array<float, 4> Args::color(size_t index, const std::array<float, 4>& def, Log& log) const {
  if (index >= paint_.colors.size()) return def;
  const doc::Stop& s = paint_.colors[index];
  const doc::Color c = resolve_color(s.color, log);
  return straight(c, unit_opacity(s.opacity ? &s.opacity->value : nullptr));
}

void Args::finish(std::initializer_list<std::string_view> known, Log& log) const {
  for (const auto& [name, value] : paint_.params) {
    const bool asked = std::ranges::any_of(consumed_, [&](std::string_view c) { return name_matches(name, c); });
    // av is accepted without having been asked for.
    if (asked || name_matches(name, "av")) continue;
    log.warn(cut_value(name_) + " parameter " + cut_value(name) + "(...) is not known: ignored");
  }
  for (const std::string& flag : paint_.flags) {
    const bool ok = std::ranges::any_of(known, [&](std::string_view k) { return name_matches(flag, k); });
    if (!ok) log.warn(cut_value(name_) + " flag " + cut_value(flag) + " is not known: ignored");
  }
}

}  // namespace pelm::engine
