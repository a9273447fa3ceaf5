// Component and instance syntax: the `inst(...)` head, the variant properties of a component set
// (`axes[...]`, also written `props[...]`), a variant's values (`variant(...)`), an instance's
// chosen variant (`at(...)`), and the bookkeeping of instance layers (`mref(...)`, `ov[...]`).
// Readers give nothing when the text does not fit; every value read prints back to text that
// reads to the same value.
//
//   parse_instance("#button,lib(@acme/icons),projds");   // master #button, Cloud "acme/icons"
//   fmt_instance(*inst);                                 // "inst(#button,lib(acme/icons),projds)"
//   parse_axes("tone[neutral, success] size[s,m]");      // two properties with two values each
//   fmt_axis_values("at", {{"", "success"}});            // "at(success)"
//
// Public functions:
//   parse_instance, fmt_instance, parse_axes, parse_axis, parse_decl, fmt_axes, fmt_decl,
//   parse_axis_values, fmt_axis_values, parse_mref, fmt_mref, parse_ov, fmt_ov, parse_label,
//   fmt_label, parse_category.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/component.h"

namespace pelm::doc::bl {

// The argument text of `inst(...)`.
std::optional<Instance> parse_instance(std::string_view args);
// The whole head, "inst(...)", options in a fixed order.
std::string fmt_instance(const Instance& instance);

// The text inside `axes[...]`: every item with a value list, or none.
std::optional<std::vector<AxisDecl>> parse_axes(std::string_view text);
// "name" or "name[v1,v2]", each name with an optional "+", "-" or "old->new".
std::optional<AxisDecl> parse_axis(std::string_view item);
std::optional<DeclOp> parse_decl(std::string_view text);
//   fmt_axes(...) -> "axes[tone[neutral,success]]"
std::string fmt_axes(const std::vector<AxisDecl>& axes);
std::string fmt_decl(const DeclOp& op);

// The argument text of `variant(...)` or `at(...)`: "axis(value)" or a bare value, at least one.
std::optional<std::vector<AxisValue>> parse_axis_values(std::string_view args);
// key "(" values ")".
std::string fmt_axis_values(std::string_view key, const std::vector<AxisValue>& values);

// The argument text of `mref(...)`: a target, then category words.
std::optional<std::pair<Target, std::vector<std::string>>> parse_mref(std::string_view args);
std::string fmt_mref(const Target& target, const std::vector<std::string>& categories);

// The text inside `ov[...]`: category words.
std::optional<std::vector<std::string>> parse_ov(std::string_view text);
std::string fmt_ov(const std::vector<std::string>& categories);

// One property, value or axis name; a quoted name is decoded.
std::optional<std::string> parse_label(std::string_view text);
// The name, quoted when it would not read back as itself.
std::string fmt_label(std::string_view name);
// One override category word.
std::optional<std::string> parse_category(std::string_view text);

}  // namespace pelm::doc::bl
