/*
 * Checks how classify sorts parsed JSON into requests, notifications, responses and malformed
 * messages, and what the envelope, meta and key helpers return. Many expectations compare
 * serialized JSON text, so member order and omitted members count as part of the result. The
 * classification cases sit in one table, and a single loop reduces whichever alternative comes
 * back to a kind and an id.
 */
#include "mcp/rpc/message.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace pelm::mcp::rpc {
namespace {

// value() throws when a literal does not parse, so a typo in a test input fails the test instead
// of passing on a wrong value.
json::Value parse(std::string_view text) { return json::read(text).value(); }

TEST(Classify, TellsMessagesApart) {
  struct Case {
    const char* text;
    const char* kind;  // request, notification, response, or the malformed message
    const char* id;    // the id kept, as JSON
  };
  // Present-but-null differs by member: `"id":null` with a method is malformed, not a
  // notification, while `"params":null` still makes a request.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"ping"})", "notification", "null"},
      {R"({"jsonrpc":"2.0","id":-3,"method":"ping"})", "request", "-3"},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":null})", "request", "\"a\""},
      {R"({"jsonrpc":"2.0","id":7,"result":{}})", "response", "null"},
      {R"({"jsonrpc":"2.0","error":{}})", "response", "null"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "`id` must be a string or an integer", "null"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", "`id` must be a string or an integer", "null"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", "`id` must be a string or an integer", "null"},
      {R"({"jsonrpc":"2.0","id":"a","method":"x","params":[1]})", "`params` must be an object", "\"a\""},
      {R"({"jsonrpc":"2.0","id":7})", "not a request, notification or response", "7"},
      {R"({"jsonrpc":2.0,"id":1,"method":"ping"})", "`jsonrpc` must be \"2.0\"", "1"},
      {R"({"id":1,"method":"ping"})", "`jsonrpc` must be \"2.0\"", "1"},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", "`method` must be a string", "1"},
      {R"([1])", "not a JSON-RPC message", "null"},
      {R"("ping")", "not a JSON-RPC message", "null"},
  };
  for (const Case& c : cases) {
    auto m = classify(parse(c.text));
    // Notifications and responses leave this default in place, which is why the response with id 7
    // expects "null".
    std::string kind, id = "null";
    if (!m) {
      kind = m.error().message;
      id = json::write(m.error().id);
      EXPECT_EQ(m.error().code, -32600) << c.text;
    } else if (auto* r = std::get_if<Request>(&*m)) {
      kind = "request";
      id = json::write(r->id);
      // Missing or null params must arrive as an object, so that code can call find on them
      // unchecked.
      EXPECT_TRUE(r->params.is_object()) << c.text;
    } else if (auto* n = std::get_if<Notification>(&*m)) {
      kind = "notification";
      EXPECT_EQ(json::write(n->params), "{}") << c.text;
    } else {
      kind = "response";
    }
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

TEST(Envelopes, PrintInTheirFixedOrder) {
  EXPECT_EQ(json::write(error(5, -32601, "m")), R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"m"},"id":5})");
  // A null id is left out of an error, whereas result prints it as null.
  EXPECT_EQ(json::write(error(nullptr, -32601, "m")), R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"m"}})");
  EXPECT_EQ(json::write(error("x", -1, "m", json::Value{{"a", 1}})),
            R"({"jsonrpc":"2.0","error":{"code":-1,"message":"m","data":{"a":1}},"id":"x"})");
  EXPECT_EQ(json::write(result(nullptr, json::Value::object())), R"({"jsonrpc":"2.0","id":null,"result":{}})");
}

TEST(Meta, ReadsOnlyAnObjectMeta) {
  EXPECT_EQ(json::write(*meta(parse(R"({"_meta":{"k":1}})"), "k")), "1");
  EXPECT_EQ(meta(parse(R"({"_meta":[1]})"), "k"), nullptr);
  EXPECT_EQ(meta(parse(R"({"_meta":{}})"), "k"), nullptr);
  EXPECT_EQ(meta(parse(R"([])"), "k"), nullptr);
}

TEST(RequestKey, KeepsNumbersAndStringsApart) {
  // The key is the id's JSON text, so 5 and "5" cannot collide in a map.
  EXPECT_EQ(request_key(5), "5");
  EXPECT_EQ(request_key("5"), "\"5\"");
}

}  // namespace
}  // namespace pelm::mcp::rpc
