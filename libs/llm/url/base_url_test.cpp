#include "llm/url/base_url.h"

#include <gtest/gtest.h>

namespace pelm::llm {
namespace {

std::string href(std::string_view text) { return to_string(parse_url(text).value()); }

TEST(BaseUrl, Parse) {
  auto ok = parse_base_url("  https://api.example.com/v1///  ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(to_string(*ok), "https://api.example.com/v1");
  EXPECT_EQ(to_string(parse_base_url("http://localhost:11434").value()), "http://localhost:11434/");

  struct Case {
    const char* text;
    const char* detail;
  };
  const Case bad[] = {
      {"https://me:secretpw@api.example.com/v1", "put the key in Settings, not in the base URL"},
      {"https://me@api.example.com/", "put the key in Settings, not in the base URL"},
      {"ftp://u:p@files.example.com/x?key=abc#f", "base URL \"ftp://files.example.com/x?key=***\" must be http(s)://host…"},
      {"mailto:a@b", "base URL \"mailto:a@b\" must be http(s)://host…"},
      {"file:///tmp", "base URL \"file:///tmp\" must be http(s)://host…"},
      {"api.example.com", "base URL \"api.example.com\": the URL has no scheme"},
      {"http://h:99999/v1?token=abc", "base URL \"http://h:99999/v1\": invalid port"},
      {"https://user:pw@[::1/", "base URL \"https://[::1\": invalid IPv6 address"},
  };
  for (const Case& c : bad) {
    auto e = parse_base_url(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error().kind, ErrorKind::Config);
    EXPECT_EQ(e.error().provider, std::nullopt);
    EXPECT_EQ(e.error().detail, c.detail) << c.text;
  }
}

TEST(BaseUrl, Loopback) {
  const std::pair<const char*, bool> rows[] = {
      {"http://localhost/", true},         {"http://LocalHost:8080/", true}, {"http://localhost./", true},
      {"http://localhost../", true},       {"http://127.0.0.1/", true},      {"http://127.9.9.9/", true},
      {"http://2130706433/", true},        {"http://0x7f.1/", true},         {"http://[::1]/", true},
      {"http://[::ffff:127.0.0.1]/", true}, {"http://0.0.0.0/", false},      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},            {"http://a.localhost/", false},   {"http://localhost.example/", false},
      {"http://128.0.0.1/", false},        {"http://[::ffff:10.0.0.1]/", false}, {"http://[::127.0.0.1]/", false},
  };
  for (auto [text, local] : rows) {
    EXPECT_EQ(is_loopback(parse_url(text).value()), local) << text;
    EXPECT_EQ(is_local_base_url(text), local) << text;
  }
  EXPECT_FALSE(is_local_base_url("localhost"));
  EXPECT_FALSE(is_local_base_url("http://user:pw@localhost/"));
}

TEST(BaseUrl, KeyTransport) {
  struct Case {
    const char* url;
    bool key;
    bool ok;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1", true, true}, {"http://127.0.0.1/", true, true},   {"http://[::1]/", true, true},
      {"https://api.example.com/", true, true},  {"http://api.example.com/", false, true},
      {"http://api.example.com/", true, false},  {"http://192.168.1.5:8000/", true, false},
      {"http://0x7f.1/", true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(check_key_transport(parse_url(c.url).value(), c.key).has_value(), c.ok) << c.url;
  auto e = check_key_transport(parse_url("http://Models.Example.com:8000/v1").value(), true);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().detail,
            "refusing to send the API key over plain http to models.example.com: use an https:// URL (plain http is "
            "only for this computer)");
  EXPECT_EQ(e.error().kind, ErrorKind::Config);
}

TEST(BaseUrl, Host) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://API.Example.COM:443/v1", "api.example.com"},
      {"http://localhost:11434/v1", "localhost:11434"},
      {"http://[::1]:8080", "[::1]:8080"},
      {"http://example.com./", "example.com"},
      {"not a url", std::nullopt},
      {"ftp://example.com/", std::nullopt},
  };
  for (const auto& [text, host] : rows) EXPECT_EQ(base_url_host(text), host) << text;
}

TEST(BaseUrl, Join) {
  const Url api = parse_url("https://h/api").value();
  const Url api_slash = parse_url("https://h/api/").value();
  for (const Url* base : {&api, &api_slash})
    for (const char* path : {"chat/completions", "/chat/completions", "//chat/completions"})
      EXPECT_EQ(to_string(join(*base, path)), "https://h/api/chat/completions") << path;
  EXPECT_EQ(to_string(join(parse_url("https://h").value(), "v1/messages")), "https://h/v1/messages");
  EXPECT_EQ(to_string(join(parse_url("https://h/v1?x=1").value(), "/models")), "https://h/v1/models?x=1");
}

TEST(BaseUrl, DisplayUrlAndStr) {
  EXPECT_EQ(display_url(parse_url("https://me:pw@h/p?a=1&key=xyz#frag").value()), "https://h/p?a=***&key=***");
  EXPECT_EQ(display_url(parse_url("https://h/p?").value()), "https://h/p");
  EXPECT_EQ(display_url(parse_url("https://h/p?&&").value()), "https://h/p");
  EXPECT_EQ(display_url(parse_url("https://h/p?flag").value()), "https://h/p?flag=***");
  const std::pair<const char*, const char*> strs[] = {
      {"https://me:pw@h/p?key=1", "https://h/p?key=***"},
      {"not a url?secret=1#x", "not a url"},
      {"weird://us:er@[bad/path?k=v", "weird://[bad/path"},
      {"x://a@b@[c?d", "x://[c"},
      {"no scheme@host/path", "no scheme@host/path"},
      {"http://[::1/x?y", "http://[::1/x"},
  };
  for (auto [in, out] : strs) EXPECT_EQ(display_str(in), out) << in;
}

TEST(BaseUrl, Secrets) {
  auto s = url_secrets(parse_url("https://alice:p%40ss-word@h/?a=abc&key=0123456789abcdefghijklmnopqrstuvwxyz0123&t=0123456789&x=a+b%2Bc").value());
  const std::vector<std::string> want{"0123456789abcdefghijklmnopqrstuvwxyz0123", "p%40ss-word", "0123456789",
                                      "p@ss-word", "a+b%2Bc", "a b+c", "alice"};
  EXPECT_EQ(s, want);
  EXPECT_TRUE(url_secrets(parse_url("https://h/?a=abc&b=").value()).empty());
}

TEST(BaseUrl, SecretParam) {
  for (const char* yes : {"api_key", "X-Api-Key", "access_token", "Signature", "sig", "code", "monkey", "PWD",
                          "client_secret", "sessionid", "x-auth", "Pass"})
    EXPECT_TRUE(secret_param(yes)) << yes;
  for (const char* no : {"model", "version", "-_-", "", "signal", "codec", "passage"})
    EXPECT_FALSE(secret_param(no)) << no;
}

TEST(BaseUrl, Clean) {
  const std::pair<const char*, CleanedUrl> rows[] = {
      {"  https://api.example.com/v1  ", {"https://api.example.com/v1", false}},
      {"https://h/v1?api_key=abc&model=m", {"https://h/v1?model=m", true}},
      {"https://h/v1?api_key=abc", {"https://h/v1", true}},
      {"https://me:pw@h", {"https://h", true}},
      {"https://me:pw@h/", {"https://h/", true}},
      {"https://me:pw@h/v1/", {"https://h/v1/", true}},
      {"https://me:pw@h#f", {"https://h/#f", true}},
      {"HTTPS://H/v1", {"HTTPS://H/v1", false}},
      {"https://h/v1?model=a+b", {"https://h/v1?model=a+b", false}},
      {"https://h/v1?x=1&token=2&y=a%20b", {"https://h/v1?x=1&y=a+b", true}},
      {"not a url?key=1", {"not a url", true}},
      {"plain", {"plain", false}},
      {"x://me:pw@[bad/v1", {"x://[bad/v1", true}},
  };
  for (const auto& [typed, want] : rows) EXPECT_EQ(clean_base_url(typed), want) << typed;
}

TEST(BaseUrl, TheConnectionGetsOurSerialisation) {
  // What was checked is what is written: the typed text may read two ways, the written one not.
  auto base = parse_base_url("http://0x7f.1\\v1");
  ASSERT_TRUE(base);
  EXPECT_TRUE(check_key_transport(*base, true));
  EXPECT_EQ(to_string(join(*base, "chat/completions")), "http://127.0.0.1/v1/chat/completions");
  EXPECT_EQ(href("http://evil.com\\@127.0.0.1/"), "http://evil.com/@127.0.0.1/");
  EXPECT_FALSE(is_local_base_url("http://evil.com\\@127.0.0.1/"));
}

}  // namespace
}  // namespace pelm::llm
