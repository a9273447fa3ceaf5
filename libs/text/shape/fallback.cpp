#include "text/shape/fallback.h"

namespace pelm::text::shape {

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
  return default_script_fallback(script);
}

Fallback Fallback::facility_default() {
  return Fallback{};
}

Fallback Fallback::system() {
  Fallback f;
  f.scripts = {
      {USCRIPT_HAN, {"Droid Sans Fallback"}},      {USCRIPT_HANGUL, {"Droid Sans Fallback"}},
      {USCRIPT_HIRAGANA, {"Droid Sans Fallback"}}, {USCRIPT_KATAKANA, {"Droid Sans Fallback"}},
      {USCRIPT_BOPOMOFO, {"Droid Sans Fallback"}}, {USCRIPT_YI, {"Droid Sans Fallback"}},
  };
  f.common = {"DejaVu Sans", "Noto Color Emoji", "Droid Sans Fallback", "DejaVu Sans Mono"};
  f.forbidden = {".LastResort", "LastResort"};
  return f;
}

}  // namespace pelm::text::shape
