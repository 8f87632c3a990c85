/*
 * Holds the debug switch and the two console hooks in atomics, so threads can read and change them
 * without a lock. Lines given to consoleLog() pass one prefix filter, then go to the tap and on to
 * either the sink or standard error. The upload endpoint is looked up afresh at each call, from
 * the stored override down to the built-in default.
 */
#include "core/manager/ZZDConstants.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/env/ZZDBundle.h"
#include "core/log/ZZDLogger.h"
#include "core/store/ZZDDataManager.h"

namespace zozod {
namespace {

std::atomic<bool> gDebugLog{false};
std::atomic<ZZDConstants::ConsoleSink> gSink{nullptr};
std::atomic<ZZDConstants::ConsoleSink> gTap{nullptr};

}  // namespace

void ZZDConstants::enableDebugLog(bool enable) { gDebugLog.store(enable); }
bool ZZDConstants::isDebugLogEnabled() { return gDebugLog.load(); }

void ZZDConstants::setConsoleSinkForTesting(ConsoleSink sink) { gSink.store(sink); }
void ZZDConstants::setConsoleTap(ConsoleSink tap) { gTap.store(tap); }

void ZZDConstants::consoleLog(std::string_view line) {
  if ((line.starts_with("[Zozod][Debug]") || line.starts_with("[Zozod][Info]")) &&
      !isDebugLogEnabled()) {
    return;
  }
  if (ConsoleSink tap = gTap.load()) tap(line);
  if (ConsoleSink sink = gSink.load()) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void ZZDConstants::consoleLogf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the real write
  // below.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (size > 0) {
    // One byte more for the terminating null, cut off again afterwards: "abc" measures 3, gets 4
    // bytes and ends at 3.
    line.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(size));
  }
  va_end(args);
  consoleLog(line);
}

std::string ZZDConstants::defaultTLSRequestUrl() {
  if (auto manager = ZZDDataManager::sharedManager()) {
    std::string stored = manager->fetchStringForKey("ZZDCrashRequestURL");
    if (!stored.empty()) return stored;
  }
  // A variable set to the empty string counts as unset.
  if (const char* environment = std::getenv(kServerUrlEnvironment); environment && *environment) {
    return environment;
  }
  const base::Value area = ZZDBundle::currentBundle()->objectValueFromInfoPlist("ZOZOD_AREA");
  if (area.is_string()) {
    const auto& text = area.get_ref<const std::string&>();
    if (text == "oversea") return kOverseaUrl;
    if (text == "na_https") return kNaHttpsUrl;
  }
  return kDefaultUrl;
}

void ZZDConstants::level(uint64_t level, std::string_view message) {
  (void)level;
  ZZDLogger::log(std::string(message), 32, __FILE__, __func__, __LINE__, std::nullopt);
  // Writes directly, so neither consoleLog()'s prefix filter nor the tap sees this line.
  if (!(isDebugLogEnabled() && ZZDLogger::logLevel() != 0)) {
    std::string line = "[Zozod] ";
    line += message;
    if (ConsoleSink sink = gSink.load()) {
      sink(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
}

}  // namespace zozod
