// Base of every record written in the encoding: the entry points to and from bytes, which catch
// and log every encoding failure, and the description dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/jce/ZZDJceStream.h"

namespace zozod {

class ZZDJceOutputStreamV2;
class ZZDJceInputStreamV2;

class ZZDJceObject {
 public:
  virtual ~ZZDJceObject() = default;

  // The declared class name, which archives and type descriptions use.
  virtual std::string_view className() const { return "ZZDJceObject"; }
  // The record's wire type name ("ruz.RuzStrategy"); empty (none) for the bases.
  virtual std::string_view jceType() const { return {}; }

  // Writes or reads the record's fields, without the record begin and end that belong to the
  // enclosing value. (Spelled without the leading underscores, which C++ reserves.)
  virtual void pack(ZZDJceOutputStreamV2& out) const;
  virtual void unpack(ZZDJceInputStreamV2& in);

  // The packed fields; none when packing failed (the failure is logged).
  std::optional<Bytes> toData() const;
  // Unpacks into this record: false for empty bytes or a failure (logged). Trailing bytes after
  // the last field are ignored.
  bool readFromData(ByteView data);

  // "\r{\r", a "jce_<name>: <value>\r" line per field, "}\r"; four blanks per nesting level.
  std::string description() const { return description(0); }
  virtual std::string description(int depth) const;

  // Where the entry points' "[Zozod][Error]" lines go; standard error until replaced.
  using LogHandler = void (*)(std::string_view line);
  static void setLogHandler(LogHandler handler);
  static void log(std::string_view line);
};

// Four blanks per level.
std::string jceIndent(int depth);

}  // namespace zozod
