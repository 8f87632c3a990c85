// The upload logic of records relayed from helper programs: a logic made with a record stores it
// with the others (newest 20 kept); one made without sends what is stored, with command 631.
#pragma once

#include <memory>

#include "core/records/RuzRecords.h"
#include "modules/crash/ZZDCrashLogic.h"

namespace zozod {

class ZZDExtensionLogic : public ZZDCrashLogic {
 public:
  explicit ZZDExtensionLogic(std::shared_ptr<ZZDExceptionUpload> record)
      : ZZDCrashLogic(std::move(record)) {}

  std::string persistFileKey() override;
  bool shouldUpload() override { return !isCrashed(); }
};

}  // namespace zozod
