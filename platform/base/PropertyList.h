// Property list files (XML or binary) as Value trees.
//
// Mapping: dict <-> object, array <-> array, string/key <-> string, integer <-> integer,
// real <-> float, true/false <-> boolean, data <-> binary. Dates read as seconds since 1970 (a
// float) and UIDs as integers. Null has no property-list form: null members and elements are left
// out, and a null root cannot be written. Strings are well-formed UTF-8 both ways: a list holding
// any other text (or a NUL) is not readable, and text that is not UTF-8 is written with U+FFFD in
// place of each bad sequence and each NUL, so that both forms read back what they wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace base {

class PropertyList {
 public:
  // nullopt when the bytes are not a readable property list.
  static std::optional<Value> parse(std::string_view bytes);
  static std::optional<std::string> toXml(const Value& value);
  static std::optional<std::string> toBinary(const Value& value);
};

}  // namespace base
