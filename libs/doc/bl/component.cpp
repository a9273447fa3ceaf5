/*
 * Reads component and instance text into model values and prints those values back. The readers
 * build on each other: parse_axes splits off items, parse_axis takes a name and its value list
 * apart, parse_decl finds the edit mark, and parse_label decodes the name. The printers mirror
 * that chain, and fmt_label decides when quotes are needed. The two sides depend on each other, so
 * a character given a meaning in a reader must also be quoted by the matching printer.
 */
#include "doc/bl/component.h"

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/lex.h"
#include "doc/bl/refs.h"

namespace pelm::doc::bl {
namespace {

bool has_control(std::string_view s) {
  // The cast matters where char is signed: the bytes of "é" would be negative there, compare below
  // 0x20 and count as control characters.
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::optional<Library> parse_library(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.empty()) return std::nullopt;
  // An explicit local(...) comes first because its name may be quoted and hold characters that the
  // bare forms below refuse, as in local("a)").
  if (const auto c = paren_call(t); c && c->head == "local") {
    const std::string_view raw = strip(c->inner);
    if (raw.empty()) return std::nullopt;
    std::string name(raw);
    if (raw.front() == '"') {
      auto u = unquote(raw);
      if (!u || u->empty()) return std::nullopt;
      name = std::move(*u);
    }
    // Quoting does not lift this rule: a local name never holds "/" or starts with "@", the marks
    // of a cloud library.
    if (name.find('/') != std::string::npos || name.starts_with('@')) return std::nullopt;
    return Library::Local{std::move(name)};
  }
  if (t.find_first_of("()\",") != std::string_view::npos) return std::nullopt;
  const bool at = t.starts_with('@');
  const std::string_view rest = at ? t.substr(1) : t;
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    // Only the first slash is tested, and it needs text on both sides. "@acme/icons" loses its
    // "@", has its slash at 4 and becomes Cloud "acme/icons"; "acme/icons/extra" is kept whole,
    // while "/icons" and "icons/" are refused.
    if (slash == 0 || slash + 1 == rest.size()) return std::nullopt;
    return Library::Cloud{std::string(rest)};
  }
  if (at) return std::nullopt;
  return Library::Local{std::string(t)};
}

std::string fmt_library(const Library& lib) {
  if (const auto* c = lib.get_if<Library::Cloud>()) {
    // The reader drops one leading "@"; a name that begins with one keeps it behind another.
    return "lib(" + (c->name.starts_with('@') ? "@" + c->name : c->name) + ")";
  }
  const std::string& name = lib.get_if<Library::Local>()->name;
  // A quote mark forces quoting even where the name would read as one argument, since the reader
  // decodes a name that starts with one. Spaces alone do not: My Lib prints bare, while a) gets
  // quotes.
  const bool plain = reads_as_arg(name) && name.find('"') == std::string::npos;
  return "lib(local(" + (plain ? name : quote(name)) + "))";
}

}  // namespace

std::optional<std::string> parse_label(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.empty()) return std::nullopt;
  if (t.front() == '"') return unquote(t);
  // Outside quotes these characters belong to the syntax around a label, so a bare name holding
  // one is refused, not cut short. A plain space is let through, although fmt_label quotes it.
  if (t.find_first_of("()\",[]\t\n") != std::string_view::npos ||
      t.find("->") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(t);
}

std::string fmt_label(std::string_view name) {
  // A leading "+" or "-" needs quotes because parse_decl would take it for an edit mark: the bare
  // name -x would come back as the removal of x. An empty name prints as a pair of quotes, since
  // empty text is no label.
  const bool quoted = name.empty() || name.find("->") != std::string_view::npos ||
                      name.front() == '#' || name.front() == '+' || name.front() == '-' ||
                      name.front() == '$' ||
                      name.find_first_of(" \"()[],\t\\\n") != std::string_view::npos ||
                      // Control characters and white space at either end would not survive a read.
                      has_control(name) || strip(name).size() != name.size();
  return quoted ? quote(name) : std::string(name);
}

std::optional<std::string> parse_category(std::string_view text) {
  const std::string_view t = strip(text);
  // fmt_mref and fmt_ov print categories without quotes, so a word holding a separator, bracket or
  // quote mark is refused here. "fills strokes" therefore fails and is not read as two categories.
  if (t.empty() || t.find_first_of("[()], \t\"") != std::string_view::npos) return std::nullopt;
  return std::string(t);
}

std::optional<DeclOp> parse_decl(std::string_view text) {
  const std::string_view t = strip(text);
  // The arrow is looked for before the signs, and only outside quotes. "old->new" has it at 3, so
  // the parts are "old" and, from offset 5, "new"; "a->b" in quotes stays one kept name. An empty
  // side fails in parse_label.
  if (const auto arrow = find_unquoted(t, "->")) {
    auto from = parse_label(t.substr(0, *arrow));
    auto to = parse_label(t.substr(*arrow + 2));
    if (!from || !to) return std::nullopt;
    return DeclOp::Rename{std::move(*from), std::move(*to)};
  }
  if (t.starts_with('+') || t.starts_with('-')) {
    auto name = parse_label(t.substr(1));
    if (!name) return std::nullopt;
    if (t.front() == '+') return DeclOp::Add{std::move(*name)};
    return DeclOp::Remove{std::move(*name)};
  }
  auto name = parse_label(t);
  if (!name) return std::nullopt;
  return DeclOp::Keep{std::move(*name)};
}

std::string fmt_decl(const DeclOp& op) {
  if (const auto* k = op.get_if<DeclOp::Keep>()) return fmt_label(k->name);
  if (const auto* a = op.get_if<DeclOp::Add>()) return "+" + fmt_label(a->name);
  if (const auto* r = op.get_if<DeclOp::Remove>()) {
    // "-" before a name that begins with ">" would read as a rename.
    return "-" + (r->name.starts_with('>') ? quote(r->name) : fmt_label(r->name));
  }
  const auto* r = op.get_if<DeclOp::Rename>();
  return fmt_label(r->from) + "->" + fmt_label(r->to);
}

std::optional<AxisDecl> parse_axis(std::string_view item) {
  const std::string_view t = strip(item);
  if (const auto c = call(t); c && c->open == '[') {
    auto name = parse_decl(c->name);
    // A property with a value list may be kept, added or removed but not renamed, so "old->new[a]"
    // gives nothing.
    if (!name || name->is<DeclOp::Rename>()) return std::nullopt;
    std::vector<ValueDecl> values;
    // "tone[]" gives a present but empty list. Without this test the split would yield one empty
    // piece, which the loop refuses.
    if (!strip(c->inner).empty()) {
      for (std::string_view part : internal::split_in(c->inner)) {
        if (strip(part).empty()) return std::nullopt;
        auto op = parse_decl(part);
        if (!op) return std::nullopt;
        values.push_back(ValueDecl{std::move(*op)});
      }
    }
    return AxisDecl{std::move(*name), std::move(values)};
  }
  if (find_unquoted(t, "[") || find_unquoted(t, "]")) return std::nullopt;
  auto name = parse_decl(t);
  if (!name) return std::nullopt;
  return AxisDecl{std::move(*name), std::nullopt};
}

std::optional<std::vector<AxisDecl>> parse_axes(std::string_view text) {
  std::vector<AxisDecl> out;
  for (std::string_view item : split_list(text)) {
    auto axis = parse_axis(item);
    if (!axis) return std::nullopt;
    // Comparing with the first item is enough, because each item already in the list has matched
    // it. "tone[a,b],size" fails at size, which has no value list.
    if (!out.empty() && out.front().values.has_value() != axis->values.has_value())
      return std::nullopt;
    out.push_back(std::move(*axis));
  }
  return out;
}

std::string fmt_axes(const std::vector<AxisDecl>& axes) {
  std::vector<std::string> items;
  for (const auto& a : axes) {
    std::string item = fmt_decl(a.name);
    // Tests presence, not size: an empty list must print as "tone[]", since a bare "tone" would
    // read back without a list.
    if (a.values) {
      std::vector<std::string> values;
      for (const auto& v : *a.values) values.push_back(fmt_decl(v.op));
      item += "[" + join_args(values) + "]";
    }
    items.push_back(std::move(item));
  }
  return "axes[" + join_args(items) + "]";
}

std::optional<std::vector<AxisValue>> parse_axis_values(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.empty()) return std::nullopt;
  std::vector<AxisValue> out;
  for (std::string_view arg : a) {
    // "tone(success)" fills both fields, while a bare "success" leaves the axis empty, and
    // fmt_axis_values relies on that to print it bare again. "tone()" and the empty second
    // argument of "a," fail in parse_label.
    if (const auto c = paren_call(arg)) {
      auto axis = parse_label(c->head);
      auto value = parse_label(c->inner);
      if (!axis || !value) return std::nullopt;
      out.push_back(AxisValue{std::move(*axis), std::move(*value)});
      continue;
    }
    auto value = parse_label(arg);
    if (!value) return std::nullopt;
    out.push_back(AxisValue{std::string(), std::move(*value)});
  }
  return out;
}

std::string fmt_axis_values(std::string_view key, const std::vector<AxisValue>& values) {
  std::vector<std::string> items;
  for (const auto& v : values) {
    items.push_back(v.axis.empty() ? fmt_label(v.value)
                                   : fmt_label(v.axis) + "(" + fmt_label(v.value) + ")");
  }
  return std::string(key) + "(" + join_args(items) + ")";
}

std::optional<std::pair<Target, std::vector<std::string>>> parse_mref(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.empty()) return std::nullopt;
  auto target = parse_target(a[0]);
  if (!target) return std::nullopt;
  std::vector<std::string> cats;
  for (size_t i = 1; i < a.size(); ++i) {
    auto c = parse_category(a[i]);
    if (!c) return std::nullopt;
    cats.push_back(std::move(*c));
  }
  return std::pair{std::move(*target), std::move(cats)};
}

std::string fmt_mref(const Target& target, const std::vector<std::string>& categories) {
  std::vector<std::string> items{fmt_target(target)};
  items.insert(items.end(), categories.begin(), categories.end());
  return "mref(" + join_args(items) + ")";
}

std::optional<std::vector<std::string>> parse_ov(std::string_view text) {
  std::vector<std::string> out;
  // Empty text gives an empty list here, unlike in parse_mref, where the target is required.
  for (std::string_view a : internal::args_in(text)) {
    auto c = parse_category(a);
    if (!c) return std::nullopt;
    out.push_back(std::move(*c));
  }
  return out;
}

std::string fmt_ov(const std::vector<std::string>& categories) {
  return "ov[" + join_args(categories) + "]";
}

std::optional<Instance> parse_instance(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.empty()) return std::nullopt;
  auto master = parse_target(a[0]);
  if (!master) return std::nullopt;
  Instance inst{std::move(*master)};
  bool have_lib = false;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string_view arg = a[i];
    // Everything after "emb" is stored as raw text and ends the loop, so a later "projds" would be
    // an extra and not an option. A trailing comma, as in "#b,emb,", stores one empty extra.
    if (arg == "emb") {
      inst.embedded = true;
      for (size_t k = i + 1; k < a.size(); ++k)
        inst.embed_extra.push_back(RawArg{std::string(a[k])});
      break;
    }
    if (arg == "projds") {
      if (inst.project_ds) return std::nullopt;
      inst.project_ds = true;
      continue;
    }
    const auto c = paren_call(arg);
    // Options may come in either order but only once. A second lib or canvas fails its condition
    // and falls through to the final refusal.
    if (c && c->head == "lib" && !have_lib) {
      inst.library = parse_library(c->inner);
      if (!inst.library) return std::nullopt;
      have_lib = true;
    } else if (c && c->head == "canvas" && !inst.canvas) {
      inst.canvas = parse_canvas(arg);
      if (!inst.canvas) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return inst;
}

std::string fmt_instance(const Instance& inst) {
  std::string out;
  internal::append_instance(out, inst);
  return out;
}

void internal::append_instance(std::string& out, const Instance& inst) {
  out += "inst(";
  append_target(out, inst.master);
  if (inst.library) {
    out += ',';
    out += fmt_library(*inst.library);
  }
  if (inst.canvas) {
    out += ',';
    out += fmt_canvas(*inst.canvas);
  }
  if (inst.project_ds) out += ",projds";
  // This part must stay last, since the reader takes whatever follows "emb" as extras. They are
  // written as stored, without new quoting.
  if (inst.embedded) {
    out += ",emb";
    for (const auto& e : inst.embed_extra) {
      out += ',';
      out += e.text;
    }
  }
  out += ')';
}

}  // namespace pelm::doc::bl
