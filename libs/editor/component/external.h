// ExternalInstance: an instance on one page of a master that lives on another page. The record
// names its master either by the master's element id or by the component's name; the project
// looks records up by either when elements move between pages or instances are re-pointed.
//
//   ExternalInstance by_id{.master = doc::Id{0x42}};
//   ExternalInstance by_name{.master = std::string("Button")};
#pragma once

#include <string>
#include <variant>

#include "doc/model/id.h"

namespace pelm::editor::component {

struct ExternalInstance {
  std::variant<doc::Id, std::string> master;

  const doc::Id* master_id() const { return std::get_if<doc::Id>(&master); }
  const std::string* master_name() const { return std::get_if<std::string>(&master); }

  friend bool operator==(const ExternalInstance&, const ExternalInstance&) = default;
};

}  // namespace pelm::editor::component
