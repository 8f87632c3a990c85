// A record class's field table. Each field is declared once by its full name,
// "jcev2_p_<tag>_<r|o>_<short name>[__b0x9i_<type description>]", which carries the wire tag,
// the required flag and the element types; the table is parsed from those names once per class
// and kept sorted by tag.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJCEPair.h"

namespace zozod {

class ZZDJceObject;
class ZZDJceOutputStreamV2;
class ZZDJceInputStreamV2;
struct ZZDJCEPropertyInfo;

// Typed access to one member of a record class (see ZZDJceCodec.h for the implementations).
class ZZDJceFieldAccessor {
 public:
  virtual ~ZZDJceFieldAccessor() = default;
  // 'c' 'C' 's' 'S' 'i' 'I' 'q' 'Q' 'B' 'f' 'd' for scalars, '@' for objects.
  virtual char typeCode() const = 0;
  // The object's class for '@' fields ("NSString", "NSArray", "ZZDAppInfo"); empty for scalars.
  virtual std::string declaredClass() const = 0;
  // Whether a value read by this description fits the member.
  virtual bool accepts(const ZZDJceTypeDesc& desc) const = 0;
  virtual void pack(const ZZDJceObject& record, ZZDJceOutputStreamV2& out,
                    const ZZDJCEPropertyInfo& info) const = 0;
  virtual void unpack(ZZDJceObject& record, ZZDJceInputStreamV2& in,
                      const ZZDJCEPropertyInfo& info) const = 0;
  // Sets the member to none, 0 or NO.
  virtual void reset(ZZDJceObject& record) const = 0;
  virtual std::string describe(const ZZDJceObject& record, int depth) const = 0;
};

struct ZZDJCEPropertyInfo {
  // How an object field is read, fixed when the table is built.
  enum class ReadMode : std::uint8_t {
    Read,
    NoUsableDescription,  // a list or map without a type description, or an unknown class
    WrongClass,           // the description reads values the member cannot hold
  };

  std::string name;  // the full declared name
  std::string type;  // the type code: "q", "B", "@\"NSString\""
  int64_t tag = 0;
  bool required = false;
  bool isJCE = false;
  std::string shortName;
  std::optional<ZZDJceTypeDesc> ext;
  std::string getter;  // "jce_" + short name
  std::string setter;  // "setJce_" + short name
  std::shared_ptr<const ZZDJceFieldAccessor> accessor;
  ReadMode readMode = ReadMode::Read;
  // ext, or else the declared class: what an object field is read by.
  std::optional<ZZDJceTypeDesc> readDesc;

  // Parses a declared name; fewer than five "_" parts fail with "Invalid JCE ext string: %@".
  static ZZDJCEPropertyInfo parse(std::string_view fullName);
};

struct ZZDJceFieldDecl {
  std::string_view fullName;
  // The member's own short name, checked against the declared name so that a table cannot
  // silently bind a field to the wrong member.
  std::string_view memberName;
  std::shared_ptr<const ZZDJceFieldAccessor> accessor;
};

class ZZDJceFieldTable {
 public:
  // Fails with JCEBaseObjectException for a declaration that cannot be used.
  ZZDJceFieldTable(std::string_view className, std::vector<ZZDJceFieldDecl> decls);

  std::string_view className() const { return className_; }
  const std::vector<ZZDJCEPropertyInfo>& propertyInfos() const { return infos_; }

 private:
  std::string className_;
  std::vector<ZZDJCEPropertyInfo> infos_;
};

}  // namespace zozod
