/*
 * Checks equal on parsed texts: pairs that differ in member order, in content or in kind, a
 * hundred-member object written backwards, and a deeply nested array. The helper r unwraps what
 * read returns, so a literal here has to be valid JSON without duplicate members.
 */
#include "json/equal.h"

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"

namespace pelm::json {
namespace {

Value r(const char* text) { return read(text).value(); }

TEST(JsonEqual, IgnoresMemberOrderAtEveryLevel) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"x":[{"p":1,"q":[]}],"y":null})", R"({"y":null,"x":[{"q":[],"p":1}]})", true},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
      {R"({"a":1})", R"({"a":1.0})", true},
      {R"({"a":1})", R"({"a":"1"})", false},
      {R"({"a":{}})", R"({"a":[]})", false},
      {R"({})", R"([])", false},
      {R"("x")", R"("x")", true},
  };
  // Both directions are tried because a comparison that only looked up the left side's members
  // would accept {"a":1} against {"a":1,"b":2}.
  for (const Case& c : cases) {
    EXPECT_EQ(equal(r(c.a), r(c.b)), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(equal(r(c.b), r(c.a)), c.same) << c.b << " vs " << c.a;
  }
  EXPECT_FALSE(r(R"({"a":1,"b":2})") == r(R"({"b":2,"a":1})"));  // why this exists
}

TEST(JsonEqual, LargeObjectsInAnyOrder) {
  std::string fwd = "{", rev = "{";
  for (int i = 0; i < 100; ++i) {
    fwd += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    rev += (i ? "," : "") + std::string("\"k") + std::to_string(99 - i) + "\":" + std::to_string(99 - i);
  }
  fwd += "}";
  rev += "}";
  EXPECT_TRUE(equal(r(fwd.c_str()), r(rev.c_str())));
  std::string off = rev;
  // The closing quote keeps "k55" from matching, so these six characters occur once and exactly
  // one of the 100 values changes.
  off.replace(off.find("\"k5\":5"), 6, "\"k5\":6");
  EXPECT_FALSE(equal(r(fwd.c_str()), r(off.c_str())));
}

TEST(JsonEqual, DeepValuesDoNotRecurse) {
  // 500 levels stay under the reader's default limit of 512.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(equal(r(deep.c_str()), r(deep.c_str())));
}

}  // namespace
}  // namespace pelm::json
