// Object helpers on the runtime stand-in: the structures that travel by value through selector
// sends, destroy callbacks, deep copies through keyed archives, and a switch over values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Archivable.h"
#include "base/Object.h"
#include "base/Runtime.h"
#include "base/Value.h"
#include "gfx/AffineTransform.h"
#include "gfx/EdgeInsets.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace farview::kit {

// The small structures gfx has no type for.
struct Vector {
  double dx = 0, dy = 0;
};
struct Range {
  uint64_t location = 0, length = 0;
};
struct Offset {
  double horizontal = 0, vertical = 0;
};

// Registers `block` to run with the object when it is destroyed (after its own destructors: the
// block sees only its identity and attached values). A null block is ignored.
void dy_DeallocExecute(base::Object& object, base::Object::DestroyCallback block);

// A keyed-archive round trip of a registered archivable class; null when it cannot be archived or
// read back (an unregistered class among them).
std::shared_ptr<base::Archivable> deepCopy(const base::Archivable& object);

// Cases in order; numbers match keys that are numbers within 1e-8, anything else by equality.
using SwitchCases = std::vector<std::pair<base::Value, std::function<void()>>>;
void switchInCases(const base::Value& value, const SwitchCases& cases,
                   const std::function<void()>& fallback = nullptr);
// The first case key that is a number within 1e-8 of `number`.
std::optional<base::Value> findEquivalentNumber(double number, const SwitchCases& cases);

}  // namespace farview::kit

namespace base::runtime {
template <>
struct StructEncoding<gfx::Point> {
  static constexpr std::string_view value = "{CGPoint=dd}";
};
template <>
struct StructEncoding<gfx::Size> {
  static constexpr std::string_view value = "{CGSize=dd}";
};
template <>
struct StructEncoding<gfx::Rect> {
  static constexpr std::string_view value = "{CGRect={CGPoint=dd}{CGSize=dd}}";
};
template <>
struct StructEncoding<gfx::EdgeInsets> {
  static constexpr std::string_view value = "{UIEdgeInsets=dddd}";
};
template <>
struct StructEncoding<gfx::AffineTransform> {
  static constexpr std::string_view value = "{CGAffineTransform=dddddd}";
};
template <>
struct StructEncoding<farview::kit::Vector> {
  static constexpr std::string_view value = "{CGVector=dd}";
};
template <>
struct StructEncoding<farview::kit::Range> {
  static constexpr std::string_view value = "{_NSRange=QQ}";
};
template <>
struct StructEncoding<farview::kit::Offset> {
  static constexpr std::string_view value = "{UIOffset=dd}";
};
}  // namespace base::runtime
