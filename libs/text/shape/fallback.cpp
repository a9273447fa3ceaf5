#include "text/shape/fallback.h"

#include <string>

namespace pelm::text::shape {
namespace {

// "Noto Sans" and the script's name as the Unicode script property spells it, with blanks for
// underscores ("Noto Sans Devanagari", "Noto Sans Canadian Aboriginal"); none when the script has
// no name.
std::string noto_family(UScriptCode script) {
  const char* name = uscript_getName(script);
  if (name == nullptr || *name == '\0') return {};
  std::string family = "Noto Sans ";
  for (const char* p = name; *p != '\0'; ++p) family.push_back(*p == '_' ? ' ' : *p);
  return family;
}

// The Noto families standing in for the per-script families of the reference platform: the CJK
// families (which cover Han, Kana, Hangul and Bopomofo) in the order of the platform's list, and
// "Noto Sans <Script>" for every other script, with "Noto Sans" for the scripts it covers itself.
std::vector<std::string> noto_for(UScriptCode script) {
  switch (script) {
    case USCRIPT_HAN:
      return {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK HK", "Noto Sans CJK JP",
              "Noto Sans CJK KR"};
    case USCRIPT_HANGUL:
      return {"Noto Sans CJK KR", "Noto Sans CJK SC"};
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
      return {"Noto Sans CJK JP", "Noto Sans CJK SC"};
    case USCRIPT_BOPOMOFO:
      return {"Noto Sans CJK TC", "Noto Sans CJK SC"};
    case USCRIPT_YI:
      return {"Noto Sans Yi", "Noto Sans CJK SC"};
    case USCRIPT_LATIN:
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_INVALID_CODE:
      return {"Noto Sans"};
    default: {
      std::vector<std::string> out;
      if (std::string f = noto_family(script); !f.empty()) out.push_back(std::move(f));
      out.emplace_back("Noto Sans");
      return out;
    }
  }
}

}  // namespace

std::vector<std::string> default_script_fallback(UScriptCode script) {
  switch (script) {
    case USCRIPT_HAN:
    case USCRIPT_HANGUL:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_BOPOMOFO:
    case USCRIPT_YI:
      return {"Droid Sans Fallback"};
    default:
      return {"DejaVu Sans"};
  }
}

std::vector<std::string> Fallback::script_fallback(UScriptCode script, std::string_view) const {
  auto it = scripts.find(script);
  if (it != scripts.end()) return it->second;
  if (noto_scripts) {
    std::vector<std::string> out = noto_for(script);
    for (auto& f : default_script_fallback(script)) out.push_back(std::move(f));
    return out;
  }
  return default_script_fallback(script);
}

Fallback Fallback::facility_default() {
  return Fallback{};
}

Fallback Fallback::system() {
  Fallback f;
  f.noto_scripts = true;
  f.common = {"Noto Sans Symbols", "Noto Sans Symbols 2", "Noto Color Emoji", "Noto Sans CJK SC",
              "Noto Sans CJK JP",  "Noto Sans CJK KR",    "DejaVu Sans Mono", "DejaVu Sans",
              "Noto Sans",         "Droid Sans Fallback"};
  f.forbidden = {".LastResort", "LastResort"};
  return f;
}

}  // namespace pelm::text::shape
