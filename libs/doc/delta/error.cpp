/*
 * Turns a DeltaError into its sentence and compares two errors. Both switch on the kind and use
 * only the fields that kind fills in.
 */
#include "doc/delta/error.h"

#include <cstring>

namespace pelm::doc::delta {

std::string DeltaError::message() const {
  switch (kind) {
    case Kind::Truncated:
      return "delta stream truncated";
    case Kind::BadMagic:
      return "not a delta stream (bad magic)";
    case Kind::Version:
      return "unsupported delta version " + std::to_string(version);
    case Kind::Opcode:
      return "unknown delta opcode " + std::to_string(byte);
    case Kind::Utf8:
      return "invalid UTF-8 in delta string";
    case Kind::Tag:
      return std::string("invalid ") + name + " tag " + std::to_string(byte);
    case Kind::Length:
      return "length or count exceeds the remaining input";
    case Kind::Trailing:
      return "unexpected bytes after the end of a record or stream";
  }
  // The switch returns for each enumerator, so this is reached only by a kind value outside the
  // enum.
  return "delta stream truncated";
}

bool operator==(const DeltaError& a, const DeltaError& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case DeltaError::Kind::Version:
      return a.version == b.version;
    case DeltaError::Kind::Opcode:
      return a.byte == b.byte;
    case DeltaError::Kind::Tag:
      // The names are C strings, and equal literals may have different addresses, so the text is
      // compared, not the pointers.
      return a.byte == b.byte && std::strcmp(a.name, b.name) == 0;
    default:
      return true;
  }
}

}  // namespace pelm::doc::delta
