// JSON text that a user hands the program (an imported file) and JSON text the program writes for
// people to read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/Value.h"

namespace base {

// A JSON tree whose objects keep their members in insertion order, for text people read.
using OrderedValue = nlohmann::ordered_json;

struct JsonReadError {
  enum class Kind {
    kSyntax,    // not JSON (or not UTF-8)
    kTopLevel,  // well-formed, but the top level is neither an object nor an array
    kTooDeep,   // arrays and objects nested deeper than the caller allows
  };
  Kind kind = Kind::kSyntax;
  // Where reading stopped, both from 1. The column counts characters (code points), not bytes,
  // so it matches what an editor shows.
  size_t line = 1;
  size_t column = 1;
};

// Parses a document for which only an object or an array makes sense. `maxDepth` is the deepest
// nesting of arrays and objects accepted (the top level is depth 1); deeper input is refused
// before it is parsed, so hostile text cannot exhaust the stack or memory on nesting.
std::variant<Value, JsonReadError> readUserJson(std::string_view text, size_t maxDepth);

// The value as indented text: 2 spaces per level, object members in their order, non-ASCII text
// written as UTF-8 (not escaped), one line per member, no trailing newline. The same tree always
// gives the same text. nullopt when a number is not finite (JSON cannot carry it) or a string is
// not valid UTF-8.
std::optional<std::string> prettyJson(const OrderedValue& value);

// The double whose shortest decimal text is the float's own shortest text (0.3f gives 0.3, not
// 0.30000001192092896), so a float written as JSON reads as people typed it and reads back as the
// same float. Non-finite values pass through.
double shortestDoubleForFloat(float value);

}  // namespace base
