// What the SDK reports about the machine: the device id (kept across launches in the store and
// the keychain), the collector's qIMEI, the vendor id, system version and build, model,
// architecture, disk, memory and process figures, boot time and country code.
//
// Thread-safe: cached facts are filled once under a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sys/DeviceFacts.h"

namespace zozod {

// The 56-byte memory record kept in the state file.
struct ZZDProcessMemoryRecord {
  uint64_t unused = 0;  // the state file keeps its magic here
  double timestamp = 0;
  uint64_t residentBytes = 0;
  uint64_t virtualBytes = 0;
  int32_t faults = 0;
  int32_t pageins = 0;
  int32_t cowFaults = 0;  // Linux counts none
  int32_t userSeconds = 0;
  int32_t systemSeconds = 0;
  int32_t unused2 = 0;
};
static_assert(sizeof(ZZDProcessMemoryRecord) == 56);

class ZZDDevice {
 public:
  static std::shared_ptr<ZZDDevice> currentDevice();
  // Tests: replaces the shared device (null: a fresh one on next use); returns the old one.
  static std::shared_ptr<ZZDDevice> exchangeShared(std::shared_ptr<ZZDDevice> device);

  ZZDDevice();
  explicit ZZDDevice(sys::DeviceFacts facts);

  bool developmentDevice() const;
  void setDevelopmentDevice(bool development);

  // Worked out once: the stored id, else the keychain's, else a new one (the vendor id), which
  // is then kept in the keychain and the store and marks this launch as a first installation.
  std::string deviceIdentifier();
  std::string qIMEI();
  void setQIMEI(const std::string& qimei);
  std::string generateDeviceID();
  static std::optional<std::string> deviceIDFromKeychain();
  static std::optional<std::string> qIMEIFromKeychain();
  // An id for this machine and this vendor: HMAC-SHA256 keyed by the machine id over
  // "org.farview", 16 bytes as an upper-case UUID, so the machine id itself never leaves; else a
  // random UUID kept in the keychain; "unknown" when neither works.
  std::string idfv();
  std::string idfvHash();

  std::string systemVersion();
  std::string systemVersionCode();
  std::string fullSystemVersion();
  std::string hardwareModel();
  std::string cpuArch();

  std::string freeDiskSpace();
  std::string totalDiskSpace();
  std::string freeMemeory();
  std::string totalMemeory();
  std::string getProcessMemoryUsage();
  bool getProcessMemoryInfo(ZZDProcessMemoryRecord* record);
  static std::string getProcessMemoryInfoStr(const ZZDProcessMemoryRecord* record);
  // Seconds since 1970.
  std::optional<int64_t> systemBootTime();
  // A text that names the current boot; nothing when the system does not tell.
  std::optional<std::string> systemBootIdentity();
  std::string countryCode();

  const sys::DeviceFacts& facts() const { return facts_; }

 private:
  sys::DeviceFacts facts_;
  mutable std::mutex mutex_;
  bool developmentDevice_ = false;
  std::optional<std::string> deviceIdentifier_;
  std::optional<std::string> qIMEI_;
  std::optional<std::string> idfv_;
};

}  // namespace zozod
