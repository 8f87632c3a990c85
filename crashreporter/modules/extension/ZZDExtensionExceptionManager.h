// Relays the exception records helper programs leave for the app: files in ".CrashReporterLite"
// of the group folder (else of Documents), and records a watch companion sends over its session.
// Each becomes a type "105" exception record, stored and sent by ZZDExtensionLogic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/records/RuzRecords.h"
#include "modules/extension/RuzCrashReporterLiteException.h"

namespace zozod {

class ZZDExtensionExceptionManager
    : public ZZDAbstractModule,
      public std::enable_shared_from_this<ZZDExtensionExceptionManager> {
 public:
  static constexpr const char* kFolderName = ".CrashReporterLite";
  // Records older than this are dropped unread; so are unfinished "*.tmp" files of that age.
  static constexpr auto kMaxRecordAge = std::chrono::seconds(604800);
  // A record is a few KiB; anything past this is not one, and is removed unread.
  static constexpr uintmax_t kMaxRecordFileSize = 1024 * 1024;

  static std::shared_ptr<ZZDExtensionExceptionManager> sharedManager();
  static std::shared_ptr<ZZDExtensionExceptionManager> exchangeShared(
      std::shared_ptr<ZZDExtensionExceptionManager> manager);
  // Makes the module known by class name.
  static void registerModule();

  ZZDExtensionExceptionManager();

  std::string moduleClassName() const override { return "ZZDExtensionExceptionManager"; }
  bool enableModule() override;
  bool disableModule() override;

  // Relays the fresh record files and then sends what is stored; off the calling thread.
  void checkAndUpload();
  // Stores one record received from the watch companion.
  void saveException(const std::shared_ptr<RuzCrashReporterLiteException>& exception);
  // Returns once the checks asked for so far are done (files read, logics queued, files that hold
  // no record removed; a record's file goes once its logic stored the record).
  void waitForChecks();

  bool isAppGroupAvailable();
  // <group folder>/.CrashReporterLite, made when missing; empty without a group.
  std::filesystem::path appGroupDirectoryPath();
  std::filesystem::path documentDirectoryPath() const;

  static std::shared_ptr<RuzCrashReporterLiteException> exceptionFromFile(
      const std::filesystem::path& file);
  static std::shared_ptr<ZZDExceptionUpload> packageDataWithException(
      const RuzCrashReporterLiteException& exception);
  static ZZDStringMap packetExtraValues(const RuzCrashReporterLiteException& exception);

 private:
  void check();
  struct FileRecord {
    std::shared_ptr<RuzCrashReporterLiteException> exception;
    std::filesystem::path file;
  };
  // The records of the files young enough to relay, with their files, which stay until the record
  // is stored; every other listed file that may go (too old, too big, unreadable) is removed
  // after all were read.
  std::vector<FileRecord> exceptionsFromOldPath(const std::filesystem::path& folder);

  std::mutex mutex_;
  std::string appGroupIdentifier_;
  std::optional<bool> appGroupAvailable_;
  // Whether a watch session exists (the check would then run without a group folder too); no
  // session is ever found here, so it stays false.
  std::atomic<bool> wcsessionExist_{false};
  std::shared_ptr<base::DispatchQueue> queue_;
};

}  // namespace zozod
