// Keys carried with the upload strategy.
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

class ZZDRuzSecurity : public ZZDJceRecord<ZZDRuzSecurity> {
 public:
  static constexpr std::string_view kClassName = "ZZDRuzSecurity";
  static constexpr std::string_view kJceType = "ruz.RuzSecurity";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<std::string>, encKey, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, encPubKey, "")
};

}  // namespace zozod
