// Reads keyed archives written by KeyedArchiver (see base/KeyedArchiver.h for the layout).
//
// Secure by construction:
// - Only classes registered in an ArchiveClassRegistry are ever built, and only when the
//   caller's allow list names them; a registered class that is not allowed fails the archive.
//   A class with no factory decodes as an OpaqueObject (class names only). Strings, data,
//   numbers, dates, arrays and dictionaries are always allowed.
// - Damaged, truncated, foreign or hostile input decodes to nothing (nullopt / nullptr), never to
//   a crash or a partly built object: the bytes are checked before they are parsed (bounds of
//   every property-list object, reference cycles, nesting, expansion), UIDs are range-checked,
//   cycles of UIDs and nesting deeper than kMaxDepth fail, and so does a graph that expands to
//   far more values than the archive holds (shared references multiplied out).
//   Property-list strings holding a NUL character are refused too (the parser aborts on them);
//   KeyedArchiver never writes one.
// - A decode* call on a key of the wrong kind (a string where an integer is asked for, say)
//   fails the archive, as a type mismatch does in secure coding. Numbers convert among
//   themselves: an integer asked for as a double, a real as an integer (truncated, saturating).
//
// Once failed, every decode* returns its empty value and the top-level helpers return nothing.
//
// Usage:
//   auto record = base::KeyedUnarchiver::unarchivedObjectOfClass<Record>(bytes, {"Record"});
//   // In the factory registered for "Record" (see base/ArchiveClassRegistry.h):
//   auto record = std::make_shared<Record>();
//   if (coder.containsValueForKey("level")) record->level = coder.decodeInt64ForKey("level");
//   record->name = coder.decodeStringForKey("name").value_or("");
//
// Not thread-safe: one unarchiver per thread. Several unarchivers may run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArchiveClassRegistry.h"
#include "base/ArchiveValue.h"

namespace base {

// Class names the caller allows to be built from an archive.
using ClassAllowList = std::set<std::string, std::less<>>;

class KeyedUnarchiver {
 public:
  // Deepest nesting of objects (each archivable object, array or dictionary is one level).
  static constexpr int kMaxDepth = 128;

  // An unarchiver positioned on the archive's "$top"; nullptr when the bytes are not a
  // well-formed keyed archive. The registry must outlive the unarchiver.
  static std::unique_ptr<KeyedUnarchiver> create(
      std::span<const uint8_t> data, ClassAllowList allowedClasses,
      const ArchiveClassRegistry& registry = ArchiveClassRegistry::shared());
  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // Keys of the object being decoded ("$top" at the top level, the object's own inside a
  // factory). A key encoded with a nil object counts as present.
  bool containsValueForKey(std::string_view key) const;
  // Every key of the object being decoded, so that a factory can tell fields it does not know
  // (written by a newer program) from the ones it reads.
  std::vector<std::string> allKeys() const;

  // Absent keys give 0 / false / nullopt / nil without failing.
  int64_t decodeInt64ForKey(std::string_view key);
  bool decodeBoolForKey(std::string_view key);
  float decodeFloatForKey(std::string_view key);
  double decodeDoubleForKey(std::string_view key);
  std::optional<std::string> decodeStringForKey(std::string_view key);
  std::optional<std::vector<uint8_t>> decodeDataForKey(std::string_view key);
  std::optional<ArchiveDate> decodeDateForKey(std::string_view key);
  ArchiveValue decodeObjectForKey(std::string_view key);
  // The object when it is a T; nullptr for nil or absent; any other value fails the archive.
  template <class T>
  std::shared_ptr<T> decodeObjectOfClassForKey(std::string_view key) {
    ArchiveValue value = decodeObjectForKey(key);
    if (value.isNil()) return nullptr;
    std::shared_ptr<T> object = value.object<T>();
    if (!object) failWithError("unexpected value for an object key");
    return object;
  }

  // Marks the archive as unreadable: a factory's way of refusing its data.
  void failWithError(std::string message);
  bool failed() const;
  // Why it failed; empty while it has not.
  const std::string& error() const;

  // The value under kRootKey ("root") of "$top", or nullopt when the archive cannot be read.
  static std::optional<ArchiveValue> unarchivedValue(
      std::span<const uint8_t> data, ClassAllowList allowedClasses,
      const ArchiveClassRegistry& registry = ArchiveClassRegistry::shared());

  // The root object when it is a T, else nullptr.
  template <class T>
  static std::shared_ptr<T> unarchivedObjectOfClass(
      std::span<const uint8_t> data, ClassAllowList allowedClasses,
      const ArchiveClassRegistry& registry = ArchiveClassRegistry::shared()) {
    std::optional<ArchiveValue> root = unarchivedValue(data, std::move(allowedClasses), registry);
    return root ? root->object<T>() : nullptr;
  }

  // Archives in the form our archiver writes are read straight from their bytes; anything else
  // goes through the property-list library. Off, every archive takes the library's way (tests
  // compare the two). Affects unarchivers created afterwards.
  static void setDirectReaderEnabledForTesting(bool enabled);

 private:
  KeyedUnarchiver();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base
