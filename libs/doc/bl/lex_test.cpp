#include "doc/bl/lex.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "base/splitmix64.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/internal/marks.h"

namespace pelm::doc::bl {
namespace {

using Views = std::vector<std::string_view>;

TEST(BlLex, Splitting) {
  EXPECT_EQ(split_top("fr s(1, 2)  \"My card\"\tclip "),
            (Views{"fr", "s(1, 2)", "\"My card\"", "clip"}));
  EXPECT_EQ(split_top(""), Views{});
  EXPECT_EQ(split_args(""), Views{""});
  EXPECT_EQ(split_args("240,"), (Views{"240", ""}));
  EXPECT_EQ(split_args("a,,b"), (Views{"a", "", "b"}));
  EXPECT_EQ(split_args("\"a,b\",f(1,2),[x,y]"), (Views{"\"a,b\"", "f(1,2)", "[x,y]"}));
  EXPECT_EQ(split_args("\"a\\\",b\",c"), (Views{"\"a\\\",b\"", "c"}));
  EXPECT_EQ(split_args("\"a\\\\\",b"), (Views{"\"a\\\\\"", "b"}));
  EXPECT_EQ(split_list("a[x, y] b,,c\t d"), (Views{"a[x, y]", "b", "c", "d"}));
  // A stray closer drops the depth below zero, which still counts as top level.
  EXPECT_EQ(split_args("a),b"), (Views{"a)", "b"}));
}

// The splits, the call finder and the row scan jump from mark to mark sixteen bytes at a time:
// on random texts of the characters that matter, of every length around the block size, they
// agree with plain character-by-character walks.
namespace slow {

// The index of the closing quote of a string opened before `i`, or the text's size.
size_t closing_quote(std::string_view t, size_t i) {
  while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
  return std::min(i, t.size());
}

Views split(std::string_view t, std::string_view seps, bool keep_empty) {
  Views out;
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      i = closing_quote(t, i + 1);
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (depth <= 0 && seps.find(c) != std::string_view::npos) {
      if (keep_empty || i > start) out.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (keep_empty || t.size() > start) out.push_back(t.substr(start));
  return out;
}

std::optional<Call> call(std::string_view w) {
  size_t open = std::string_view::npos;
  int64_t depth = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (c == '"') {
      i = closing_quote(w, i + 1);
      if (i >= w.size()) return std::nullopt;
    } else if (c == '(' || c == '[') {
      if (open == std::string_view::npos) open = i;
      ++depth;
    } else if ((c == ')' || c == ']') && open != std::string_view::npos && --depth == 0) {
      if (i + 1 != w.size()) return std::nullopt;
      return Call{w.substr(0, open), w.substr(open + 1, i - open - 1), w[open]};
    }
  }
  return std::nullopt;
}

bool same(const std::optional<Call>& a, const std::optional<Call>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name && a->inner == b->inner && a->open == b->open;
}

bool same(const std::optional<Imbalance>& a, const std::optional<Imbalance>& b) {
  if (!a || !b) return !a && !b;
  return a->offset == b->offset && a->message == b->message;
}

}  // namespace slow

TEST(BlLex, BlockWalksAgreeWithCharacterWalks) {
  constexpr std::string_view ALPHABET = "aaaab ,\t\"\\()[]";
  base::SplitMix64 rng{7};
  std::vector<std::string_view> words;
  std::vector<std::optional<Call>> calls;
  for (int round = 0; round < 20000; ++round) {
    std::string t(rng.next() % 48, 'a');
    for (char& c : t) c = ALPHABET[rng.next() % ALPHABET.size()];
    for (size_t at = 0; at < t.size(); ++at) {
      uint32_t want = 0;
      for (size_t k = 0; k < 16 && at + k < t.size(); ++k)
        if (t[at + k] == '(' || t[at + k] == '"') want |= uint32_t{1} << k;
      ASSERT_EQ((internal::marks16<'(', '"'>(t, at)), want) << t << " at " << at;
    }
    ASSERT_EQ(split_args(t), slow::split(t, ",", true)) << t;
    ASSERT_EQ(split_top(t), slow::split(t, " \t", false)) << t;
    ASSERT_EQ(split_list(t), slow::split(t, ", \t", false)) << t;
    ASSERT_TRUE(slow::same(call(t), slow::call(t))) << t;
    const auto fault = internal::scan_words(t, words, calls);
    ASSERT_TRUE(slow::same(fault, unbalanced(t))) << t;
    if (fault) continue;
    ASSERT_EQ(words, slow::split(t, " \t", false)) << t;
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_TRUE(slow::same(calls[i], slow::call(words[i]))) << t;
  }
}

TEST(BlLex, Unbalanced) {
  struct Case {
    std::string_view text;
    std::optional<size_t> offset;
    std::string_view message;
  };
  const Case cases[] = {
      {"f(a]", 3, "mismatched closing bracket"},
      {"a)", 1, "closing bracket without an opener"},
      {"f(a", 1, "unclosed bracket"},
      {"f([a", 2, "unclosed bracket"},
      {"x \"ab", 2, "unterminated string"},
      {"\"(]\" f(x)[y]", std::nullopt, ""},
      {"\"a\\\"\"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto r = unbalanced(c.text);
    ASSERT_EQ(r.has_value(), c.offset.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(r->offset, *c.offset) << c.text;
      EXPECT_EQ(r->message, c.message) << c.text;
    }
  }
}

TEST(BlLex, FindAndComments) {
  EXPECT_EQ(top_level_find("(a->b)->c", "->"), 6u);
  EXPECT_EQ(top_level_find("\"->\"", "->"), std::nullopt);
  EXPECT_EQ(top_level_find("\"a\\\"->\"->", "->"), 7u) << "an escaped quote does not end the string";
  EXPECT_EQ(top_level_find("f(a)(b)", "("), 1u) << "a needle that opens a bracket";
  EXPECT_EQ(top_level_find("x \"y\"", "\""), 2u) << "a needle that opens a string";
  EXPECT_EQ(top_level_find("a)b,c", ","), 3u) << "below zero still counts as top level";
  EXPECT_EQ(top_level_find("abc", ""), 0u);
  EXPECT_EQ(top_level_find("", ""), std::nullopt);
  EXPECT_EQ(inline_comment("a--b"), std::nullopt);
  EXPECT_EQ(inline_comment("\"x --\" y"), std::nullopt);
  EXPECT_EQ(inline_comment("f(a --b)"), std::nullopt);
  auto c = inline_comment("r s(1,1) --");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->offset, 9u);
  EXPECT_EQ(c->kind, CommentKind::Dash);
  EXPECT_EQ(c->text, "");
  c = inline_comment("r // note  ");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, CommentKind::Slash);
  EXPECT_EQ(c->text, "note  ");
  c = inline_comment("//x");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->offset, 0u);
  EXPECT_EQ(c->text, "x");
}

TEST(BlLex, CallsAndHeads) {
  auto c = call("t()");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "t");
  EXPECT_EQ(c->inner, "");
  EXPECT_FALSE(call("v(a)x"));
  EXPECT_FALSE(call("f(a)(b)"));
  EXPECT_FALSE(call("f(a"));
  EXPECT_FALSE(call("plain"));
  c = call("line(len(5),angle(90))");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "line");
  EXPECT_EQ(c->inner, "len(5),angle(90)");
  c = call("(a)");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "");
  c = call("f[a]");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->open, '[');
  c = call("t(\"a)\")");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->inner, "\"a)\"");
  // Escapes inside strings, with plain characters around them, and brackets in a head's string.
  struct Case {
    std::string_view word;
    std::optional<std::string_view> inner;
  };
  const Case escaped[] = {
      {R"w(t("a\nb\"c)",x))w", R"w("a\nb\"c)",x)w"},
      {R"w(t("ab\\"),x))w", std::nullopt},
      {R"w(t("x\q)"))w", R"w("x\q)")w"},
      {R"w("h(e"(a))w", "a"},
      {R"w(f(a\)b))w", std::nullopt},
  };
  for (const Case& k : escaped) {
    const auto got = call(k.word);
    ASSERT_EQ(got.has_value(), k.inner.has_value()) << k.word;
    if (got) {
      EXPECT_EQ(got->inner, *k.inner) << k.word;
    }
  }
  EXPECT_EQ(head_of("f[(#fff)]"), "f");
  EXPECT_EQ(head_of("(x)"), "");
  EXPECT_EQ(head_of("word"), "word");
  for (std::string_view ok : {"_x-1", "a", "Z9"}) EXPECT_TRUE(is_ident(ok)) << ok;
  for (std::string_view bad : {"1x", "-x", "a.b", "\xC3\xA9", ""})
    EXPECT_FALSE(is_ident(bad)) << bad;
}

TEST(BlLex, QuoteRoundTrip) {
  const std::string texts[] = {"",
                               "plain",
                               "tab\there",
                               "line\nfeed",
                               "cr\rhere",
                               "say \"hi\"",
                               "back\\slash",
                               "\\u0041",
                               "\\uD800",
                               "\\uDC00",
                               "\\uD800\\uDC00",
                               "\\\\uD800",
                               "\\uD800\\u0041",
                               "\x7F\x01",
                               "invalid \xFF\xC3 utf8",
                               "end\\",
                               std::string("nul\0in", 6)};
  for (const auto& t : texts) {
    const auto q = quote(t);
    const auto back = unquote(q);
    ASSERT_TRUE(back) << q;
    EXPECT_EQ(*back, t) << q;
    EXPECT_FALSE(unbalanced(q)) << q;
  }
  EXPECT_EQ(quote("a\rb"), "\"a\\u000db\"");
  EXPECT_EQ(quote("\\uD800"), "\"\\uD800\"");
  EXPECT_EQ(quote("\\u0041"), "\"\\\\u0041\"");
  EXPECT_EQ(*unquote("\"\\uD83D\\uDE00\""), "\xF0\x9F\x98\x80");
  EXPECT_EQ(*unquote("\"\\u00e9\\q\\\""), "\xC3\xA9\\q\\");
  EXPECT_EQ(*unquote("\"\\uD800x\""), "\\uD800x");
  EXPECT_FALSE(unquote("\""));
  EXPECT_FALSE(unquote("abc"));
  EXPECT_EQ(u_escape("\\u00Ffx"), 255u);
  EXPECT_FALSE(u_escape("\\u00F"));
}

// Quoting looks for the characters to escape a block of sixteen bytes at a time: each such
// character is found at every place before, across and after block edges, and the bytes around
// it (a blank, a high byte, plain letters) stay as they are.
TEST(BlLex, QuoteFindsEscapesAtEveryPlace) {
  const std::pair<char, std::string_view> cases[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\t', "\\t"},
      {'\x01', "\\u0001"}, {'\x1F', "\\u001f"}, {'\x7F', "\\u007f"}};
  const std::string filler = "a b\xFF~cdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  for (const auto& [c, escaped] : cases) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string text = filler.substr(0, at) + c + filler.substr(0, 37 - at % 37);
      const std::string expected = "\"" + filler.substr(0, at) + std::string(escaped) +
                                   filler.substr(0, 37 - at % 37) + "\"";
      EXPECT_EQ(quote(text), expected) << "escape " << int(c) << " at " << at;
    }
  }
  EXPECT_EQ(quote(filler), "\"" + filler + "\"");
}

// The writers that fill the page text in place (numbers, ids, colours) keep what was there and
// end where their text ends, also when the text has to grow to take them.
TEST(BlLex, InPlaceWritersAppendWhereTheTextMustGrow) {
  for (size_t before = 0; before < 70; ++before) {
    const std::string prefix(before, 'x');
    const auto fresh = [&] {
      std::string out = prefix;
      out.shrink_to_fit();
      return out;
    };
    std::string out = fresh();
    internal::append_id(out, Id{0x00a3f1c29b7e4d10});
    EXPECT_EQ(out, prefix + "00a3f1c29b7e4d10");
    out = fresh();
    internal::append_hex_color(out, Color{0x12, 0xAB, 0x00, 255});
    EXPECT_EQ(out, prefix + "#12AB00");
    out = fresh();
    internal::append_hex_color(out, Color{0x12, 0xAB, 0x00, 0x80});
    EXPECT_EQ(out, prefix + "#12AB0080");
    out = fresh();
    internal::append_num(out, -123456789);
    EXPECT_EQ(out, prefix + "-123456789");
  }
}

TEST(BlLex, FmtNum) {
  struct Case {
    double v;
    std::string_view text;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {0.0, "0"},
      {12, "12"},
      {-3, "-3"},
      // Whole numbers around the edge of the short path (below 1e9 in size) and past it.
      {999999999, "999999999"},
      {-999999999, "-999999999"},
      {1e9, "1000000000"},
      {-2147483649.0, "-2147483649"},
      {999999999.5, "999999999.5"},
      {-0.0001, "-0.0001"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_num(c.v), c.text);
  EXPECT_EQ(fmt_num(5e-324).size(), 326u);  // "0." + 323 zeros + "5"
}

TEST(BlLex, ParseNum) {
  struct Case {
    std::string_view text;
    std::optional<double> v;
  };
  const Case cases[] = {
      {" 12 ", 12},
      // White space around a number, read on the path that trims first.
      {"\t-0.25\n", -0.25},
      {" 1e2", 100},
      {" \v", {}},
      {"1.", 1},
      {".5", 0.5},
      {"+3", 3},
      {"2E-3", 0.002},
      {"-0", -0.0},
      {".", {}},
      {"e5", {}},
      {"1e", {}},
      {"1,5", {}},
      {"0x10", {}},
      {"1e400", {}},
      {"-1e400", {}},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"", {}},
      {"+", {}},
      {"1e+2", 100},
      {"00.1e1", 1},
      {"1.5.", {}},
      {"--1", {}},
      {"1 2", {}},
      {"0e99999999999", 0},
      {"0.0001e-99999999999999", 0.0},
      {"123456789e99999999999999999", {}},
      // Numbers read from text are finite: the printer's forms of NaN and the infinities do not read.
      {"inf", {}},
      {"-inf", {}},
      {"NaN", {}},
      {"Infinity", {}},
      {"nan", {}},
  };
  for (const auto& c : cases) {
    const auto v = parse_num(c.text);
    ASSERT_EQ(v.has_value(), c.v.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(std::bit_cast<uint64_t>(*v), std::bit_cast<uint64_t>(*c.v)) << c.text;
    }
  }
  // The smallest subnormal written out in full reads back.
  EXPECT_EQ(parse_num(fmt_num(5e-324)), 5e-324);
}

// Random finite bit patterns survive fmt_num -> parse_num exactly; the non-finite ones print but
// are refused on reading. A million patterns take about a second under the sanitizers.
void num_round_trip(uint64_t count) {
  base::SplitMix64 rng{0x5eed};
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t bits = rng.next();
    const double v = std::bit_cast<double>(bits);
    const std::string text = fmt_num(v);
    const auto back = parse_num(text);
    if (!std::isfinite(v)) {
      ASSERT_FALSE(back) << text;
      continue;
    }
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(*back), bits) << text;
  }
}
TEST(BlLex, NumRoundTripRandomBits) {
  num_round_trip(1'000'000);
}

// Numbers of the forms pages are full of (whole, a few decimals, sums of those) and their
// neighbours one ulp away print exactly as the general shortest fixed conversion prints them.
TEST(BlLex, NumShortDecimalsMatchTheGeneralConversion) {
  const auto general = [](double v) {
    char buf[512];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
  };
  base::SplitMix64 rng{0xdec};
  constexpr double SCALE[] = {1, 10, 100, 1000, 10000, 100000, 1e6};
  for (int i = 0; i < 200'000; ++i) {
    const auto whole = static_cast<int64_t>(rng.next() % 2'000'000'000) - 1'000'000'000;
    const double base = static_cast<double>(whole) / SCALE[rng.next() % std::size(SCALE)];
    for (const double v : {base, std::nextafter(base, 1e300), std::nextafter(base, -1e300), base * 3,
                           base + 0.1}) {
      ASSERT_EQ(fmt_num(v), general(v)) << whole;
    }
  }
  for (const double v : {0.1 + 0.2, 999999999.9999, -999999999.9999, 1e9, 0.00005, 0.0001, -0.0001})
    EXPECT_EQ(fmt_num(v), general(v)) << general(v);
}

// Whole numbers are written from a digit count and pairs of digits: at every power of ten and
// one below it (each count of digits, first and last), on both signs, they print as the general
// conversion prints them.
TEST(BlLex, NumWholeDigitCountsMatchTheGeneralConversion) {
  for (int64_t p = 1; p <= 10'000'000'000; p *= 10) {
    for (const int64_t n : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) {
      if (n == 0) continue;
      EXPECT_EQ(fmt_num(static_cast<double>(n)), std::to_string(n));
    }
  }
}

// Plain decimals of up to 15 digits are read without the general conversion; the value must be
// the very double the general conversion gives, on both sides of the 15-digit line.
TEST(BlLex, NumPlainDecimalsMatchTheGeneralConversion) {
  const auto general = [](std::string_view text) {
    const bool negative = text.starts_with('-');
    if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return negative ? -v : v;
  };
  const auto same = [&](const std::string& text) {
    const auto v = parse_num(text);
    ASSERT_TRUE(v) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(*v), std::bit_cast<uint64_t>(general(text))) << text;
  };
  for (const char* text :
       {"0", "-0", "-0.0", "+0.000", "1.", ".5", "-.5", "0.1", "0.3", "2.675", "1.4", "0.7",
        "999999999999999", "99999999999999.9", "0.000000000000001", "-.000000000000005",
        "123456.789012345", "000000000000001", "4503599627370497", "9007199254740993",
        "0.30000000000000004", "0.1000000000000000055511151231257827", "1000000000000000"})
    same(text);
  base::SplitMix64 rng{0xd1915};
  for (int i = 0; i < 100'000; ++i) {
    const size_t digits = 1 + rng.next() % 17;
    std::string text = rng.next() % 2 ? "-" : "";
    const size_t point = rng.next() % (digits + 1);
    for (size_t k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + rng.next() % 10);
    }
    same(text);
  }
}

TEST(BlLex, ParseU32) {
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32(" 007 "), 7u);
  EXPECT_FALSE(parse_u32("4294967296"));
  EXPECT_FALSE(parse_u32("+1"));
  EXPECT_FALSE(parse_u32(""));
  EXPECT_FALSE(parse_u32("99999999999999999999999"));
}

TEST(BlLex, Colors) {
  EXPECT_TRUE(parse_hex("#ffffff"));
  EXPECT_FALSE(parse_hex("ffffff"));
  EXPECT_FALSE(parse_hex(" #ffffff"));
  EXPECT_FALSE(parse_hex("#FFF"));
  EXPECT_TRUE(looks_like_color(" $x"));
  EXPECT_TRUE(looks_like_color("tok(a)"));
  EXPECT_FALSE(looks_like_color("tok"));
  EXPECT_FALSE(looks_like_color("x#"));
  struct Case {
    std::string_view text;
    std::optional<std::string_view> printed;
  };
  const Case cases[] = {
      {"tok(color.surface,#F8F8F8)", "tok(color.surface,#F8F8F8)"},
      {"#ffffff", "#FFFFFF"},
      {"#11223344", "#11223344"},
      {"#112233FF", "#112233"},
      {"#FFF", {}},
      {"$", {}},
      {"$brand.primary", "$brand.primary"},
      {"tok(a)", "$a"},
      {"tok( a , #000000 )", "tok(a,#000000)"},
      {"tok(,#000000)", {}},
      {"tok(a,#000)", {}},
      {"tok(a,#000000,x)", {}},
      {"Tok(a)", {}},
      {"$\"\"", "$\"\""},  // an empty token name, written quoted
      {"tok(\"a,b\",#000000)", "tok(\"a,b\",#000000)"},
  };
  for (const auto& c : cases) {
    const auto spec = parse_color_spec(c.text);
    ASSERT_EQ(spec.has_value(), c.printed.has_value()) << c.text;
    if (!spec) continue;
    const std::string printed = fmt_color_spec(*spec);
    EXPECT_EQ(printed, *c.printed) << c.text;
    EXPECT_EQ(parse_color_spec(printed), spec) << printed;
  }
  // Token names that would not read back plain are quoted.
  for (std::string_view name : {"", "a,b", "a)", " x", "\"q", "a:$b"}) {
    const ColorSpec spec = ColorSpec::Token{std::string(name), std::nullopt};
    EXPECT_EQ(parse_color_spec(fmt_color_spec(spec)), spec) << fmt_color_spec(spec);
  }
  // Names of letters, digits and ". _ - /" print plain at once; others that read back as an
  // argument (balanced brackets, a colon not before "$") print plain too.
  for (std::string_view name : {"a/b-c_d.1", "-", "9", "a:b", "a(b)", "a[1]"}) {
    const ColorSpec spec = ColorSpec::Token{std::string(name), std::nullopt};
    EXPECT_EQ(fmt_color_spec(spec), "$" + std::string(name));
    EXPECT_EQ(parse_color_spec(fmt_color_spec(spec)), spec) << fmt_color_spec(spec);
  }
}

TEST(BlLex, Weights) {
  struct Case {
    std::string_view text;
    bool named;
    std::optional<std::string_view> printed;
  };
  const Case cases[] = {
      {"sb", false, "sb"},
      {"650", false, "650"},
      {"950", false, {}},
      {"950", true, "950"},
      {"b:$font.bold", false, "b:$font.bold"},
      {"b:$", false, {}},
      {"b:$", true, {}},
      {"$font.weight", false, "$font.weight"},
      {"700", false, "b"},
      {"bold", false, {}},
      {"heavy:$x", true, "heavy:$x"},
      {"0400", false, "r"},
  };
  for (const auto& c : cases) {
    const auto w = parse_weight(c.text, c.named);
    ASSERT_EQ(w.has_value(), c.printed.has_value()) << c.text;
    if (!w) continue;
    EXPECT_EQ(fmt_weight(*w), *c.printed) << c.text;
    EXPECT_EQ(parse_weight(fmt_weight(*w), c.named), w) << c.text;
  }
  EXPECT_EQ(parse_weight("sb", false), Weight(Weight::Numeric{Bound<uint16_t>{600, std::nullopt}}));
  EXPECT_EQ(fmt_weight(Weight::Numeric{Bound<uint16_t>{700, "t"}}), "b:$t");
  const Weight empty_token = Weight::Numeric{Bound<uint16_t>{500, ""}};
  EXPECT_EQ(parse_weight(fmt_weight(empty_token), false), empty_token);
}

TEST(BlLex, BoundNumbers) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> printed;
  };
  const Case cases[] = {
      {"16:$spacing.lg", "16:$spacing.lg"},
      {"$spacing.lg", "$spacing.lg"},
      {"16:$", {}},
      {"$", {}},
      {" 16 ", "16"},
      {"x:$a", {}},
      {" 1.50 :$a b", "1.5:$a b"},
      {"NaN", {}},
      {"inf:$a", {}},
      {"16:$\"\"", "16:$\"\""},
  };
  for (const auto& c : cases) {
    const auto b = parse_bound_num(c.text);
    ASSERT_EQ(b.has_value(), c.printed.has_value()) << c.text;
    if (!b) continue;
    EXPECT_EQ(fmt_bound_num(*b), *c.printed) << c.text;
    EXPECT_EQ(parse_bound_num(fmt_bound_num(*b)), b) << c.text;
  }
  const auto only_token = parse_bound_num("$spacing.lg");
  EXPECT_TRUE(std::isnan(only_token->value));
  // Every token-only value carries the one NaN pattern, whatever NaN it was built from, so values
  // that print the same compare equal bit for bit.
  volatile double zero = 0.0;
  for (const double nan : {zero / zero, -std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::signaling_NaN(), TOKEN_ONLY}) {
    const Bound<double> built{nan, "spacing.lg"};
    EXPECT_EQ(std::bit_cast<uint64_t>(built.value), std::bit_cast<uint64_t>(only_token->value));
    EXPECT_TRUE(same(built, *only_token));
  }
  // Values a reader could not produce still print to text that reads back to them.
  for (const Bound<double>& v :
       {Bound<double>{16, ""}, Bound<double>{std::numeric_limits<double>::quiet_NaN(), ""},
        Bound<double>{-2, "a,b"}, Bound<double>{1, "x:$y"}}) {
    EXPECT_EQ(parse_bound_num(fmt_bound_num(v)), v) << fmt_bound_num(v);
  }
}

TEST(BlLex, BoundStrings) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> value;
    std::optional<std::string_view> token;
  };
  const Case cases[] = {
      {"Inter", "Inter", {}},
      {"IBM Plex Sans", "IBM Plex Sans", {}},
      {"Inter:$font.family", "Inter", "font.family"},
      {"$font.family", "", "font.family"},
      {"a:$b:$c", "a:$b", "c"},
      {"x:$", "x:$", {}},
      {"\"A, B\"", "A, B", {}},
      {"\"a:$b\":$c", "a:$b", "c"},
  };
  for (const auto& c : cases) {
    const auto b = parse_bound_str(c.text);
    ASSERT_TRUE(b) << c.text;
    EXPECT_EQ(b->value, *c.value) << c.text;
    EXPECT_EQ(b->token, c.token ? std::optional<std::string>(*c.token) : std::nullopt) << c.text;
    EXPECT_EQ(parse_bound_str(fmt_bound_str(*b)), b) << fmt_bound_str(*b);
  }
  EXPECT_FALSE(parse_bound_str(""));
  EXPECT_FALSE(parse_bound_str("$"));
  for (const Bound<std::string>& v :
       {Bound<std::string>{"", std::nullopt}, Bound<std::string>{"A,B", std::nullopt},
        Bound<std::string>{"$x", std::nullopt}, Bound<std::string>{"a)", "t"},
        Bound<std::string>{" pad ", ""}, Bound<std::string>{"\"q\"", std::nullopt},
        Bound<std::string>{"a:$b", std::nullopt}}) {
    EXPECT_EQ(parse_bound_str(fmt_bound_str(v)), v) << fmt_bound_str(v);
  }
}

TEST(BlLex, LongInputIsLinear) {
  // Deep brackets and long texts are scanned without recursion.
  const std::string deep = std::string(1 << 20, '(') + std::string(1 << 20, ')');
  EXPECT_FALSE(unbalanced(deep));
  EXPECT_TRUE(call("f" + deep));
  EXPECT_EQ(split_args(deep).size(), 1u);
  const std::string open(1 << 20, '[');
  EXPECT_EQ(unbalanced(open)->offset, (1u << 20) - 1);
}

}  // namespace
}  // namespace pelm::doc::bl
