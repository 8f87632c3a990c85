// The upload of start records: each new record joins the stored package (the newest 50 kept),
// which is stored again and sent with command 641 when the strategy's count or interval says so.
#pragma once

#include <memory>
#include <mutex>

#include "core/records/RuzRecords.h"
#include "core/upload/ZZDCommonUploadLogic.h"

namespace zozod {

class ZZDAnalyticsLogic : public ZZDCommonUploadLogic {
 public:
  static constexpr size_t kMaxRecords = 50;

  // A null record sends what is stored.
  explicit ZZDAnalyticsLogic(std::shared_ptr<ZZDSummaryInfo> summaryInfo);

  std::shared_ptr<ZZDJceObjectV2> jceModel() override;
  bool shouldPersist() override { return true; }
  bool shouldUpload() override;
  std::string persistFileKey() override;
  int persistType() override;
  std::string jceCMDString() override { return "641"; }
  void persistentSuccessed(bool success) override;
  void reportSuccessed(bool success) override;

  // The stored package (sorted by start time, the newest 50), or a new one of type 1.
  std::shared_ptr<ZZDUserInfoPackage> userInfoPackage();
  const std::shared_ptr<ZZDSummaryInfo>& summaryInfo() const { return summaryInfo_; }

 private:
  std::mutex mutex_;
  std::shared_ptr<ZZDUserInfoPackage> package_;
  std::shared_ptr<ZZDSummaryInfo> summaryInfo_;
};

}  // namespace zozod
