// Component data: instances of masters (`Instance`, the payload of an instance element), and the
// component switches, variant axes and instance-layer bookkeeping a row can carry
// (`ComponentProps`).
//
//   Instance inst{.master = Target::Handle{"button"}};
//   ComponentProps master{.comp = true};
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "doc/model/record.h"
#include "doc/model/target.h"

namespace pelm::doc {

// Both cases hold just a name, so the case type alone tells a cloud library from a local one with
// the same name.
struct LibraryCases {
  struct Cloud {
    std::string name;
    static constexpr std::string_view NAME = "Cloud";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
  struct Local {
    std::string name;
    static constexpr std::string_view NAME = "Local";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
};
// Inheriting the cases lets callers write Library::Cloud{...}, and the inherited constructors
// build a Library from it.
struct Library : LibraryCases, Tagged<LibraryCases::Cloud, LibraryCases::Local> {
  using Tagged::Tagged;
};

struct Instance {
  Target master;
  // Absent is a third state, distinct from both Cloud and Local.
  std::optional<Library> library;
  std::optional<std::string> canvas;  // the page the master is on, when another page
  bool project_ds = false;
  bool embedded = false;
  std::vector<RawArg> embed_extra;

  static constexpr std::string_view NAME = "Instance";
  // Names pair with fields() by position, so a new member has to go into both lists at the same
  // place, and the array size must grow with it.
  static constexpr std::array<std::string_view, 6> FIELDS{"master",   "library",  "canvas",
                                                          "project_ds", "embedded", "embed_extra"};
  // The tuple holds references into this object, so it must not outlive it.
  auto fields() const { return std::tie(master, library, canvas, project_ds, embedded, embed_extra); }
};

// A name with the operation a row asks for on it.
struct DeclOpCases {
  struct Keep {
    std::string name;
    static constexpr std::string_view NAME = "Keep";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
  struct Add {
    std::string name;
    static constexpr std::string_view NAME = "Add";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
  struct Remove {
    std::string name;
    static constexpr std::string_view NAME = "Remove";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
  // Both members are strings, so swapping them still compiles; the order is the old name, then the
  // new one.
  struct Rename {
    std::string from;
    std::string to;
    static constexpr std::string_view NAME = "Rename";
    static constexpr std::array<std::string_view, 2> FIELDS{"", ""};
    auto fields() const { return std::tie(from, to); }
  };
};
struct DeclOp : DeclOpCases, Tagged<DeclOpCases::Keep, DeclOpCases::Add, DeclOpCases::Remove, DeclOpCases::Rename> {
  using Tagged::Tagged;
};

// Gives each value its own operation, independent of the one on its axis.
struct ValueDecl {
  DeclOp op;

  static constexpr std::string_view NAME = "ValueDecl";
  static constexpr std::array<std::string_view, 1> FIELDS{"op"};
  auto fields() const { return std::tie(op); }
};

// One variant property of a component set, with its values.
struct AxisDecl {
  // The axis name carries an operation as well, so one declaration can rename an axis and edit its
  // values: Rename{"Size", "Scale"} with the values Keep{"S"} and Add{"XL"}.
  DeclOp name;
  // An absent list is distinct from a present but empty one.
  std::optional<std::vector<ValueDecl>> values;

  static constexpr std::string_view NAME = "AxisDecl";
  static constexpr std::array<std::string_view, 2> FIELDS{"name", "values"};
  auto fields() const { return std::tie(name, values); }
};

// One chosen value on one axis, such as {"Size", "Large"}. These are plain strings with no
// operation, unlike the names in AxisDecl.
struct AxisValue {
  std::string axis;
  std::string value;

  static constexpr std::string_view NAME = "AxisValue";
  static constexpr std::array<std::string_view, 2> FIELDS{"axis", "value"};
  auto fields() const { return std::tie(axis, value); }
};

struct ComponentProps {
  // As plain bools, this and slot cannot tell an unwritten switch from one written as false;
  // projds is optional and can.
  bool comp = false;
  bool slot = false;
  std::optional<std::vector<AxisDecl>> axes;
  // Has the same type as at, so mixing the two up, here or in fields(), still compiles.
  std::optional<std::vector<AxisValue>> variant;
  std::optional<std::vector<AxisValue>> at;
  // The target and its list of strings are present or absent together; the list itself may be
  // empty.
  std::optional<std::pair<Target, std::vector<std::string>>> mref;
  std::optional<std::vector<std::string>> ov;
  std::optional<bool> projds;

  static constexpr std::string_view NAME = "ComponentProps";
  static constexpr std::array<std::string_view, 8> FIELDS{"comp", "slot", "axes", "variant",
                                                          "at",   "mref", "ov",   "projds"};
  // Keep this order in step with FIELDS: comp and slot share a type, as do variant and at, so a
  // swap would mislabel them without a compile error.
  auto fields() const { return std::tie(comp, slot, axes, variant, at, mref, ov, projds); }
};

}  // namespace pelm::doc
