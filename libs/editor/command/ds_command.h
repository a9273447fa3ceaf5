// Design-system commands: every edit of a project's design systems (its ".ds" sheets, their
// tokens, mode axes and modes, and the design-system choice of layers) is one `DsCommand`, run by
// the session as one undo step under its label (command/ds_run.h runs them).
//
//   DsCommand c{DsCommand::Rename{"color.accent", "color.brand"}};
//   c.kind();                        // DsKind::Rename
//   label(c);                        // "Rename token"
//   Command{DesignSystem{c}}         // the edit command that carries it
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/token_type.h"
#include "doc/model/id.h"
#include "editor/props/path.h"
#include "editor/session/follow.h"

namespace pelm::editor::command {

enum class DsKind : uint8_t {
  Create,
  CreateFrom,
  Duplicate,
  Rename,
  RenameGroup,
  Delete,
  DeleteGroup,
  SetValue,
  ClearMode,
  SetDescription,
  AddMode,
  RemoveMode,
  RenameMode,
  AddAxis,
  RemoveAxis,
  RenameAxis,
  SetSystem,
  SetMode,
  AdoptFiles,
  FollowFiles,
};

// (axis, mode) picks; (sheet name, its new text, or none to remove the sheet).
using DsPicks = std::vector<std::pair<std::string, std::string>>;
using SheetEdits = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct DsCommand {
  // A new token; without a file the command scope's sheet takes it, without a type its name
  // gives one.
  struct Create {
    std::string name;
    std::string value;
    std::optional<std::string> file;
    std::optional<doc::ds::TokenType> type;
    friend bool operator==(const Create&, const Create&) = default;
  };
  // A new token holding a property of the first layer, bound on every layer; a blank name takes
  // a suggested one.
  struct CreateFrom {
    std::vector<doc::Id> ids;
    std::string name;
    props::PropPath path;
    friend bool operator==(const CreateFrom&, const CreateFrom&) = default;
  };
  struct Duplicate {
    std::string name;
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
  };
  struct Rename {
    std::string from;
    std::string to;
    friend bool operator==(const Rename&, const Rename&) = default;
  };
  struct RenameGroup {
    std::string from;
    std::string to;
    friend bool operator==(const RenameGroup&, const RenameGroup&) = default;
  };
  struct Delete {
    std::string name;
    bool detach = false;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct DeleteGroup {
    std::string name;
    bool detach = false;
    friend bool operator==(const DeleteGroup&, const DeleteGroup&) = default;
  };
  // The token's value, or (with picks) the value of one mode branch.
  struct SetValue {
    std::string name;
    std::string value;
    std::optional<DsPicks> modes;
    friend bool operator==(const SetValue&, const SetValue&) = default;
  };
  struct ClearMode {
    std::string name;
    DsPicks modes;
    friend bool operator==(const ClearMode&, const ClearMode&) = default;
  };
  struct SetDescription {
    std::string name;
    std::optional<std::string> description;
    friend bool operator==(const SetDescription&, const SetDescription&) = default;
  };
  struct AddMode {
    std::string axis;
    std::string mode;
    friend bool operator==(const AddMode&, const AddMode&) = default;
  };
  struct RemoveMode {
    std::string axis;
    std::string mode;
    friend bool operator==(const RemoveMode&, const RemoveMode&) = default;
  };
  struct RenameMode {
    std::string axis;
    std::string from;
    std::string to;
    friend bool operator==(const RenameMode&, const RenameMode&) = default;
  };
  struct AddAxis {
    std::string name;
    std::vector<std::string> modes;
    friend bool operator==(const AddAxis&, const AddAxis&) = default;
  };
  struct RemoveAxis {
    std::string name;
    friend bool operator==(const RemoveAxis&, const RemoveAxis&) = default;
  };
  struct RenameAxis {
    std::string from;
    std::string to;
    friend bool operator==(const RenameAxis&, const RenameAxis&) = default;
  };
  // The layers' design system (none: cleared); no layers: the canvas's.
  struct SetSystem {
    std::vector<doc::Id> ids;
    std::optional<std::string> name;
    friend bool operator==(const SetSystem&, const SetSystem&) = default;
  };
  // One mode pick of the layers (no mode: the axis's pick removed); no layers: the canvas's.
  struct SetMode {
    std::vector<doc::Id> ids;
    std::string axis;
    std::optional<std::string> mode;
    friend bool operator==(const SetMode&, const SetMode&) = default;
  };
  // Sheet texts made elsewhere, installed as they are.
  struct AdoptFiles {
    SheetEdits files;
    friend bool operator==(const AdoptFiles&, const AdoptFiles&) = default;
  };
  // Sheet texts made on another page, with that page's follow-ups for this one.
  struct FollowFiles {
    SheetEdits files;
    std::vector<session::DsFollow> follows;
    friend bool operator==(const FollowFiles&, const FollowFiles&) = default;
  };

  std::variant<Create, CreateFrom, Duplicate, Rename, RenameGroup, Delete, DeleteGroup, SetValue,
               ClearMode, SetDescription, AddMode, RemoveMode, RenameMode, AddAxis, RemoveAxis,
               RenameAxis, SetSystem, SetMode, AdoptFiles, FollowFiles>
      v;

  DsKind kind() const { return static_cast<DsKind>(v.index()); }
  friend bool operator==(const DsCommand&, const DsCommand&) = default;
};

}  // namespace pelm::editor::command
