#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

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

// The delivery slot's mark is read; a file of the first version (no slot) still reads.
TEST(RawReport, TheDeliveryMarkAndFilesOfTheFirstVersion) {
  auto file = sampleFile(2);
  EXPECT_FALSE(parseRawReport(file.data(), file.size())->delivered);
  file[kRawDeliverySlotOffset] = kRawDelivered;
  EXPECT_TRUE(parseRawReport(file.data(), file.size())->delivered);
  std::vector<uint8_t> first(kRawReportMagicV1, kRawReportMagicV1 + 8);
  first.insert(first.end(), file.begin() + kRawPreambleSize, file.end());
  const auto old = parseRawReport(first.data(), first.size());
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->delivered);
  EXPECT_TRUE(old->complete);
  EXPECT_EQ(old->threads.size(), 1u);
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
  const size_t threadFrames = kRawPreambleSize + 8 + sizeof(RawHeader) + 4 + 8 + sizeof(RawThreadHead);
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
  EXPECT_FALSE(parseRawReport(file.data(), kRawPreambleSize + 8 + 10));  // header torn
  // A thread claiming more frames than it carries is damaged, not over-read.
  std::vector<uint8_t> lying(kRawReportMagic, kRawReportMagic + 8);
  lying.resize(kRawPreambleSize, 0);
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

// The sections that need no unwinding come before any stack: an unwinder that blocks (on the
// loader's lock, say) leaves the watchdog a report with the images, context and log. Then the
// crashed thread, the others, and the memory map last: on a disk with little room the stacks are
// what must be there.
TEST(RawReport, TheCaptureWritesTheCrashedThreadFirstAndTheMapLast) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer takes the child's fatal signal for itself";
#endif
  const auto folder = std::filesystem::temp_directory_path() /
                      ("zozod-raw-order-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (!ZZDCrashCapture::prepare(folder.string())) _exit(3);
    ZZDCrashCapture::publishContext("context=1\n");
    raise(SIGSEGV);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  std::vector<uint8_t> bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), kRawPreambleSize);
  std::vector<RawSection> order;
  std::vector<uint32_t> threadFlags;
  for (size_t at = kRawPreambleSize; at + 8 <= bytes.size();) {
    uint32_t head[2];
    std::memcpy(head, bytes.data() + at, sizeof head);
    order.push_back(static_cast<RawSection>(head[0]));
    if (order.back() == RawSection::Thread) {
      RawThreadHead thread;
      std::memcpy(&thread, bytes.data() + at + 8, sizeof thread);
      threadFlags.push_back(thread.flags);
    }
    at += 8 + head[1] + 4;
  }
  const auto firstThread = std::find(order.begin(), order.end(), RawSection::Thread);
  ASSERT_NE(firstThread, order.end());
  for (RawSection before :
       {RawSection::Header, RawSection::Image, RawSection::Context, RawSection::Log}) {
    EXPECT_NE(std::find(order.begin(), firstThread, before), firstThread)
        << static_cast<uint32_t>(before);
  }
  ASSERT_FALSE(threadFlags.empty());
  EXPECT_TRUE(threadFlags.front() & kRawThreadCrashed);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2], RawSection::Maps);
  EXPECT_EQ(order.back(), RawSection::End);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zozod
