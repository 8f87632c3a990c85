// The upload logic of main-thread stall records: the crash logic's package under its own key and
// folder. A new stall record is only stored; it goes out with the next pending send (a logic
// without a record) or when an upload is asked for by hand.
#pragma once

#include <atomic>
#include <memory>

#include "modules/crash/ZZDCrashLogic.h"

namespace zozod {

class ZZDBlockLogic : public ZZDCrashLogic {
 public:
  using ZZDCrashLogic::ZZDCrashLogic;

  bool manualUploadTag() const { return manualUploadTag_.load(); }
  void setManualUploadTag(bool tag) { manualUploadTag_.store(tag); }

  std::string persistFileKey() override;
  int persistType() override;
  bool shouldUpload() override;
  void persistentSuccessed(bool success) override;
  void reportSuccessed(bool success) override;

 private:
  std::atomic<bool> manualUploadTag_{false};
};

}  // namespace zozod
