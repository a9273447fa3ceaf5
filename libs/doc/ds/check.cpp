/*
 * Turns a design system into an ordered list of findings, some of which stop it from being used. A
 * first pass over the rows notes where each token name was last defined. A second pass checks the
 * rows in source order against a catalog and the mode axes, both built once from the same design
 * system. A final graph walk looks for reference cycles. The helpers append to one shared output
 * vector, so call order decides report order, and a shared set of (token, reference) pairs keeps a
 * missing reference from being repeated for the same token.
 */
#include "doc/ds/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "doc/ds/name_util.h"

namespace pelm::doc::ds {
namespace check {
namespace {

// The highest grammar version this build reads.
constexpr uint32_t HIGHEST_VERSION = 1;

// These names get special treatment in single_key: a bare key assigned to one of them is not
// reported as ambiguous, even when several other axes list the same value.
bool is_builtin_axis(std::string_view name) {
  return name == "theme" || name == "density" || name == "accessibility";
}

bool lists(const ModeAxis& axis, std::string_view value) {
  return std::find(axis.values.begin(), axis.values.end(), value) != axis.values.end();
}

// "v" and an unsigned 32-bit decimal number (an optional "+", digits only) equal to 1.
// The grammar version a version text names: "v", an optional "+" and the digits of an unsigned
// 32-bit number; absent for anything else (an upper-case "V", a sign, a fraction, an overflow).
std::optional<uint32_t> version_number(std::string_view text) {
  if (!text.starts_with('v')) return std::nullopt;
  text.remove_prefix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  // The digit test runs before the conversion so that an empty rest, a minus sign or a second plus
  // is refused here: "v+1" passes, while "v", "v-1" and "v1.0" do not.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // With digits alone left, the remaining failure is overflow. "v4294967295" still fits in 32
  // bits, but "v4294967297" is out of range and counts as malformed, not as a large version.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Why a version text is refused, or nothing when this build reads it. Only a version above the
// highest is blamed on a newer release; v0 and malformed texts were never written by any.
std::optional<std::string> version_fault(const std::string& text) {
  const auto n = version_number(text);
  // An absent number compares unequal to the highest version, so malformed text falls through to
  // the last return, as does "v0". For "v2" the middle branch is taken instead.
  if (n == HIGHEST_VERSION) return std::nullopt;
  const std::string highest = "ds:v" + std::to_string(HIGHEST_VERSION);
  if (n && *n > HIGHEST_VERSION)
    return "ds:" + text + " is not a grammar version this build reads (up to " + highest +
           "); the file was written by a newer version of Sorvan, update to open it";
  return "ds:" + text + " is not a valid grammar version (this build reads up to " + highest + ")";
}

// `$replace` is accepted next to the real fields but left out of the message in typography_fields,
// which lists just the five fields a style can set.
constexpr std::array<std::string_view, 6> TYPOGRAPHY_KEYS{
    "fontFamily", "fontWeight", "fontSize", "lineHeight", "letterSpacing", "$replace"};

// Values that are not records yield nothing here, since value_type covers those that do not fit.
// Unknown fields are reported in source order, one finding per field, and none of them halts.
void typography_fields(std::vector<DsDiagnostic>& out, size_t line, const std::string& name,
                       const Value& value) {
  auto* rec = value.get_if<Value::Record>();
  if (!rec) return;
  for (const auto& [key, v] : rec->fields) {
    if (std::find(TYPOGRAPHY_KEYS.begin(), TYPOGRAPHY_KEYS.end(), key) != TYPOGRAPHY_KEYS.end())
      continue;
    out.push_back({"Token \"" + name + "\": `" + key +
                       "` is not a typography field (fontFamily, fontWeight, fontSize, "
                       "lineHeight, letterSpacing); ignored",
                   line, false});
  }
}

void value_type(std::vector<DsDiagnostic>& out, size_t line, const std::string& name,
                TokenType type) {
  std::string hint;
  // The hint is for names that became colors without a "color." prefix. "brand: 16" gets it, while
  // "color.brand: 16" does not, because there the name itself states the type.
  if (type == TokenType::Color && !name.starts_with("color."))
    hint = " (a key with no known prefix is a color; declare `$type` in a block to say otherwise)";
  out.push_back({"Token \"" + name + "\": value is not a valid " +
                     std::string(token_type_name(type)) + ", so the token is dropped" + hint,
                 line, false});
}

// Reference cycles among the catalog's edges, each reported once.
void cycles(std::vector<DsDiagnostic>& out, const Catalog& catalog,
            const std::unordered_map<std::string_view, size_t>& last_line) {
  const auto edges = catalog.edges();
  // Maps a token name to its index in `edges`. The keys are views into the strings of `edges`, so
  // that vector must stay alive and unchanged for the whole walk.
  std::unordered_map<std::string_view, size_t> node_of;
  for (size_t i = 0; i < edges.size(); ++i) node_of[edges[i].first] = i;

  // States of a depth-first walk. OnStack marks exactly the nodes that have a frame in `stack`, so
  // an edge into such a node closes a cycle. A Finished node has had all its edges followed and is
  // not entered again, which keeps the walk linear in the number of edges.
  enum class State : uint8_t { Unvisited, OnStack, Finished };
  std::vector<State> state(edges.size(), State::Unvisited);
  std::set<std::vector<std::string>> reported;
  struct Frame {
    size_t node;
    size_t next_edge;
  };
  // An explicit stack replaces recursion, so a long chain of references cannot exhaust the call
  // stack.
  std::vector<Frame> stack;
  for (size_t start = 0; start < edges.size(); ++start) {
    if (state[start] != State::Unvisited) continue;
    state[start] = State::OnStack;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& targets = edges[top.node].second;
      if (top.next_edge == targets.size()) {
        state[top.node] = State::Finished;
        stack.pop_back();
        continue;
      }
      // The edge counter advances before any push. A push may reallocate `stack` and leave `top`
      // dangling, so `top` must not be used after it. Targets without a node of their own cannot
      // lead back and are skipped.
      auto it = node_of.find(targets[top.next_edge++]);
      if (it == node_of.end()) continue;
      const size_t target = it->second;
      if (state[target] == State::Unvisited) {
        state[target] = State::OnStack;
        stack.push_back({target, 0});
      } else if (state[target] == State::OnStack) {
        // The frames from the target up to the top are the cycle, in reference order. Frames below
        // it merely lead into the cycle and are left out. The search succeeds because the target
        // is OnStack.
        auto from = std::find_if(stack.begin(), stack.end(),
                                 [&](const Frame& f) { return f.node == target; });
        std::vector<std::string> cycle;
        for (auto f = from; f != stack.end(); ++f) cycle.push_back(edges[f->node].first);
        // Sorting makes the identity independent of the starting point, so a -> b -> a and b -> a
        // -> b count as one. Two different cycles over the same set of names also share an
        // identity, and the first one found is kept.
        std::vector<std::string> identity = cycle;
        std::sort(identity.begin(), identity.end());
        if (!reported.insert(std::move(identity)).second) continue;
        std::string message = "Reference cycle: ";
        for (const std::string& name : cycle) message += name + " -> ";
        message += cycle.front();
        auto line = last_line.find(cycle.front());
        // The line is that of the last row defining the first name of the cycle, or 0 when no row
        // has that name.
        out.push_back({std::move(message), line == last_line.end() ? 0 : line->second, true});
      }
    }
  }
}

// The diagnostics of one key that is no combination.
void single_key(std::vector<DsDiagnostic>& out, bool halts, size_t line, std::string_view name,
                const ModeKey& key, std::span<const ModeAxis> axes) {
  const std::string n(name);
  if (auto* p = key.get_if<ModeKey::Pair>()) {
    // The pairs `theme.dark` and `theme.light` are accepted even when no `theme` axis is declared.
    // Other theme values, such as `theme.dim`, need a declaration.
    if (p->axis == "theme" && (p->value == "dark" || p->value == "light")) return;
    auto axis = std::find_if(axes.begin(), axes.end(),
                             [&](const ModeAxis& a) { return a.name == p->axis; });
    const std::string keyed = "`" + n + "` is keyed by `" + p->axis + "." + p->value + "` but ";
    if (axis == axes.end())
      out.push_back({keyed + "no mode axis `" + p->axis + "` is declared", line, halts});
    else if (!lists(*axis, p->value))
      out.push_back(
          {keyed + "axis `" + p->axis + "` has no value `" + p->value + "`", line, halts});
    return;
  }
  auto* b = key.get_if<ModeKey::Bare>();
  // A key that is neither a pair nor a bare word, such as the default key, has nothing to check.
  if (!b) return;
  const std::string& value = b->value;
  const bool declared =
      std::any_of(axes.begin(), axes.end(), [&](const ModeAxis& a) { return lists(a, value); });
  if (!declared && value != "dark" && value != "light") {
    out.push_back({"Token \"" + n + "\": mode-branch key \"" + value +
                       "\" names no declared mode, so that branch never applies",
                   line, halts});
    return;
  }
  auto assigned = bare_axis(value, axes);
  if (assigned && is_builtin_axis(*assigned)) return;
  // Axes are collected in declaration order, and the first is the one named in the message: with
  // `mood: [calm, loud], tone: [loud]`, the key `loud` is read as `mood.loud`. This finding does
  // not halt, whatever `halts` says, because the key still has a meaning.
  std::vector<std::string_view> owners;
  for (const ModeAxis& a : axes)
    if (!is_builtin_axis(a.name) && lists(a, value)) owners.push_back(a.name);
  if (owners.size() < 2) return;
  std::string joined;
  for (std::string_view o : owners) joined += (joined.empty() ? "" : ", ") + std::string(o);
  out.push_back({"Token \"" + n + "\": mode key \"" + value + "\" is a value of axes " + joined +
                     "; read as `" + std::string(owners.front()) + "." + value + "`",
                 line, false});
}

}  // namespace

void mode_key(std::vector<DsDiagnostic>& out, bool halts, size_t line, std::string_view name,
              const ModeKey& key, std::span<const ModeAxis> axes) {
  // The parts of combinations in order, through a work list (pushed in reverse).
  std::vector<const ModeKey*> work{&key};
  while (!work.empty()) {
    const ModeKey* k = work.back();
    work.pop_back();
    if (auto* combo = k->get_if<ModeKey::Combo>()) {
      // Pushing the last part first makes the first part come off the list first. Nested
      // combinations are expanded in place, so findings keep source order at any depth. The
      // pointers refer into `key`, which is not modified meanwhile.
      for (size_t i = combo->parts.size(); i-- > 0;) work.push_back(&combo->parts[i]);
      continue;
    }
    single_key(out, halts, line, name, *k, axes);
  }
}

void refs(std::vector<DsDiagnostic>& out, Reported& reported, const Catalog& catalog, size_t line,
          std::string_view name, const Value& value) {
  // Values in source order through a work list (pushed in reverse).
  std::vector<const Value*> work{&value};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (auto* l = v->get_if<Value::List>()) {
      for (size_t i = l->items.size(); i-- > 0;) work.push_back(&l->items[i]);
    } else if (auto* c = v->get_if<Value::Call>()) {
      for (size_t i = c->args.size(); i-- > 0;) work.push_back(&c->args[i].second);
    } else if (auto* r = v->get_if<Value::Record>()) {
      for (size_t i = r->fields.size(); i-- > 0;) work.push_back(&r->fields[i].second);
    } else if (auto* w = v->get_if<Value::Word>()) {
      std::string_view word = drop_dollar(w->text);
      // A word without a dot is taken as a plain keyword, not a reference, so `color.z: keyword`
      // gives no finding here.
      if (word.find('.') == std::string_view::npos || catalog.has(word)) continue;
      // The pair is stored after one "$" is dropped, so `missing.two` and `$missing.two` count as
      // the same reference. Another token using that reference still gets its own finding.
      if (!reported.emplace(std::string(name), std::string(word)).second) continue;
      std::string suggestion;
      if (auto stop = catalog.suggest_stop(word))
        suggestion = " (a number scale has no bare token; reference a stop such as " + *stop + ")";
      out.push_back({"Token " + std::string(name) + " references " + std::string(word) +
                         ", which the active design system does not define" + suggestion,
                     line, true});
    }
  }
}

std::vector<DsDiagnostic> diagnostics(const DesignSystem& ds) {
  std::vector<DsDiagnostic> out;
  for (const DsWarning& w : ds.warnings) out.push_back({w.message, w.line, false});

  const std::vector<ModeAxis> axes = ds.modes();
  const Catalog catalog(ds);
  // The position and line of the last row of each token name.
  std::unordered_map<std::string_view, size_t> last_row, last_line;
  // This pass must finish before the checks start, since a row can tell whether it is the last of
  // its name only once all rows are known. The map keys are views into the names held by `ds`.
  for (size_t i = 0; i < ds.rows.size(); ++i) {
    if (const std::string* n = ds.rows[i].entry.name()) {
      last_row[*n] = i;
      last_line[*n] = ds.rows[i].line;
    }
  }
  Reported reported;

  for (size_t i = 0; i < ds.rows.size(); ++i) {
    const Row& row = ds.rows[i];
    const Entry& e = row.entry;
    const std::string* name = e.name();
    // The lookup cannot throw, because the pass above entered every row that has a name.
    const bool last = name && last_row.at(*name) == i;
    if (auto* v = e.get_if<Entry::Version>()) {
      if (auto fault = version_fault(v->text)) out.push_back({std::move(*fault), row.line, true});
    } else if (auto* s = e.get_if<Entry::Scale>()) {
      if (auto* table = s->scale.transforms.get_if<Transforms::Table>())
        for (const auto& [key, transform] : table->entries)
          mode_key(out, false, row.line, s->name, key, axes);
      if (last && catalog.is_dropped_seed(s->name))
        out.push_back({s->name + ": color seed is not a color (only a font.family seed may be "
                                 "text); dropped",
                       row.line, false});
    } else if (auto* t = e.get_if<Entry::Token>(); t && last) {
      refs(out, reported, catalog, row.line, t->name, t->value);
      const TokenType type = catalog.token_type(t->name);
      // The comparison with false is deliberate: a finding is made only when the catalog answers
      // that the literal does not fit.
      if (catalog.literal_fits(t->value, type) == false) value_type(out, row.line, t->name, type);
      if (type == TokenType::Typography) typography_fields(out, row.line, t->name, t->value);
    } else if (auto* m = e.get_if<Entry::Moded>(); m && last) {
      for (const auto& [key, value] : m->branches) {
        mode_key(out, true, row.line, m->name, key, axes);
        refs(out, reported, catalog, row.line, m->name, value);
      }
      const TokenType type = catalog.token_type(m->name);
      // A separate loop puts all key and reference findings of the row before its type finding. It
      // stops at the first branch that does not fit, so `{ $default: 1, dark: 2 }` gives one type
      // finding rather than two.
      for (const auto& [key, value] : m->branches) {
        if (catalog.literal_fits(value, type) != false) continue;
        value_type(out, row.line, m->name, type);
        if (type == TokenType::Typography) typography_fields(out, row.line, m->name, value);
        break;
      }
    }
  }

  cycles(out, catalog, last_line);
  return out;
}

}  // namespace check

std::vector<DsWarning> DesignSystem::halts() const {
  std::vector<DsWarning> out;
  // The diagnostics are a temporary vector that lives until the loop ends, so messages can be
  // moved out of it. The order of the findings is kept.
  for (DsDiagnostic& d : check::diagnostics(*this))
    if (d.halts) out.push_back({std::move(d.message), d.line});
  return out;
}

}  // namespace pelm::doc::ds
