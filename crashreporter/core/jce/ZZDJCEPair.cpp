#include "core/jce/ZZDJCEPair.h"

namespace zozod {

ZZDJceTypeDesc ZZDJCEPair::pairWithValue(ZZDJceTypeDesc value, std::optional<ZZDJceTypeDesc> key) {
  return std::make_shared<const ZZDJCEPair>(std::move(value), std::move(key));
}

std::optional<ZZDJceTypeDesc> ZZDJCEPair::parseExtString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  switch (text.front()) {
    case 'O':
      if (text.size() < 2) return std::nullopt;
      return ZZDJceTypeDesc(std::string(text.substr(1)));
    case 'V': {
      auto element = parseExtString(text.substr(1));
      if (!element) return std::nullopt;
      return pairWithValue(std::move(*element), std::nullopt);
    }
    case 'M': {
      if (text.size() < 3 || text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') {
        return std::nullopt;
      }
      size_t keyLength = static_cast<size_t>((text[1] - '0') * 10 + (text[2] - '0'));
      if (text.size() < 3 + keyLength) return std::nullopt;
      auto key = parseExtString(text.substr(3, keyLength));
      auto value = parseExtString(text.substr(3 + keyLength));
      if (!key || !value) return std::nullopt;
      return pairWithValue(std::move(*value), std::move(*key));
    }
    default:
      return std::nullopt;
  }
}

namespace {

std::string className(const ZZDJceTypeDesc& desc) {
  if (const auto* name = std::get_if<std::string>(&desc)) return *name;
  return "ZZDJCEPair";
}

}  // namespace

std::string ZZDJCEPair::description() const {
  return "<" + (key_ ? className(*key_) : std::string("(null)")) + ", " + className(value_) + ">";
}

std::string extString(const ZZDJceTypeDesc& desc) {
  if (const auto* name = std::get_if<std::string>(&desc)) return "O" + *name;
  const auto& pair = *std::get<std::shared_ptr<const ZZDJCEPair>>(desc);
  if (pair.isList()) return "V" + extString(pair.value());
  std::string key = extString(*pair.key());
  std::string length = std::to_string(key.size());
  if (length.size() < 2) length = "0" + length;
  return "M" + length + key + extString(pair.value());
}

}  // namespace zozod
