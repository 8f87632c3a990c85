// The application image or a library image of a report.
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

class ZZDAppInfo : public ZZDJceRecord<ZZDAppInfo> {
 public:
  static constexpr std::string_view kClassName = "ZZDAppInfo";
  static constexpr std::string_view kJceType = "ruz.AppInfo";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<std::string>, name, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, arch, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, UUID, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, baseAddr, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, ver, "")
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
};

}  // namespace zozod
