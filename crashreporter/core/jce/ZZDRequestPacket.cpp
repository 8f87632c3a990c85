#include "core/jce/ZZDRequestPacket.h"

#include <cmath>

#include "base/Clock.h"
#include "core/jce/ZZDJceCodec.h"
#include "core/manager/ZZDConstants.h"

namespace zozod {

namespace {

int32_t referenceDateSecondsNow() {
  double seconds = std::trunc(base::Clock::wallTime() - ZZDConstants::kReferenceDateOffset);
  // The id is only a label: the low 32 bits are kept.
  return static_cast<int32_t>(static_cast<int64_t>(seconds));
}

template <class T>
void readRequired(ZZDJceInputStreamV2& in, T& out, int tag, const ZZDJceTypeDesc* desc = nullptr) {
  ZZDJceCodec<T>::read(in, out, tag, true, desc);
}

}  // namespace

ZZDRequestPacket::ZZDRequestPacket() : iRequestId_(referenceDateSecondsNow()) {}

void ZZDRequestPacket::pack(ZZDJceOutputStreamV2& out) const { packFields(out, sBuffer_); }

void ZZDRequestPacket::packFields(ZZDJceOutputStreamV2& out, ByteView buffer) const {
  out.writeInt(iVersion_, 1);
  out.writeInt(cPacketType_, 2);
  out.writeInt(iMessageType_, 3);
  out.writeInt(iRequestId_, 4);
  out.writeString(std::string_view(sServantName_), 5);
  out.writeString(std::string_view(sFuncName_), 6);
  out.writeData(buffer, 7);
  out.writeInt(iTimeout_, 8);
  ZZDJceCodec<StringMap>::write(out, context_, 9);
  ZZDJceCodec<StringMap>::write(out, status_, 10);
}

void ZZDRequestPacket::unpack(ZZDJceInputStreamV2& in) {
  static const ZZDJceTypeDesc kStringMap = *ZZDJCEPair::parseExtString("M09ONSStringONSString");
  readRequired(in, iVersion_, 1);
  readRequired(in, cPacketType_, 2);
  readRequired(in, iMessageType_, 3);
  readRequired(in, iRequestId_, 4);
  readRequired(in, sServantName_, 5);
  readRequired(in, sFuncName_, 6);
  readRequired(in, sBuffer_, 7);
  readRequired(in, iTimeout_, 8);
  readRequired(in, context_, 9, &kStringMap);
  readRequired(in, status_, 10, &kStringMap);
}

}  // namespace zozod
