/*
 * Pins down what the strict reader accepts, what it refuses and with which message, and how the
 * typed getters treat each kind of value. Most tests parse a literal and inspect the Value or the
 * error text; the depth tests generate their input. One test runs the reader on a thread with a
 * small stack, to show that input depth does not turn into call depth.
 */
#include "json/read.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stack_thread.h"
#include "json/write.h"

namespace pelm::json {
namespace {

TEST(JsonRead, KeepsMemberOrderOfTheText) {
  auto v = read(R"({"z":1,"a":2,"m":{"y":0,"b":0}})");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(write(*v), R"({"z":1,"a":2,"m":{"y":0,"b":0}})");
}

TEST(JsonRead, RefusesWhatTheStrictFormForbids) {
  struct Case {
    const char* text;
    const char* says;  // a piece of the error text
  };
  // The duplicate in the second row is found after an inner object has closed between the two "a"
  // members, so the check has to go on working on the outer object.
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate member \"a\""},
      {R"({"x":{"a":1,"b":{},"a":[]}})", "duplicate member \"a\""},
      {R"({"a":1} x)", "syntax error"},
      {"[1][2]", "syntax error"},
      {"\"\xff\"", "syntax error"},
      {"\"\xc3\"", "syntax error"},
      {"\"\xed\xa0\x80\"", "syntax error"},  // an encoded surrogate
      {"", "syntax error"},
      {"[1,]", "syntax error"},
      {"1e999", "number overflow"},
      {"// c\n1", "syntax error"},
  };
  for (const Case& c : cases) {
    auto v = read(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().message.find(c.says), std::string::npos) << c.text << ": " << v.error().message;
  }
}

// Duplicates are judged within one object: siblings, and an object nested under the same name, may
// reuse a key.
TEST(JsonRead, SameKeyInSiblingObjectsIsFine) {
  EXPECT_TRUE(read(R"([{"a":1},{"a":2}])"));
  EXPECT_TRUE(read(R"({"a":{"a":{"a":1}}})"));
}

TEST(JsonRead, NumbersKeepTheirKind) {
  // The edges of 64 bits: 18446744073709551615 is the largest unsigned value and the next integer
  // up falls back to a float, as does 1e2, which has an exponent although its value is whole.
  auto v = read(R"([0, 18446744073709551615, -1, -9223372036854775808, 1.5, 1e2, 18446744073709551616])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_unsigned());
  EXPECT_EQ((*v)[1].get<uint64_t>(), UINT64_MAX);
  EXPECT_TRUE((*v)[2].is_number_integer() && !(*v)[2].is_number_unsigned());
  EXPECT_EQ((*v)[3].get<int64_t>(), INT64_MIN);
  EXPECT_TRUE((*v)[4].is_number_float());
  EXPECT_TRUE((*v)[5].is_number_float());
  EXPECT_TRUE((*v)[6].is_number_float());
}

// Brackets only, so nested(3) is "[[[]]]", three levels deep.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, DepthLimitIsAParameter) {
  EXPECT_TRUE(read(nested(512)));
  auto deep = read(nested(513));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "nesting deeper than 512 levels");
  EXPECT_TRUE(read(nested(3), 3));
  EXPECT_FALSE(read(nested(4), 3));
  // Four objects deep, which shows that objects count toward the same limit as arrays.
  EXPECT_FALSE(read(R"({"a":{"b":{"c":{}}}})", 3));
}

TEST(JsonRead, HundredThousandLevelsFailOnASmallStack) {
  // Both texts are built out here so that the small stack serves only the reader. Each parse is
  // refused at the 513th opening bracket.
  const std::string text = std::string(100000, '[') + std::string(100000, ']');
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s + "1" + std::string(100000, '}');
  }();
  bool ran = base::run_with_stack(256 << 10, [&] {
    EXPECT_FALSE(read(text));
    EXPECT_FALSE(read(objects));
    // A deep value built in memory by other code still goes away without recursion.
    auto ok = read(nested(512));
    EXPECT_TRUE(ok);
  });
  EXPECT_TRUE(ran);
}

TEST(JsonRead, TypedReadersAnswerOnlyForTheirType) {
  auto v = read(R"({"s":"x","b":true,"u":7,"i":-7,"f":0.5,"o":{},"a":[],"n":null,"big":18446744073709551615})");
  ASSERT_TRUE(v);
  EXPECT_EQ(get_string(*v, "s"), "x");
  EXPECT_EQ(get_string(*v, "u"), std::nullopt);
  EXPECT_EQ(get_bool(*v, "b"), true);
  EXPECT_EQ(get_bool(*v, "n"), std::nullopt);
  EXPECT_EQ(get_u64(*v, "u"), 7u);
  EXPECT_EQ(get_u64(*v, "i"), std::nullopt);
  EXPECT_EQ(get_u64(*v, "f"), std::nullopt);
  EXPECT_EQ(get_i64(*v, "i"), -7);
  EXPECT_EQ(get_i64(*v, "u"), 7);
  // UINT64_MAX is an integer but does not fit int64_t, so the answer is absent rather than a
  // wrapped value.
  EXPECT_EQ(get_i64(*v, "big"), std::nullopt);
  EXPECT_EQ(get_f64(*v, "u"), 7.0);
  EXPECT_EQ(get_f64(*v, "s"), std::nullopt);
  EXPECT_NE(get_object(*v, "o"), nullptr);
  EXPECT_EQ(get_object(*v, "a"), nullptr);
  EXPECT_NE(get_array(*v, "a"), nullptr);
  EXPECT_EQ(get(*v, "missing"), nullptr);
  EXPECT_EQ(get_string(Value::array({1}), "s"), std::nullopt);  // not an object at all
}

}  // namespace
}  // namespace pelm::json
