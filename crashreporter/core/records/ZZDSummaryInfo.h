// One application start or custom report of the analytics package.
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

class ZZDSummaryInfo : public ZZDJceRecord<ZZDSummaryInfo> {
 public:
  static constexpr std::string_view kClassName = "ZZDSummaryInfo";
  static constexpr std::string_view kJceType = "ruz.SummaryInfo";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(int64_t, startTime, 0)
  ZZD_JCE_PROPERTY(int8_t, startType, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, userId, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, proceName, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, sessionId, "")
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
  ZZD_JCE_PROPERTY(std::optional<std::string>, gatewayIp, "")
  ZZD_JCE_PROPERTY(bool, coldStart, true)
};

}  // namespace zozod
