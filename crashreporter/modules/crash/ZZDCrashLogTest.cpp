#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDCrashLogic.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/crash/ZZDRawReport.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

__attribute__((noinline)) void crashLogCrashSite() {
  raise(SIGSEGV);
  asm volatile("");  // the call is not the last instruction: the return address stays in here
}

std::string threadHeading(const ZZDThreadInfo& thread) {
  return "Thread " + std::to_string(thread.index) +
         (thread.name.empty() ? std::string() : " Name: " + thread.name);
}

std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A child crashes; its raw report, read back as the next launch reads it, gives the crash log.
// The lines that depend on the machine, the moment or the addresses are patterns.
TEST(ZZDCrashLogTest, TheLogOfAChildsCrash) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer takes the child's fatal signal for itself";
#endif
#if !defined(__x86_64__)
  GTEST_SKIP() << "the expected texts are this architecture's";
#endif
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  const auto folder = sandbox.containerRoot() / "raw";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (!ZZDCrashCapture::prepare(folder.string())) _exit(3);
    ZZDCrashContext context;
    context.values[ZZDCrashContext::kAppId] = "app-of-the-crashed-run";
    context.values[ZZDCrashContext::kStartTime] = "1700000000999";
    ZZDCrashCapture::publishContext(context.text());
    crashLogCrashSite();
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  std::optional<RawReport> raw;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    raw = readRawReportFile(entry.path().string());
  }
  ASSERT_TRUE(raw);
  auto report = zzdCrashReportFromRaw(*raw, true);
  ZZDCrashManager manager;
  auto record = manager.generateExceptionUploadPackage(*report);
  ASSERT_TRUE(record);
  ZZDCrashLogic logic(*record);
  logic.setCrashContext(ZZDCrashContext::parse(raw->context));
  logic.buildPackage();
  const std::string log = logic.generateCrashLog(*report);
  const auto lines = logLines(log);

  const std::string hex = "(0x[0-9a-f]{16}|0{18})";  // printf's "%#018llx" of 0 has no "0x"
  const std::vector<std::string> head = {
      "Hardware Model: .*",
      "Process: zozod_tests \\[" + std::to_string(child) + "\\]",
      "Path: " + std::filesystem::temp_directory_path().string() + "/zozod-resources-[0-9-]+",
      "Identifier: org.farview.test",
      "Version: 1.2.45",
      "Code Type: X86-64 \\(Native\\)",
      "Parent Process: .* \\[" + std::to_string(getppid()) + "\\]",
      "",
      "Date/Time: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4}",
      "OS Version: .+",
      "Report Version: 104",
      "",
      "SDK start time: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d",
      "ZUV SDK Version: 2\\.6\\.1",
      "ZUV user id : Unknown",
      "ZUV DeviceId: .+",
      "ZUV APP KEY: app-of-the-crashed-run",
      "",
      "Last Exception :",
  };
  ASSERT_GT(lines.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(head[i])))
        << "line " << i + 1 << ": " << lines[i] << "\n  pattern: " << head[i];
  }
  // The date is the crash's, from the raw report.
  EXPECT_EQ(lines[8], "Date/Time: " + ZZDHelper::getFullTimeMsStrBy(report->crashedTime / 1000));
  // The start time is the crashed run's, in whole seconds.
  EXPECT_EQ(lines[12], "SDK start time: " + ZZDHelper::getFullTimeStrBy(1700000000));

  // The record's stack, then its name, reason and address; the crashed thread's stack comes
  // first among the threads.
  const std::string callStack = (*record)->jce_callStack().value_or("");
  ASSERT_NE(callStack.find("crashLogCrashSite"), std::string::npos) << callStack;
  const std::string afterHead =
      callStack + "\n------\n\nException Type: SIGSEGV " + report->crashReason +
      "\nException Codes: fault addr: " + report->faultAddress + "\nCrashed Thread: 0 " +
      report->crashedThread->name + "\n\n" + threadHeading(*report->crashedThread) + "\n" +
      zzdJoin(report->crashedThread->callStackSymbols(), "\n") + "\n\n";
  const size_t stackAt = log.find("Last Exception :\n") + std::strlen("Last Exception :\n");
  EXPECT_EQ(log.substr(stackAt, afterHead.size()), afterHead);

  // Every thread, then the registers four a line, the images (this program marked) and the end.
  for (const auto& thread : report->threads()) {
    EXPECT_NE(log.find("\n" + threadHeading(*thread) + "\n"), std::string::npos);
  }
  const size_t state = log.find("\nThread 0 crashed with X86 Thread State (64-bit):\n");
  ASSERT_NE(state, std::string::npos);
  const size_t images = log.find("\n\nBinary Images:\n");
  ASSERT_NE(images, std::string::npos);
  const auto registerLines = logLines(log.substr(state + 1, images - state - 1));
  ASSERT_EQ(registerLines.size(), 1u + 6u);  // 21 registers: five lines of four and one
  const std::string reg = " *[a-z0-9]{1,6}:" + hex;
  EXPECT_TRUE(std::regex_match(registerLines[1], std::regex(reg + reg + reg + reg)))
      << registerLines[1];
  EXPECT_TRUE(std::regex_match(registerLines[6], std::regex(reg))) << registerLines[6];
  const auto imageLines = logLines(log.substr(images + std::strlen("\n\nBinary Images:\n")));
  ASSERT_EQ(imageLines.size(), report->images().size() + 1);
  EXPECT_TRUE(std::regex_match(imageLines[0],
                               std::regex(" *0x[0-9a-f]{6,} -  *0x[0-9a-f]{6,} appinfo:x86_64 "
                                          "<[0-9a-f]{32}> zozod_tests")))
      << imageLines[0];
  for (size_t i = 1; i + 1 < imageLines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(imageLines[i],
                                 std::regex(" *0x[0-9a-f]+ -  *0x[0-9a-f]+  x86_64 <[0-9a-f]*> .+")))
        << imageLines[i];
  }
  EXPECT_EQ(imageLines.back(), "----------------------end--------------------");
}

// This run's start time, stored as text at the start: its record and its log carry it.
TEST(ZZDCrashLogTest, ThisRunsStartTimeReachesTheRecordAndTheLog) {
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  ZZDDataManager::sharedManager()->saveValue(std::string("1700000000999"),
                                             ZZDTemporaryValueSDKStartTime);
  ZZDCrashLogic logic(ZZDCrashManager::recordOfUserException(
      ZZDCrashUserException::exceptionWithCategory(ZZDCrashUserException::kCategoryCocoa, "E")));
  const auto package = logic.buildPackage();
  ASSERT_TRUE(package->jce_list() && !package->jce_list()->empty());
  const auto values = package->jce_list()->back()->jce_valueMap().value_or(ZZDStringMap{});
  ASSERT_TRUE(values.count("A18"));
  EXPECT_EQ(values.at("A18"), "1700000000999");
  EXPECT_NE(logic.generateCrashLog(ZZDCrashReport{})
                .find("SDK start time: " + ZZDHelper::getFullTimeStrBy(1700000000) + "\n"),
            std::string::npos);
}

// A logic without a record (the pending send) has no exception lines; a report without threads,
// registers or images still gives every heading.
TEST(ZZDCrashLogTest, WithoutARecordOrThreadsTheHeadingsStay) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the expected texts are this architecture's";
#endif
  testing::SdkSandbox sandbox;
  ZZDCrashLogic logic(nullptr);
  ZZDCrashReport report;
  const std::string log = logic.generateCrashLog(report);
  EXPECT_EQ(log.find("Last Exception"), std::string::npos);
  EXPECT_EQ(log.find("Crashed Thread"), std::string::npos);
  EXPECT_EQ(log.find("ZUV user id"), std::string::npos);
  EXPECT_EQ(log.find("SDK start time"), std::string::npos);
  const std::string tail =
      "ZUV APP KEY: \n\nThread 0 crashed with X86 Thread State (64-bit):\n\nBinary Images:\n"
      "----------------------end--------------------\n";
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

}  // namespace
}  // namespace zozod
