/*
 * Implements the text rules for names and relative paths, working on the characters alone and
 * never asking the file system. A relative path is checked part by part with the rule for single
 * file names, so both refuse the same names. Functions that build a new name replace ill-formed
 * UTF-8 first, while parent_of returns a view into the caller's text, valid as long as that text
 * lives.
 */
#include "editor/project/paths.h"

#include "editor/project/internal/text.h"

namespace pelm::editor::project {

bool safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (c == '\0' || c == '/' || c == '\\') return false;
  return true;
}

bool safe_rel_path(std::string_view rel) {
  size_t parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    const std::string_view part =
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A doubled or trailing slash leaves an empty part, which safe_file_name refuses: "a/" yields
    // "a" and then "". Counting first ends the loop at the ninth part.
    if (++parts > 8 || !safe_file_name(part)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string_view parent_of(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
}

std::string stem(std::string_view path) {
  const std::string_view name = internal::last_component(path);
  if (name.empty()) return internal::lossy_utf8(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return internal::lossy_utf8(name);
  return internal::lossy_utf8(name.substr(0, dot));
}

bool is_legacy_canvas(std::string_view name_or_path) {
  const auto ext = internal::extension_of(name_or_path);
  if (!ext || !internal::valid_utf8(*ext)) return false;
  return internal::ascii_iequal(*ext, "bl") || internal::ascii_iequal(*ext, "design");
}

bool has_vyx_extension(std::string_view name_or_path) {
  const auto ext = internal::extension_of(name_or_path);
  return ext && internal::ascii_iequal(*ext, "vyx");
}

std::string file_base(std::string_view name) {
  const std::string valid = internal::lossy_utf8(name);
  const std::string_view trimmed = internal::trim_white_space(valid);
  std::string out;
  out.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const auto b = static_cast<unsigned char>(trimmed[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) <= 0x9F) {
      out.push_back('-');
      ++i;
    } else if (b < 0x20 || b == 0x7F || b == '/' || b == ':' || b == '\\') {
      out.push_back('-');
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  // Dropping dots can bare white space and trimming can bare dots (". .x"), so both repeat until
  // neither changes: a base never begins with "." and is never a hidden file.
  std::string_view rest = out;
  for (;;) {
    const size_t dots = rest.find_first_not_of('.');
    // With nothing but dots left, substr starts at the end and gives an empty view. ". .x" becomes
    // ".x" in the first round and "x" in the second.
    rest = internal::trim_white_space(rest.substr(dots == std::string_view::npos ? rest.size() : dots));
    if (rest.empty() || rest.front() != '.') break;
  }
  std::string result(rest);
  if (result.empty()) return "Page";
  if (result.size() > 200) {
    // Continuation bytes have the form 10xxxxxx, so the cut moves back to the start of a
    // character. Byte 200 exists because the size is above 200.
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80) --cut;
    result.resize(cut);
  }
  return result;
}

}  // namespace pelm::editor::project
