#include "doc/bl/call.h"

#include <gtest/gtest.h>

#include "doc/bl/internal/args.h"
#include "doc/bl/lex.h"

namespace pelm::doc::bl {
namespace {

using Views = std::vector<std::string_view>;

// Two arguments are cut at the comma of a short plain text and split in full otherwise: either
// way they are what `args_of` gives when it gives two.
TEST(BlCall, TwoArgumentsAsTheFullSplitGivesThem) {
  const std::string_view cases[] = {
      "1,2",       " 1 , 2 ",        "1,2,3",          "1",           "",
      ",",         " , ",            "f(1),2",         "1,f(2)",      "\"a,b\",c",
      "\"a\",b",   "(1,2)",          "[1,2]",          "1)(,2",       "1],[2",
      "a\\,b",     "hug:48,fill:2",  "1234567,12345678", "1234567,123456789",
      "12345678901234,\"x\"",        "\t3\n,\v4\f",    "c,c",         "1,2)",
  };
  for (const std::string_view text : cases) {
    const Views full = args_of(text);
    const auto two = internal::two_args_in(text);
    if (full.size() != 2) {
      EXPECT_FALSE(two) << text;
      continue;
    }
    ASSERT_TRUE(two) << text;
    EXPECT_EQ(two->first, full[0]) << text;
    EXPECT_EQ(two->second, full[1]) << text;
  }
  EXPECT_EQ(parse_pair(" 3 , -4.5 "), (std::pair{3.0, -4.5}));
  EXPECT_FALSE(parse_pair("3,(4)"));
  EXPECT_EQ(fmt_size(*parse_size("hug:48 , 1234567890123")), "s(hug:48,1234567890123)");
}

TEST(BlCall, Calls) {
  EXPECT_EQ(args_of(""), Views{});
  EXPECT_EQ(args_of(" a , b "), (Views{"a", "b"}));
  EXPECT_EQ(args_of("a,,b"), (Views{"a", "", "b"}));
  const auto raw = raw_args("");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].text, "");
  EXPECT_EQ(fmt_raw_args(raw), "");
  EXPECT_EQ(fmt_raw_args(raw_args(" a , f(x, y) ")), "a,f(x, y)");
  EXPECT_EQ(parse_nums("1,2.5,-3"), (std::vector<double>{1, 2.5, -3}));
  EXPECT_FALSE(parse_nums("1,x"));
  EXPECT_EQ(parse_nums(""), std::vector<double>{});
  EXPECT_EQ(fmt_nums(std::vector<double>{1, 2.5, -0.0}), "1,2.5,-0");
  EXPECT_FALSE(paren_call("f[1]"));
  const auto c = paren_call("(a)");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->head, "");
  EXPECT_EQ(c->inner, "a");
  std::vector<std::string> out;
  keyed(out, "cx", std::nullopt);
  EXPECT_TRUE(out.empty());
  keyed(out, "cx", 30);
  EXPECT_EQ(out, std::vector<std::string>{"cx(30)"});
}

TEST(BlCall, Dims) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> printed;
  };
  const Case cases[] = {
      {"fill:2", "fill:2"}, {"hug:48", "hug:48"}, {"hug", "hug"}, {"fill", "fill"},
      {" 12.50 ", "12.5"},  {"hug:", {}},         {"fills", {}},  {"auto", {}},
      {"hug: 5", "hug:5"},  {"inf", {}},  {"NaN", {}},  {"fill:inf", {}},
  };
  for (const auto& c : cases) {
    const auto d = parse_dim(c.text);
    ASSERT_EQ(d.has_value(), c.printed.has_value()) << c.text;
    if (!d) continue;
    EXPECT_EQ(fmt_dim(*d), *c.printed);
    EXPECT_EQ(parse_dim(fmt_dim(*d)), d);
  }
  EXPECT_EQ(parse_dim("fill:2"), Dim(Dim::Fill{2.0}));
  EXPECT_EQ(parse_dim("hug:48"), Dim(Dim::Hug{48.0}));
}

TEST(BlCall, SizesPairsHandles) {
  const auto s = parse_size("fill,hug");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (Size{Dim::Fill{}, Dim::Hug{}, std::nullopt}));
  EXPECT_EQ(fmt_size(*s), "s(fill,hug)");
  EXPECT_FALSE(parse_size("100"));
  EXPECT_FALSE(parse_size("1,2,3"));
  EXPECT_FALSE(parse_pair("1,2,3"));
  EXPECT_EQ(parse_pair("1, -2"), (std::pair<double, double>{1, -2}));
  EXPECT_EQ(fmt_pair("arc", 90, 68), "arc(90,68)");
  EXPECT_EQ(parse_arc("90,68"), (Arc{90, 68}));
  EXPECT_TRUE(is_handle("card-1.a_b"));
  EXPECT_FALSE(is_handle(""));
  EXPECT_FALSE(is_handle("foo!"));
}

// The split that also finds each argument's call must give the same pieces as the plain split and,
// for every piece, what `call` finds walking it again, whatever the brackets and strings around.
TEST(BlCall, SplitCallsAgreeWithCall) {
  const std::string_view cases[] = {
      "",
      " a , b ",
      "f(x), g[y] ,(z)",
      "(a)(b),x",
      "f(a)),g(b)",         // a closer too many: the later pieces start below zero
      "a),f(x)",            // a closer before any opener
      ")f(x)",
      "\"a(\",f(\"),\")",   // brackets and commas inside strings
      "f(\"a\\\")\"),g",    // an escaped quote inside a string
      "x\\(y),z",           // a backslash outside strings means nothing
      "f(a] , g[b)",        // brackets of either kind count alike
      "  (x)  ,  f(y) z ",
      "f(a",                // never closed
      "f(\"a",              // a string never closed
      "a(b)c,((a,b),c)",
      "linear(88,stop(#9FB1C6,0),stop(#EC6896,0.5))",
  };
  for (const std::string_view text : cases) {
    const internal::ArgCalls split = internal::trimmed_calls_in(text);
    const internal::Pieces plain = internal::trimmed_in(text);
    ASSERT_EQ(split.args.to_vector(), plain.to_vector()) << text;
    ASSERT_EQ(split.calls.size(), split.args.size()) << text;
    for (size_t i = 0; i < split.size(); ++i) {
      const auto known = split.call_of(i);
      const auto walked = call(split[i]);
      ASSERT_EQ(known.has_value(), walked.has_value()) << text << " | " << split[i];
      if (!known) continue;
      EXPECT_EQ(known->name, walked->name) << text;
      EXPECT_EQ(known->inner, walked->inner) << text;
      EXPECT_EQ(known->open, walked->open) << text;
    }
    const internal::ArgCalls args = internal::args_calls_in(text);
    EXPECT_EQ(args.args.to_vector(), internal::args_in(text).to_vector()) << text;
    EXPECT_EQ(args.calls.size(), args.args.size()) << text;
  }
}

}  // namespace
}  // namespace pelm::doc::bl
