/*
 * Prints a token value as text and finds record fields by name. Printing keeps its own stack of
 * pieces instead of recursing, so deep nesting uses heap memory rather than call stack. Each turn
 * pops one piece and either appends it or pushes the pieces of its children.
 */
#include "doc/ds/token_value.h"

#include "doc/ds/format_number.h"

namespace pelm::doc::ds {
namespace {

// One piece of output still to write: a fixed text, or a value to print.
struct Piece {
  // A view into a string constant or into the value being printed, which must stay unchanged until
  // `text` returns.
  std::string_view literal;
  const TokenValue* value = nullptr;
};

}  // namespace

std::string TokenValue::text() const {
  std::string out;
  // Pieces are pushed in reverse so that the back of the list is the next to write.
  std::vector<Piece> work{{{}, this}};
  while (!work.empty()) {
    // Copied out, because the pop destroys the element and later pushes may move the list.
    Piece p = work.back();
    work.pop_back();
    if (!p.value) {
      out += p.literal;
      continue;
    }
    const TokenValue& t = *p.value;
    if (auto* c = t.get_if<Color>()) {
      out += c->color.to_hex();
    } else if (auto* n = t.get_if<Number>()) {
      out += format_number(n->value);
    } else if (auto* s = t.get_if<Text>()) {
      out += s->text;
    } else if (auto* b = t.get_if<Bool>()) {
      out += b->value ? "true" : "false";
    } else if (auto* r = t.get_if<Record>()) {
      out += "{ ";
      // Pushed before the fields so that it is written after them.
      work.push_back({" }"});
      // Counts down without wrapping below zero, and skips an empty record. For fields a and b,
      // b's pieces go in first and a's last, so a is written first.
      for (size_t i = r->fields.size(); i-- > 0;) {
        work.push_back({{}, &r->fields[i].second});
        work.push_back({": "});
        work.push_back({r->fields[i].first});
        if (i > 0) work.push_back({", "});
      }
    } else if (auto* l = t.get_if<List>()) {
      out += "[ ";
      work.push_back({" ]"});
      for (size_t i = l->items.size(); i-- > 0;) {
        work.push_back({{}, &l->items[i]});
        if (i > 0) work.push_back({", "});
      }
    } else if (auto* call = t.get_if<Call>()) {
      out += call->name;
      out += "(";
      work.push_back({")"});
      for (size_t i = call->args.size(); i-- > 0;) {
        work.push_back({{}, &call->args[i].second});
        if (const auto& name = call->args[i].first) {
          work.push_back({": "});
          work.push_back({*name});
        }
        if (i > 0) work.push_back({", "});
      }
    }
  }
  return out;
}

// The pointer leads into this record's own fields and lasts only as long as they are not changed
// or moved.
const TokenValue* TokenValue::field(std::string_view name) const {
  if (auto* r = get_if<Record>())
    for (const auto& [key, value] : r->fields)
      if (key == name) return &value;
  return nullptr;
}

}  // namespace pelm::doc::ds
