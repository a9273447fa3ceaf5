// Frozen outputs of the reader and printer: 1,000 pages made from the corpus by random edits (rows
// dropped, repeated, cut short or salted with brackets, comments added, ids removed for the
// authoring reader, CRLF line ends, no final line break) are read, printed as read and printed
// canonically, and the hash of everything that came out (page text, model dump, or the error with
// its line and column) must equal the hash kept in testdata/golden_pages.txt. Any change to what
// the reader builds or the printer writes shows up here, however the code is arranged.
//
// To refresh the hashes after an intended change of behaviour, run the test with
// PELM_BL_GOLDEN_WRITE=<path> and copy the file it writes over testdata/golden_pages.txt.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/fnv1a.h"
#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/bl/roundtrip.h"

namespace pelm::doc::bl {
namespace {

constexpr size_t PAGES = 1000;

std::filesystem::path testdata() {
  return std::filesystem::path(PELM_TESTDATA) / "bl" / "testdata";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The small corpus pages, as lines (the hostile pages are too large for a thousand rounds).
const std::vector<std::vector<std::string>>& corpus() {
  static const std::vector<std::vector<std::string>> pages = [] {
    std::vector<std::vector<std::string>> out;
    for (const char* name :
         {"comments.bp", "components.bp", "heads.bp", "hostile_crlf.bp", "hostile_utf8.bp",
          "lines.bp", "paints.bp", "props.bp", "text.bp", "vectors.bp"}) {
      out.push_back(lines_of(read_file(testdata() / "corpus" / name)));
    }
    return out;
  }();
  return pages;
}

struct Rng {
  std::mt19937_64 gen;
  // Plain modulo keeps the sequence the same on every standard library.
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(gen() % n); }
  bool chance(size_t percent) { return below(100) < percent; }
};

// Rows of the page without their ids, for the authoring reader.
std::string strip_ids(const std::string& line) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || line.size() <= indent + 17 || line[indent + 16] != ' ')
    return line;
  if (!Id::parse(std::string_view(line).substr(indent, 16))) return line;
  return line.substr(0, indent) + line.substr(indent + 17);
}

struct Page {
  std::string text;
  bool authoring = false;
};

Page make_page(size_t index) {
  Rng rng{std::mt19937_64(0x5EED0000 + index)};
  const auto& pages = corpus();
  const auto& base = pages[rng.below(pages.size())];
  std::vector<std::string> lines(base.begin(), base.end());
  // Rows of one or two more pages after the first page's rows.
  for (size_t extra = rng.below(3); extra-- > 0;) {
    const auto& more = pages[rng.below(pages.size())];
    bool rows = false;
    for (const std::string& l : more) {
      std::string_view v(l);
      if (v.ends_with('\r')) v.remove_suffix(1);
      if (rows) lines.push_back(l);
      if (v == "---") rows = true;
    }
  }
  static constexpr std::array<const char*, 8> SALT{"(", ")", "[", "]", ",", "\"", ":$", "#"};
  static constexpr std::array<const char*, 5> COMMENTS{"// note", "-- dashed", "# hash", "", "//"};
  std::vector<std::string> out;
  const bool crlf = rng.chance(15);
  Page page;
  page.authoring = rng.chance(20);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const bool row = i > 1 && !l.empty();
    if (row && rng.chance(8)) continue;
    if (row && rng.chance(4))
      out.push_back(std::string(2 * rng.below(3), ' ') + COMMENTS[rng.below(5)]);
    if (row && rng.chance(4)) l += " // trailing";
    if (row && rng.chance(3)) l += " --dash";
    if (row && rng.chance(2)) l.resize(rng.below(l.size() + 1));
    if (row && rng.chance(2)) l.insert(rng.below(l.size() + 1), SALT[rng.below(SALT.size())]);
    if (row && page.authoring) l = strip_ids(l);
    if (crlf || rng.chance(2)) l += '\r';
    out.push_back(l);
    if (row && rng.chance(4)) out.push_back(out.back());
  }
  if (page.authoring && rng.chance(50))
    out.erase(out.begin(), out.begin() + std::min<size_t>(2, out.size()));
  for (const std::string& l : out) {
    page.text += l;
    page.text += '\n';
  }
  if (rng.chance(10) && !page.text.empty()) page.text.pop_back();
  return page;
}

// Everything the reader and printer make of one page.
std::string outcome(const Page& page) {
  uint64_t next = 1;
  const auto ids = [&next] { return Id{next++}; };
  auto doc = page.authoring ? parse_authoring(page.text, ids) : parse(page.text);
  if (!doc) return "error " + doc.error().to_string();
  std::string out = print(*doc);
  out += '\x01';
  out += debug_text(*doc);
  out += '\x01';
  mark_all_edited(*doc);
  out += print(*doc);
  return out;
}

TEST(BlGolden, ReaderAndPrinterOutputsStayTheSame) {
  std::vector<uint64_t> hashes;
  size_t errors = 0;
  size_t authoring = 0;
  for (size_t i = 0; i < PAGES; ++i) {
    const Page page = make_page(i);
    const std::string o = outcome(page);
    errors += o.starts_with("error ");
    authoring += page.authoring;
    hashes.push_back(base::fnv1a64(o));
  }
  // Both outcomes are common enough to be checked.
  EXPECT_GT(errors, PAGES / 10);
  EXPECT_LT(errors, PAGES * 6 / 10);
  EXPECT_GT(authoring, PAGES / 10);

  if (const char* path = std::getenv("PELM_BL_GOLDEN_WRITE")) {
    std::ofstream f(path, std::ios::binary);
    for (uint64_t h : hashes) f << std::hex << h << '\n';
  }
  const std::vector<std::string> golden = lines_of(read_file(testdata() / "golden_pages.txt"));
  ASSERT_EQ(golden.size(), PAGES);
  size_t differing = 0;
  for (size_t i = 0; i < PAGES; ++i) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIx64, hashes[i]);
    if (golden[i] != buf && differing++ < 5) {
      ADD_FAILURE() << "page " << i << " reads or prints differently:\n" << make_page(i).text;
    }
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace pelm::doc::bl
