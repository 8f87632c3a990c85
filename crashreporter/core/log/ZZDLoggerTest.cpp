#include "core/log/ZZDLogger.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Lock.h"
#include "base/test/TaskEnvironment.h"
#include "core/log/ZZDASLLogger.h"
#include "core/log/ZZDDFTLogger.h"
#include "core/log/ZZDSTDLogger.h"
#include "core/log/ZozodLog.h"

namespace zozod {
namespace {

class CapturingLogger : public ZZDLoggerDelegate {
 public:
  void logMessage(const ZZDLogMessage& message) override {
    std::lock_guard guard(lock_);
    messages_.push_back(message);
  }
  std::string loggerName() const override { return "test.capture"; }
  std::vector<ZZDLogMessage> messages() const {
    std::lock_guard guard(lock_);
    return messages_;
  }

 private:
  mutable base::Lock lock_;
  std::vector<ZZDLogMessage> messages_;
};

class ZZDLoggerTest : public ::testing::Test {
 protected:
  ZZDLoggerTest() {
    ZZDLogger::setLogUrgentMode(false);
    ZZDLogger::setUserLogActivied(false);
  }
  ~ZZDLoggerTest() override {
    ZZDLogger::setLogUrgentMode(false);
    ZZDLogger::initLogger(kZZDLogLevelWarning, false);
    env_.runUntilIdle();
  }

  // A pipeline holding only a capturing logger, at the given threshold.
  std::shared_ptr<CapturingLogger> onlyCapture(uint64_t level) {
    ZZDLogger::setLogLevel(level);
    ZZDLogger::removeAllLoggers();
    auto capture = std::make_shared<CapturingLogger>();
    ZZDLogger::addLogger(capture);
    env_.runUntilIdle();
    return capture;
  }

  static std::vector<uint64_t> levels(const std::vector<ZZDLogMessage>& messages) {
    std::vector<uint64_t> out;
    for (const auto& m : messages) out.push_back(m.level());
    return out;
  }

  base::test::TaskEnvironment env_;
};

TEST_F(ZZDLoggerTest, LevelFilter) {
  ZZDLogger::setLogLevel(kZZDLogLevelInfo);
  for (uint64_t level : {1, 2, 4, 32}) EXPECT_TRUE(ZZDLogger::isLoggable(level)) << level;
  for (uint64_t level : {8, 16, 64}) EXPECT_FALSE(ZZDLogger::isLoggable(level)) << level;

  ZZDLogger::setLogLevel(0);
  EXPECT_FALSE(ZZDLogger::isLoggable(kZZDLogLevelError));
  EXPECT_TRUE(ZZDLogger::isLoggable(kZZDLogLevelInternal));

  ZZDLogger::setLogLevel(kZZDLogLevelVerbose);
  ZZDLogger::setLogUrgentMode(true);
  EXPECT_FALSE(ZZDLogger::isLoggable(kZZDLogLevelError));
  EXPECT_TRUE(ZZDLogger::isLoggable(kZZDLogLevelInternal));

  const std::pair<uint64_t, uint64_t> conversions[] = {{0, 0}, {1, 1},  {2, 2}, {3, 4},
                                                       {4, 8}, {5, 16}, {7, 16}};
  for (auto [publicLevel, value] : conversions) EXPECT_EQ(ZozodLog::convert(publicLevel), value);
}

TEST_F(ZZDLoggerTest, DeliversPassingMessagesInOrder) {
  auto capture = onlyCapture(kZZDLogLevelInfo);
  ZZDLogger::log("error", kZZDLogLevelError, nullptr, nullptr, 0, std::nullopt);
  ZZDLogger::log("debug", kZZDLogLevelDebug, nullptr, nullptr, 0, std::nullopt);
  ZZDLogger::level(kZZDLogLevelInfo, "/src/core/Foo.m", "f", 12, std::nullopt, "n=%d", 3);
  ZZDLogger::log("sdk", kZZDLogLevelInternal, nullptr, nullptr, 0, "Tag");
  ZZDLogger::log(std::nullopt, kZZDLogLevelError, nullptr, nullptr, 0, std::nullopt);
  env_.runUntilIdle();

  auto messages = capture->messages();
  ASSERT_EQ(levels(messages), (std::vector<uint64_t>{1, 4, 32}));
  EXPECT_EQ(messages[0].logTag(), "ZZDLog");
  EXPECT_EQ(messages[1].message(), "n=3");
  EXPECT_EQ(messages[1].logTag(), "Foo");
  EXPECT_EQ(messages[1].function(), "f");
  EXPECT_EQ(messages[1].line(), 12u);
  EXPECT_EQ(messages[2].logTag(), "Tag");
}

TEST_F(ZZDLoggerTest, MessagesThatNoLongerPassWhenDeliveredAreDropped) {
  auto capture = onlyCapture(kZZDLogLevelVerbose);
  ZZDLogger::log("queued", kZZDLogLevelError, nullptr, nullptr, 0, std::nullopt);
  ZZDLogger::setLogUrgentMode(true);  // a crash began before the queue got to it
  ZZDLogger::log("crash", kZZDLogLevelInternal, nullptr, nullptr, 0, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(levels(capture->messages()), (std::vector<uint64_t>{32}));
}

TEST_F(ZZDLoggerTest, InitWithLevelZeroLeavesNoLoggerAtAll) {
  auto capture = onlyCapture(kZZDLogLevelVerbose);
  size_t memoryLines = ZZDDFTLogger::defaultLogger()->lineCount();
  ZZDLogger::initLogger(0, true);
  ZZDLogger::log("internal", kZZDLogLevelInternal, nullptr, nullptr, 0, std::nullopt);
  env_.runUntilIdle();
  EXPECT_TRUE(capture->messages().empty());
  EXPECT_EQ(ZZDDFTLogger::defaultLogger()->lineCount(), memoryLines);
}

TEST_F(ZZDLoggerTest, ApplicationLogsUnlockTheInMemoryLog) {
  ZZDLogger::initLogger(kZZDLogLevelInfo, false);
  ZZDLogger::log("sdk line", kZZDLogLevelInternal, nullptr, nullptr, 0, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(ZZDLogger::logs(), std::nullopt);

  // Debug does not pass an info threshold, but the call still marks application logging used.
  ZozodLog::level(4, std::string("hidden"));
  EXPECT_TRUE(ZZDLogger::isLogUserActivied());
  ZozodLog::level(3, std::string("tagged"), "value %s", "v");
  env_.runUntilIdle();
  auto logs = ZZDLogger::logs();
  ASSERT_TRUE(logs);
  EXPECT_NE(logs->find("sdk line"), std::string::npos);
  EXPECT_NE(logs->find(" - I tagged: value v"), std::string::npos);
  EXPECT_EQ(logs->find("hidden"), std::string::npos);
}

TEST_F(ZZDLoggerTest, ProducersBeyondTheQueueBoundWaitAndNothingIsLost) {
  auto capture = onlyCapture(kZZDLogLevelVerbose);
  const int count = ZZDLogger::kQueuePermits + 500;
  for (int i = 0; i < count; ++i) {
    ZZDLogger::log(std::to_string(i), kZZDLogLevelError, nullptr, nullptr, 0, std::nullopt);
  }
  env_.runUntilIdle();
  auto messages = capture->messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(messages[i].message(), std::to_string(i));
}

ZZDLogMessage fixedMessage(uint64_t level, std::optional<std::string> tag, std::string text) {
  ZZDLogMessage message(std::move(text), level, nullptr, nullptr, 0, std::move(tag));
  message.setTimestamp({2024, 3, 7, 14, 5, 9, 42});
  message.setProcessId("812");
  message.setThreadId("1234567890");
  return message;
}

TEST(ZZDLogLineTest, LineFormats) {
  auto message = fixedMessage(kZZDLogLevelInfo, "MyTag", "text");
  EXPECT_EQ(ZZDDFTLogger::lineForMessage(message), "03-07 14:05:09.042 812 - I MyTag: text");

  ZZDSTDLogger console;
  EXPECT_EQ(console.lineForMessage(message), "2024-03-07 14:05:09.042 " + console.appName() + "[" +
                                                 console.processID() +
                                                 ":12345678] <Info>: [MyTag] text\n");
  EXPECT_EQ(ZZDDFTLogger::lineForMessage(fixedMessage(64, std::nullopt, "x")),
            "03-07 14:05:09.042 812 - U ZZDLog: x");
  EXPECT_EQ(ZZDDFTLogger::lineForMessage(fixedMessage(kZZDLogLevelInternal, "S", "x")),
            "03-07 14:05:09.042 812 - E S: x");
}

TEST(ZZDLogLineTest, SystemLogRecords) {
  struct Case {
    uint64_t level;
    const char* priority;
    const char* message;
  } cases[] = {
      {kZZDLogLevelError, "3", "m"},
      {kZZDLogLevelWarning, "4", "m"},
      {kZZDLogLevelInfo, "4", "<Info> m"},
      {kZZDLogLevelDebug, "5", "<Debug> m"},
      {kZZDLogLevelVerbose, "5", "<Verbose> m"},
      {kZZDLogLevelInternal, "5", "m"},
  };
  class Sink : public ZZDSystemLogSink {
   public:
    void send(const ZZDSystemLogRecord& record) override { records.push_back(record); }
    std::vector<ZZDSystemLogRecord> records;
  };
  auto sink = std::make_shared<Sink>();
  ZZDASLLogger logger(sink);
  for (const auto& c : cases) logger.logMessage(fixedMessage(c.level, std::nullopt, "m"));
  ASSERT_EQ(sink->records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sink->records[i], (ZZDSystemLogRecord{{"Level", cases[i].priority},
                                                    {"Message", cases[i].message},
                                                    {"ReadUID", std::to_string(geteuid())},
                                                    {"ZZDLog", "1"}}));
  }
}

TEST(ZZDDFTLoggerTest, KeepsTheNewestLinesWithinItsBudget) {
  ZZDDFTLogger log;
  for (int i = 0; i < 201; ++i) log.addLog("line " + std::to_string(i));
  // The 201st line drops the oldest 40.
  EXPECT_EQ(log.lineCount(), 161u);
  EXPECT_EQ(log.logs().substr(0, 8), "line 40\x01");

  ZZDDFTLogger budget;
  std::string chunk(9000, 'a');
  for (int i = 0; i < 5; ++i) {
    budget.addLog(chunk);
    EXPECT_LT(budget.totalLength(), ZZDDFTLogger::kMaxTotalLength);
  }
  EXPECT_EQ(budget.lineCount(), 3u);
  // UTF-16 units, not bytes: 10 000 characters of three bytes each count 10 000.
  std::string wide;
  for (int i = 0; i < 10000; ++i) wide += "\xe4\xb8\xad";
  budget.addLog(wide);
  EXPECT_EQ(budget.totalLength(), 9000u + 9000u + 10000u);
}

TEST(ZZDDFTLoggerTest, AnOverlongLineIsDroppedWithoutBlockingLaterLines) {
  ZZDDFTLogger log;
  log.addLog("before");
  log.addLog(std::string(30000, 'x'));
  EXPECT_EQ(log.lineCount(), 0u);
  EXPECT_EQ(log.totalLength(), 0u);
  log.addLog("after");
  EXPECT_EQ(log.logs(), "after");
}

TEST(ZZDDFTLoggerTest, LinesJoinWithMarkerCarriageReturnAndLineFeed) {
  ZZDDFTLogger log;
  EXPECT_EQ(log.logs(), "");
  log.addLog("a");
  log.addLog("b");
  EXPECT_EQ(log.logs(), std::string("a\x01\r\nb"));
}

}  // namespace
}  // namespace zozod
