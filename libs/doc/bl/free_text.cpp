/*
 * Checks and sets the free text and numbers a page model holds, so that what gets printed reads
 * back as the same model. The slot checks either apply explicit rules or write the value and read
 * it again; `finite` walks nested fields in search of NaN and infinities. `check_element` joins
 * these for one element and `check_document` runs it over the whole tree, which `print_checked`
 * requires before it prints. The setters run the same checks before they touch the model, so a
 * refusal leaves it as it was. Each check stops at the first failure and returns its message.
 */
#include "doc/bl/free_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "doc/bl/call.h"
#include "doc/bl/component.h"
#include "doc/bl/lex.h"
#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/model/id.h"

namespace pelm::doc::bl {
namespace {

// ASCII white space only, matched byte by byte: a non-ASCII space such as U+00A0 does not count as
// white in any check here.
constexpr std::string_view WHITE = " \t\r\n\f\v";

// Converts to any `std::expected` whose error is a `SlotError`, so a check can return it directly
// as its `SlotCheck`.
std::unexpected<SlotError> refuse(std::string message) {
  return std::unexpected(SlotError{std::move(message)});
}

// A lone carriage return counts as a break too, so "cr\r" is refused just like "two\nlines".
bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The emptiness test must come first, because `front()` and `back()` are undefined on an empty
// view. Empty text gives false, so callers that forbid it test for that separately.
bool white_at_ends(std::string_view text) {
  return !text.empty() && (WHITE.find(text.front()) != std::string_view::npos ||
                           WHITE.find(text.back()) != std::string_view::npos);
}

// "-" followed by white space after the leading white space: the header reads it as the
// continuation of the value above.
bool dash_item(std::string_view line) {
  // Leading white space is skipped, so "  - item" and "- item" both match. "-item" and "---" do
  // not, since a space or tab must follow the dash, and a lone "-" fails the size test before
  // `line[i + 1]` is read.
  const size_t i = line.find_first_not_of(WHITE);
  return i != std::string_view::npos && line[i] == '-' && i + 1 < line.size() &&
         (line[i + 1] == ' ' || line[i + 1] == '\t');
}

std::string element_message(const Element& e, const std::string& what) {
  return "element " + e.id.to_string() + ": " + what;
}

SlotCheck check_lines(const List<std::string>& lines) {
  for (const std::string& l : lines) {
    if (auto ok = check_comment_line(l); !ok) return ok;
  }
  return {};
}

// The last alternative is dereferenced without a null test, because the three branches above have
// returned for the other kinds. A new kind of `DeclOp` needs its own branch before it. A rename
// has two names to write, so both are checked.
SlotCheck check_decl(const DeclOp& op) {
  if (const auto* k = op.get_if<DeclOp::Keep>()) return check_label(k->name);
  if (const auto* a = op.get_if<DeclOp::Add>()) return check_label(a->name);
  if (const auto* r = op.get_if<DeclOp::Remove>()) return check_label(r->name);
  const auto* r = op.get_if<DeclOp::Rename>();
  if (auto ok = check_label(r->from); !ok) return ok;
  return check_label(r->to);
}

SlotCheck check_axis_values(const std::optional<std::vector<AxisValue>>& values) {
  if (!values) return {};
  for (const AxisValue& v : *values) {
    // An empty axis name is accepted without a check; the value beside it still has to read back.
    if (!v.axis.empty()) {
      if (auto ok = check_label(v.axis); !ok) return ok;
    }
    if (auto ok = check_label(v.value); !ok) return ok;
  }
  return {};
}

// Absent axes, absent value lists and absent `variant` or `at` pass. Each name that is present
// goes through `check_label`, directly or through `check_decl`.
SlotCheck check_component(const ComponentProps& c) {
  if (c.axes) {
    for (const AxisDecl& a : *c.axes) {
      if (auto ok = check_decl(a.name); !ok) return ok;
      if (!a.values) continue;
      for (const ValueDecl& v : *a.values) {
        if (auto ok = check_decl(v.op); !ok) return ok;
      }
    }
  }
  if (auto ok = check_axis_values(c.variant); !ok) return ok;
  return check_axis_values(c.at);
}

// ---- Finite numbers: every number a row writes must read back, so none may be NaN or infinite,
// except the NaN of a value known only by its token (which prints as the token).

bool finite(double v) {
  return std::isfinite(v);
}
bool finite(const OptF64& v) { return !v || std::isfinite(*v); }
// An infinity is refused even when a token is present; the token excuses NaN alone. So {NaN,
// "opacity.muted"} passes, while {NaN, no token} and {infinity, "opacity.muted"} fail.
bool finite(const Bound<double>& b) {
  return std::isfinite(b.value) || (b.token && std::isnan(b.value));
}
// All the templates are declared before the first one is defined, because they call each other for
// nested types. For an argument made only of std types, such as a vector of pairs of doubles,
// argument-dependent lookup searches only std, so an overload declared after the calling template
// would not be found.
template <class T>
bool finite(const std::optional<T>& v);
template <class T>
bool finite(const std::vector<T>& v);
template <class T, size_t N>
bool finite(const std::array<T, N>& v);
template <class A, class B>
bool finite(const std::pair<A, B>& v);
template <class... T>
bool finite(const std::tuple<T...>& v);
template <class... T>
bool finite(const std::variant<T...>& v);
template <class T>
bool finite(const List<T>& v);
template <class T>
bool finite(const Box<T>& v);
template <class T>
bool finite(const OptBox<T>& v);
template <class T>
bool finite(const Lazy<T>& v);
template <Record T>
bool finite(const T& v);
template <TaggedVariant T>
bool finite(const T& v);
// The fallback for types that hold no number to check, such as strings, integers and enums.
// Floating-point types are excluded so that a `float` converts to the `double` overload instead of
// passing here. A new type that carries floating-point members must match one of the overloads
// above, or its numbers go unchecked.
template <class T>
requires(!Record<T> && !TaggedVariant<T> && !std::is_floating_point_v<T>) bool finite(const T&) {
  return true;
}

template <class T>
bool finite(const std::optional<T>& v) {
  return !v || finite(*v);
}
template <class T>
bool finite(const std::vector<T>& v) {
  return std::all_of(v.begin(), v.end(), [](const T& x) { return finite(x); });
}
template <class T, size_t N>
bool finite(const std::array<T, N>& v) {
  return std::all_of(v.begin(), v.end(), [](const T& x) { return finite(x); });
}
template <class A, class B>
bool finite(const std::pair<A, B>& v) {
  return finite(v.first) && finite(v.second);
}
template <class... T>
bool finite(const std::tuple<T...>& v) {
  // The fold over `&&` stops at the first field that is not finite and gives true for an empty
  // tuple.
  return std::apply([](const auto&... x) { return (finite(x) && ...); }, v);
}
template <class... T>
bool finite(const std::variant<T...>& v) {
  // Only the alternative currently held is looked at.
  return std::visit([](const auto& x) { return finite(x); }, v);
}
template <class T>
bool finite(const List<T>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (!finite(v[i])) return false;
  return true;
}
template <class T>
bool finite(const Box<T>& v) {
  return finite(*v);
}
template <class T>
bool finite(const OptBox<T>& v) {
  return !v || finite(*v);
}
template <class T>
bool finite(const Lazy<T>& v) {
  // `stored()` is asked first, so a `Lazy` that stores nothing passes without being dereferenced.
  return !v.stored() || finite(*v);
}
template <Record T>
bool finite(const T& v) {
  // A record is checked through what `fields()` returns, so a member left out of `fields()` would
  // not be checked.
  return finite(v.fields());
}
template <TaggedVariant T>
bool finite(const T& v) {
  return finite(v.v);
}

}  // namespace

SlotCheck check_numbers(const Element& element) {
  if (!finite(element.own_fields())) return refuse("a number must be finite (not NaN or infinite)");
  return {};
}

SlotCheck check_comment(std::string_view text) {
  if (text.empty()) return refuse("a comment cannot be empty");
  // Tested before the white-space rule, since `WHITE` also holds the line-break characters: "cr\r"
  // breaks both rules and gets the more exact message.
  if (has_line_break(text)) return refuse("a comment must fit on one line");
  if (white_at_ends(text)) return refuse("a comment cannot begin or end with white space");
  return {};
}

// Looser than `check_comment`: the text may be empty and may begin with white space, so " lead
// kept" passes and "end " does not.
SlotCheck check_dash_comment(std::string_view text) {
  if (has_line_break(text)) return refuse("a comment must fit on one line");
  if (!text.empty() && WHITE.find(text.back()) != std::string_view::npos)
    return refuse("a comment cannot end with white space");
  return {};
}

SlotCheck check_comment_line(std::string_view line) {
  // A line feed is refused anywhere, a carriage return only at the end.
  if (line.find('\n') != std::string_view::npos || line.ends_with('\r'))
    return refuse("a comment line must be one line");
  // "bp:end" is refused by its exact text, whatever `is_comment_line` says of it.
  if (line == "bp:end" || !is_comment_line(line))
    return refuse("a comment line must begin with \"//\", \"--\" or \"# \", or be blank");
  return {};
}

SlotCheck check_header_key(std::string_view key) {
  if (key.empty()) return refuse("a header key cannot be empty");
  if (key.find(':') != std::string_view::npos) return refuse("a header key cannot hold a colon");
  if (has_line_break(key)) return refuse("a header key must fit on one line");
  if (white_at_ends(key)) return refuse("a header key cannot begin or end with white space");
  // Leading white space has been refused by now, so this catches keys such as "- item", which
  // would be read as more of the value above. "-item" is still a valid key.
  if (dash_item(key)) return refuse("a header key cannot begin with \"-\" and a blank");
  return {};
}

SlotCheck check_header_value(std::string_view value) {
  size_t start = 0;
  bool first = true;
  // Takes the value line by line. "first\n   more\n  - item" passes: the second line has three
  // leading spaces and the third is a dash item. "x\n---\n" fails at "---", which is neither and
  // would otherwise stand as a line of its own in the header.
  while (true) {
    const size_t nl = value.find('\n', start);
    const std::string_view line =
        value.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (line.ends_with('\r'))
      return refuse("a header value line cannot end with a carriage return");
    if (!first) {
      const bool continues = line.starts_with("   ") || dash_item(line);
      // The blank test is needed besides `continues`, because a line of three spaces satisfies the
      // prefix rule. It also refuses a value that ends in a line feed, whose last line is empty.
      if (line.find_first_not_of(WHITE) == std::string_view::npos || !continues)
        return refuse(
            "each later line of a header value must begin with three spaces or \"- \", and not be "
            "blank");
    }
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
    first = false;
  }
}

SlotCheck check_design_system(std::string_view name) {
  if (name.empty()) return refuse("a design-system name cannot be empty");
  if (has_line_break(name)) return refuse("a design-system name must fit on one line");
  if (white_at_ends(name))
    return refuse("a design-system name cannot begin or end with white space");
  return {};
}

SlotCheck check_handle(std::string_view name) {
  if (!is_handle(name))
    return refuse("a handle holds only letters, digits, \"_\", \"-\" and \".\", and is not empty");
  // Sixteen hex digits pass the character rule above, so "00a3f1c29b7e4d10" needs this second
  // test.
  if (Id::parse(name)) return refuse("a handle cannot be 16 hex digits, which read as an id");
  return {};
}

SlotCheck check_name(std::string_view name) {
  // Asks the quoting code itself instead of listing the allowed characters, so this check follows
  // any change to `quote` and `unquote`.
  const auto back = unquote(quote(name));
  if (!back || *back != name) return refuse("the name does not read back as written");
  return {};
}

SlotCheck check_label(std::string_view label) {
  // The same round trip as for names, through the written form of labels, which has its own writer
  // and reader.
  const auto back = parse_label(fmt_label(label));
  if (!back || *back != label)
    return refuse("the property or value name does not read back as written");
  return {};
}

SlotCheck check_element(const Element& e) {
  // Puts the element's id before the message of a slot check, so that a refusal from a whole page
  // tells which row caused it.
  auto fail = [&](const SlotError& err) { return refuse(element_message(e, err.message)); };
  if (e.rare->comment && e.rare->dash_comment)
    return refuse(element_message(e, "a row has one trailing comment"));
  if (e.rare->comment) {
    if (auto ok = check_comment(*e.rare->comment); !ok) return fail(ok.error());
  }
  if (e.rare->dash_comment) {
    if (auto ok = check_dash_comment(*e.rare->dash_comment); !ok) return fail(ok.error());
  }
  if (e.rare->handle) {
    if (auto ok = check_handle(*e.rare->handle); !ok) return fail(ok.error());
  }
  if (e.name) {
    if (auto ok = check_name(*e.name); !ok) return fail(ok.error());
  }
  if (auto ok = check_lines(e.rare->comments_before); !ok) return fail(ok.error());
  for (const auto& [anchor, lines] : e.rare->anchored_comments) {
    for (const std::string& l : lines) {
      if (auto ok = check_comment_line(l); !ok) return fail(ok.error());
    }
  }
  if (auto ok = check_component(*e.rare->component); !ok) return fail(ok.error());
  // Covers only this element's own fields; `check_document` visits the children.
  if (auto ok = check_numbers(e); !ok) return fail(ok.error());
  // An em letter spacing prints its number ("ls(0.02em:$ls.tight)"); one known only by its token
  // has no em form.
  if (const auto* t = e.kind.get_if<ElementKind::Text>()) {
    const TextStyle& s = *t->style;
    // `check_numbers` has already refused NaN without a token, so NaN here means a value known
    // only by its token. That is valid for other spacings, which is why the em case needs its own
    // test.
    if (s.letter_spacing_em && s.letter_spacing && std::isnan(s.letter_spacing->value))
      return refuse(element_message(e, "an em letter spacing needs its number, not only a token"));
  }
  return {};
}

SlotCheck check_document(const Document& doc) {
  const CanvasHeader& h = doc.header;
  for (const auto& [key, value] : h.extra) {
    if (auto ok = check_header_key(key); !ok) return ok;
    // The key was checked first, so the message below can quote it on one line.
    if (auto ok = check_header_value(value); !ok)
      return refuse("header key " + key + ": " + ok.error().message);
  }
  if (h.design_system) {
    // Stricter than the pair check above: a header value may be empty or begin with white space, a
    // design-system name may not.
    if (auto ok = check_design_system(*h.design_system); !ok) return ok;
  }
  // An explicit stack replaces recursion, so a deeply nested page cannot exhaust the call stack.
  // Roots and children are pushed last to first, so elements are visited in page order and the
  // first faulty row is the one reported.
  std::vector<const Element*> stack;
  for (size_t i = doc.roots.size(); i-- > 0;) stack.push_back(&doc.roots[i]);
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    if (auto ok = check_element(*e); !ok) return ok;
    for (size_t i = e->children.size(); i-- > 0;) stack.push_back(&e->children[i]);
  }
  for (const std::string& l : doc.trailing) {
    if (auto ok = check_comment_line(l); !ok) return ok;
  }
  return {};
}

std::expected<std::string, SlotError> print_checked(const Document& doc) {
  if (auto ok = check_document(doc); !ok) return std::unexpected(ok.error());
  return print(doc);
}

namespace {

// Checks an optional value with `check`, then sets the slot `slot_of` gives through the element's
// edit hook.
template <class SlotOf, class Check>
SlotCheck set_checked(Element& e, SlotOf slot_of, std::optional<std::string> value, Check check) {
  // The check runs before `edit`, because the hook marks the element as edited and a refused value
  // must leave it as read. An absent value needs no check.
  if (value) {
    if (auto ok = check(*value); !ok) return ok;
  }
  e.edit([&](Element& x) {
    auto& slot = slot_of(x);
    if (value)
      slot = std::move(*value);
    else
      slot = std::remove_reference_t<decltype(slot)>{};
  });
  return {};
}

}  // namespace

SlotCheck set_comment(Element& element, std::optional<std::string> text) {
  // Only setting is blocked by the other kind of comment; clearing is not. To change a row from
  // one kind to the other, clear the old comment first.
  if (text && element.rare->dash_comment) return refuse("a row has one trailing comment");
  return set_checked(element, [](Element& x) -> auto& { return x.rare.mut().comment; }, std::move(text), check_comment);
}

SlotCheck set_dash_comment(Element& element, std::optional<std::string> text) {
  if (text && element.rare->comment) return refuse("a row has one trailing comment");
  return set_checked(element, [](Element& x) -> auto& { return x.rare.mut().dash_comment; }, std::move(text), check_dash_comment);
}

SlotCheck set_handle(Element& element, std::optional<std::string> name) {
  return set_checked(element, [](Element& x) -> auto& { return x.rare.mut().handle; }, std::move(name), check_handle);
}

SlotCheck set_name(Element& element, std::optional<std::string> name) {
  return set_checked(element, [](Element& x) -> auto& { return x.name; }, std::move(name), check_name);
}

SlotCheck set_header_value(CanvasHeader& header, std::string_view key, std::string value) {
  // Key and value are both checked before the first change, so a refusal cannot leave a
  // half-updated header.
  if (auto ok = check_header_key(key); !ok) return ok;
  if (auto ok = check_header_value(value); !ok) return ok;
  bool replaced = false;
  // Runs from the back and stops at the first match: with the keys theme, gen, theme, setting
  // "theme" changes the third pair and leaves the first alone.
  for (size_t i = header.extra.size(); i-- > 0 && !replaced;) {
    if (header.extra[i].first == key) {
      header.extra[i].second = std::move(value);
      replaced = true;
    }
  }
  if (!replaced) header.extra.emplace_back(std::string(key), std::move(value));
  // The typed fields follow their pairs, as when the header is read.
  set_typed_header(header);
  // The lines kept from reading still show the old value, so they are dropped.
  header.lines.reset();
  return {};
}

SlotCheck set_design_system(CanvasHeader& header, std::optional<std::string> name) {
  if (!name) {
    header.design_system.reset();
    // Removes every pair with this key, duplicates included, before the typed fields are derived
    // again from the pairs that remain.
    std::erase_if(header.extra, [](const auto& p) { return p.first == "designSystem"; });
    set_typed_header(header);
    header.lines.reset();
    return {};
  }
  // Needed although `set_header_value` checks as well, since that check would accept an empty or
  // padded name.
  if (auto ok = check_design_system(*name); !ok) return ok;
  return set_header_value(header, "designSystem", std::move(*name));
}

}  // namespace pelm::doc::bl
