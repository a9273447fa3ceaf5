/*
 * Compares the writers' output with exact text: layout, replaced bytes, escapes, and numbers that
 * have to survive a write and a read.
 */
#include "json/write.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/read.h"

namespace pelm::json {
namespace {

TEST(JsonWrite, CompactAndIndented) {
  Value v = Value::object();
  v["b"] = Value::array({1, -2, 0.5, "é"});
  v["a"] = Value::object();
  v["c"] = nullptr;
  EXPECT_EQ(write(v), R"({"b":[1,-2,0.5,"é"],"a":{},"c":null})");
  EXPECT_EQ(write_indented(v), "{\n  \"b\": [\n    1,\n    -2,\n    0.5,\n    \"é\"\n  ],\n  \"a\": {},\n  \"c\": null\n}");
}

TEST(JsonWrite, NeverThrowsOnBadTextOrNumbers) {
  // The literal is split because "\xffb" would be read as one hex escape that takes in the b.
  Value v = Value::array({std::string("a\xff" "b"), std::nan(""), HUGE_VAL});
  EXPECT_EQ(write(v), "[\"a\xef\xbf\xbd" "b\",null,null]");
  EXPECT_EQ(write_indented(Value(std::string("\xc3"))), "\"\xef\xbf\xbd\"");
}

TEST(JsonWrite, StringLiteralEscapes) {
  // The existing "x=" shows that the literal is appended and not assigned.
  std::string out = "x=";
  write_string_into(out, "q\"\\\n\x01/");
  EXPECT_EQ(out, R"(x="q\"\\\n\u0001/")");
}

TEST(JsonWrite, NumbersRoundTrip) {
  for (const char* text : {"0.1", "1e+300", "-0.0", "123456789012345678", "-5", "2.5e-08"}) {
    auto v = read(text);
    ASSERT_TRUE(v) << text;
    auto back = read(write(*v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *v) << text;
    // The kinds are compared separately because == treats 1 and 1.0 as equal.
    EXPECT_EQ(back->type(), v->type()) << text;
  }
}

}  // namespace
}  // namespace pelm::json
