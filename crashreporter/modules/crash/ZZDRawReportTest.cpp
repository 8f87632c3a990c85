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

namespace zozod {
namespace {

std::vector<uint8_t> section(RawSection kind, const void* payload, size_t size) {
  std::vector<uint8_t> out(8 + size + 4);
  const uint32_t head[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(size)};
  std::memcpy(out.data(), head, 8);
  if (size) std::memcpy(out.data() + 8, payload, size);
  const uint32_t crc = rawCrc32(payload, size);
  std::memcpy(out.data() + 8 + size, &crc, 4);
  return out;
}

std::vector<uint8_t> sampleFile(int framesOfThread) {
  std::vector<uint8_t> file(kRawReportMagic, kRawReportMagic + 8);
  auto append = [&](const std::vector<uint8_t>& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  RawHeader header;
  header.signal = SIGSEGV;
  header.code = SEGV_MAPERR;
  header.faultAddress = 0x10;
  header.crashedTid = 42;
  header.registerCount = 21;
  std::strcpy(header.reportId, "ID-1");
  append(section(RawSection::Header, &header, sizeof header));
  std::vector<uint8_t> thread(sizeof(RawThreadHead) + framesOfThread * 8);
  RawThreadHead head;
  head.tid = 42;
  head.flags = kRawThreadCrashed | kRawThreadHasContext;
  std::strcpy(head.name, "worker");
  head.registers[16] = 0x401000;
  head.frameCount = framesOfThread;
  std::memcpy(thread.data(), &head, sizeof head);
  for (int i = 0; i < framesOfThread; ++i) {
    const uint64_t frame = 0x401000 + i;
    std::memcpy(thread.data() + sizeof head + i * 8, &frame, 8);
  }
  append(section(RawSection::Thread, thread.data(), thread.size()));
  const std::string context = "app=1";
  append(section(RawSection::Context, context.data(), context.size()));
  append(section(RawSection::End, nullptr, 0));
  return file;
}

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
