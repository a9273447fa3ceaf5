// The definitions of the three reading tools: init, get_selection and read.
#include "agent/specs/catalogue.h"
#include "agent/specs/internal/schema_build.h"

#include <utility>

namespace pelm::agent::specs::internal {

// `project` is optional, so {} is a valid first call. The output has no required members, and the
// objects in it are mostly declared by type alone, so `check` looks no further into them. Frames
// and selected elements are the exception: they follow the shared element summary schema, as in
// `get_selection_tool`, and a change to that schema reaches both tools.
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
  // Either an object or null matches; an array or a string does not.
  out["viewport"] = nullable("object");
  // The list order is the order of these members in the schema, after `viewport`.
  for (const char* key : {"designSystem", "fonts", "icons", "counts", "limits"}) out[key] = typed("object");
  return spec("init", "Open the document",
      "Start here. Summarizes the open document: its pages, the current page's top-level frames "
      "(ids, names, positions, sizes), the user's selection, the visible viewport, the active "
      "design system and modes, available fonts and icon sets, element counts and the tool "
      "limits, plus a short orientation. Call again after the user switches pages. When several "
      "projects are open in the app (tabs), a session works in one: the one shown when it first "
      "called, else the one `project` names (init lists them); its calls go there even when the "
      "user shows another.",
      input(std::move(in)), output(std::move(out)), kReader);
}

api::ToolSpec get_selection_tool() {
  Value in = Value::object();
  // 0 is in range and means no children, only the selected elements themselves; 65 is refused.
  in["depth"] = bounded(0, 64, "Levels of children to print under each selected element (default 2).");
  in["maxRows"] = bounded(1, std::nullopt, "Row cap (default 400).");
  Value out = Value::object();
  out["ids"] = array_of(typed("string"));
  out["elements"] = array_of(element_summary_schema());
  out["blueprint"] = typed("string");
  out["rows"] = typed("integer");
  out["truncated"] = typed("boolean");
  // The required names must follow the order in which the properties were added above, or
  // `schema_problems` reports them. `rows` and `truncated` may be absent.
  return spec("get_selection", "Read the selection",
      "The elements the user has selected: their ids, names, types and world bounds, and their "
      "Blueprint rows (subtrees to `depth` levels).",
      input(std::move(in)), output(std::move(out), {"ids", "elements", "blueprint"}), kReader);
}

namespace {

// Builds the schema of the `filter` argument. It is put together by hand rather than with `input`,
// because that helper writes no description, and one added afterwards would stand behind
// `additionalProperties`, out of order.
Value read_filter() {
  Value props = Value::object();
  props["name"] = described("string", "Substring of the layer name (any case).");
  props["text"] = described("string", "Substring of a text element's content (any case).");
  // One type or several: "text" and ["rect", "ellipse"] both match. The names are not an enum, so
  // the schema does not catch an unknown one.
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
  // Closes the nested object as `input` does for the arguments: {"filter":{"nmae":"Card"}} fails
  // at /filter instead of reading with a condition dropped.
  v["additionalProperties"] = false;
  return v;
}

}  // namespace

// `ids`, `page` and `filter` are three ways to choose what is read. None is required and the
// schema does not make them exclude each other, so {} and any combination pass it; how they
// combine is up to the code that runs the tool.
api::ToolSpec read_tool() {
  Value in = Value::object();
  in["ids"] = ids_schema("Subtrees to read, by element id.");
  in["page"] = described("string", "Page id or name (default: the current page).");
  in["filter"] = read_filter();
  // The default depends on how the elements were chosen, so it can only be told in words: 3, 2 or
  // 0 levels.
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
  // May be null or absent, as it is not among the required names. A string here is what the
  // `cursor` argument takes to continue the read.
  out["cursor"] = nullable("string");
  out["page"] = typed("string");
  return spec("read", "Read Blueprint",
      "Read elements as Blueprint rows (one row per element, children indented two spaces, each "
      "row led by its 16-hex id). Read whole subtrees by `ids`, a whole page (`page`), or "
      "elements matching a `filter` (name, text, type, fill colour, component, free-text query). "
      "`depth` limits how many levels of children print; `maxRows` caps the answer and `cursor` "
      "continues it. Rows you read can be edited by sending them back (changed) to `edit`.",
      input(std::move(in)), output(std::move(out), {"blueprint", "rows", "truncated"}), kReader);
}

}  // namespace pelm::agent::specs::internal
