// The packet structure that wraps every upload and reply: fields at tags 1 to 10, all required,
// written by its own code rather than by a field table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/jce/ZZDJceObject.h"

namespace zozod {

class ZZDRequestPacket : public ZZDJceObject {
 public:
  using StringMap = std::map<std::string, std::string>;

  // A new packet: version 2, request id = now in seconds since 2001-01-01 as a signed 32-bit
  // integer, everything else empty or 0.
  ZZDRequestPacket();

  std::string_view className() const override { return "ZZDRequestPacket"; }
  void pack(ZZDJceOutputStreamV2& out) const override;
  void unpack(ZZDJceInputStreamV2& in) override;

  int16_t iVersion() const { return iVersion_; }
  void setIVersion(int16_t value) { iVersion_ = value; }
  int16_t cPacketType() const { return cPacketType_; }
  void setCPacketType(int16_t value) { cPacketType_ = value; }
  int32_t iMessageType() const { return iMessageType_; }
  void setIMessageType(int32_t value) { iMessageType_ = value; }
  int32_t iRequestId() const { return iRequestId_; }
  void setIRequestId(int32_t value) { iRequestId_ = value; }
  const std::string& sServantName() const { return sServantName_; }
  void setSServantName(std::string value) { sServantName_ = std::move(value); }
  const std::string& sFuncName() const { return sFuncName_; }
  void setSFuncName(std::string value) { sFuncName_ = std::move(value); }
  const Bytes& sBuffer() const { return sBuffer_; }
  void setSBuffer(Bytes value) { sBuffer_ = std::move(value); }
  int32_t iTimeout() const { return iTimeout_; }
  void setITimeout(int32_t value) { iTimeout_ = value; }
  const StringMap& context() const { return context_; }
  void setContext(StringMap value) { context_ = std::move(value); }
  const StringMap& status() const { return status_; }
  void setStatus(StringMap value) { status_ = std::move(value); }

 protected:
  // The fields, with `buffer` written at tag 7.
  void packFields(ZZDJceOutputStreamV2& out, ByteView buffer) const;

 private:
  int16_t iVersion_ = 2;
  int16_t cPacketType_ = 0;
  int32_t iMessageType_ = 0;
  int32_t iRequestId_ = 0;
  std::string sServantName_;
  std::string sFuncName_;
  Bytes sBuffer_;
  int32_t iTimeout_ = 0;
  StringMap context_;
  StringMap status_;
};

}  // namespace zozod
