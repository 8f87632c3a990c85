// The crash, stall and extension-crash upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"
#include "core/records/ZZDExceptionUpload.h"

namespace zozod {

class ZZDExceptionUploadPackage : public ZZDJceRecord<ZZDExceptionUploadPackage> {
 public:
  static constexpr std::string_view kClassName = "ZZDExceptionUploadPackage";
  static constexpr std::string_view kJceType = "ruz.ExceptionUploadPackage";
  static const ZZDJceFieldTable& fieldTable();

  ZZD_JCE_PROPERTY(std::optional<std::vector<std::shared_ptr<ZZDExceptionUpload>>>, list,
                   std::in_place)
};

}  // namespace zozod
