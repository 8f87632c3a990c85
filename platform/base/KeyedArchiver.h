// Keyed archives: object graphs written as binary property lists in the keyed-archive layout.
//
// Layout (what KeyedUnarchiver accepts back):
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { key: value, ... },                    "root" for archivedData()
//     "$objects": [ "$null", ... ] }                  every object, referenced by UID index
// An archivable object is a dictionary { "$class": UID of its class, key: value, ... }; a class is
// { "$classname": name, "$classes": [name, "NSObject"] }. Integers, reals and booleans given to
// encodeInt64 / encodeDouble / encodeFloat / encodeBool sit inline in their object's dictionary;
// everything given as an object (numbers included) lives in "$objects" and is referenced by UID,
// nil being UID 0. Strings and data are plain property-list objects; arrays, dictionaries and
// dates are NSArray / NSDictionary / NSDate objects ("NS.objects", "NS.keys", "NS.time" in
// seconds since 2001-01-01 UTC). A key that starts with '$' is written with one more '$'.
//
// The bytes depend on the object graph only: keys are written sorted, whichever order they were
// encoded in, and objects are numbered in that order, so the same graph always gives the same
// bytes and callers may compare archives byte for byte. Equal strings share one entry.
//
// A float given to encodeFloat (or as a float ArchiveValue) is stored as a single-precision real
// and decodes to the same float; doubles keep full precision. Strings are UTF-8; one that holds
// a NUL byte or is not valid UTF-8 is stored as its bytes (an NSString with "NS.bytes") so that
// it too reads back unchanged.
//
// Usage:
//   std::optional<std::vector<uint8_t>> bytes = base::KeyedArchiver::archivedData(record);
//   auto back = base::KeyedUnarchiver::unarchivedObjectOfClass<Record>(*bytes, {"Record"});
// An Archivable writes itself in encodeWithCoder(KeyedArchiver&) with the encode* methods below.
//
// Not thread-safe: one archiver per thread. Several archivers may run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/Archivable.h"
#include "base/ArchiveValue.h"

namespace base {

class KeyedArchiver {
 public:
  // The "$top" key under which archivedData() writes its root.
  static constexpr std::string_view kRootKey = "root";

  KeyedArchiver();
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // Each call writes one key of the object being encoded: of the archive's "$top" when called
  // directly, of an object when called from its encodeWithCoder. Encoding a key again replaces
  // its value. Keys must be valid UTF-8 without NUL bytes; any other key fails the archive.
  void encodeInt64(std::string_view key, int64_t value);
  void encodeBool(std::string_view key, bool value);
  void encodeFloat(std::string_view key, float value);
  void encodeDouble(std::string_view key, double value);
  void encodeString(std::string_view key, std::string_view value);
  void encodeData(std::string_view key, std::span<const uint8_t> value);
  void encodeDate(std::string_view key, ArchiveDate value);
  // Any value, nil included (the key is then present and decodes as nil). An archivable object
  // is encoded at once, through its encodeWithCoder.
  void encodeObject(std::string_view key, const ArchiveValue& value);
  void encodeObject(std::string_view key, const Archivable& object);

  // The archive's bytes. nullopt when the archive failed: an object that contains itself (shared
  // pointers in a cycle), an unusable key, or a graph nested deeper than a decoder accepts
  // (KeyedUnarchiver::kMaxDepth). Encoding ends here; later calls change nothing.
  std::optional<std::vector<uint8_t>> finishEncoding();

  // An archive whose "$top" holds `root` under kRootKey.
  static std::optional<std::vector<uint8_t>> archivedData(const ArchiveValue& root);
  static std::optional<std::vector<uint8_t>> archivedData(const Archivable& root);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base
