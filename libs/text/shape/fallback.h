// Font fallback lists of the shaping facility: for the script of a piece of text, the families
// to try after the requested one, then the families to try for any script, and the families
// never to fall back to. Families the library does not hold are simply not found.
//
//   Fallback fb = Fallback::system();
//   for (const auto& f : fb.script_fallback(USCRIPT_HAN, "en-US")) try_family(f);
#pragma once

#include <unicode/uscript.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelm::text::shape {

struct Fallback {
  // Per-script lists that replace the facility's default list for those scripts.
  std::map<UScriptCode, std::vector<std::string>> scripts;
  std::vector<std::string> common;
  std::vector<std::string> forbidden;

  // The families to try for a script: the table's list, else the facility's default list.
  std::vector<std::string> script_fallback(UScriptCode script, std::string_view locale) const;
  const std::vector<std::string>& common_fallback() const { return common; }
  const std::vector<std::string>& forbidden_fallback() const { return forbidden; }

  // The facility's own default: per script only, no common list, nothing forbidden.
  static Fallback facility_default();
  // The system fallback of the system font set, naming the Linux families `make deps` installs:
  // "Droid Sans Fallback" for Han, Hangul, Hiragana, Katakana, Bopomofo and Yi; common fallback
  // "DejaVu Sans", "Noto Color Emoji", "Droid Sans Fallback", "DejaVu Sans Mono"; never
  // ".LastResort" or "LastResort".
  static Fallback system();
};

// The facility's default families for a script: "Droid Sans Fallback" for the East Asian scripts,
// "DejaVu Sans" (which covers Latin, Greek, Cyrillic, Armenian, Georgian, Hebrew, Arabic and many
// symbols) for every other script.
std::vector<std::string> default_script_fallback(UScriptCode script);

}  // namespace pelm::text::shape
