// The server's answer to every upload.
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

class ZZDResponsePkg : public ZZDJceRecord<ZZDResponsePkg> {
 public:
  static constexpr std::string_view kClassName = "ZZDResponsePkg";
  static constexpr std::string_view kJceType = "ruz.ResponsePkg";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(int8_t, result, 0)
  ZZD_JCE_PROPERTY(int32_t, cmd, 0)
  ZZD_JCE_PROPERTY(std::optional<Bytes>, sBuffer)
  ZZD_JCE_PROPERTY(std::optional<std::string>, gatewayIp, "")
  ZZD_JCE_PROPERTY(int64_t, serverTime, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, status, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, qimei, "")
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
};

}  // namespace zozod
