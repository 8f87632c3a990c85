// The ELF images loaded in this process (the program and its shared libraries), as the dynamic
// loader lists them: the main program first, then the libraries in load order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sys {

struct ElfImage {
  std::string path;             // the main program's is /proc/self/exe resolved
  uintptr_t loadBias = 0;       // dlpi_addr: added to the file's virtual addresses
  uintptr_t headerAddress = 0;  // where the ELF header is mapped
  uint16_t machine = 0;         // e_machine
  std::vector<uint8_t> buildId;  // the GNU build-id note; empty when there is none
  bool isMainProgram = false;
};

class ElfImages {
 public:
  // Takes the loader's lock: never call it from a signal handler.
  static std::vector<ElfImage> load();
  // The main program alone (looked up at the first call; later calls take no lock).
  static std::optional<ElfImage> mainProgram();

  // Whoever keeps a copy of the list (the crash capture) hears of each library the program loads
  // itself; code that calls dlopen calls loaded() after it. One observer; nullptr removes it.
  using LoadObserver = void (*)();
  static void setLoadObserver(LoadObserver observer);
  static void loaded();

  // "x86_64", "arm64", "i386", "arm"... for e_machine; "" when unknown.
  static std::string archName(uint16_t machine);
  // The build id's first 16 bytes as 32 hex digits; "" without one (shorter ids as they are).
  static std::string uuidText(const std::vector<uint8_t>& buildId, bool upperCase);
};

}  // namespace sys
