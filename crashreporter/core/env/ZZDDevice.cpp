/*
 * Turns raw machine facts, the persistent store and the keychain into the values the SDK reports.
 * The three ids share one pattern: look for a cached answer under mutex_, release it for the slow
 * lookups, then lock again and keep whichever answer was cached first. A new device id comes
 * through generateDeviceID from idfv, which takes the same mutex, so no lookup may run with it
 * held. The system, disk and memory getters cache nothing here and put "unknown", "0" or an empty
 * string in place of a missing fact.
 */
#include "core/env/ZZDDevice.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cinttypes>
#include <cstdio>

#include "base/Container.h"
#include "base/DispatchQueue.h"
#include "core/env/ZZDBundle.h"
#include "base/Clock.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "core/util/ZZDKeychainUtils.h"
#include "sys/ElfImages.h"

namespace zozod {
namespace {

// Account and service together address a keychain entry. Changing either one would make the
// lookups below miss ids saved by earlier launches, and a machine could then be given a new device
// id.
constexpr const char* kDeviceAccount = "ruz.openuuid";
constexpr const char* kDeviceService = "ruz.service";
constexpr const char* kQimeiAccount = "ruz.qimei";
constexpr const char* kQimeiService = "duvuzar.roz.analytics";
// Where the vendor id lives when there is no machine id to derive it from.
constexpr const char* kVendorAccount = "ruz.idfv";

std::mutex gSharedDeviceMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDDevice>& gSharedDevice = *new std::shared_ptr<ZZDDevice>;

// Needs at least 16 readable bytes. They become 32 hex digits cut 8-4-4-4-12, so with the four
// dashes the text is 36 characters long.
std::string uuidFromBytes(const uint8_t* bytes) {
  std::string hex = ZZDHelper::hexString(ByteView(bytes, 16), true);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// Takes the strings by value and moves them into the task, which may run long after the caller has
// returned. The caller never learns of a failure; it is just logged.
void storeInKeychainLater(std::string account, std::string service, std::string value) {
  base::DispatchQueue::global(base::DispatchQueue::Priority::kBackground)
      .async([account = std::move(account), service = std::move(service),
              value = std::move(value)] {
        ZZDError error;
        if (!ZZDKeychainUtils::storeUsername(account, value, service, true, &error)) {
          ZZDConstants::consoleLogf("[Zozod][Debug] keychain write error %s",
                                    error.localizedDescription.c_str());
        }
      });
}

}  // namespace

std::shared_ptr<ZZDDevice> ZZDDevice::currentDevice() {
  // Creation happens under the lock, so threads racing for the first call share one device and
  // with it one set of cached ids.
  std::lock_guard lock(gSharedDeviceMutex);
  if (!gSharedDevice) gSharedDevice = std::make_shared<ZZDDevice>();
  return gSharedDevice;
}

std::shared_ptr<ZZDDevice> ZZDDevice::exchangeShared(std::shared_ptr<ZZDDevice> device) {
  std::lock_guard lock(gSharedDeviceMutex);
  // After the swap the parameter holds the old device, which goes back to the caller; null is
  // returned when none had been created.
  std::swap(gSharedDevice, device);
  return device;
}

ZZDDevice::ZZDDevice() = default;
ZZDDevice::ZZDDevice(sys::DeviceFacts facts) : facts_(std::move(facts)) {}

bool ZZDDevice::developmentDevice() const {
  std::lock_guard lock(mutex_);
  return developmentDevice_;
}

void ZZDDevice::setDevelopmentDevice(bool development) {
  std::lock_guard lock(mutex_);
  developmentDevice_ = development;
}

std::string ZZDDevice::deviceIdentifier() {
  {
    std::lock_guard lock(mutex_);
    if (deviceIdentifier_) return *deviceIdentifier_;
  }
  // The lock is released by now on purpose: generateDeviceID below calls idfv, which locks mutex_
  // itself, and std::mutex must not be locked twice by one thread.
  auto store = ZZDDataManager::sharedManager();
  std::string id = store->fetchStringForKey(ZZDPersistentDeviceId);
  if (id.empty()) {
    // An id found in the keychain is used as it is: it is not copied to the store, and this launch
    // is not marked as a first installation. Those steps belong to a newly generated id.
    if (auto fromKeychain = deviceIDFromKeychain(); fromKeychain && !fromKeychain->empty()) {
      id = *fromKeychain;
    }
  }
  if (id.empty()) {
    id = generateDeviceID();
    if (!id.empty()) {
      storeInKeychainLater(kDeviceAccount, kDeviceService, id);
      store->persistValue(id, ZZDPersistentDeviceId);
      store->saveValue(true, ZZDTemporaryValueIsFirstTimeInstallation);
    }
  }
  std::lock_guard lock(mutex_);
  // Another thread may have finished first while the lock was free. Its answer is kept and
  // returned here too, so callers never see two different ids from one device object.
  if (!deviceIdentifier_) deviceIdentifier_ = id;  // the first answer stays for the process
  return *deviceIdentifier_;
}

std::string ZZDDevice::generateDeviceID() {
  std::string vendor = idfv();
  // "unknown" is what idfv gives when it could neither derive nor keep an id. Used as a device id
  // it would be the same on each such machine, so a random UUID takes its place.
  if (!vendor.empty() && vendor != "unknown") return vendor;
  return ZZDHelper::generateUUID();
}

std::optional<std::string> ZZDDevice::deviceIDFromKeychain() {
  ZZDError error;
  auto value = ZZDKeychainUtils::getPasswordForUsername(kDeviceAccount, kDeviceService, &error);
  // An error is only logged; the caller gets whatever the lookup returned and goes on to the next
  // source when that is empty.
  if (error.code != 0) {
    ZZDConstants::consoleLogf("[Zozod][Debug] get device id from keychain error %s",
                              error.localizedDescription.c_str());
  }
  return value;
}

std::optional<std::string> ZZDDevice::qIMEIFromKeychain() {
  ZZDError error;
  auto value = ZZDKeychainUtils::getPasswordForUsername(kQimeiAccount, kQimeiService, &error);
  if (error.code != 0) {
    ZZDConstants::consoleLogf("[Zozod][Debug] get qimei from keychain error %s",
                              error.localizedDescription.c_str());
  } else {
    ZZDConstants::consoleLogf("[Zozod][Debug] get qimei from keychain %s",
                              value.value_or("").c_str());
  }
  return value;
}

std::string ZZDDevice::qIMEI() {
  {
    std::lock_guard lock(mutex_);
    if (qIMEI_) return *qIMEI_;
  }
  std::string value = ZZDDataManager::sharedManager()->fetchStringForKey(ZZDPersistentQIMEI);
  // The store is asked first and the keychain only when it has nothing. If both are empty, the
  // empty string is cached as well, and later calls return it without another lookup until
  // setQIMEI replaces it.
  if (value.empty()) value = qIMEIFromKeychain().value_or("");
  std::lock_guard lock(mutex_);
  if (!qIMEI_) qIMEI_ = value;
  return *qIMEI_;
}

void ZZDDevice::setQIMEI(const std::string& qimei) {
  {
    std::lock_guard lock(mutex_);
    qIMEI_ = qimei;
  }
  // An empty value changes just the cached copy. The store and the keychain keep what they had, so
  // a later launch can read the earlier value again.
  if (qimei.empty()) return;
  storeInKeychainLater(kQimeiAccount, kQimeiService, qimei);
  ZZDDataManager::sharedManager()->persistValue(qimei, ZZDPersistentQIMEI);
}

std::string ZZDDevice::idfv() {
  {
    std::lock_guard lock(mutex_);
    if (idfv_) return *idfv_;
  }
  std::string value;
  // The machine id is the HMAC key and the fixed text is the message, so the same machine id gives
  // the same result each time with nothing to store. The message length is sizeof minus 1 to leave
  // out the terminating zero; counting it would change the ids.
  if (auto machineId = facts_.machineId()) {
    static constexpr char kMessage[] = "org.farview";
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 yields 32 bytes, of which uuidFromBytes reads the first 16; the length check guards
    // that read.
    if (HMAC(EVP_sha256(), machineId->data(), static_cast<int>(machineId->size()),
             reinterpret_cast<const uint8_t*>(kMessage), sizeof kMessage - 1, digest, &length) &&
        length >= 16) {
      value = uuidFromBytes(digest);
    }
  }
  if (value.empty()) {
    auto kept = ZZDKeychainUtils::getPasswordForUsername(kVendorAccount, kDeviceService);
    if (kept && !kept->empty()) {
      value = *kept;
    } else {
      value = ZZDHelper::generateUUID();
      // This write is done at once rather than through storeInKeychainLater because its outcome
      // matters: a random id that could not be kept would differ at the next launch, so "unknown"
      // is reported instead.
      if (!ZZDKeychainUtils::storeUsername(kVendorAccount, value, kDeviceService, true)) {
        value = "unknown";
      }
    }
  }
  std::lock_guard lock(mutex_);
  if (!idfv_) idfv_ = value;
  return *idfv_;
}

std::string ZZDDevice::idfvHash() {
  // Joining the bundle identifier to the vendor id before hashing gives two applications on one
  // machine different hashes.
  return ZZDHelper::MD5(idfv() + ZZDBundle::currentBundle()->bundleIdentifier());
}

std::string ZZDDevice::systemVersion() { return facts_.osVersionId().value_or("unknown"); }

std::string ZZDDevice::systemVersionCode() {
  auto name = facts_.uname();
  return name ? name->release : "";
}

std::string ZZDDevice::fullSystemVersion() {
  // With version "12" and kernel release "6.1.0-18-amd64" this gives "12 (6.1.0-18-amd64)"; with
  // neither known it gives "unknown ()".
  return systemVersion() + " (" + systemVersionCode() + ")";
}

std::string ZZDDevice::hardwareModel() {
  // The product name is preferred; the machine field of uname, such as "x86_64", stands in when
  // there is none.
  if (auto product = facts_.productName()) return *product;
  auto name = facts_.uname();
  return name ? name->machine : "";
}

std::string ZZDDevice::cpuArch() {
  auto name = facts_.uname();
  if (!name) return "";
  // Linux calls 64-bit ARM "aarch64"; both spellings are reported as "arm64". Other names pass
  // through unchanged.
  if (name->machine == "aarch64" || name->machine == "arm64") return "arm64";
  return name->machine;
}

std::string ZZDDevice::freeDiskSpace() {
  auto space = sys::DeviceFacts::diskSpace(base::Container::documentsDirectory());
  return space ? std::to_string(space->freeBytes) : "0";
}

std::string ZZDDevice::totalDiskSpace() {
  auto space = sys::DeviceFacts::diskSpace(base::Container::root());
  return space ? std::to_string(space->totalBytes) : "0";
}

std::string ZZDDevice::freeMemeory() {
  auto memory = sys::DeviceFacts::systemMemory();
  return memory ? std::to_string(memory->freeBytes) : "";
}

std::string ZZDDevice::totalMemeory() {
  auto memory = sys::DeviceFacts::systemMemory();
  return memory ? std::to_string(memory->totalBytes) : "0";
}

std::string ZZDDevice::getProcessMemoryUsage() {
  auto resident = facts_.processStatusBytes("VmRSS");
  if (!resident) {
    ZZDConstants::consoleLog("[Zozod][Debug] Error with task_info()");
    return "0";
  }
  return std::to_string(*resident);
}

bool ZZDDevice::getProcessMemoryInfo(ZZDProcessMemoryRecord* record) {
  if (!record) return false;
  auto memory = facts_.processMemory();
  auto usage = sys::DeviceFacts::processUsage();
  // Both readings are checked before the first field is written, so a false result leaves the
  // caller's record untouched.
  if (!memory || !usage) return false;
  record->timestamp = base::Clock::wallTime();
  record->residentBytes = memory->residentBytes;
  record->virtualBytes = memory->virtualBytes;
  // Minor and major faults are added here, while pageins takes the major ones alone: 100 minor and
  // 5 major give 105 faults and 5 page-ins. The casts narrow the counts to the record's 32-bit
  // fields.
  record->faults = static_cast<int32_t>(usage->minorFaults + usage->majorFaults);
  record->pageins = static_cast<int32_t>(usage->majorFaults);
  record->cowFaults = 0;
  record->userSeconds = static_cast<int32_t>(usage->userSeconds);  // whole seconds
  record->systemSeconds = static_cast<int32_t>(usage->systemSeconds);
  return true;
}

std::string ZZDDevice::getProcessMemoryInfoStr(const ZZDProcessMemoryRecord* r) {
  if (!r) return "";
  char text[1024];
  // The format "%.0f" rounds the timestamp to a whole number, so 12.75 prints as 13. Labels are
  // padded so that the colons line up, and a test compares the text exactly.
  std::snprintf(text, sizeof text,
                "\n                        timestamp : %.0f\n"
                "            resident memory bytes : %" PRIu64 "\n"
                "             virtual memory bytes : %" PRIu64 "\n"
                "                      page faults : %d\n"
                "                         page-ins : %d\n"
                "             copy-on-write faults : %d\n"
                "                user time in task : %d\n"
                "              system time in task : %d\n",
                r->timestamp, r->residentBytes, r->virtualBytes, r->faults, r->pageins,
                r->cowFaults, r->userSeconds, r->systemSeconds);
  return text;
}

std::optional<int64_t> ZZDDevice::systemBootTime() { return facts_.bootTime(); }

std::optional<std::string> ZZDDevice::systemBootIdentity() { return facts_.bootId(); }

std::string ZZDDevice::countryCode() { return facts_.localeTerritory(); }

}  // namespace zozod
