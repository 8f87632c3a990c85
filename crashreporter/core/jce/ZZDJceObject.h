// Base of every record written in the encoding: the entry points to and from bytes, which catch
// and log every encoding failure, the description dump, and keyed archiving (an archive holds the
// declared class name and the record's packed bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Archivable.h"
#include "core/jce/ZZDJceStream.h"

namespace zozod {

class ZZDJceOutputStreamV2;
class ZZDJceInputStreamV2;

class ZZDJceObject : public base::Archivable {
 public:
  // The archive key of the packed bytes.
  static constexpr std::string_view kArchiveDataKey = "NS.data";

  ~ZZDJceObject() override = default;

  // The declared class name, which archives and type descriptions use.
  virtual std::string_view className() const { return "ZZDJceObject"; }
  // The record's wire type name ("ruz.RuzStrategy"); empty (none) for the bases.
  virtual std::string_view jceType() const { return {}; }

  // Writes or reads the record's fields, without the record begin and end that belong to the
  // enclosing value.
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

  // Archives name the declared class. A record that cannot be packed archives without its
  // bytes, which then decodes to nothing.
  std::string archiveClassName() const override { return std::string(className()); }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;

  // Where the entry points' "[Zozod][Error]" lines go; standard error until replaced.
  using LogHandler = void (*)(std::string_view line);
  static void setLogHandler(LogHandler handler);
  static void log(std::string_view line);
};

// Four blanks per level.
std::string jceIndent(int depth);

}  // namespace zozod
