#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDRawReport.h"
#include "sys/CrashSignals.h"
#include "testing/RawReportSample.h"

namespace zozod {
namespace {

using testing::sampleFile;
using testing::section;

TEST(RawReport, ReadsEverySection) {
  const auto file = sampleFile(3);
  const auto report = parseRawReport(file.data(), file.size());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->complete);
  EXPECT_EQ(report->header.signal, SIGSEGV);
  EXPECT_EQ(report->header.faultAddress, 0x10u);
  EXPECT_STREQ(report->header.reportId, "ID-1");
  ASSERT_EQ(report->threads.size(), 1u);
  EXPECT_TRUE(report->threads[0].crashed);
  EXPECT_EQ(report->threads[0].name, "worker");
  EXPECT_EQ(report->threads[0].registers.size(), 21u);
  EXPECT_EQ(report->threads[0].frames, (std::vector<uint64_t>{0x401000, 0x401001, 0x401002}));
  EXPECT_EQ(report->context, "app=1");
  EXPECT_EQ(report->damagedSections, 0u);
}

TEST(RawReport, TornOrDamagedSectionsLoseOnlyThemselves) {
  const auto file = sampleFile(3);
  // Cut inside the context section: header and thread remain, the report is not complete.
  const size_t cut = file.size() - (8 + 4) - 6;
  auto torn = parseRawReport(file.data(), cut);
  ASSERT_TRUE(torn);
  EXPECT_FALSE(torn->complete);
  EXPECT_EQ(torn->threads.size(), 1u);
  EXPECT_EQ(torn->context, "");
  // One flipped byte in the thread's frames: that thread is dropped, the rest stays.
  auto damaged = file;
  const size_t threadFrames = 8 + 8 + sizeof(RawHeader) + 4 + 8 + sizeof(RawThreadHead);
  damaged[threadFrames] ^= 0xff;
  auto report = parseRawReport(damaged.data(), damaged.size());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->threads.empty());
  EXPECT_EQ(report->damagedSections, 1u);
  EXPECT_EQ(report->context, "app=1");
  EXPECT_TRUE(report->complete);
}

TEST(RawReport, RejectsFilesWithoutMagicOrHeader) {
  const std::vector<uint8_t> empty;
  EXPECT_FALSE(parseRawReport(empty.data(), 0));
  auto file = sampleFile(1);
  auto wrongMagic = file;
  wrongMagic[0] = 'X';
  EXPECT_FALSE(parseRawReport(wrongMagic.data(), wrongMagic.size()));
  EXPECT_FALSE(parseRawReport(file.data(), 8 + 8 + 10));  // header torn
  // A thread claiming more frames than it carries is damaged, not over-read.
  std::vector<uint8_t> lying(kRawReportMagic, kRawReportMagic + 8);
  RawHeader header;
  auto head = section(RawSection::Header, &header, sizeof header);
  lying.insert(lying.end(), head.begin(), head.end());
  RawThreadHead thread;
  thread.frameCount = 900;
  auto body = section(RawSection::Thread, &thread, sizeof thread);
  lying.insert(lying.end(), body.begin(), body.end());
  auto report = parseRawReport(lying.data(), lying.size());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->threads.empty());
  EXPECT_EQ(report->damagedSections, 1u);
}

}  // namespace
}  // namespace zozod
