// Target: a reference to another element, by handle ("#card"), id (16 hex digits), exact layer
// name (quoted) or bare word ("canvas").
//
//   Target t = Target::Handle{"card"};
#pragma once

#include <array>
#include <string>

#include "doc/model/id.h"
#include "doc/model/record.h"

namespace pelm::doc {

struct TargetCases {
  struct Handle {
    std::string handle;  // without the "#"
    static constexpr std::string_view NAME = "Handle";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(handle); }
  };
  struct Id {
    doc::Id id;
    static constexpr std::string_view NAME = "Id";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(id); }
  };
  struct Name {
    std::string name;
    static constexpr std::string_view NAME = "Name";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(name); }
  };
  struct Word {
    std::string word;
    static constexpr std::string_view NAME = "Word";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(word); }
  };
};
struct Target : TargetCases, Tagged<TargetCases::Handle, TargetCases::Id, TargetCases::Name, TargetCases::Word> {
  using Tagged::Tagged;
};

}  // namespace pelm::doc
