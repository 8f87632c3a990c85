// The length-framed packet: a 4-byte big-endian total length (these 4 bytes included), then the
// packet fields with no record begin or end; its buffer carries the attribute set.
#pragma once

#include <memory>
#include <string>

#include "core/jce/ZZDRequestPacket.h"
#include "core/jce/ZZDUniAttribute.h"

namespace zozod {

class ZZDUniPacket : public ZZDRequestPacket {
 public:
  ZZDUniPacket() : attributes_(ZZDUniAttribute::object()) {}
  static std::shared_ptr<ZZDUniPacket> packet() { return std::make_shared<ZZDUniPacket>(); }
  // None unless the bytes are one whole packet whose length field equals their size.
  static std::shared_ptr<ZZDUniPacket> fromData(ByteView data);

  std::string_view className() const override { return "ZZDUniPacket"; }
  void pack(ZZDJceOutputStreamV2& out) const override;
  void unpack(ZZDJceInputStreamV2& in) override;

  // None only after reading a packet whose buffer held no attribute set.
  const std::shared_ptr<ZZDUniAttribute>& attributes() const { return attributes_; }

  // The record stored under `name`, whatever type name it was stored with.
  template <class T>
  std::shared_ptr<T> getObjectAttr(std::string_view name) const {
    return attributes_ ? attributes_->objectWithName<T>(name, std::nullopt) : nullptr;
  }
  bool putObjectAttr(const std::string& name, const ZZDJceObject& value) {
    return attributes_ && attributes_->setObject(value, name);
  }
  bool putObjectAttr(const std::string& name, const std::string& type, const ZZDJceObject& value) {
    return attributes_ && attributes_->setObject(value, name, type);
  }
  bool putDataAttr(const std::string& name, ByteView value) {
    return attributes_ && attributes_->setData(value, name);
  }
  // The first type name stored under `name`; empty when there is none.
  std::string objectKeyWithName(std::string_view name) const;

 private:
  std::shared_ptr<ZZDUniAttribute> attributes_;
};

}  // namespace zozod
