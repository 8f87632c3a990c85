// The request envelope of every upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"

namespace zozod {

class ZZDRequestPkg : public ZZDJceRecord<ZZDRequestPkg> {
 public:
  static constexpr std::string_view kClassName = "ZZDRequestPkg";
  static constexpr std::string_view kJceType = "ruz.RequestPkg";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(int32_t, platformId, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, prodId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, bundleId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, version, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, channel, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, sdkVer, "")
  ZZD_JCE_PROPERTY(int32_t, cmd, 0)
  ZZD_JCE_PROPERTY(std::optional<Bytes>, sBuffer, std::in_place)
  ZZD_JCE_PROPERTY(std::optional<std::string>, model, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, osVer, "")
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, reserved)
  ZZD_JCE_PROPERTY(std::optional<std::string>, sessionId, "")
  ZZD_JCE_PROPERTY(int64_t, strategylastUpdateTime, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, sdkId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, deviceId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, apn, "")
  ZZD_JCE_PROPERTY(int64_t, uploadTime, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, imei, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, qimei, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, imsi, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, mac, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, androidId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, networkType, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, idfv, "")
};

}  // namespace zozod
