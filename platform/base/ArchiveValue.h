// One value of a keyed archive: what encodeObject takes and decodeObjectForKey gives back.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/Archivable.h"

namespace base {

// A point in time as archived. Microseconds, so that a round trip through an archive is exact.
using ArchiveDate = std::chrono::sys_time<std::chrono::microseconds>;

// An object of a class this program has no factory for. Only its class names survive decoding:
// nothing of an unknown class is ever instantiated. Encoding one writes nil, since its contents
// are unknown.
struct OpaqueObject {
  std::string className;
  std::vector<std::string> classes;  // the class and its ancestors, as the archive lists them

  bool operator==(const OpaqueObject&) const = default;
};

// Nil, a number (boolean, integer or real), a string, bytes, a date, an array, a dictionary with
// string keys, an archivable object or an opaque object.
class ArchiveValue {
 public:
  using Data = std::vector<uint8_t>;
  using Array = std::vector<ArchiveValue>;
  using Dictionary = std::map<std::string, ArchiveValue, std::less<>>;
  using Object = std::shared_ptr<Archivable>;

  enum class Kind {
    Nil,
    Bool,
    Integer,
    Real,
    String,
    Data,
    Date,
    Array,
    Dictionary,
    Object,
    Opaque
  };

  ArchiveValue() = default;
  ArchiveValue(std::nullptr_t) {}
  ArchiveValue(bool value) : storage_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) ArchiveValue(T value)
      : storage_(static_cast<int64_t>(value)) {}
  // A float is kept as the double of the same value, so it reads back as the same float.
  ArchiveValue(float value) : storage_(static_cast<double>(value)) {}
  ArchiveValue(double value) : storage_(value) {}
  ArchiveValue(std::string value) : storage_(std::move(value)) {}
  ArchiveValue(std::string_view value) : storage_(std::string(value)) {}
  ArchiveValue(const char* value) : storage_(std::string(value)) {}
  ArchiveValue(Data value) : storage_(std::move(value)) {}
  ArchiveValue(ArchiveDate value) : storage_(value) {}
  ArchiveValue(Array value) : storage_(std::move(value)) {}
  ArchiveValue(Dictionary value) : storage_(std::move(value)) {}
  // A null pointer is nil.
  template <class T>
  requires std::derived_from<T, Archivable> ArchiveValue(std::shared_ptr<T> object)
      : storage_(objectStorage(std::move(object))) {}
  ArchiveValue(OpaqueObject value) : storage_(std::move(value)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }
  bool isNumber() const {
    return kind() == Kind::Bool || kind() == Kind::Integer || kind() == Kind::Real;
  }

  // Numbers convert among themselves as the platform's number objects do: a real gives its
  // integer part (saturating at the int64 limits; NaN gives nullopt), a boolean 0 or 1, a
  // non-zero number true. Any other kind gives nullopt.
  std::optional<int64_t> integerValue() const;
  std::optional<double> doubleValue() const;
  std::optional<bool> boolValue() const;

  // The value when it is of that kind, else nullptr / nullopt.
  const std::string* string() const { return std::get_if<std::string>(&storage_); }
  const Data* data() const { return std::get_if<Data>(&storage_); }
  std::optional<ArchiveDate> date() const;
  const Array* array() const { return std::get_if<Array>(&storage_); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
  const OpaqueObject* opaque() const { return std::get_if<OpaqueObject>(&storage_); }
  // The archivable object when it is a T, else nullptr.
  template <class T = Archivable>
  std::shared_ptr<T> object() const {
    const Object* object = std::get_if<Object>(&storage_);
    return object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
  }

  // Objects compare by identity, everything else by value.
  friend bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
    return a.storage_ == b.storage_;
  }

 private:
  // Alternatives in the order of Kind.
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Data,
                               ArchiveDate, Array, Dictionary, Object, OpaqueObject>;

  static Storage objectStorage(Object object) {
    if (!object) return Storage();
    return Storage(std::in_place_index<static_cast<size_t>(Kind::Object)>, std::move(object));
  }

  Storage storage_;
};

}  // namespace base
