// The definitions of the lookup, knowledge, skill and project-file tools.
#include "agent/specs/internal/schema_build.h"

#include <utility>

namespace pelm::agent::specs::internal {

// Only `kind` is required, so {"kind":"icon"} is a complete call. `input` closes the object, which
// makes `check` refuse a misspelled argument instead of passing it over. The output stays open: a
// member not declared here does not make an answer fail.
api::ToolSpec lookup_tool() {
  Value in = Value::object();
  // Compared by exact equality: "icon" matches, "Icon" does not.
  in["kind"] = with_enum({"icon", "component", "token", "font"});
  in["query"] = described("string", "Search text (empty: everything, up to the limit).");
  // A property that happens to be called type, not the schema keyword: it ends up under
  // `properties`, where the checker reads keys as names. Its useful values depend on `kind`, so
  // they are listed in the description and the schema itself takes any string.
  in["type"] = described("string",
      "Tokens: a token type (color, spacing, radius, fontSize, ...). Icons: a set (lucide, "
      "phosphor, tabler, heroicons, material, bootstrap).");
  // Both ends are included: 1 and 100 match, 0 and 101 do not. The default stands in the text
  // because `schema_problems` reports a `default` keyword.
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
      input(std::move(in), {"kind"}), output(std::move(out), {"kind", "results"}), kReader);
}

api::ToolSpec get_knowledge_tool() {
  // `description` is added once `array_of` has written `type` and `items`, which is where the
  // member order puts it. The keys are not an enum, so a key outside the list still matches this
  // schema; the answer has an `unknown` list of strings.
  Value topics = array_of(typed("string"));
  topics["description"] =
      "Topic keys from the list (blueprint, layout, paint, text, vectors, components, tokens, "
      "editing, design, workflow).";
  Value in = Value::object();
  in["topics"] = std::move(topics);
  Value out = Value::object();
  // The argument of the same name holds strings; the answer's `topics` holds objects, whose
  // members this schema leaves open.
  out["topics"] = array_of(typed("object"));
  out["unknown"] = array_of(typed("string"));
  return spec("get_knowledge", "Read the Blueprint guide",
      "Vyx Design's own documentation for agents: the Blueprint row syntax, editing patterns, "
      "design guidance and the tool workflow. Without topics, the list of topics.",
      input(std::move(in)), output(std::move(out), {"topics"}), kReader);
}

// Nothing is required on either side. A call may leave out `name` to get the list, and one output
// schema serves the answer with a skill and the answer with the list, so a member can be made
// required only if both carry it.
api::ToolSpec get_skill_tool() {
  Value in = Value::object();
  in["name"] = described("string", "The skill's name as `init` lists it.");
  Value out = Value::object();
  out["name"] = typed("string");
  out["description"] = typed("string");
  // The two values are named in the description only; any string matches.
  out["source"] = described("string", "vyx or user.");
  out["body"] = typed("string");
  out["skills"] = array_of(typed("object"));
  return spec("get_skill", "Read a design skill",
      "A design skill's guide: how to approach a kind of design task (a redesign from the "
      "product's code, a critique, a style the user likes). `init` lists the skills with one "
      "line each; when one fits the request, read it here before you start and follow it. "
      "Skills are Vyx's own and the user's (from their skills folder). Without a name, the list.",
      input(std::move(in)), output(std::move(out)), kReader);
}

// Every argument is optional, so {} is a valid call for the project folder with the defaults given
// in the texts.
api::ToolSpec list_files_tool() {
  Value in = Value::object();
  in["path"] = described("string",
      "A folder of the project, relative to it (default: the project folder).");
  in["depth"] = bounded(1, 8, "Folder levels to list (default 3).");
  in["maxEntries"] = bounded(1, 2000, "Entry cap (default 500).");
  // The schema of one entry is built first and then moved into the items of `entries`; `entry`
  // must not be read after that.
  Value entry = Value::object();
  entry["path"] = typed("string");
  entry["kind"] = described("string",
      "folder, project, canvas, sorvan canvas, image, file or link.");
  // Null is allowed, and since `bytes` is not among the entry's required names it may also be
  // absent. 12.5 or "12" would fail.
  entry["bytes"] = nullable("integer");
  entry["listed"] = typed("boolean");
  Value out = Value::object();
  out["folder"] = typed("string");
  out["path"] = typed("string");
  // `output` also serves for nested objects: {"path":"a","kind":"file"} is a sufficient entry, and
  // further members are accepted.
  out["entries"] = array_of(output(std::move(entry), {"path", "kind"}));
  // An integer here, while `read_file_tool` declares its own `more` as a boolean.
  out["more"] = typed("integer");
  return spec("list_files", "List the project's files",
      "The project folder as a tree: its canvases (the pages) and everything beside them, such "
      "as code, notes, briefs, design specs and images, so you can design with the whole project "
      "in view. Paths are relative to the project folder; hidden files and node_modules are left "
      "out, and links are never followed. Folders open `depth` levels down; list a folder by "
      "`path` to go deeper.",
      input(std::move(in)), output(std::move(out), {"entries"}), kReader);
}

// Text and image answers share one output schema without required members, so a member that only
// one of them carries can be left out. The cost is that `check` does not notice when an expected
// member is absent.
api::ToolSpec read_file_tool() {
  Value in = Value::object();
  in["path"] = described("string", "The file, relative to the project folder.");
  // std::nullopt leaves out `maximum`: 1 and 1000000 both match, 0 does not, since lines count
  // from 1.
  in["offset"] = bounded(1, std::nullopt, "First line to read, from 1 (text only).");
  in["limit"] = bounded(1, 10000, "Lines to read (default 2000).");
  Value out = Value::object();
  out["path"] = typed("string");
  out["kind"] = described("string", "text or image.");
  // Adds the three integer members in list order, so they stand between `kind` and `more`.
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
      input(std::move(in), {"path"}), output(std::move(out)), kReader);
}

// Only `query` is required. The schema can't tell whether it is a sound regular expression, since
// `regex` is a separate member and each is checked by itself.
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
  // 0 is a valid value and asks for the matching lines alone; 6 is refused.
  in["contextLines"] = bounded(0, 5, "Lines shown around each match (default 1).");
  in["maxResults"] = bounded(1, 500, "Matching lines answered at most (default 100).");
  Value file = Value::object();
  file["path"] = typed("string");
  file["matches"] = array_of(typed("object"));
  Value out = Value::object();
  out["query"] = typed("string");
  out["path"] = typed("string");
  out["files"] = array_of(output(std::move(file)));
  // An integer for the whole answer, whereas `matches` inside each file is an array of objects.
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
      input(std::move(in), {"query"}), output(std::move(out)), kReader);
}

}  // namespace pelm::agent::specs::internal
