/*
 * Checks parse_head on complete buffers and cut-off ones, without sockets. A table pairs raw
 * request bytes with the expected status and fault code, and two further tests look at the values
 * stored in the head: framing, length, keep-alive, expectation and trimmed fields. All calls use
 * the default limits, so the sizes in the table depend on those defaults.
 */
#include "http/head.h"

#include <gtest/gtest.h>

#include <string>

namespace pelm::http {
namespace {

// One row of the table; `name` is printed on a mismatch to show which row failed.
struct Case {
  const char* name;
  std::string bytes;
  Parse status;
  // Rows that expect done or incomplete leave this at 0, so the loop also checks that no fault
  // code is left behind by a successful parse.
  uint16_t fault = 0;
};

// Builds a complete request with n distinct fields, used to test both sides of the limit of 100.
std::string with_fields(size_t n) {
  std::string s = "GET / HTTP/1.1\r\n";
  for (size_t i = 0; i < n; ++i) s += "x-" + std::to_string(i) + ": v\r\n";
  return s + "\r\n";
}

TEST(ParseHead, FramingTable) {
  // Oversized rows pass the defaults narrowly: 8200 letters against a request line of 8192, and
  // 70000 against 65536 header bytes. Two of them lack the closing CRLF, which shows that the
  // limit applies before the line is complete.
  const Case cases[] = {
      {"plain", "GET /mcp HTTP/1.1\r\nHost: a\r\n\r\n", Parse::done},
      {"partial line", "GET /mcp HT", Parse::incomplete},
      {"partial fields", "GET / HTTP/1.1\r\nHost: a\r\n", Parse::incomplete},
      {"bare LF", "GET / HTTP/1.1\nHost: a\n\n", Parse::fault, 400},
      {"control byte in value", "GET / HTTP/1.1\r\nX: a\x01" "b\r\n\r\n", Parse::fault, 400},
      {"DEL in value", "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", Parse::fault, 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", Parse::fault, 400},
      {"obsolete folding", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", Parse::fault, 400},
      {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Parse::fault, 400},
      {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       Parse::fault, 400},
      {"differing lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
       Parse::fault, 400},
      {"differing lengths in a list", "POST / HTTP/1.1\r\nContent-Length: 3, 4\r\n\r\n", Parse::fault, 400},
      {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", Parse::done},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", Parse::fault, 400},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Parse::fault, 400},
      {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Parse::fault, 501},
      {"chunked not last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", Parse::fault, 400},
      {"chunked in 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", Parse::fault, 400},
      {"version 2", "GET / HTTP/2.0\r\n\r\n", Parse::fault, 505},
      {"garbage version", "GET / HTTX/1.1\r\n\r\n", Parse::fault, 400},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", Parse::fault, 400},
      {"odd expectation", "POST / HTTP/1.1\r\nExpect: magic\r\n\r\n", Parse::fault, 417},
      {"long request line", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", Parse::fault, 414},
      {"long line still arriving", "GET /" + std::string(8200, 'a'), Parse::fault, 414},
      {"100 fields", with_fields(100), Parse::done},
      {"101 fields", with_fields(101), Parse::fault, 431},
      {"large header section", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'), Parse::fault, 431},
      {"leading empty lines", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", Parse::done},
  };
  for (const Case& c : cases) {
    HeadResult r = parse_head(c.bytes, HeadLimits{});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.fault, c.fault) << c.name;
  }
}

TEST(ParseHead, ReadsFieldsFramingAndOptions) {
  std::string bytes =
      "POST /mcp?x=1 HTTP/1.1\r\nHost:  127.0.0.1:9 \r\nContent-Length: 5\r\n"
      "Expect: 100-Continue\r\nConnection: close\r\n\r\nhello";
  HeadResult r = parse_head(bytes, HeadLimits{});
  ASSERT_EQ(r.status, Parse::done);
  // The 5 bytes of "hello" belong to the body, so the head must end just before them.
  EXPECT_EQ(r.consumed, bytes.size() - 5);
  EXPECT_EQ(r.head.method, "POST");
  EXPECT_EQ(r.head.target, "/mcp?x=1");
  EXPECT_EQ(r.head.framing, Framing::length);
  EXPECT_EQ(r.head.length, 5u);
  // The request spells it "100-Continue", so this also covers the comparison that ignores case.
  EXPECT_TRUE(r.head.expect_continue);
  EXPECT_FALSE(r.head.keep_alive);
  ASSERT_NE(find_header(r.head.headers, "host"), nullptr);
  // The two spaces before the value and the one after it are trimmed, and its inner colon is kept.
  EXPECT_EQ(*find_header(r.head.headers, "host"), "127.0.0.1:9");
}

TEST(ParseHead, KeepAliveByVersion) {
  // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless the client asks for
  // keep-alive.
  EXPECT_TRUE(parse_head("GET / HTTP/1.1\r\n\r\n", {}).head.keep_alive);
  EXPECT_FALSE(parse_head("GET / HTTP/1.0\r\n\r\n", {}).head.keep_alive);
  EXPECT_TRUE(parse_head("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {}).head.keep_alive);
  EXPECT_EQ(parse_head("POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", {}).head.framing,
            Framing::chunked);
}

}  // namespace
}  // namespace pelm::http
