#include "core/jce/ZZDUniAttribute.h"

#include "core/jce/ZZDJceException.h"

namespace zozod {

const ZZDJceFieldTable& ZZDUniAttribute::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {ZZD_JCE_FIELD(ZZDUniAttribute,
                                 "jcev2_p_0_r_uniAttributes__b0x9i_M09ONSStringM09ONSStringONSData",
                                 uniAttributes)});
  return table;
}

std::optional<Bytes> ZZDUniAttribute::attrValueWithName(
    std::string_view name, std::optional<std::string_view> type) const {
  constexpr const char* kOp = "-[ZZDUniAttribute attrValueWithName:andType:]";
  if (!uniAttributes_) return std::nullopt;
  auto entry = uniAttributes_->find(std::string(name));
  if (entry == uniAttributes_->end()) return std::nullopt;
  if (entry->second.size() != 1) wupFail(kOp, 0, "[attribute count] == 1");
  const auto& [storedType, value] = *entry->second.begin();
  if (type && *type != storedType) {
    wupFail(kOp, 0,
            "(type == ((void *)0) || (attribute[type] == [[attribute allValues] lastObject]))");
  }
  return value;
}

void ZZDUniAttribute::setAttrValue(Bytes value, const std::string& name, const std::string& type) {
  if (!uniAttributes_) uniAttributes_.emplace();
  (*uniAttributes_)[name] = {{type, std::move(value)}};
}

Bytes ZZDUniAttribute::attributeData() const {
  ZZDJceOutputStreamV2 out;
  ZZDJceCodec<ZZDAttributeMap>::write(out, uniAttributes_ ? *uniAttributes_ : ZZDAttributeMap(), 0);
  return out.data();
}

std::shared_ptr<ZZDUniAttribute> ZZDUniAttribute::fromAttributeData(ByteView data) {
  return fromData(data);
}

void ZZDUniAttribute::logFailure(const char* operation, const ZZDJceException& e) {
  ZZDJceObject::log(std::string("[Zozod][Error] ") + operation + " , " + e.reason());
}

bool ZZDUniAttribute::setObject(const ZZDJceObject& record, const std::string& name) {
  return setObject(record, name, std::string(record.jceType()));
}

bool ZZDUniAttribute::setObject(const ZZDJceObject& record, const std::string& name,
                                const std::string& type) {
  try {
    ZZDJceOutputStreamV2 out;
    out.writeObject(record, 0);
    setAttrValue(out.data(), name, type);
    return true;
  } catch (const ZZDJceException& e) {
    logFailure("-[ZZDJceObject(uniAttribute) setInAttributes:withName:andType:]", e);
  }
  return false;
}

bool ZZDUniAttribute::setData(ByteView data, const std::string& name) {
  try {
    ZZDJceOutputStreamV2 out;
    out.writeData(data, 0);
    setAttrValue(out.data(), name, "list<char>");
    return true;
  } catch (const ZZDJceException& e) {
    logFailure("-[NSData(uniAttribute) setInAttributes:withName:]", e);
  }
  return false;
}

}  // namespace zozod
