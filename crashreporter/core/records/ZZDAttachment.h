// A file attached to a report.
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

class ZZDAttachment : public ZZDJceRecord<ZZDAttachment> {
 public:
  static constexpr std::string_view kClassName = "ZZDAttachment";
  static constexpr std::string_view kJceType = "ruz.Attachment";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(int8_t, type, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, fileName, "")
  ZZD_JCE_PROPERTY(std::optional<Bytes>, data)
};

}  // namespace zozod
