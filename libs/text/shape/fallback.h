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
  // Whether scripts outside `scripts` try the Noto families of the script first (see `system`).
  bool noto_scripts = false;

  // The families to try for a script: the table's list, else (with `noto_scripts`) the script's
  // Noto families, then the facility's default list.
  std::vector<std::string> script_fallback(UScriptCode script, std::string_view locale) const;
  const std::vector<std::string>& common_fallback() const { return common; }
  const std::vector<std::string>& forbidden_fallback() const { return forbidden; }

  // The facility's own default: per script only, no common list, nothing forbidden.
  static Fallback facility_default();
  // The system fallback of the system font set, naming the Noto families `make deps` installs
  // (fonts-noto-core, fonts-noto-cjk) in place of the per-script families of the reference
  // platform: Han tries "Noto Sans CJK SC", "TC", "HK", "JP" and "KR"; Hangul "Noto Sans CJK KR";
  // Kana "Noto Sans CJK JP"; Bopomofo "Noto Sans CJK TC"; any other script "Noto Sans <Script>"
  // (its Unicode name, "Noto Sans Devanagari") and "Noto Sans"; each list ends with the facility's
  // default. Common fallback: the Noto symbol, emoji and CJK families, "DejaVu Sans Mono", "DejaVu
  // Sans", "Noto Sans", "Droid Sans Fallback"; never ".LastResort" or "LastResort".
  static Fallback system();
};

// The facility's default families for a script: "Droid Sans Fallback" for the East Asian scripts,
// "DejaVu Sans" (which covers Latin, Greek, Cyrillic, Armenian, Georgian, Hebrew, Arabic and many
// symbols) for every other script.
std::vector<std::string> default_script_fallback(UScriptCode script);

}  // namespace pelm::text::shape
