// Scale edits of `DsText`: a generated scale is edited through its seed, the stops of a listed
// seed and its per-stop bounds, never through its generated values.
#include "doc/ds/source_edit_internal.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using internal::fail;
using internal::quoted;

// Named arguments are skipped wherever they stand, so `boldness(base: 1, number(400, 3))` gives
// `number(400, 3)`. The pointer is into the arguments of the call.
const Node* first_positional(const NodeKind::Call& call) {
  for (const Arg& a : call.args)
    if (!a.name) return &a.value;
  return nullptr;
}

// The generator call of a token statement, or the message why the name is no scale.
std::expected<const NodeKind::Call*, EditError> scale_call(const DsText& text,
                                                           std::string_view name) {
  const Stmt* s = text.statement(name);
  if (!s) return fail("no statement defines " + quoted(name));
  auto* t = s->kind.get_if<StmtKind::Token>();
  // A token with mode values is no Token statement, so it ends up with the same error as a plain
  // value such as `x: 4`.
  auto* call = t ? t->value.kind.get_if<NodeKind::Call>() : nullptr;
  if (!call) return fail(quoted(name) + " is not a scale");
  return call;
}

}  // namespace

// In `color`, `scale` and `number` the seed is the first positional argument. The other three wrap
// a ramp, so the seed is one call deeper: `tshirt(number(4, 6))` gives `4`, while `boldness(400)`
// has no inner call and gives an error.
std::expected<Node, EditError> DsText::seed_node(std::string_view name) const {
  auto call = scale_call(*this, name);
  if (!call) return std::unexpected(std::move(call.error()));
  const std::string& fn = (*call)->name;
  const Node* seed = nullptr;
  if (fn == "color" || fn == "scale" || fn == "number") {
    seed = first_positional(**call);
  } else if (fn == "tshirt" || fn == "boldness" || fn == "looseness") {
    const Node* ramp = first_positional(**call);
    if (auto* inner = ramp ? ramp->kind.get_if<NodeKind::Call>() : nullptr)
      seed = first_positional(*inner);
  }
  if (!seed) return fail(quoted(name) + " has no seed to edit");
  return *seed;
}

Edit DsText::set_seed(std::string_view name, std::string_view text) const {
  auto seed = seed_node(name);
  if (!seed) return std::unexpected(std::move(seed.error()));
  std::vector<Patch> patches;
  replace(seed->span, text, patches);
  return patched(std::move(patches));
}

// `index` counts from 0 but the message counts from 1: index 3 in a list of three is reported as
// stop 4. Only the item's own span is replaced, so commas and comments in the list stay.
Edit DsText::set_stop(std::string_view name, size_t index, std::string_view text) const {
  auto seed = seed_node(name);
  if (!seed) return std::unexpected(std::move(seed.error()));
  auto* list = seed->kind.get_if<NodeKind::List>();
  if (!list) return fail(quoted(name) + " has no stop list");
  if (index >= list->items.size())
    return fail(quoted(name) + " has no stop " + std::to_string(index + 1));
  std::vector<Patch> patches;
  replace(list->items[index].span, text, patches);
  return patched(std::move(patches));
}

Edit DsText::set_boundary(std::string_view name, std::string_view stop,
                          std::string_view text) const {
  auto call = scale_call(*this, name);
  if (!call) return std::unexpected(std::move(call.error()));
  const auto& args = (*call)->args;
  // Arguments and fields are both searched from the back, so the last match is the one edited:
  // with `min: { sm: 6 }, max: { sm: 7 }` the stop `sm` changes in `max`. A stop found in neither
  // record is an error, not a new entry.
  for (size_t i = args.size(); i-- > 0;) {
    auto* record = args[i].value.kind.get_if<NodeKind::Record>();
    if (!record || (args[i].name != "min" && args[i].name != "max")) continue;
    for (size_t k = record->fields.size(); k-- > 0;) {
      const Field& f = record->fields[k];
      if (f.keys.size() != 1 || f.keys[0].text != stop) continue;
      std::vector<Patch> patches;
      replace(f.value.span, text, patches);
      return patched(std::move(patches));
    }
  }
  return fail(quoted(name) + " has no boundary stop " + quoted(stop));
}

}  // namespace pelm::doc::ds
