// Payload types of commands whose operations belong to later parts of the editor: component
// commands and copied properties; icon commands carry the icon library's sources and looks.
// Each holds what the command set needs of it today (the kind that decides the undo label); the
// parts that run these commands complete them. Design-system commands are complete
// (command/ds_command.h).
//
//   ComponentCommand c{ComponentKind::DetachInstance};   // labelled "Detach instance"
//   DsCommand d{DsCommand::Delete{"brand", /*detach=*/true}};  // "Detach and delete token"
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/command/ds_command.h"
#include "editor/icons/icon_look.h"
#include "editor/icons/icon_ref.h"

namespace pelm::editor::command {

enum class ComponentKind : uint8_t {
  CreateComponent,
  CreateComponents,
  CreateInstance,
  CreateInstanceOf,
  DetachInstance,
  ResetOverrides,
  SwapInstance,
  ChangeVariant,
  CombineAsVariants,
  AddVariant,
  AddProperty,
  RemoveProperty,
  RenameProperty,
  RenameValue,
  SetVariantValue,
  SetSlot,
};

struct ComponentCommand {
  ComponentKind kind = ComponentKind::CreateComponent;
  friend bool operator==(const ComponentCommand&, const ComponentCommand&) = default;
};

std::string_view label(const ComponentCommand& c);
std::string_view label(const DsCommand& c);

// The property parts copied from one element for pasting onto others.
struct Properties {
  friend bool operator==(const Properties&, const Properties&) = default;
};

// Where an icon comes from, and how an inserted icon looks: the icon library's own.
using icons::IconLook;
using icons::IconSource;

}  // namespace pelm::editor::command
