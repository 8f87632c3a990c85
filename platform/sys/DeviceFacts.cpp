/*
 * Answers questions about the machine and the process from two kinds of source. The const members
 * work mostly on text files below options_.root: underRoot places the path, readText loads the
 * text, and the caller trims it or scans it line by line. The static members ask the running
 * system directly, so a fixture root does not change their answers. Nothing is cached and no
 * member changes options_, so calls need no order and a repeated call reads its source again.
 */
#include "sys/DeviceFacts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace sys {
namespace {

// Keeps the span between the first and last non-blank: " ab\n" gives first 1, last 2 and so a
// length of 2. Empty or all-blank text returns early, before npos can enter that arithmetic. A NUL
// does not count as a blank.
std::string trim(std::string text) {
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Shell-style value of an os-release line: quotes removed.
std::string unquote(std::string value) {
  // The size check keeps a lone quote character from matching itself as both the opening and the
  // closing one. Quotes that differ from each other stay in place.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

DeviceFacts::DeviceFacts() : DeviceFacts(Options{}) {}
DeviceFacts::DeviceFacts(Options options) : options_(std::move(options)) {}

// relative_path() drops a leading slash. Joining an absolute path with / would discard the root,
// so "/etc/machine-id" would reach the real machine instead of the fixture.
std::filesystem::path DeviceFacts::underRoot(const std::filesystem::path& relative) const {
  return options_.root / relative.relative_path();
}

std::optional<std::string> DeviceFacts::readText(const std::filesystem::path& relative) const {
  std::ifstream in(underRoot(relative), std::ios::binary);
  if (!in) return std::nullopt;
  // Reads into a fixed buffer rather than asking for the file size, because files under proc
  // report a size of 0. A short read sets the stream's fail bit, which is expected here: gcount()
  // tells how much arrived. Longer text is cut at 65536 bytes without notice, and an empty file
  // gives an empty string, not nullopt.
  std::string text(64 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::optional<std::string> DeviceFacts::osReleaseField(std::string_view key) const {
  auto text = readText("etc/os-release");
  // The second file is tried when the first cannot be opened, not when the first merely lacks the
  // key.
  if (!text) text = readText("usr/lib/os-release");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    // Compares the whole text before the first '=', so asking for "ID" does not stop at a
    // VERSION_ID line.
    if (equals == std::string::npos || std::string_view(line).substr(0, equals) != key) continue;
    // Trims before unquoting, since a trailing blank or carriage return would hide the closing
    // quote. The first line with the key decides: if its value is empty, later lines are not
    // tried.
    std::string value = unquote(trim(line.substr(equals + 1)));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> DeviceFacts::osVersionId() const { return osReleaseField("VERSION_ID"); }
std::optional<std::string> DeviceFacts::osId() const { return osReleaseField("ID"); }

std::optional<DeviceFacts::Uname> DeviceFacts::uname() const {
  if (options_.uname) return options_.uname;
  struct utsname name {};
  // The leading :: is needed, as a plain uname here would name this member function.
  if (::uname(&name) != 0) return std::nullopt;
  return Uname{name.sysname, name.release, name.version, name.machine};
}

std::optional<std::string> DeviceFacts::productName() const {
  // The order is the preference. A file that is absent or holds only blanks passes the turn to the
  // next path. Going through c_str() cuts the text at its first NUL, which trim would leave in.
  for (const char* path : {"sys/class/dmi/id/product_name", "proc/device-tree/model"}) {
    if (auto text = readText(path)) {
      // The device-tree model ends in a NUL.
      std::string value = trim(std::string(text->c_str()));
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DeviceFacts::machineId() const {
  auto text = readText("etc/machine-id");
  if (!text) return std::nullopt;
  std::string value = trim(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<DeviceFacts::DiskSpace> DeviceFacts::diskSpace(const std::filesystem::path& path) {
  struct statvfs stats {};
  // Both counts are in units of f_frsize, and the cast widens them before the multiplication so
  // that large disks do not overflow a narrower type.
  if (::statvfs(path.c_str(), &stats) != 0) return std::nullopt;
  return DiskSpace{static_cast<uint64_t>(stats.f_bavail) * stats.f_frsize,
                   static_cast<uint64_t>(stats.f_blocks) * stats.f_frsize};
}

std::optional<DeviceFacts::SystemMemory> DeviceFacts::systemMemory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it has no figure, which the cast would turn into a huge number, so
  // both values must be positive before they are used. Otherwise the total comes from sysinfo,
  // whose counts are in units of mem_unit bytes.
  const uint64_t total = pages > 0 && pageSize > 0
                             ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                             : static_cast<uint64_t>(info.totalram) * info.mem_unit;
  return SystemMemory{static_cast<uint64_t>(info.freeram) * info.mem_unit, total};
}

std::optional<DeviceFacts::ProcessMemory> DeviceFacts::processMemory() const {
  auto text = readText("proc/self/statm");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  uint64_t size = 0, resident = 0;
  // The first two numbers of statm are the total and the resident size, both in pages. They go
  // into the result in the opposite order: with 4096-byte pages, "1000 250" gives 1024000 resident
  // and 4096000 virtual bytes.
  if (!(in >> size >> resident)) return std::nullopt;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return ProcessMemory{resident * page, size * page};
}

std::optional<uint64_t> DeviceFacts::processStatusBytes(std::string_view field) const {
  auto text = readText("proc/self/status");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || std::string_view(line).substr(0, colon) != field) continue;
    std::istringstream value(line.substr(colon + 1));
    uint64_t number = 0;
    std::string unit;
    // A field whose value does not start with a number, such as Name, gives nullopt. A number
    // without a unit leaves unit empty and is returned unscaled: "1024 kB" becomes 1048576, while
    // "7" stays 7.
    if (!(value >> number)) return std::nullopt;
    value >> unit;
    return unit == "kB" ? number * 1024 : number;
  }
  return std::nullopt;
}

std::optional<DeviceFacts::Usage> DeviceFacts::processUsage() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return Usage{usage.ru_minflt, usage.ru_majflt, seconds(usage.ru_utime),
               seconds(usage.ru_stime)};
}

std::optional<std::string> DeviceFacts::bootId() const {
  auto text = readText("proc/sys/kernel/random/boot_id");
  if (!text) return std::nullopt;
  std::string value = trim(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<int64_t> DeviceFacts::bootTime() const {
  auto text = readText("proc/stat");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 tests for a prefix without searching the rest of the line. The prefix
    // is six characters long, hence substr(6) below.
    if (line.rfind("btime ", 0) != 0) continue;
    // stoll throws both for text that is no number and for one out of range; either becomes
    // nullopt here.
    try {
      return std::stoll(line.substr(6));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string DeviceFacts::localeTerritory() const {
  auto lookup = [this](std::string_view name) -> std::optional<std::string> {
    if (options_.environment) return options_.environment(name);
    // A string_view need not end in a NUL, which getenv requires, so the name is copied into a
    // string first.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = lookup(name);
    // An empty variable counts as unset. The first non-empty one decides even without a territory:
    // LC_ALL=C gives "" although LANG may name one.
    if (!value || value->empty()) continue;
    // language[_territory][.codeset][@modifier]
    std::string locale = *value;
    // Codeset and modifier go first, so that an underscore in them is not taken for the
    // territory's. "de_AT@euro" becomes "de_AT", then "AT". Without either mark the position is
    // npos and the whole text is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto underscore = locale.find('_');
    if (underscore == std::string::npos) return {};
    return locale.substr(underscore + 1);
  }
  return {};
}

std::optional<DeviceFacts::MemoryInfo> DeviceFacts::memoryInfo() const {
  auto text = readText("proc/meminfo");
  if (!text) return std::nullopt;
  MemoryInfo info;
  bool sawTotal = false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::istringstream value(line.substr(colon + 1));
    uint64_t number = 0;
    std::string unit;
    // A line that does not parse is skipped, where processStatusBytes would give up. Keys are
    // compared whole, so "Active(anon)" does not overwrite "Active".
    if (!(value >> number)) continue;
    value >> unit;
    const uint64_t bytes = unit == "kB" ? number * 1024 : number;
    if (key == "MemTotal") {
      info.totalBytes = bytes;
      sawTotal = true;
    } else if (key == "MemFree") {
      info.freeBytes = bytes;
    } else if (key == "Active") {
      info.activeBytes = bytes;
    } else if (key == "Inactive") {
      info.inactiveBytes = bytes;
    } else if (key == "Unevictable") {
      info.unevictableBytes = bytes;
    }
  }
  // MemTotal is the one required line; the other figures stay 0 when their lines are missing.
  if (!sawTotal) return std::nullopt;
  return info;
}

std::vector<DeviceFacts::ProcessorTicks> DeviceFacts::processorTicks() const {
  std::vector<ProcessorTicks> ticks;
  auto text = readText("proc/stat");
  if (!text) return ticks;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // "cpu " is the total over all processors; the numbered lines are each one.
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') {
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    ProcessorTicks t;
    // A line short of four numbers is dropped. The name is read to step past it and is not kept,
    // so an index in the result is a place among the parsed lines, not a processor number.
    if (fields >> name >> t.user >> t.nice >> t.system >> t.idle) ticks.push_back(t);
  }
  return ticks;
}

bool DeviceFacts::hasGraphicsDevice() const {
  std::error_code error;
  // With the error code, a missing folder gives an empty listing instead of an exception, and the
  // check for the control device still runs.
  for (const auto& entry : std::filesystem::directory_iterator(underRoot("dev/dri"), error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return std::filesystem::exists(underRoot("dev/nvidiactl"), error);
}

std::vector<DeviceFacts::InterfaceTraffic> DeviceFacts::interfaceTraffic() const {
  std::vector<InterfaceTraffic> traffic;
  std::error_code error;
  const auto directory = underRoot("sys/class/net");
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    auto counter = [&](const char* file) -> std::optional<uint64_t> {
      // Passes the path relative to the root, not entry.path(), because readText puts the root in
      // front itself.
      auto text = readText(std::filesystem::path("sys/class/net") / name / "statistics" / file);
      if (!text) return std::nullopt;
      try {
        return std::stoull(trim(*text));
      } catch (...) {
        return std::nullopt;
      }
    };
    auto received = counter("rx_bytes");
    auto sent = counter("tx_bytes");
    if (received && sent) traffic.push_back({name, *received, *sent});
  }
  // Directory listings come in no fixed order; sorting makes the result repeatable.
  std::sort(traffic.begin(), traffic.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return traffic;
}

std::optional<double> DeviceFacts::uptimeSeconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::optional<std::string> DeviceFacts::interfaceAddress(std::string_view name) {
  if (name.empty()) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  // The list has an entry per address, so one interface can appear several times, also with other
  // families or no address at all. The loop ends through its condition rather than a return, so
  // the list is freed below.
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_name || name != entry->ifa_name || !entry->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = entry->ifa_addr->sa_family;
    const void* address = nullptr;
    if (family == AF_INET) {
      address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (family == AF_INET6) {
      address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    if (::inet_ntop(family, address, text, sizeof text) && text[0] != '\0') found = text;
  }
  ::freeifaddrs(list);
  return found;
}

unsigned DeviceFacts::processorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_CONF);
  // A failed query gives -1, which the cast would turn into a huge count; 1 stands in for it.
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace sys
