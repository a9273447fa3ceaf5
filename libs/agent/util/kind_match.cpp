/*
 * Gives each element kind one word and tests a caller's word against it. kind_matches trims and
 * lower-cases the word, looks it up in the alias table and compares the kinds listed there with
 * what kind_word returns; a word without an alias is compared directly. The kinds in the table
 * must therefore be spelled exactly as kind_word spells them.
 */
#include "agent/util/kind_match.h"

#include <array>
#include <string>
#include <utility>

#include "agent/util/internal/trim.h"

namespace pelm::agent::util {

namespace {

using K = doc::ElementKind;

struct Alias {
  std::string_view word;
  std::array<std::string_view, 2> kinds;  // empty entries match nothing
};

// The lookup stops at the first entry with the word, so a second entry for it would have no
// effect. Words with two empty kinds are known but match nothing.
constexpr std::array<Alias, 22> ALIASES{{
    {"c", {"ellipse", ""}},        {"circle", {"ellipse", ""}},  {"ellipse", {"ellipse", ""}},
    {"r", {"rect", ""}},           {"rect", {"rect", ""}},       {"rectangle", {"rect", ""}},
    {"t", {"text", ""}},           {"text", {"text", ""}},       {"v", {"vector", "icon"}},
    {"path", {"vector", "icon"}},  {"vector", {"vector", "icon"}}, {"fr", {"frame", "autolayout"}},
    {"frame", {"frame", "autolayout"}}, {"al", {"autolayout", ""}}, {"autolayout", {"autolayout", ""}},
    {"auto-layout", {"autolayout", ""}}, {"gr", {"group", ""}},  {"group", {"group", ""}},
    {"inst", {"instance", ""}},    {"comp", {"", ""}},           {"component", {"", ""}},
    {"master", {"", ""}},
}};

// Bytes outside A to Z stay as they are, whatever the locale, so an accented capital is not
// folded.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view kind_word(const K& kind) {
  if (kind.is<K::Frame>()) return "frame";
  if (kind.is<K::Group>()) return "group";
  if (kind.is<K::AutoLayout>()) return "autolayout";
  if (kind.is<K::Rect>()) return "rect";
  if (kind.is<K::Circle>()) return "ellipse";
  if (kind.is<K::Text>()) return "text";
  if (const auto* v = kind.get_if<K::Vector>()) return v->network->icon ? "icon" : "vector";
  if (kind.is<K::Svg>()) return "svg";
  if (kind.is<K::Mask>()) return "mask";
  if (kind.is<K::Boolean>()) return "boolean";
  if (kind.is<K::Line>()) return "line";
  if (kind.is<K::Instance>()) return "instance";
  if (kind.is<K::Clone>()) return "clone";
  if (kind.is<K::Directive>()) return "directive";
  return "other";
}

bool kind_matches(std::string_view word, const K& kind) {
  const std::string w = ascii_lower(internal::trim(word));
  if (w.empty()) return false;
  const std::string_view own = kind_word(kind);
  for (const Alias& a : ALIASES) {
    // An alias decides alone: "vector" on an icon matches through its second kind, while "icon"
    // has no alias and falls to the comparison below, where a plain vector fails.
    if (a.word == w) return (!a.kinds[0].empty() && a.kinds[0] == own) || (!a.kinds[1].empty() && a.kinds[1] == own);
  }
  return w == own;
}

}  // namespace pelm::agent::util
