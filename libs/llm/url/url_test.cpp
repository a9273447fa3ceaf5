#include "llm/url/url.h"

#include <gtest/gtest.h>

#include "llm/url/form_urlencoded.h"

namespace pelm::llm {
namespace {

TEST(Url, ParsesAndWritesByTheUrlRules) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // scheme and host case, default ports
      {"HTTP://Example.COM/", "http://example.com/"},
      {"http://example.com", "http://example.com/"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"http://example.com:/", "http://example.com/"},
      {"http://h:65535/", "http://h:65535/"},
      {"ftp://h:21/", "ftp://h/"},
      // IPv4 in every form
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0X7F000001/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://1.2.65535/", "http://1.2.255.255/"},
      {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
      // IPv6
      {"http://[::1]/", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[2001:DB8::1]/", "http://[2001:db8::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://[::]/", "http://[::]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]/", "http://[::d01:4403]/"},
      // backslashes, tabs, line breaks, blanks around
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http:example.com/x", "http://example.com/x"},
      {"ht\ttp://exa\nmple.com/p\ra", "http://example.com/pa"},
      {"  \x01http://example.com/ \x1f", "http://example.com/"},
      // percent-encoded and international hosts
      {"http://%65xample.com/", "http://example.com/"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://Bücher.example/", "http://xn--bcher-kva.example/"},
      {"http://MÜNCHEN.de/", "http://xn--mnchen-3ya.de/"},
      {"http://\xef\xbd\x85\xef\xbd\x98\xef\xbd\x81\xef\xbd\x8d\xef\xbd\x90\xef\xbd\x8c\xef\xbd\x85\xef\xbc\x8e"
       "com/", "http://example.com/"},
      {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      // user info
      {"http://user:pa%20ss@host/", "http://user:pa%20ss@host/"},
      {"http://us er:p@ss@host/", "http://us%20er:p%40ss@host/"},
      {"http://@host/", "http://host/"},
      {"http://user:@host/", "http://user@host/"},
      {"http://:pw@host/", "http://:pw@host/"},
      // dot segments and path encoding
      {"http://h/a/b/../c/./d", "http://h/a/c/d"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a/.%2e", "http://h/"},
      {"http://h/..", "http://h/"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/./", "http://h/a/"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/a b\"<>`{}", "http://h/a%20b%22%3C%3E%60%7B%7D"},
      {"http://h/ü", "http://h/%C3%BC"},
      {"http://h/%41", "http://h/%41"},
      // queries and fragments
      {"http://h/?a b'c", "http://h/?a%20b%27c"},
      {"http://h?", "http://h/?"},
      {"http://h/p?q#f", "http://h/p?q#f"},
      {"http://h/#a b`", "http://h/#a%20b%60"},
      {"http://h/#frag?x#y", "http://h/#frag?x#y"},
      // other schemes
      {"mailto:a@b", "mailto:a@b"},
      {"foo://Host/x", "foo://Host/x"},
      {"foo:/a/../b", "foo:/b"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"file://localhost/tmp", "file:///tmp"},
  };
  for (const Case& c : cases) {
    auto u = parse_url(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error();
    EXPECT_EQ(to_string(*u), c.out) << c.in;
    auto again = parse_url(to_string(*u));
    ASSERT_TRUE(again) << c.out;
    EXPECT_EQ(to_string(*again), c.out) << "written form does not read back the same: " << c.out;
  }
}

TEST(Url, Refuses) {
  const char* bad[] = {
      "",
      "example.com",
      "://x",
      "1http://x",
      "http://",
      "http:///",
      "http://user@/",
      "http://h:65536/",
      "http://h:8a/",
      "http://192.168.0.257/",
      "http://256.0.0.1/",
      "http://1.2.3.4.5/",
      "http://example.1/",
      "http://09.0.0.1/",
      "http://0x100000000/",
      "http://[::1/",
      "http://[1::2::3]/",
      "http://[:1]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1.2.3]/",
      "http://[::01.2.3.4]/",
      "http://exa%2Fmple.com/",
      "http://%zz/",
      "http://ex ample.com/",
      "http://a<b/",
      "http://a%00b/",
      "http://\xff/",
      "http://%ff/",
      "http://xn--a.example/",
      "http://[::1]x/",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_url(text)) << text;
}

TEST(Url, Parts) {
  auto u = parse_url("https://me:pw@Example.com:8443/a/b?x=1&y=2#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "me");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host->kind, Host::Kind::Domain);
  EXPECT_EQ(u->host->name, "example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "x=1&y=2");
  EXPECT_EQ(u->fragment, "top");
  auto v6 = parse_url("http://[::ffff:127.0.0.1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host->kind, Host::Kind::Ipv6);
  EXPECT_EQ(v6->host->ipv6, (std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}));
}

TEST(FormUrlencoded, ParseAndSerialize) {
  FormPairs want{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"", "v"}, {"d", "A%zz"}, {"é", "ü"}};
  EXPECT_EQ(parse_form("a=1&b=x+y&&c&=v&d=%41%zz&%C3%A9=%c3%bc"), want);
  EXPECT_EQ(parse_form("bad=%ff"), (FormPairs{{"bad", "\xef\xbf\xbd"}}));
  EXPECT_EQ(split_form_raw("a=x+y&b=%41"), (FormPairs{{"a", "x+y"}, {"b", "%41"}}));
  EXPECT_EQ(serialize_form({{"q", "a b&c=d/é*-._~"}, {"k", ""}}), "q=a+b%26c%3Dd%2F%C3%A9*-._%7E&k=");
  EXPECT_EQ(percent_decode("%41%4a%2"), "AJ%2");
}

}  // namespace
}  // namespace pelm::llm
