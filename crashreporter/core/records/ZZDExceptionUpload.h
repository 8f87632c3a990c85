// One crash or stall report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"
#include "core/records/ZZDAppInfo.h"
#include "core/records/ZZDAppSession.h"
#include "core/records/ZZDAttachment.h"

namespace zozod {

class ZZDExceptionUpload : public ZZDJceRecord<ZZDExceptionUpload> {
 public:
  static constexpr std::string_view kClassName = "ZZDExceptionUpload";
  static constexpr std::string_view kJceType = "ruz.ExceptionUpload";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<std::string>, type, "")
  ZZD_JCE_PROPERTY(int64_t, crashTime, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, expName, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, expMessage, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, expAddr, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, crashThread, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, callStack, "")
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, allStacks)
  ZZD_JCE_PROPERTY(std::optional<std::string>, expuid, "")
  ZZD_JCE_PROPERTY(std::shared_ptr<ZZDAppSession>, session)
  ZZD_JCE_PROPERTY(int32_t, crashCount, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, userid, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, deviceId, "")
  ZZD_JCE_PROPERTY(std::shared_ptr<ZZDAppInfo>, appInfo)
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::shared_ptr<ZZDAppInfo>>>, libInfos)
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::shared_ptr<ZZDAppInfo>>>, plugins)
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::shared_ptr<ZZDAttachment>>>, attaches)
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, userMap)
  ZZD_JCE_PROPERTY(std::optional<std::string>, gatewayIp, "")
  ZZD_JCE_PROPERTY(bool, coldStart, true)
};

}  // namespace zozod
