// The definitions of the editing, page and export tools: edit, page, move_to_page and export.
#include "agent/specs/catalogue.h"
#include "agent/specs/internal/schema_build.h"

#include <utility>

namespace pelm::agent::specs::internal {

// Builds the spec of edit. The members are assigned in the order they must have in the JSON, since
// the tests compare that order; moving a line here changes the catalogue.
api::ToolSpec edit_tool() {
  Value in = Value::object();
  in["blueprint"] = described("string", "Blueprint rows, or text holding ```bl fences.");
  in["partial"] = described("boolean",
      "Apply the rows that work even when others fail (default false: all or nothing).");
  in["label"] = described("string", "The undo step's name (default \"Agent edit\").");
  in["select"] = described("boolean",
      "Select the created top-level elements afterwards (default false: the user's selection "
      "stays).");
  // Assembled by hand because maxLength has to stand between type and description.
  Value key = typed("string");
  key["maxLength"] = 200;
  key["description"] =
      "A string unique to this edit. Sent again (a retry after a lost answer), an edit that "
      "applied answers its first result instead of applying twice.";
  // Moved, as the local is not used again; the same holds for the other fragments passed with
  // std::move in these builders.
  in["idempotencyKey"] = std::move(key);

  // The result of one Blueprint row. line, op and status are required below; id, handle, error and
  // notes may be missing, so a reader of the answer must not count on them.
  Value row = Value::object();
  row["line"] = typed("integer");
  row["op"] = with_enum({"create", "modify", "override", "delete", "ungroup"});
  row["status"] = with_enum({"ok", "error", "skipped", "rolledBack"});
  row["id"] = typed("string");
  row["handle"] = typed("string");
  row["error"] = typed("string");
  row["notes"] = array_of(typed("string"));
  Value created = typed("object");  // additionalProperties before description
  // The keys are handles chosen by the caller, so they cannot be listed as properties. This
  // constrains the values instead: each one must be a string.
  created["additionalProperties"] = typed("string");
  // The arrow is the one non-ASCII character the catalogue test allows, and that test also checks
  // this text's length of 54 bytes.
  created["description"] = "Handle \u2192 id of every element created with a #handle.";
  Value out = Value::object();
  out["ok"] = typed("boolean");
  out["applied"] = typed("boolean");
  // Null is allowed here, and the member is not in the required list either, so a reader has to
  // handle both cases.
  out["undoLabel"] = nullable("string");
  out["rows"] = array_of(output(std::move(row), {"line", "op", "status"}));
  out["created"] = std::move(created);
  out["createdIds"] = array_of(typed("string"));
  out["errors"] = typed("integer");
  // The compiler joins the literal pieces without adding anything, so each piece carries its own
  // space at the end. The joined text is checked at 1023 bytes. kChanger marks the tool as
  // destructive and sets none of the other hints.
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
      output(std::move(out), {"ok", "applied", "rows", "errors"}), kChanger);
}

// Builds the spec of page, one tool for six actions. The schema requires action alone:
// {"action":"rename"} fits it without a name, because which other members matter depends on the
// action and is told in the description.
api::ToolSpec page_tool() {
  Value in = Value::object();
  in["action"] = with_enum({"add", "show", "rename", "duplicate", "move", "delete"});
  in["page"] = described("string", "The page, by id or name (default: the shown page).");
  in["name"] = described("string", "The name for add or rename.");
  // Minimum 0 and no maximum, as the number of pages is not known when the schema is built.
  Value to = bounded(0, std::nullopt, "The position for move, from 0.");
  in["to"] = std::move(to);
  // nullable gives the type pair alone, so the description is added afterwards and stands behind
  // it.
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
      input(std::move(in), {"action"}), output(std::move(out)), kChanger);
}

// Builds the spec of move_to_page. Unlike page and edit it takes default annotations, which the
// table test expects to be four false hints, so the tool is marked neither read-only nor
// destructive.
api::ToolSpec move_to_page_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema(
      "Elements of the shown page to move (outermost only: what is inside goes along).");
  in["page"] = described("string", "The page to move them to, by id or name.");
  // The ids in the answer are plain strings without the pattern that ids_schema puts on the input,
  // and they need a description of their own.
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

// Builds the spec of export. No input is required, so {} is a valid call, and the defaults are
// told in the descriptions, not in the schema.
api::ToolSpec export_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema(
      "Elements to export, each on its own (default: the selection, else the top-level frames).");
  Value format = with_enum({"png", "jpeg", "webp", "svg"});
  format["description"] = "Default png.";
  in["format"] = std::move(format);
  Value scale = typed("number");
  // The lower bound is exclusive: 0 is refused, while 0.5 and 4 pass and 4.5 is too large. The
  // bounds are integer literals so that they are written as 0 and 4, not 0.0 and 4.0.
  scale["exclusiveMinimum"] = 0;
  scale["maximum"] = 4;
  scale["description"] = "Pixels per unit (default 1).";
  in["scale"] = std::move(scale);
  // Whole pixels from 1 up; the schema sets no upper limit for width or height.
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
  // The order of this list becomes the order of the members in the JSON, so it matters as much as
  // the order of the assignments around it.
  for (const char* key : {"width", "height", "bytes"}) item[key] = typed("integer");
  item["path"] = nullable("string");
  item["warnings"] = array_of(typed("string"));
  Value out = Value::object();
  // path and warnings stay out of the required list, so an entry may lack them; path may also be
  // null.
  out["exports"] = array_of(output(std::move(item), {"id", "format", "width", "height", "bytes"}));
  // kReader marks the tool as read-only and idempotent.
  return spec("export", "Export",
      "Render elements to PNG, JPEG, WebP or SVG to check your work. Without `ids`, the "
      "selection is exported, else the page's top-level frames (at most 8). Images come back "
      "inline (capped in size), or are written to `path` (a file inside the system temporary "
      "directory).",
      input(std::move(in)), output(std::move(out), {"exports"}), kReader);
}

}  // namespace pelm::agent::specs::internal
