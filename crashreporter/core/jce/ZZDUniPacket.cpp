#include "core/jce/ZZDUniPacket.h"

#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceInputStreamV2.h"
#include "core/jce/ZZDJceOutputStreamV2.h"

namespace zozod {

std::shared_ptr<ZZDUniPacket> ZZDUniPacket::fromData(ByteView data) {
  auto packet = ZZDUniPacket::packet();
  return packet->readFromData(data) ? packet : nullptr;
}

void ZZDUniPacket::pack(ZZDJceOutputStreamV2& out) const {
  // The buffer is the attribute set as it stands now.
  Bytes buffer = attributes_ ? attributes_->attributeData() : sBuffer();
  int32_t start = out.cursor();
  out.writeInt4(0);
  packFields(out, buffer);
  out.patchInt4(start, static_cast<uint32_t>(out.cursor() - start));
}

void ZZDUniPacket::unpack(ZZDJceInputStreamV2& in) {
  in.setHeadType(2);
  auto size = static_cast<uint32_t>(in.readInt4());
  if (size != static_cast<uint32_t>(in.streamSize())) {
    wupFail("-[ZZDUniPacket __unpack:]", 118, "stream.streamSize == size");
  }
  ZZDRequestPacket::unpack(in);
  attributes_ = ZZDUniAttribute::fromAttributeData(sBuffer());
}

std::string ZZDUniPacket::objectKeyWithName(std::string_view name) const {
  if (!attributes_ || !attributes_->jce_uniAttributes()) return {};
  const auto& map = *attributes_->jce_uniAttributes();
  auto entry = map.find(std::string(name));
  if (entry == map.end() || entry->second.empty()) return {};
  return entry->second.begin()->first;
}

}  // namespace zozod
