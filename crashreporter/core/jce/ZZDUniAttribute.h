// The attribute set of a packet: attribute name -> {type name -> encoded value}. Uploads carry one
// attribute, "detail", holding the request record; replies hold the response record there.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"

namespace zozod {

using ZZDAttributeMap = std::map<std::string, std::map<std::string, Bytes>>;

class ZZDUniAttribute : public ZZDJceRecord<ZZDUniAttribute> {
 public:
  static constexpr std::string_view kClassName = "ZZDUniAttribute";
  static constexpr std::string_view kJceType = "";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<ZZDAttributeMap>, uniAttributes, std::in_place)

  // The one value stored under `name`; none when the name is absent. An entry with several
  // types, or whose one type is not `type` (when given), fails (WupSerializableException).
  std::optional<Bytes> attrValueWithName(std::string_view name,
                                         std::optional<std::string_view> type) const;
  // Replaces the name's entry with the single pair type -> value.
  void setAttrValue(Bytes value, const std::string& name, const std::string& type);
  // The map written at tag 0; throws like any write.
  Bytes attributeData() const;
  // None when the bytes do not hold an attribute map (the failure is logged).
  static std::shared_ptr<ZZDUniAttribute> fromAttributeData(ByteView data);

  // A record stored under `name`, written at tag 0 under its wire type name (or `type`). These
  // catch and log every encoding failure: a record that cannot be read is none, one that cannot
  // be written is not stored.
  template <class T>
  std::shared_ptr<T> objectWithName(std::string_view name) const {
    return objectWithName<T>(name, T::kJceType);
  }
  template <class T>
  std::shared_ptr<T> objectWithName(std::string_view name,
                                    std::optional<std::string_view> type) const {
    try {
      auto value = attrValueWithName(name, type);
      if (!value) return nullptr;
      ZZDJceInputStreamV2 in(*value);
      std::shared_ptr<T> record;
      ZZDJceCodec<std::shared_ptr<T>>::read(in, record, 0, true, nullptr);
      return record;
    } catch (const ZZDJceException& e) {
      logFailure("+[ZZDJceObject(uniAttribute) objectWithName:andType:inAttributes:]", e);
    } catch (const std::bad_alloc&) {
      // Running out of memory on hostile input is a failed read, not a crash.
      logFailure("+[ZZDJceObject(uniAttribute) objectWithName:andType:inAttributes:]",
                 ZZDJceException("WupSerializableException", "out of memory"));
    }
    return nullptr;
  }
  bool setObject(const ZZDJceObject& record, const std::string& name);
  bool setObject(const ZZDJceObject& record, const std::string& name, const std::string& type);
  // Byte data under the type "list<char>".
  bool setData(ByteView data, const std::string& name);

 private:
  static void logFailure(const char* operation, const ZZDJceException& e);
};

}  // namespace zozod
