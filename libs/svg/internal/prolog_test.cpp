/*
 * Checks `apply_prolog` by its results: text left alone, entities expanded or refused, and
 * encodings decoded or refused. The helper `applied` returns the final text whether or not a new
 * string was made. Tests that look at an error, or at whether there is a new string, call
 * `apply_prolog` themselves.
 */
#include "svg/internal/prolog.h"

#include <gtest/gtest.h>

namespace pelm::svg::internal {
namespace {

std::string applied(std::string_view text) {
  auto got = apply_prolog(text);
  // The fatal ASSERT macros work only in functions that return void, so a failure is recorded here
  // and an empty string returned.
  EXPECT_TRUE(got) << (got ? "" : got.error().message);
  if (!got) return {};
  return *got ? **got : std::string(text);
}

TEST(Prolog, PlainTextIsLeftAlone) {
  for (std::string_view t : {"<svg/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg/>",
                             "<?xml version='1.0' encoding='us-ascii'?><svg/>",
                             "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>"}) {
    SCOPED_TRACE(t);
    auto got = apply_prolog(t);
    ASSERT_TRUE(got);
    // The inner optional is empty: the caller is to use its own text, with no new string made.
    EXPECT_FALSE(*got);
  }
}

TEST(Prolog, InternalEntitiesExpandInContentAndAttributes) {
  // Covers a duplicate (the first `c` wins), an entity that uses another, and parameter and
  // external entities, which must not be read.
  const std::string out = applied(
      "<!DOCTYPE svg [<!ENTITY c \"#123\"><!ENTITY c \"ignored\"><!ENTITY s '<rect fill=\"&c;\"/>'>"
      "<!ENTITY % p \"param\"><!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<svg fill=\"&c;\">&s;&x;&amp;&#65;<!-- &c; --><![CDATA[&c;]]></svg>");
  // The DTD stays in the output, so the comparison starts at the root element.
  const size_t body = out.find("<svg");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(out.substr(body),
            "<svg fill=\"#123\"><rect fill=\"#123\"/>&x;&amp;&#65;<!-- &c; --><![CDATA[&c;]]></svg>");
}

TEST(Prolog, SelfReferenceStopsAndBombsAreRefused) {
  // An entity inside its own expansion stays as written.
  EXPECT_NE(applied("<!DOCTYPE svg [<!ENTITY a \"x&a;\">]><svg>&a;</svg>").find("<svg>x&a;</svg>"),
            std::string::npos);
  // Ten levels of ten references: 10^10 bytes if expanded.
  std::string dtd = "<!DOCTYPE svg [<!ENTITY e0 \"0123456789\">";
  // Every level refers ten times to the one below, so the byte limit is passed long before `&e10;`
  // is read through.
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&e" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  auto bomb = apply_prolog(dtd + "]><svg>&e10;</svg>");
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().message, "the SVG's entities expand past 16 MB");
  // Empty entities that double at each of 40 levels: nothing is added, but each expansion
  // counts, so the work is bounded as well.
  std::string empty = "<!DOCTYPE svg [<!ENTITY z0 \"\">";
  // A value such as `&z39;&z39;` is 10 bytes long and counts as 11; the empty z0 counts as 1.
  for (int i = 1; i <= 40; ++i)
    empty += "<!ENTITY z" + std::to_string(i) + " \"&z" + std::to_string(i - 1) + ";&z" +
             std::to_string(i - 1) + ";\">";
  auto doubling = apply_prolog(empty + "]><svg>&z40;</svg>");
  ASSERT_FALSE(doubling);
  EXPECT_EQ(doubling.error().message, "the SVG's entities expand past 16 MB");
}

TEST(Prolog, SingleByteEncodingsAreDecoded) {
  // 0xE9 becomes the two bytes C3 A9, and the position shows that the text before it is unchanged
  // in length.
  EXPECT_EQ(applied("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg id=\"caf\xe9\"/>").find(
                "caf\xc3\xa9"),
            std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg id=\"").size());
  // 0x80 is the euro sign in this code page and takes three bytes in UTF-8, the most that one
  // input byte can need.
  EXPECT_NE(applied("<?xml version=\"1.0\" encoding=\"windows-1252\"?><svg id=\"\x80\"/>")
                .find("\xe2\x82\xac"),
            std::string::npos);
  EXPECT_NE(applied("<?xml version=\"1.0\" encoding=\"iso-8859-7\"?><svg id=\"\xe1\"/>")
                .find("\xce\xb1"),
            std::string::npos);
}

TEST(Prolog, OtherEncodingsAreRefused) {
  // "iso-8859-12" has an accepted form and a number between 1 and 16, yet must be refused.
  for (std::string_view enc : {"Shift_JIS", "UTF-16", "EBCDIC-US", "iso-8859-12", "x"}) {
    SCOPED_TRACE(enc);
    auto got = apply_prolog("<?xml version=\"1.0\" encoding=\"" + std::string(enc) + "\"?><svg/>");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "the SVG's text encoding \"" + std::string(enc) + "\" is not supported");
  }
}

}  // namespace
}  // namespace pelm::svg::internal
