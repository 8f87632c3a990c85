// Facts about the device: system version, form factor, model, addresses, traffic counters, boot
// time, disk, memory and processor load. Values that cannot change are worked out once; the rest
// are read at each call. Sizes are bytes, and -1 means "cannot be read".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/DeviceFacts.h"

namespace farview::kit {

// Network traffic bits for getNetworkTrafficBytes().
enum NetworkTrafficType : unsigned {
  kNetworkTrafficCellularSent = 1u << 0,
  kNetworkTrafficCellularReceived = 1u << 1,
  kNetworkTrafficWiFiSent = 1u << 2,
  kNetworkTrafficWiFiReceived = 1u << 3,
  kNetworkTrafficPeerSent = 1u << 4,
  kNetworkTrafficPeerReceived = 1u << 5,
};

// A version text read as a number: "17.0.1" gives 17.0.
double systemVersionFromText(std::string_view text);

std::filesystem::path homeDirectory();

// The readers over one set of device facts, so tests can point them at a fixture root.
class DeviceInformation {
 public:
  // Disk figures are of the file system holding diskPath (the home directory by default).
  explicit DeviceInformation(sys::DeviceFacts facts = sys::DeviceFacts(),
                             std::filesystem::path diskPath = homeDirectory());

  // The DMI product name, else the device-tree model, else the kernel's machine name.
  std::string machineModel() const;
  // The sum of the chosen counters over the interfaces classed by name prefix: "en" Wi-Fi,
  // "awdl" peer-to-peer, "pdp_ip" cellular; others are not counted. The kernel's counters are
  // 64 bits wide, so totals need no wrap carrying.
  uint64_t getNetworkTrafficBytes(unsigned mask) const;
  // Seconds since 1970 at which the system started.
  std::optional<double> systemUptime() const;
  int64_t diskSpace() const;
  int64_t diskSpaceFree() const;
  int64_t diskSpaceUsed() const;
  int64_t memoryTotal() const;
  int64_t memoryUsed() const;
  int64_t memoryFree() const;
  int64_t memoryActive() const;
  int64_t memoryInactive() const;
  // Memory the kernel may not evict.
  int64_t memoryWired() const;
  // Nothing on this system is purgeable in that sense: 0 when memory can be read.
  int64_t memoryPurgable() const;
  unsigned cpuCount() const;
  // (user + nice + system) / (that + idle) per processor, since boot; empty when unreadable.
  std::vector<float> cpuUsagePerProcessor() const;
  // The sum of the per-processor loads; -1 when there are none.
  float cpuUsage() const;

 private:
  template <typename Pick>
  int64_t memory(Pick pick) const;

  sys::DeviceFacts facts_;
  std::filesystem::path diskPath_;
};

// The system version (ui::Device's), once.
double systemVersion();
bool isPad();
// There is no telephony here: always false.
bool canMakePhoneCalls();
// Of the running machine, once.
std::string machineModel();
// The first IPv4 or IPv6 address of the named interface; empty for an empty name.
std::optional<std::string> ipAddressWithIfaName(std::string_view name);
std::optional<std::string> ipAddressWIFI();
std::optional<std::string> ipAddressCell();

}  // namespace farview::kit
