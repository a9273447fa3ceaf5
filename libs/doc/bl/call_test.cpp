#include "doc/bl/call.h"

#include <gtest/gtest.h>

namespace pelm::doc::bl {
namespace {

using Views = std::vector<std::string_view>;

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

}  // namespace
}  // namespace pelm::doc::bl
