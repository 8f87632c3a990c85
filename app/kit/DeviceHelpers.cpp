/*
 * Turns raw figures from sys::DeviceFacts and ui::Device into the values callers use. Disk and
 * memory figures pass through one helper that maps a failed read to -1, and the memory readers
 * differ just in the field they pick. DeviceInformation caches no figure, so two calls describe
 * two moments. The free functions for version, form factor and model keep their first answer for
 * the life of the process.
 */
#include "kit/DeviceHelpers.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "base/Clock.h"
#include "base/Strings.h"
#include "ui/app/Device.h"

namespace farview::kit {

namespace {

// A count above the int64_t maximum also gives -1, since the cast would otherwise yield a negative
// size.
int64_t signedOrUnreadable(std::optional<uint64_t> value) {
  if (!value || *value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
  return static_cast<int64_t>(*value);
}

}  // namespace

double systemVersionFromText(std::string_view text) { return base::doubleValue(text); }

std::filesystem::path homeDirectory() {
  // An unset HOME and an empty one are treated alike; the root directory still gives the disk
  // readers a path to ask about.
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

DeviceInformation::DeviceInformation(sys::DeviceFacts facts, std::filesystem::path diskPath)
    : facts_(std::move(facts)), diskPath_(std::move(diskPath)) {}

// Sources are tried in order of how well they name the product; with none readable the result is
// an empty string.
std::string DeviceInformation::machineModel() const {
  if (auto product = facts_.productName()) return *product;
  if (auto name = facts_.uname()) return name->machine;
  return {};
}

uint64_t DeviceInformation::getNetworkTrafficBytes(unsigned mask) const {
  // Indexed by bit: cellular, Wi-Fi and peer-to-peer, each sent then received.
  uint64_t sums[6] = {};
  // The slot number is the bit number: "en" is kind 1, so sent bytes go to slot 2 and received to
  // slot 3, which are masks 4 and 8. Keep this in step with NetworkTrafficType.
  for (const auto& interface : facts_.interfaceTraffic()) {
    int kind = -1;
    if (interface.name.starts_with("en")) {
      kind = 1;
    } else if (interface.name.starts_with("awdl")) {
      kind = 2;
    } else if (interface.name.starts_with("pdp_ip")) {
      kind = 0;
    }
    if (kind < 0) continue;
    sums[kind * 2] += interface.sentBytes;
    sums[kind * 2 + 1] += interface.receivedBytes;
  }
  uint64_t total = 0;
  // Mask bits above the sixth are ignored, and a mask of 0 gives 0.
  for (unsigned bit = 0; bit < 6; ++bit) {
    if (mask & (1u << bit)) total += sums[bit];
  }
  return total;
}

std::optional<double> DeviceInformation::systemUptime() const {
  auto uptime = sys::DeviceFacts::uptimeSeconds();
  if (!uptime) return std::nullopt;
  // With a wall time of 1000 and an uptime of 400 the result is 600. Setting the wall clock moves
  // it.
  return base::Clock::wallTime() - *uptime;
}

int64_t DeviceInformation::diskSpace() const {
  auto space = sys::DeviceFacts::diskSpace(diskPath_);
  return signedOrUnreadable(space ? std::optional(space->totalBytes) : std::nullopt);
}

int64_t DeviceInformation::diskSpaceFree() const {
  auto space = sys::DeviceFacts::diskSpace(diskPath_);
  return signedOrUnreadable(space ? std::optional(space->freeBytes) : std::nullopt);
}

int64_t DeviceInformation::diskSpaceUsed() const {
  // Total and free come from separate reads, so they may disagree; a free figure above the total
  // gives -1 instead of a negative size.
  const int64_t total = diskSpace();
  const int64_t free = diskSpaceFree();
  if (total < 0 || free < 0 || total < free) return -1;
  return total - free;
}

// Reads the memory figures afresh and hands them to pick, which returns one byte count. Pick is
// not called when the read fails.
template <typename Pick>
int64_t DeviceInformation::memory(Pick pick) const {
  auto info = facts_.memoryInfo();
  return signedOrUnreadable(info ? std::optional<uint64_t>(pick(*info)) : std::nullopt);
}

using Memory = sys::DeviceFacts::MemoryInfo;
int64_t DeviceInformation::memoryTotal() const {
  return memory([](const Memory& m) { return m.totalBytes; });
}
int64_t DeviceInformation::memoryUsed() const {
  return memory(
      [](const Memory& m) { return m.activeBytes + m.inactiveBytes + m.unevictableBytes; });
}
int64_t DeviceInformation::memoryFree() const {
  return memory([](const Memory& m) { return m.freeBytes; });
}
int64_t DeviceInformation::memoryActive() const {
  return memory([](const Memory& m) { return m.activeBytes; });
}
int64_t DeviceInformation::memoryInactive() const {
  return memory([](const Memory& m) { return m.inactiveBytes; });
}
int64_t DeviceInformation::memoryWired() const {
  return memory([](const Memory& m) { return m.unevictableBytes; });
}
// Goes through the reader although the figure is constant, so that unreadable memory still gives
// -1.
int64_t DeviceInformation::memoryPurgable() const {
  return memory([](const Memory&) { return uint64_t{0}; });
}

unsigned DeviceInformation::cpuCount() const { return sys::DeviceFacts::processorCount(); }

std::vector<float> DeviceInformation::cpuUsagePerProcessor() const {
  std::vector<float> loads;
  for (const auto& ticks : facts_.processorTicks()) {
    const double inUse = static_cast<double>(ticks.user + ticks.nice + ticks.system);
    const double total = inUse + static_cast<double>(ticks.idle);
    // A processor with no ticks at all counts as idle, which avoids dividing zero by zero.
    loads.push_back(total > 0 ? static_cast<float>(inUse / total) : 0.0f);
  }
  return loads;
}

float DeviceInformation::cpuUsage() const {
  const auto loads = cpuUsagePerProcessor();
  // Keeps "no data" apart from an idle machine, whose sum is 0.
  if (loads.empty()) return -1;
  float sum = 0;
  for (float load : loads) sum += load;
  return sum;
}

double systemVersion() {
  // Worked out on the first call, so the device must already report its version by then.
  static const double version = systemVersionFromText(ui::Device::current()->systemVersion());
  return version;
}

bool isPad() {
  static const bool pad =
      ui::Device::current()->userInterfaceIdiom() == ui::UserInterfaceIdiom::kPad;
  return pad;
}

bool canMakePhoneCalls() { return false; }

std::string machineModel() {
  static const std::string model = DeviceInformation().machineModel();
  return model;
}

std::optional<std::string> ipAddressWithIfaName(std::string_view name) {
  return sys::DeviceFacts::interfaceAddress(name);
}

// Asks for one exact name, unlike the traffic counters, which class interfaces by prefix.
std::optional<std::string> ipAddressWIFI() { return ipAddressWithIfaName("en0"); }
std::optional<std::string> ipAddressCell() { return ipAddressWithIfaName("pdp_ip0"); }

}  // namespace farview::kit
