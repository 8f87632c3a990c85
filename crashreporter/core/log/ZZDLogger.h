// The SDK's logging pipeline. A message that passes the level filter is built on the caller's
// thread, queued on the serial queue "zozod.logging" (at most 1000 waiting; a producer waits for
// room beyond that) and handed, in order, to every registered logger on that logger's own serial
// queue. The in-memory logger is registered from the start with the threshold 2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/log/ZZDLoggerDelegate.h"

namespace zozod {

class ZZDLogger {
 public:
  static constexpr int kQueuePermits = 1000;

  static void setLogLevel(uint64_t level);
  static uint64_t logLevel();
  // The internal level always passes; otherwise nothing passes in urgent mode, and a level
  // passes when the threshold is not 0 and the level is not above it.
  static bool isLoggable(uint64_t level);
  // Urgent mode, set while a crash is handled, lets only the internal level through.
  static void setLogUrgentMode(bool urgent);
  static void setUserLogActivied(bool active);
  static bool isLogUserActivied();
  // The in-memory log's text once the application has used its own logging; none before.
  static std::optional<std::string> logs();

  // Sets the threshold, removes every logger, then (unless the level is 0) adds the in-memory
  // logger, and the console logger when asked. Queued, so it takes effect before any later
  // message.
  static void initLogger(uint64_t level, bool printStdout);

  static void level(uint64_t level, const char* file, const char* function, uint64_t line,
                    std::optional<std::string> tag, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  static void log(std::optional<std::string> message, uint64_t level, const char* file,
                  const char* function, uint64_t line, std::optional<std::string> tag);

  // Changes of the logger list run in order on the logging queue.
  static void addLogger(std::shared_ptr<ZZDLoggerDelegate> logger);
  static void removeLogger(std::shared_ptr<ZZDLoggerDelegate> logger);
  static void removeAllLoggers();
};

}  // namespace zozod
