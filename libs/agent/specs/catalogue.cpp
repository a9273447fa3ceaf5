#include "agent/specs/catalogue.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace pelm::agent::specs {

namespace {

using json::Value;

Value typed(const char* type) {
  Value v = Value::object();
  v["type"] = type;
  return v;
}

Value described(const char* type, std::string_view description) {
  Value v = typed(type);
  v["description"] = description;
  return v;
}

Value nullable(const char* type) {
  Value v = Value::object();
  v["type"] = Value::array({type, "null"});
  return v;
}

Value array_of(Value items) {
  Value v = typed("array");
  v["items"] = std::move(items);
  return v;
}

Value names(std::initializer_list<const char*> list) {
  Value v = Value::array();
  for (const char* item : list) v.push_back(item);
  return v;
}

Value with_enum(std::initializer_list<const char*> list) {
  Value v = typed("string");
  v["enum"] = names(list);
  return v;
}

Value bounded(std::optional<int> minimum, std::optional<int> maximum, std::string_view description) {
  Value v = typed("integer");
  if (minimum) v["minimum"] = *minimum;
  if (maximum) v["maximum"] = *maximum;
  v["description"] = description;
  return v;
}

// An object schema; `required` left out when empty; `closed` appends additionalProperties false.
Value object(Value properties, std::initializer_list<const char*> required, bool closed) {
  Value v = typed("object");
  v["properties"] = std::move(properties);
  if (required.size() != 0) v["required"] = names(required);
  if (closed) v["additionalProperties"] = false;
  return v;
}

Value input(Value properties, std::initializer_list<const char*> required = {}) {
  return object(std::move(properties), required, true);
}

Value output(Value properties, std::initializer_list<const char*> required = {}) {
  return object(std::move(properties), required, false);
}

// A string or a list of strings.
Value string_or_list(std::string_view description) {
  Value v = Value::object();
  v["description"] = description;
  v["anyOf"] = Value::array({typed("string"), array_of(typed("string"))});
  return v;
}

constexpr api::ToolAnnotations reader{.read_only_hint = true, .idempotent_hint = true};
constexpr api::ToolAnnotations changer{.destructive_hint = true};

api::ToolSpec spec(const char* name, const char* title, std::string_view description, Value in,
                   Value out, api::ToolAnnotations annotations) {
  return api::ToolSpec{.name = name,
                       .title = title,
                       .description = std::string(description),
                       .input_schema = std::move(in),
                       .output_schema = std::move(out),
                       .annotations = annotations};
}

}  // namespace

json::Value ids_schema(std::string_view description) {
  Value items = typed("string");
  items["pattern"] = "^#?[0-9a-fA-F]{16}$";
  Value v = array_of(std::move(items));
  v["description"] = description;
  return v;
}

json::Value element_summary_schema() {
  Value bounds_props = Value::object();
  for (const char* key : {"x", "y", "w", "h"}) bounds_props[key] = typed("number");
  Value props = Value::object();
  props["id"] = typed("string");
  props["name"] = nullable("string");
  props["type"] = typed("string");
  props["bounds"] = output(std::move(bounds_props), {"x", "y", "w", "h"});
  props["children"] = typed("integer");
  return output(std::move(props), {"id", "type", "bounds"});
}

namespace {

api::ToolSpec init_tool() {
  Value in = Value::object();
  in["project"] = described("string",
      "The open project to work in from now on, by name (init lists them when several are open). "
      "Leave out to keep the current one.");
  Value out = Value::object();
  out["document"] = typed("object");
  out["projects"] = array_of(typed("object"));
  out["pages"] = array_of(typed("object"));
  out["page"] = typed("object");
  out["frames"] = array_of(element_summary_schema());
  out["selection"] = array_of(element_summary_schema());
  out["viewport"] = nullable("object");
  for (const char* key : {"designSystem", "fonts", "icons", "counts", "limits"}) out[key] = typed("object");
  return spec("init", "Open the document",
      "Start here. Summarizes the open document: its pages, the current page's top-level frames "
      "(ids, names, positions, sizes), the user's selection, the visible viewport, the active "
      "design system and modes, available fonts and icon sets, element counts and the tool "
      "limits, plus a short orientation. Call again after the user switches pages. When several "
      "projects are open in the app (tabs), a session works in one: the one shown when it first "
      "called, else the one `project` names (init lists them); its calls go there even when the "
      "user shows another.",
      input(std::move(in)), output(std::move(out)), reader);
}

api::ToolSpec get_selection_tool() {
  Value in = Value::object();
  in["depth"] = bounded(0, 64, "Levels of children to print under each selected element (default 2).");
  in["maxRows"] = bounded(1, std::nullopt, "Row cap (default 400).");
  Value out = Value::object();
  out["ids"] = array_of(typed("string"));
  out["elements"] = array_of(element_summary_schema());
  out["blueprint"] = typed("string");
  out["rows"] = typed("integer");
  out["truncated"] = typed("boolean");
  return spec("get_selection", "Read the selection",
      "The elements the user has selected: their ids, names, types and world bounds, and their "
      "Blueprint rows (subtrees to `depth` levels).",
      input(std::move(in)), output(std::move(out), {"ids", "elements", "blueprint"}), reader);
}

Value read_filter() {
  Value props = Value::object();
  props["name"] = described("string", "Substring of the layer name (any case).");
  props["text"] = described("string", "Substring of a text element's content (any case).");
  props["type"] = string_or_list(
      "Element type(s): frame, autolayout, group, rect, ellipse, text, vector, icon, line, "
      "instance, component, mask, boolean.");
  props["fill"] = described("string", "A fill colour (#RRGGBB) or a $token the element paints with.");
  props["component"] = described("string",
      "Instances of, and masters named, this component (substring, any case).");
  props["query"] = described("string", "Matches a name, a text's content, an id or a token (any case).");
  Value v = described("object",
      "Elements matching every given field are read (each with `depth` levels below).");
  v["properties"] = std::move(props);
  v["additionalProperties"] = false;
  return v;
}

api::ToolSpec read_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema("Subtrees to read, by element id.");
  in["page"] = described("string", "Page id or name (default: the current page).");
  in["filter"] = read_filter();
  in["depth"] = bounded(0, 64,
      "Levels of children to print (default: 3 for ids, 2 for a page, 0 for a filter).");
  in["maxRows"] = bounded(1, std::nullopt, "Row cap (default 400, at most 2000).");
  in["cursor"] = described("string",
      "Continue a truncated read: the cursor it answered, with the same other arguments.");
  in["expandInstances"] = described("boolean",
      "Print the layers inside component instances (default false: an instance prints as its own "
      "row).");
  in["full"] = described("boolean", "Print very long rows (big vectors) whole instead of summarized.");
  Value out = Value::object();
  out["blueprint"] = typed("string");
  out["rows"] = typed("integer");
  out["matched"] = typed("integer");
  out["truncated"] = typed("boolean");
  out["cursor"] = nullable("string");
  out["page"] = typed("string");
  return spec("read", "Read Blueprint",
      "Read elements as Blueprint rows (one row per element, children indented two spaces, each "
      "row led by its 16-hex id). Read whole subtrees by `ids`, a whole page (`page`), or "
      "elements matching a `filter` (name, text, type, fill colour, component, free-text query). "
      "`depth` limits how many levels of children print; `maxRows` caps the answer and `cursor` "
      "continues it. Rows you read can be edited by sending them back (changed) to `edit`.",
      input(std::move(in)), output(std::move(out), {"blueprint", "rows", "truncated"}), reader);
}


api::ToolSpec edit_tool() {
  Value in = Value::object();
  in["blueprint"] = described("string", "Blueprint rows, or text holding ```bl fences.");
  in["partial"] = described("boolean",
      "Apply the rows that work even when others fail (default false: all or nothing).");
  in["label"] = described("string", "The undo step's name (default \"Agent edit\").");
  in["select"] = described("boolean",
      "Select the created top-level elements afterwards (default false: the user's selection "
      "stays).");
  Value key = typed("string");
  key["maxLength"] = 200;
  key["description"] =
      "A string unique to this edit. Sent again (a retry after a lost answer), an edit that "
      "applied answers its first result instead of applying twice.";
  in["idempotencyKey"] = std::move(key);

  Value row = Value::object();
  row["line"] = typed("integer");
  row["op"] = with_enum({"create", "modify", "override", "delete", "ungroup"});
  row["status"] = with_enum({"ok", "error", "skipped", "rolledBack"});
  row["id"] = typed("string");
  row["handle"] = typed("string");
  row["error"] = typed("string");
  row["notes"] = array_of(typed("string"));
  Value created = typed("object");  // additionalProperties before description
  created["additionalProperties"] = typed("string");
  created["description"] = "Handle \u2192 id of every element created with a #handle.";
  Value out = Value::object();
  out["ok"] = typed("boolean");
  out["applied"] = typed("boolean");
  out["undoLabel"] = nullable("string");
  out["rows"] = array_of(output(std::move(row), {"line", "op", "status"}));
  out["created"] = std::move(created);
  out["createdIds"] = array_of(typed("string"));
  out["errors"] = typed("integer");
  return spec("edit", "Edit with Blueprint",
      "Apply Blueprint rows to the current page as ONE undo step. A row without an id creates an "
      "element (indented rows under it are its children; `#name` at the end of a row binds a "
      "handle later rows and calls can use). A row led by an element id or a bound `#handle` "
      "modifies that element: only the properties it writes change. `delete(#x)` deletes, "
      "`ungroup(#x)` ungroups, `parent(#x)`, `before(#x)`, `after(#x)`, `front`, `back` place and "
      "move. `clone(#x)` duplicates an element whole (fresh ids; copies of a top-level frame line "
      "up to its right), its own properties changing the copy. `override(#child)` rows under an "
      "instance, or under a clone row, change that copy of a layer. Accepts raw rows or ```bl "
      "fences. Nothing applies when any row has an error (unless `partial`); every answer lists "
      "each row's result with its line number and the ids created. Locked elements are refused. "
      "While the user is typing or dragging, the edit waits (or answers busy: try again shortly). "
      "Read get_knowledge `blueprint` and `editing` first.",
      input(std::move(in), {"blueprint"}),
      output(std::move(out), {"ok", "applied", "rows", "errors"}), changer);
}

api::ToolSpec page_tool() {
  Value in = Value::object();
  in["action"] = with_enum({"add", "show", "rename", "duplicate", "move", "delete"});
  in["page"] = described("string", "The page, by id or name (default: the shown page).");
  in["name"] = described("string", "The name for add or rename.");
  Value to = bounded(0, std::nullopt, "The position for move, from 0.");
  in["to"] = std::move(to);
  Value page = nullable("string");
  page["description"] = "The page acted on (none after a delete).";
  Value out = Value::object();
  out["page"] = std::move(page);
  out["shown"] = nullable("string");
  out["pages"] = array_of(typed("object"));
  return spec("page", "Manage pages",
      "The design's pages, as the title's page menu manages them: `add` a page (named `name`, "
      "else the next \"Page N\") and show it, `show` another page, `rename` one to `name`, "
      "`duplicate` one (the copy shown), `move` one to position `to` (from 0), `delete` one "
      "(undoable, but ask the user first unless they asked for it; the last page cannot go). "
      "`page` names it by id or name (default: the shown page). Edits and reads go to the shown "
      "page, so show a page to work on it. Each action is one step the user can undo. Answers "
      "the pages after it.",
      input(std::move(in), {"action"}), output(std::move(out)), changer);
}

api::ToolSpec move_to_page_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema(
      "Elements of the shown page to move (outermost only: what is inside goes along).");
  in["page"] = described("string", "The page to move them to, by id or name.");
  Value ids = array_of(typed("string"));
  ids["description"] = "Their ids there.";
  Value out = Value::object();
  out["page"] = described("string", "The page they are on now.");
  out["ids"] = std::move(ids);
  out["shown"] = typed("string");
  return spec("move_to_page", "Move elements to another page",
      "Move elements of the shown page (frames, groups, anything, each with everything inside "
      "it) to another page of the design: each becomes a top-level element there, at the same "
      "place on the canvas, keeping its id (fresh ids only if that page has them already). "
      "Components stay linked: an instance moved away from its master points at the master's "
      "page, and a master that moves takes its instances along on every page. The shown page "
      "stays shown (show the other one with page to keep working there). One step the user can "
      "undo.",
      input(std::move(in), {"ids", "page"}), output(std::move(out), {"page", "ids"}),
      api::ToolAnnotations{});
}

api::ToolSpec export_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema(
      "Elements to export, each on its own (default: the selection, else the top-level frames).");
  Value format = with_enum({"png", "jpeg", "webp", "svg"});
  format["description"] = "Default png.";
  in["format"] = std::move(format);
  Value scale = typed("number");
  scale["exclusiveMinimum"] = 0;
  scale["maximum"] = 4;
  scale["description"] = "Pixels per unit (default 1).";
  in["scale"] = std::move(scale);
  in["width"] = bounded(1, std::nullopt,
      "Output width in pixels (height follows the aspect ratio unless given too).");
  in["height"] = bounded(1, std::nullopt, "Output height in pixels.");
  in["background"] = described("string",
      "clear, #RRGGBB or #RRGGBBAA (default clear; JPEG flattens onto white).");
  in["path"] = described("string",
      "Write here instead of answering inline: a file path inside the temporary directory. With "
      "several ids, `-<id>` is added before the extension.");
  Value item = Value::object();
  item["id"] = typed("string");
  item["format"] = typed("string");
  for (const char* key : {"width", "height", "bytes"}) item[key] = typed("integer");
  item["path"] = nullable("string");
  item["warnings"] = array_of(typed("string"));
  Value out = Value::object();
  out["exports"] = array_of(output(std::move(item), {"id", "format", "width", "height", "bytes"}));
  return spec("export", "Export",
      "Render elements to PNG, JPEG, WebP or SVG to check your work. Without `ids`, the "
      "selection is exported, else the page's top-level frames (at most 8). Images come back "
      "inline (capped in size), or are written to `path` (a file inside the system temporary "
      "directory).",
      input(std::move(in)), output(std::move(out), {"exports"}), reader);
}

api::ToolSpec lookup_tool() {
  Value in = Value::object();
  in["kind"] = with_enum({"icon", "component", "token", "font"});
  in["query"] = described("string", "Search text (empty: everything, up to the limit).");
  in["type"] = described("string",
      "Tokens: a token type (color, spacing, radius, fontSize, ...). Icons: a set (lucide, "
      "phosphor, tabler, heroicons, material, bootstrap).");
  in["limit"] = bounded(1, 100, "Default 20.");
  Value out = Value::object();
  out["kind"] = typed("string");
  out["results"] = array_of(typed("object"));
  out["total"] = typed("integer");
  return spec("lookup", "Look up icons, components, tokens and fonts",
      "Find what a Blueprint row can name: icons from the bundled sets (`svg(icon:...)`), "
      "components on every page (`inst(...)`; one on another page is `inst(id,canvas(Page))`, "
      "kept in step with its master), design tokens with their resolved values (`$token`), and "
      "font families with their weights.",
      input(std::move(in), {"kind"}), output(std::move(out), {"kind", "results"}), reader);
}

api::ToolSpec get_knowledge_tool() {
  Value topics = array_of(typed("string"));
  topics["description"] =
      "Topic keys from the list (blueprint, layout, paint, text, vectors, components, tokens, "
      "editing, design, workflow).";
  Value in = Value::object();
  in["topics"] = std::move(topics);
  Value out = Value::object();
  out["topics"] = array_of(typed("object"));
  out["unknown"] = array_of(typed("string"));
  return spec("get_knowledge", "Read the Blueprint guide",
      "Vyx Design's own documentation for agents: the Blueprint row syntax, editing patterns, "
      "design guidance and the tool workflow. Without topics, the list of topics.",
      input(std::move(in)), output(std::move(out), {"topics"}), reader);
}

api::ToolSpec get_skill_tool() {
  Value in = Value::object();
  in["name"] = described("string", "The skill's name as `init` lists it.");
  Value out = Value::object();
  out["name"] = typed("string");
  out["description"] = typed("string");
  out["source"] = described("string", "vyx or user.");
  out["body"] = typed("string");
  out["skills"] = array_of(typed("object"));
  return spec("get_skill", "Read a design skill",
      "A design skill's guide: how to approach a kind of design task (a redesign from the "
      "product's code, a critique, a style the user likes). `init` lists the skills with one "
      "line each; when one fits the request, read it here before you start and follow it. "
      "Skills are Vyx's own and the user's (from their skills folder). Without a name, the list.",
      input(std::move(in)), output(std::move(out)), reader);
}

api::ToolSpec list_files_tool() {
  Value in = Value::object();
  in["path"] = described("string",
      "A folder of the project, relative to it (default: the project folder).");
  in["depth"] = bounded(1, 8, "Folder levels to list (default 3).");
  in["maxEntries"] = bounded(1, 2000, "Entry cap (default 500).");
  Value entry = Value::object();
  entry["path"] = typed("string");
  entry["kind"] = described("string",
      "folder, project, canvas, sorvan canvas, image, file or link.");
  entry["bytes"] = nullable("integer");
  entry["listed"] = typed("boolean");
  Value out = Value::object();
  out["folder"] = typed("string");
  out["path"] = typed("string");
  out["entries"] = array_of(output(std::move(entry), {"path", "kind"}));
  out["more"] = typed("integer");
  return spec("list_files", "List the project's files",
      "The project folder as a tree: its canvases (the pages) and everything beside them, such "
      "as code, notes, briefs, design specs and images, so you can design with the whole project "
      "in view. Paths are relative to the project folder; hidden files and node_modules are left "
      "out, and links are never followed. Folders open `depth` levels down; list a folder by "
      "`path` to go deeper.",
      input(std::move(in)), output(std::move(out), {"entries"}), reader);
}

api::ToolSpec read_file_tool() {
  Value in = Value::object();
  in["path"] = described("string", "The file, relative to the project folder.");
  in["offset"] = bounded(1, std::nullopt, "First line to read, from 1 (text only).");
  in["limit"] = bounded(1, 10000, "Lines to read (default 2000).");
  Value out = Value::object();
  out["path"] = typed("string");
  out["kind"] = described("string", "text or image.");
  for (const char* key : {"totalLines", "from", "to"}) out[key] = typed("integer");
  out["more"] = typed("boolean");
  out["nextOffset"] = nullable("integer");
  out["mimeType"] = typed("string");
  out["width"] = nullable("integer");
  out["height"] = nullable("integer");
  return spec("read_file", "Read a project file",
      "One file of the project folder: text and code as numbered lines (`offset` and `limit` "
      "page through a long one), PNG, JPEG, GIF and WebP images as images (a large one scaled "
      "down). Use it for the product's code, copy, briefs and reference images. Paths are "
      "relative to the project folder (see list_files); hidden files and links are refused.",
      input(std::move(in), {"path"}), output(std::move(out)), reader);
}

api::ToolSpec search_files_tool() {
  Value in = Value::object();
  in["query"] = described("string", "The text to find (a regular expression with regex: true).");
  in["regex"] = described("boolean",
      "The query is a regular expression (RE2 syntax). Default false.");
  in["caseSensitive"] = described("boolean", "Match case. Default false.");
  in["path"] = described("string",
      "A folder of the project to search, relative to it (default: all of it).");
  in["glob"] = string_or_list(
      "File patterns to search, relative to that folder (\"*.tsx\", \"src/**/*.css\"; a leading ! "
      "leaves files out).");
  in["contextLines"] = bounded(0, 5, "Lines shown around each match (default 1).");
  in["maxResults"] = bounded(1, 500, "Matching lines answered at most (default 100).");
  Value file = Value::object();
  file["path"] = typed("string");
  file["matches"] = array_of(typed("object"));
  Value out = Value::object();
  out["query"] = typed("string");
  out["path"] = typed("string");
  out["files"] = array_of(output(std::move(file)));
  out["matches"] = typed("integer");
  out["scanned"] = typed("integer");
  out["truncated"] = typed("boolean");
  return spec("search_files", "Search the project's files",
      "Find text across the project folder's files, as grep does: each matching line with its "
      "number and a line of context, grouped by file. Use it to find the product's theme and "
      "tokens (colours, fonts, spacing, radii), its screens and components, and its copy, then "
      "read_file what it found. Plain text by default (any case); `regex` for a pattern; `glob` "
      "narrows the files (\"*.tsx\", [\"src/**/*.ts\", \"*.css\"]); `path` a folder. What "
      ".gitignore leaves out, hidden files, node_modules, links, binary files and files over 2 MB "
      "are not searched.",
      input(std::move(in), {"query"}), output(std::move(out)), reader);
}

}  // namespace

std::vector<api::ToolSpec> tool_specs() {
  std::vector<api::ToolSpec> specs;
  specs.reserve(13);
  specs.push_back(init_tool());
  specs.push_back(get_selection_tool());
  specs.push_back(read_tool());
  specs.push_back(edit_tool());
  specs.push_back(page_tool());
  specs.push_back(move_to_page_tool());
  specs.push_back(export_tool());
  specs.push_back(lookup_tool());
  specs.push_back(get_knowledge_tool());
  specs.push_back(get_skill_tool());
  specs.push_back(list_files_tool());
  specs.push_back(read_file_tool());
  specs.push_back(search_files_tool());
  return specs;
}

}  // namespace pelm::agent::specs
