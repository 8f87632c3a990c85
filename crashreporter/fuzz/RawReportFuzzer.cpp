// Fuzz target for raw crash reports as the next launch reads them: whatever the bytes, reading
// gives a report or nothing, and a report becomes a record and its texts without a crash. Symbols
// stay off: a damaged report must never make the reader open files it names.
#include <cstddef>
#include <cstdint>

#include "modules/crash/ZZDCrashScene.h"
#include "modules/crash/ZZDRawReport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto raw = zozod::parseRawReport(data, size);
  if (!raw) return 0;
  auto report = zozod::zzdCrashReportFromRaw(*raw, false);
  for (const auto& thread : report->threads()) {
    (void)thread->callStackSymbols();
    (void)thread->exceptionCallStackSymbols();
  }
  (void)report->threadState();
  for (const auto& image : report->images()) (void)image.debugDescription();
  return 0;
}
