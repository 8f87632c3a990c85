// The session-analytics upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"
#include "core/records/ZZDSummaryInfo.h"

namespace zozod {

class ZZDUserInfoPackage : public ZZDJceRecord<ZZDUserInfoPackage> {
 public:
  static constexpr std::string_view kClassName = "ZZDUserInfoPackage";
  static constexpr std::string_view kJceType = "ruz.UserInfoPackage";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(int8_t, type, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, proceName, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, deviceId, "")
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::shared_ptr<ZZDSummaryInfo>>>, list)
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
};

}  // namespace zozod
