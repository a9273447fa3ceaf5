// The Unicode conformance files for grapheme clusters and line breaks (installed with the
// unicode-data package) run against our grapheme segmenter and the line breaker that wrapping
// uses. Each file line is a sequence of code points with "÷" (break) or "×" (no break) between
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "text/edit/grapheme.h"
#include "text/edit/utf8.h"
#include "text/fonts/fonts.h"
#include "text/shape/context.h"

namespace pelm::text {
namespace {

const std::filesystem::path UNICODE_TESTS = "/usr/share/unicode/auxiliary";

// One test line: the text as UTF-8, its code points, and the byte offsets (after 0) where the
// file expects a break.
struct Case {
  std::string text;
  std::vector<char32_t> chars;
  std::vector<size_t> breaks;
  std::string line;
  std::vector<size_t> starts;        // byte offset of each code point
  std::vector<std::string> classes;  // each code point's class as the comment names it
  std::vector<std::string> rules;    // the rule deciding the boundary before each code point
};

// The comment of a line names, for each code point, the rule of the boundary before it ("÷
// [999.0]") and the code point's class in parentheses ("SPACE (SP)").
void read_annotations(std::string_view comment, Case& c) {
  size_t at = 0;
  while (true) {
    const size_t open = comment.find('[', at);
    if (open == std::string_view::npos) break;
    const size_t close = comment.find(']', open);
    const size_t paren = comment.find('(', close);
    const size_t paren_end = comment.find(')', paren);
    if (close == std::string_view::npos || paren == std::string_view::npos ||
        paren_end == std::string_view::npos)
      break;
    c.rules.emplace_back(comment.substr(open + 1, close - open - 1));
    c.classes.emplace_back(comment.substr(paren + 1, paren_end - paren - 1));
    at = paren_end;
  }
}

std::vector<Case> read_cases(const std::filesystem::path& file) {
  std::vector<Case> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string body = line.substr(0, line.find('#'));
    if (body.find_first_not_of(" \t") == std::string::npos) continue;
    Case c;
    c.line = line;
    std::istringstream words(body);
    std::string w;
    while (words >> w) {
      if (w == "\xC3\xB7") {  // ÷
        if (!c.text.empty()) c.breaks.push_back(c.text.size());
      } else if (w != "\xC3\x97") {  // ×
        const auto cp = static_cast<char32_t>(std::stoul(w, nullptr, 16));
        c.chars.push_back(cp);
        c.starts.push_back(c.text.size());
        utf8::append(c.text, cp);
      }
    }
    if (const size_t hash = line.find('#'); hash != std::string::npos)
      read_annotations(std::string_view(line).substr(hash), c);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<size_t> grapheme_breaks(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size();) {
    i = grapheme_end(s, i);
    out.push_back(i);
  }
  return out;
}

// The conjunct rule (a consonant, a virama-like linker, a consonant stay one cluster) is newer
// than the installed conformance file, which still breaks there; lines holding a linker may
// differ for that reason alone.
bool has_conjunct_linker(const std::vector<char32_t>& chars) {
  for (char32_t c : chars) {
    if (c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D)
      return true;
  }
  return false;
}

TEST(UnicodeConformance, GraphemeBreakTest) {
  const auto file = UNICODE_TESTS / "GraphemeBreakTest.txt";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "unicode-data is not installed";
  const std::vector<Case> cases = read_cases(file);
  ASSERT_GT(cases.size(), 500u);
  size_t newer_rule = 0;
  for (const Case& c : cases) {
    const std::vector<size_t> ours = grapheme_breaks(c.text);
    if (ours != c.breaks && has_conjunct_linker(c.chars)) {
      ++newer_rule;
      continue;
    }
    EXPECT_EQ(ours, c.breaks) << c.line;
  }
  EXPECT_LT(newer_rule, 20u);
}

// The installed line breaker tailors the rules for numbers: it does not break after a hyphen or
// an infix separator ("." ",") before a letter or digit, and it may break before such a separator
// that starts a number (" .35"). A difference of that kind alone is not counted against it.
bool numeric_tailoring(const Case& c, size_t boundary) {
  for (size_t i = 1; i < c.starts.size() && i < c.rules.size(); ++i) {
    if (c.starts[i] != boundary) continue;
    const bool starts_number = (c.classes[i] == "IS" || c.classes[i] == "HY") &&
                               i + 1 < c.classes.size() && c.classes[i + 1] == "NU";
    if (starts_number) return true;
    if (c.rules[i] != "999.0") return false;
    for (size_t k = i; k-- > 0;) {
      if (c.classes[k].starts_with("CM")) continue;
      return c.classes[k] == "HY" || c.classes[k] == "IS";
    }
  }
  return false;
}

TEST(UnicodeConformance, LineBreakTest) {
  const auto file = UNICODE_TESTS / "LineBreakTest.txt";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "unicode-data is not installed";
  const std::vector<Case> cases = read_cases(file);
  ASSERT_GT(cases.size(), 7000u);
  fonts::Fonts fonts = fonts::Fonts::bundled();
  auto ctx = fonts.font_system();
  size_t tailored = 0, failures = 0;
  for (const Case& c : cases) {
    std::vector<size_t> ours;
    for (const auto& [at, hard] : ctx->line_breaks(c.text)) ours.push_back(at);
    if (ours == c.breaks) continue;
    // Every boundary where the two differ must be one the tailoring explains.
    std::vector<size_t> differ;
    std::set_symmetric_difference(ours.begin(), ours.end(), c.breaks.begin(), c.breaks.end(),
                                  std::back_inserter(differ));
    if (std::all_of(differ.begin(), differ.end(),
                    [&](size_t b) { return numeric_tailoring(c, b); })) {
      ++tailored;
      continue;
    }
    if (++failures <= 20) ADD_FAILURE() << c.line;
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_LT(tailored, 100u);
}

}  // namespace
}  // namespace pelm::text
