// Type descriptions of list and map fields, written into a field's declared name after
// "__b0x9i_": "O"+class, "V"+element, "M"+two digits n+key description of n characters+value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zozod {

class ZZDJCEPair;

// A class name ("NSString", "ZZDAppInfo") or a pair: a list when the pair has no key, a map when
// it has one.
using ZZDJceTypeDesc = std::variant<std::string, std::shared_ptr<const ZZDJCEPair>>;

class ZZDJCEPair {
 public:
  ZZDJCEPair(ZZDJceTypeDesc value, std::optional<ZZDJceTypeDesc> key)
      : key_(std::move(key)), value_(std::move(value)) {}

  static ZZDJceTypeDesc pairWithValue(ZZDJceTypeDesc value, std::optional<ZZDJceTypeDesc> key);
  // nullopt for text that follows none of the three forms.
  static std::optional<ZZDJceTypeDesc> parseExtString(std::string_view text);
  static std::optional<ZZDJceTypeDesc> pairFromExtString(std::string_view text) {
    return parseExtString(text);
  }

  const std::optional<ZZDJceTypeDesc>& key() const { return key_; }
  const ZZDJceTypeDesc& value() const { return value_; }
  bool isList() const { return !key_.has_value(); }

  // "<key class, value class>"; a nested pair shows as ZZDJCEPair, a missing key as (null).
  std::string description() const;

 private:
  std::optional<ZZDJceTypeDesc> key_;
  ZZDJceTypeDesc value_;
};

// The description written back in the declared-name grammar ("VOZZDAppInfo").
std::string extString(const ZZDJceTypeDesc& desc);

}  // namespace zozod
