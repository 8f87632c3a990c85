// The upload logic of crash and exception records: merges a new record into the stored package
// (the newest 20 kept), completes it with device and session facts and attachments, and lets the
// common flow store it and send it with command 631.
#pragma once

#include <functional>
#include <memory>

#include "core/ZozodConfig.h"
#include "core/records/RuzRecords.h"
#include "core/upload/ZZDCommonUploadLogic.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/crash/ZZDCrashReport.h"

namespace zozod {

class ZZDCrashLogic : public ZZDCommonUploadLogic {
 public:
  static constexpr size_t kMaxRecords = 20;
  // A null record sends what earlier runs stored.
  explicit ZZDCrashLogic(std::shared_ptr<ZZDExceptionUpload> record);

  std::shared_ptr<ZZDJceObjectV2> jceModel() override;
  bool jceModelAvailable(const ZZDJceObjectV2& model) override;
  std::string persistFileKey() override;
  int persistType() override;
  std::string jceCMDString() override { return "631"; }
  void persistentSuccessed(bool success) override;
  void reportSuccessed(bool success) override;

  bool isCrashed() const { return crashModel_ != nullptr; }
  bool hasCachedFile() const { return hasCachedFile_; }
  // Runs once the record is safe: the package holding it is durably stored, or (when it could not
  // be stored) the collector accepted it. The raw report may go then.
  void setOnPersisted(std::function<void()> block) { onPersisted_ = std::move(block); }
  // Runs once the collector accepted the package.
  void setOnReported(std::function<void()> block) { onReported_ = std::move(block); }

  // Asked for an attachment to a new crash record.
  void setDelegate(std::weak_ptr<ZozodDelegate> delegate) { delegate_ = std::move(delegate); }
  // The crashed process's context: its values stand in for the current ones in the record.
  void setCrashContext(ZZDCrashContext context) { context_ = std::move(context); }

  // The readable text of a crash: this device and program, the logic's record (when it has one)
  // and the report's threads, registers and images.
  std::string generateCrashLog(const ZZDCrashReport& report) const;

  // The stored package with the record merged in; public for tests.
  std::shared_ptr<ZZDExceptionUploadPackage> buildPackage();

 private:
  // The stored package: by the index of file names, else by its fixed name; one that is there
  // but unreadable is set aside. Null when there is none.
  std::shared_ptr<ZZDExceptionUploadPackage> storedPackage(class ZZDDataManager& store);
  void addValueMap(ZZDStringMap& map);
  void addAttachment(ZZDExceptionUpload& record);
  // The use figures of the phase before the record's session.
  ZZDStringMap lastSessionUseInfo() const;

  // The context's value when it has one, else the current one.
  std::string contextOr(const char* key, const std::string& current) const;

  std::shared_ptr<ZZDExceptionUpload> crashModel_;
  ZZDCrashContext context_;
  std::weak_ptr<ZozodDelegate> delegate_;
  std::shared_ptr<ZZDExceptionUploadPackage> package_;
  bool hasCachedFile_ = false;
  std::function<void()> onPersisted_;
  std::function<void()> onReported_;
};

}  // namespace zozod
