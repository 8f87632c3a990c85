// Turning a raw crash report into the crash report record: names of signals and their codes, the
// depth rule for deep stacks, symbols from the image files on disk, and the module filter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/crash/ZZDCrashReport.h"
#include "modules/crash/ZZDRawReport.h"

namespace zozod {

std::string zzdSignalName(int signal);
std::string zzdSignalCodeName(int signal, int code);

// Which of an unwound stack's frames (innermost first) a report keeps: a stack 800 deep or more
// keeps its outer 500 (runaway recursion keeps where it started), a shallower one its inner 500.
std::vector<uint64_t> zzdApplyDepthRule(const std::vector<uint64_t>& frames);

// The filter entry that one of the lines names as a whole word (" entry "), or nothing.
std::optional<std::string> zzdMatchModuleFilter(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& filter);

// Function symbols of one ELF file, looked up by the file's virtual address.
class ZZDSymbolTable {
 public:
  // Nothing when the file cannot be read, or its build id differs from the expected one (a
  // binary replaced since the crash must not name frames).
  static std::shared_ptr<ZZDSymbolTable> load(const std::string& path,
                                              const std::vector<uint8_t>& expectedBuildId);
  // The demangled name and the symbol's start address, for an address inside a function.
  std::optional<std::pair<std::string, uint64_t>> lookup(uint64_t fileAddress) const;

 private:
  struct Symbol {
    uint64_t start;
    uint64_t size;
    std::string name;
  };
  std::vector<Symbol> symbols_;  // sorted by start
};

// The calling thread's stack as symbol lines ("N  module  0x... symbol + offset"), from the frame
// that holds `from` (a return address) outward, or from the caller's frame when it is 0 or not
// found; symbols from the capture's image table (none before the capture is prepared).
std::vector<std::string> zzdCurrentCallStackSymbols(uintptr_t from = 0);

// Live snapshots outside a crash. The main thread alone (null when called on it or when it does
// not answer), and every thread in list order, the caller highlighted (null when the threads
// cannot be listed); with images for the modules their frames name.
std::unique_ptr<ZZDCrashReport> zzdMainThreadCallStackSymbols();
// The main thread's return addresses (innermost first) into the caller's buffer; nothing when
// called on the main thread or when it does not answer. Allocates nothing, and the main thread
// allocates nothing while it answers: symbols are for later.
std::optional<size_t> zzdMainThreadCallStackReturnAddresses(uintptr_t* out, size_t capacity);
std::unique_ptr<ZZDCrashReport> zzdAllThreadCallStackSymbols();

// The report a raw report describes; symbols come from the images' files when asked.
std::unique_ptr<ZZDCrashReport> zzdCrashReportFromRaw(const RawReport& raw, bool symbolicate);

}  // namespace zozod
