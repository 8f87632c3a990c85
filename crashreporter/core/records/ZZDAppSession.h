// The session of a report.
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

class ZZDAppSession : public ZZDJceRecord<ZZDAppSession> {
 public:
  static constexpr std::string_view kClassName = "ZZDAppSession";
  static constexpr std::string_view kJceType = "ruz.AppSession";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<std::string>, sessionId, "")
  ZZD_JCE_PROPERTY(std::optional<std::vector<std::string>>, events)
};

}  // namespace zozod
