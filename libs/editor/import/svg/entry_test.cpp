/*
 * Checks the SVG entry functions on short strings, on gzip streams built in memory and on runs of
 * opening tags. Two helpers make the input: one compresses a string, the other repeats a tag. The
 * limit tests pair the largest accepted input with one that is a single byte or tag larger, so an
 * off-by-one in either direction fails.
 */
#include "editor/import/svg/entry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace pelm::editor::import {
namespace {

// Compresses in one deflate call. Z_FINISH reports Z_STREAM_END only if the whole result fits the
// buffer, hence the size from deflateBound with some room added; the string is then cut to the
// bytes really written.
std::string gzip(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(SvgEntry, LooksLikeSvg) {
  struct Case {
    std::string text;
    bool svg;
  };
  const Case cases[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF \n\t<svg>", true},
      {"<?xml version='1.0'?>\n<!-- c -->\n<svg>", true},
      {"<!DOCTYPE svg><svg>", true},
      {"<?xml version='1.0'?><html/>", false},
      {"<html><svg></svg></html>", false},
      {"", false},
      {"x<svg>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_svg(c.text), c.svg) << c.text;
}

TEST(SvgEntry, PlainBytesPassUnchanged) {
  EXPECT_EQ(decompress_svg("<svg/>").value(), "<svg/>");
  // One byte is too short for the two-byte gzip mark, so it passes as plain text.
  EXPECT_EQ(decompress_svg("\x1F").value(), "\x1F");
}

TEST(SvgEntry, GzipIsReadUpToTheCap) {
  EXPECT_EQ(decompress_svg(gzip("<svg/>")).value(), "<svg/>");
  // An empty gzip stream is valid and gives an empty string, not an error.
  EXPECT_EQ(decompress_svg(gzip("")).value(), "");

  const std::string exact(MAX_SVG_BYTES, ' ');
  auto at_cap = decompress_svg(gzip(exact));
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
  EXPECT_EQ(at_cap->size(), MAX_SVG_BYTES);

  auto over = decompress_svg(gzip(exact + " "));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the compressed SVG expands past 64 MB");
}

TEST(SvgEntry, BrokenGzipIsAnError) {
  std::string cut = gzip(std::string(10000, 'a') + "<svg/>");
  // Half of the stream keeps its header, so decompression starts well and then runs out of input.
  cut.resize(cut.size() / 2);
  auto truncated = decompress_svg(cut);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_TRUE(truncated.error().starts_with("not a readable compressed SVG: "))
      << truncated.error();

  std::string garbage = gzip("<svg/>");
  garbage[3] = '\xFF';  // reserved flag bits
  auto bad = decompress_svg(garbage);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("not a readable compressed SVG: ")) << bad.error();
}

// Repeats `open` without closing anything, so with the default tag the depth reached equals
// `levels`. A self-closing tag passed instead adds no depth.
std::string nested(size_t levels, std::string_view open = "<g>") {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += open;
  return text;
}

TEST(SvgEntry, NestingIsCountedBeforeParsing) {
  const std::string deep_error = "the SVG nests elements more than 1024 levels deep";
  EXPECT_TRUE(check_nesting(nested(1024)).has_value());
  EXPECT_EQ(check_nesting(nested(1025)).error(), deep_error);
  // A tag cut off by the end of the text still counts.
  EXPECT_EQ(check_nesting(nested(1024) + "<g").error(), deep_error);

  struct Case {
    const char* name;
    std::string filler;
  };
  // Each filler sits between the 1024th and the would-be 1025th level and must not count.
  const Case harmless[] = {
      {"self-closing", nested(3, "<rect/>")},
      {"closing then opening", "</g><g>"},
      {"comment", "<!-- <g><g> -->"},
      {"cdata", "<![CDATA[ <g> <g> ]]>"},
      {"instruction", "<?pi <g> ?>"},
      {"declaration", "<!DOCTYPE svg [ <!ENTITY a '<g>'> ]>"},
      {"quoted >", "<rect title='a>b' x=\"<g>\"/>"},
  };
  for (const Case& c : harmless) {
    // The depth already stands at the limit here, so a filler counted by mistake as even one more
    // level makes the check fail.
    EXPECT_TRUE(check_nesting(nested(1024) + c.filler).has_value()) << c.name;
  }
  // Closing tags never take the depth below zero.
  EXPECT_TRUE(check_nesting("</g></g>" + nested(1024)).has_value());
  // An unterminated comment ends the scan without error.
  EXPECT_TRUE(check_nesting(nested(1024) + "<!-- <g>").has_value());
}

}  // namespace
}  // namespace pelm::editor::import
