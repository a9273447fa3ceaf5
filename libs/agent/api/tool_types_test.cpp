/*
 * Pins the JSON text of tool definitions, annotations and content, and the behaviour of the value
 * types and of a host's defaults. The JSON cases compare whole written strings, so a renamed,
 * missing or reordered key fails them. The host case goes through a minimal host that overrides
 * just the two pure virtual methods.
 */
#include "agent/api/tool_types.h"

#include <gtest/gtest.h>

#include "agent/api/tool_host.h"
#include "json/write.h"

namespace pelm::agent::api {
namespace {

// Leaves `output_schema` unset and sets one flag of the four, so the expected text shows which key
// that flag ends up under.
ToolSpec sample_spec() {
  return ToolSpec{.name = "n",
                  .title = "T",
                  .description = "d",
                  .input_schema = json::Value{{"type", "object"}},
                  .annotations = {.read_only_hint = true}};
}

// An absent schema must drop the key altogether, not write it as null.
TEST(ToolSpecJson, LeavesOutAnAbsentOutputSchema) {
  EXPECT_EQ(json::write(to_json(sample_spec())),
            R"({"name":"n","title":"T","description":"d","inputSchema":{"type":"object"},)"
            R"("annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false}})");
}

TEST(ToolSpecJson, WritesThePresentOutputSchemaBeforeTheAnnotations) {
  ToolSpec spec = sample_spec();
  // Assigned last here, yet expected before the annotations: the position comes from `to_json`,
  // not from the order in which the spec was filled.
  spec.output_schema = json::Value{{"type", "object"}};
  EXPECT_EQ(json::write(to_json(spec)),
            R"({"name":"n","title":"T","description":"d","inputSchema":{"type":"object"},)"
            R"("outputSchema":{"type":"object"},)"
            R"("annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false}})");
}

TEST(ToolAnnotationsJson, AlwaysWritesFourFlags) {
  EXPECT_EQ(json::write(to_json(ToolAnnotations{})),
            R"({"readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false})");
  // Initialises the flags by position, so it depends on the struct having exactly these four
  // members first.
  EXPECT_EQ(json::write(to_json(ToolAnnotations{true, true, true, true})),
            R"({"readOnlyHint":true,"destructiveHint":true,"idempotentHint":true,"openWorldHint":true})");
}

TEST(ContentJson, WritesTheKindFirst) {
  // A text part with no characters still writes its `text` key.
  EXPECT_EQ(json::write(to_json(Content{TextContent{""}})), R"({"type":"text","text":""})");
  EXPECT_EQ(json::write(to_json(Content{ImageContent{.data = "iVBO", .mime_type = "image/png"}})),
            R"({"type":"image","data":"iVBO","mimeType":"image/png"})");
}

// Both factories build the same single part; they differ in the error flag, and the structured
// value is passed through by each.
TEST(ToolOutput, TextAndErrorHoldOneTextPart) {
  ToolOutput ok = ToolOutput::text("3 rows", json::Value{{"rows", 3}});
  EXPECT_EQ(ok.content, std::vector<Content>{TextContent{"3 rows"}});
  EXPECT_EQ(ok.structured, (json::Value{{"rows", 3}}));
  EXPECT_FALSE(ok.is_error);

  std::string message = "no such page";
  ToolOutput failed = ToolOutput::error(message);
  // The factory takes a view, so without its own copy the output would now see the changed buffer.
  message = "changed";  // the output keeps its own copy
  EXPECT_EQ(failed.content, std::vector<Content>{TextContent{"no such page"}});
  EXPECT_EQ(failed.structured, std::nullopt);
  EXPECT_TRUE(failed.is_error);

  ToolOutput with_value = ToolOutput::error("bad", json::Value{{"error", "bad"}});
  EXPECT_EQ(with_value.structured, (json::Value{{"error", "bad"}}));
}

// Changes both a content part and the structured value of the copy, since either could share
// storage with the original.
TEST(ToolOutput, CopiesAreDeep) {
  ToolOutput original = ToolOutput::text("a", json::Value{{"k", 1}});
  ToolOutput copy = original;
  std::get<TextContent>(copy.content[0]).text = "b";
  (*copy.structured)["k"] = 2;
  EXPECT_EQ(std::get<TextContent>(original.content[0]).text, "a");
  EXPECT_EQ((*original.structured)["k"], 1);
}

TEST(ToolCall, WithClientSetsOrReplacesTheClient) {
  // Starts without a client, so the first marking sets one and the second replaces "chat" with
  // "mcp".
  ToolCall call{.name = "read", .arguments = json::Value{{"page", "Home"}}};
  ToolCall marked = with_client(call, "chat");
  EXPECT_EQ(marked.client, "chat");
  ToolCall again = with_client(marked, "mcp");
  EXPECT_EQ(again.client, "mcp");
  // The remaining fields must come through both markings unchanged.
  EXPECT_EQ(again.name, "read");
  EXPECT_EQ(again.arguments, call.arguments);
}

// Spells the values out, because the host test below compares with a default `ServerInfo` and
// would not notice a changed default.
TEST(ServerInfo, DefaultsToTheAppIdentity) {
  ServerInfo info;
  EXPECT_EQ(info.name, "vyx-design");
  EXPECT_EQ(info.title, "Vyx Design");
  EXPECT_EQ(info.version, "0.1.0");
}

// Covers each enumerator, since `name` looks its text up by position: swapping two entries of that
// table would fail here.
TEST(ErrorKind, DisplayNames) {
  const std::pair<ErrorKind, std::string_view> cases[] = {
      {ErrorKind::UnknownTool, "unknown_tool"}, {ErrorKind::InvalidArguments, "invalid_arguments"},
      {ErrorKind::NoDocument, "no_document"},   {ErrorKind::Busy, "busy"},
      {ErrorKind::Timeout, "timeout"},          {ErrorKind::Closed, "closed"},
      {ErrorKind::Internal, "internal"}};
  for (const auto& [kind, expected] : cases) EXPECT_EQ(name(kind), expected);
}

// Leaves `instructions` and `server_info` alone, so the test reaches the base class versions.
struct NoTools final : ToolHost {
  std::vector<ToolSpec> tools() const override { return {}; }
  PendingCall call(ToolCall) override { return PendingCall::ready(ToolOutput::text("ok")); }
};

// Written out again rather than taken from `instructions_text()`, so that an accidental change to
// the text is caught. The lines break elsewhere than in the source, which doesn't matter once the
// literals are joined.
constexpr std::string_view kInstructions =
    "Vyx Design is a native vector design tool. Its documents are written in Blueprint, a line-per-element text "
    "format. Start with `init` to see the pages, top-level frames, selection and design system; `read` returns "
    "Blueprint rows for elements; `edit` applies Blueprint rows (create, modify by id, delete, move) as one "
    "undoable step on the shown page; `page` adds, shows, renames, duplicates, moves and deletes pages; "
    "`move_to_page` moves elements to another page; `export` renders elements to PNG/JPEG/WebP/SVG so you can "
    "check your work; `lookup` finds icons, components (on every page), tokens and fonts; `get_knowledge` "
    "explains the Blueprint syntax and editing patterns; `search_files`, `list_files` and `read_file` read the "
    "project folder around the canvases (code, notes, briefs, images) for context. `init` lists design skills: "
    "when one fits the request, read it with `get_skill` and follow it. Read `get_knowledge` topic `blueprint` "
    "before your first edit. With several projects open in the app, a session works in one: `init` says which "
    "and takes `project` to pick another.";

TEST(ToolHost, DefaultsGiveTheInstructionsAndTheServerInfo) {
  NoTools host;
  // Checks this copy's length; with the equality below, it fixes the host's text at 1080 bytes as
  // well. A deliberate change of wording has to update this number too.
  EXPECT_EQ(kInstructions.size(), 1080u);
  EXPECT_EQ(host.instructions(), kInstructions);
  EXPECT_EQ(host.server_info(), ServerInfo{});
}

}  // namespace
}  // namespace pelm::agent::api
