// The corpus in testdata/corpus: pages using every head, property, paint, stack, text form,
// vector, instance, connector and directive, and hostile pages (deep nesting, rows of a mebibyte,
// invalid UTF-8, CRLF line ends). Each must print back as read and survive a canonical reprint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "doc/bl/parse.h"
#include "doc/bl/roundtrip.h"

namespace pelm::doc::bl {
namespace {

std::filesystem::path corpus_dir() {
  return std::filesystem::path(PELM_TESTDATA) / "bl" / "testdata" / "corpus";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

TEST(BlCorpus, EveryPageSurvivesBothRoundTrips) {
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
    if (entry.path().extension() != ".bp") continue;
    ++pages;
    const std::string text = read_file(entry.path());
    auto fault = check_round_trip(text);
    EXPECT_FALSE(fault.has_value()) << entry.path().filename() << "\n"
                                    << (fault ? fault->to_string() : "");
  }
  EXPECT_GE(pages, 10u);
}

TEST(BlCorpus, PagesReadIntoData) {
  // The corpus pages are meant to exercise the readers: most words must read as data.
  for (const char* name : {"heads.bp", "props.bp", "paints.bp", "text.bp", "vectors.bp",
                           "components.bp", "lines.bp"}) {
    auto doc = parse(read_file(corpus_dir() / name));
    ASSERT_TRUE(doc.has_value()) << name;
    size_t elements = 0;
    size_t raw = 0;
    size_t others = 0;
    doc->walk([&](const Element& e) {
      ++elements;
      raw += e.rare->raw_props.size();
      if (e.kind.is<ElementKind::Other>()) ++others;
    });
    EXPECT_GE(elements, 9u) << name;
    EXPECT_LT(others * 3, elements) << name;
    EXPECT_LT(raw, elements * 2) << name;
  }
}

}  // namespace
}  // namespace pelm::doc::bl
