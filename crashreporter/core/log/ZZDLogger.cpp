#include "core/log/ZZDLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/Semaphore.h"
#include "core/log/ZZDDFTLogger.h"
#include "core/log/ZZDLoggerInfo.h"
#include "core/log/ZZDSTDLogger.h"

namespace zozod {

namespace {

struct Pipeline {
  std::atomic<uint64_t> level{kZZDLogLevelWarning};
  std::atomic<bool> urgent{false};
  std::atomic<bool> userActive{false};
  // Its own semaphore: returning a permit wakes only a producer waiting for one.
  base::Semaphore permits{ZZDLogger::kQueuePermits};
  std::shared_ptr<base::DispatchQueue> queue = base::DispatchQueue::createSerial("zozod.logging");
  // Touched only on `queue`, apart from the first registration here.
  std::vector<ZZDLoggerInfo> loggers;

  Pipeline() {
    const auto& memory = ZZDDFTLogger::defaultLogger();
    loggers.push_back(
        ZZDLoggerInfo::infoWithLogger(memory, kZZDLogLevelWarning, memory->loggerQueue()));
  }

  void takePermit() { permits.wait(); }
  void returnPermit() { permits.signal(); }
};

Pipeline& pipeline() {
  static Pipeline* instance = new Pipeline();  // lives for the process; loggers may outlive main
  return *instance;
}

void queueLogMessage(ZZDLogMessage message) {
  if (!ZZDLogger::isLoggable(message.level())) return;
  Pipeline& p = pipeline();
  p.takePermit();
  p.queue->async([message = std::move(message)] {
    Pipeline& p = pipeline();
    // The filter may have changed while the message waited.
    if (ZZDLogger::isLoggable(message.level())) {
      for (const auto& info : p.loggers) {
        info.loggerQueue->sync([&] { info.logger->logMessage(message); });
      }
    }
    p.returnPermit();
  });
}

}  // namespace

void ZZDLogger::setLogLevel(uint64_t level) { pipeline().level = level; }

uint64_t ZZDLogger::logLevel() { return pipeline().level; }

bool ZZDLogger::isLoggable(uint64_t level) {
  if (level == kZZDLogLevelInternal) return true;
  Pipeline& p = pipeline();
  if (p.urgent) return false;
  uint64_t threshold = p.level;
  return threshold != 0 && level <= threshold;
}

void ZZDLogger::setLogUrgentMode(bool urgent) { pipeline().urgent = urgent; }

void ZZDLogger::setUserLogActivied(bool active) { pipeline().userActive = active; }

bool ZZDLogger::isLogUserActivied() { return pipeline().userActive; }

std::optional<std::string> ZZDLogger::logs() {
  if (!isLogUserActivied()) return std::nullopt;
  return ZZDDFTLogger::defaultLogger()->logs();
}

void ZZDLogger::initLogger(uint64_t level, bool printStdout) {
  setLogLevel(level);
  removeAllLoggers();
  if (level == 0) return;
  addLogger(ZZDDFTLogger::defaultLogger());
  if (printStdout) addLogger(ZZDSTDLogger::defaultLogger());
}

void ZZDLogger::level(uint64_t level, const char* file, const char* function, uint64_t line,
                      std::optional<std::string> tag, const char* format, ...) {
  if (!format || !isLoggable(level)) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  log(std::move(text), level, file, function, line, std::move(tag));
}

void ZZDLogger::log(std::optional<std::string> message, uint64_t level, const char* file,
                    const char* function, uint64_t line, std::optional<std::string> tag) {
  if (!message || !isLoggable(level)) return;
  queueLogMessage(ZZDLogMessage(std::move(*message), level, file, function, line, std::move(tag)));
}

void ZZDLogger::addLogger(std::shared_ptr<ZZDLoggerDelegate> logger) {
  if (!logger) return;
  pipeline().queue->async([logger = std::move(logger)] {
    auto queue = logger->loggerQueue();
    if (!queue) queue = base::DispatchQueue::createSerial(logger->loggerName());
    pipeline().loggers.push_back(ZZDLoggerInfo::infoWithLogger(logger, logLevel(), queue));
    queue->async([logger] { logger->didAddLogger(); });
  });
}

void ZZDLogger::removeLogger(std::shared_ptr<ZZDLoggerDelegate> logger) {
  if (!logger) return;
  pipeline().queue->async([logger = std::move(logger)] {
    auto& loggers = pipeline().loggers;
    for (auto it = loggers.begin(); it != loggers.end(); ++it) {
      if (it->logger == logger) {
        it->loggerQueue->async([logger] { logger->willRemoveLogger(); });
        loggers.erase(it);
        return;
      }
    }
  });
}

void ZZDLogger::removeAllLoggers() {
  pipeline().queue->async([] { pipeline().loggers.clear(); });
}

}  // namespace zozod
