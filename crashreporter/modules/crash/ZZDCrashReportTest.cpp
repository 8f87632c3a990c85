/*
 * Checks the exact text of frames, threads and registers, then the rules that turn a raw crash
 * into a report. The text tests build records by hand and compare whole strings, so a change of
 * one space fails them. The last test describes the running test binary as the crashed image and
 * lets the symbol lookup read that file from disk, which ties raw threads, images, registers and
 * names together. The expected register title, the register name and the architecture make the
 * suite specific to x86-64.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "modules/crash/ZZDCrashReport.h"
#include "modules/crash/ZZDCrashScene.h"
#include "sys/ElfImages.h"

namespace zozod {
namespace {

// One frame is changed step by step, so each expectation depends on the fields set above it.
TEST(CrashReportTexts, FramePaddingAddressesAndFallbacks) {
  ZZDStackFrame frame;
  frame.index = 3;
  frame.module = "libten.so1";  // 10 characters: 20 spaces of padding
  frame.loadAddress = 0x7f0000001234;
  frame.baseAddress = 0x7f0000000000;
  frame.offset = 0x1234;
  EXPECT_EQ(frame.frame(), "3  libten.so1" + std::string(20, ' ') +
                               " 0x00007f0000001234 0x00007f0000000000 + 4660");
  frame.symbol = "main + 12";
  EXPECT_EQ(frame.frameSymbol(),
            "3  libten.so1" + std::string(20, ' ') + " 0x00007f0000001234 main + 12");
  frame.module = std::string(30, 'm');  // no padding at 30 or more
  // 34 characters are the two-wide index, a space, 30 for the module and a space.
  EXPECT_EQ(frame.frame().substr(0, 34), "3  " + std::string(30, 'm') + " ");
  frame.module.clear();
  // With no module the head is the index, 30 spaces and one space, which makes 33.
  EXPECT_EQ(frame.frame().substr(0, 33), "3 " + std::string(30, ' ') + " ");
  // Address 0 (a NULL fault) keeps its "0x" like any other.
  EXPECT_EQ(zzdFormatAddress(0), "0x0000000000000000");
  EXPECT_EQ(frame.debugDescription(), "3   0x00007f0000001234 0x00007f0000000000 + 4660");

  ZZDThreadInfo thread;
  ZZDStackFrame fromBacktrace;
  fromBacktrace.module = "b";
  thread.backtrace = {fromBacktrace};
  ASSERT_EQ(thread.callStackSymbols().size(), 1u);  // no walked frames: the backtrace
  // There are no exception frames and no stack frames, so both calls end at the backtrace in its
  // frame() form.
  EXPECT_EQ(thread.exceptionCallStackSymbols(), thread.callStack());
}

TEST(CrashReportTexts, ThreadStateHasFourRegistersALine) {
  ZZDCrashReport report;
  auto thread = std::make_shared<ZZDThreadInfo>();
  thread->index = 2;
  report.crashedThread = thread;
  std::vector<ZZDRegisterInfo> registers;
  for (int i = 0; i < 21; ++i) registers.push_back({0, "r" + std::to_string(i), uint64_t(i)});
  report.setRegisterList(registers);
  report.setRegisterList({});  // an empty list keeps the previous one
  const std::string state = report.threadState();
  // rfind with position 0 can match at the start alone, which makes it a prefix test.
  EXPECT_EQ(state.rfind("Thread 2 crashed with X86 Thread State (64-bit):\n", 0), 0u) << state;
  // Breaks come before registers 0, 4, 8, 12, 16 and 20; the last line holds a single register.
  EXPECT_EQ(std::count(state.begin(), state.end(), '\n'), 6);  // 21 registers: 6 lines
  // r0 holds zero, which "%#018llx" prints as 18 zeros without 0x, while r1 has the prefix. Both
  // values are equally wide.
  EXPECT_NE(state.find("    r0:000000000000000000    r1:0x0000000000000001"), std::string::npos);
  EXPECT_EQ(report.identifier(), report.identifier());
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(report.identifier().size(), 36u);
}

TEST(CrashReportTexts, UserExceptionCategories) {
  for (int64_t category : {-1, 3, 4, 5, 6})
    EXPECT_TRUE(ZZDCrashUserException::isSupportedCategory(category));
  for (int64_t category : {0, 1, 2, 7})
    EXPECT_FALSE(ZZDCrashUserException::isSupportedCategory(category));
  auto exception = ZZDCrashUserException::exceptionWithCategory(3, "Boom");
  EXPECT_GT(exception.occurTime, 0);
  EXPECT_EQ(exception.callStack(), "");
  exception.userCallStack = {"a", "b"};
  EXPECT_EQ(exception.callStack(), "a\nb");
}

// The same code number means different things under different signals, so the rows check pairs.
// The SI_ codes tell who sent a signal and have no entry in the table, hence the empty names.
TEST(CrashScene, SignalAndCodeNamesBySymbol) {
  struct Row {
    int signal, code;
    const char* name;
    const char* codeName;
  } rows[] = {
      {SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"},
      {SIGSEGV, SEGV_ACCERR, "SIGSEGV", "SEGV_ACCERR"},
      {SIGBUS, BUS_ADRERR, "SIGBUS", "BUS_ADRERR"},
      {SIGFPE, FPE_INTDIV, "SIGFPE", "FPE_INTDIV"},
      {SIGILL, ILL_ILLOPN, "SIGILL", "ILL_ILLOPN"},
      {SIGTRAP, TRAP_BRKPT, "SIGTRAP", "TRAP_BRKPT"},
      {SIGTRAP, SI_KERNEL, "SIGTRAP", ""},
      {SIGABRT, SI_TKILL, "SIGABRT", ""},
      {SIGSEGV, SI_USER, "SIGSEGV", ""},
      {SIGUSR1, 0, "Unknown", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(zzdSignalName(row.signal), row.name);
    EXPECT_EQ(zzdSignalCodeName(row.signal, row.code), row.codeName) << row.name << row.code;
  }
  EXPECT_EQ(SIGBUS, 7);  // by name, whatever the number
}

TEST(CrashScene, DepthRuleKeepsInnerOrOuterFrames) {
  // Each frame holds its own position, so the values at the ends show which part was kept.
  auto stack = [](size_t depth) {
    std::vector<uint64_t> frames(depth);
    for (size_t i = 0; i < depth; ++i) frames[i] = i;
    return frames;
  };
  EXPECT_EQ(zzdApplyDepthRule(stack(10)).size(), 10u);
  const auto shallow = zzdApplyDepthRule(stack(799));
  // 799 is the deepest stack still cut from the front; at 800 the rule switches to the other end.
  ASSERT_EQ(shallow.size(), 500u);
  EXPECT_EQ(shallow.front(), 0u);  // innermost kept
  const auto deep = zzdApplyDepthRule(stack(800));
  ASSERT_EQ(deep.size(), 500u);
  EXPECT_EQ(deep.front(), 300u);  // from depth - 500 outward
  EXPECT_EQ(deep.back(), 799u);
  EXPECT_EQ(zzdApplyDepthRule(stack(1000)).front(), 500u);
}

TEST(CrashScene, ModuleFilterMatchesWholeWordsOnly) {
  const std::vector<std::string> lines = {
      "0  libcrashy.so                   0x0000000000001000 crash + 4",
      "1  libother.so                    0x0000000000002000 run + 8"};
  // The result is the filter entry that matched, not the line.
  EXPECT_EQ(zzdMatchModuleFilter(lines, {"libcrashy.so"}), "libcrashy.so");
  EXPECT_EQ(zzdMatchModuleFilter(lines, {"libcrash"}), std::nullopt);  // only a prefix
  // An entry without a match does not stop the search for those after it.
  EXPECT_EQ(zzdMatchModuleFilter(lines, {"nope", "libother.so"}), "libother.so");
  EXPECT_EQ(zzdMatchModuleFilter(lines, {}), std::nullopt);
  EXPECT_EQ(zzdMatchModuleFilter({}, {"libother.so"}), std::nullopt);
}

// C linkage keeps the symbol name unmangled, so the test can search for it as written, and
// noinline asks for calls to go to a real function body.
extern "C" __attribute__((noinline)) int zzdSymbolProbe(int x) { return x * 3 + 1; }

TEST(CrashScene, RawReportBecomesARecordWithSymbolsFromTheFile) {
  const auto self = sys::ElfImages::mainProgram();
  ASSERT_TRUE(self);
  RawReport raw;
  raw.hasHeader = true;
  raw.header.signal = SIGSEGV;
  raw.header.code = SEGV_MAPERR;
  raw.header.faultAddress = 0x10;
  raw.header.pid = 100;
  raw.header.crashedTid = 101;
  std::strcpy(raw.header.reportId, "REPORT-ID");
  RawImage image;
  image.base = self->headerAddress;
  // The range has to cover the probe, or its address would resolve to no image.
  image.end = image.base + (uint64_t{1} << 32);  // any build of the test binary fits
  image.loadBias = self->loadBias;
  image.buildId = self->buildId;
  image.path = self->path;
  image.machine = self->machine;
  raw.images.push_back(image);
  const uint64_t probe = reinterpret_cast<uint64_t>(&zzdSymbolProbe);
  // The worker is the crashed thread and has a context. Its first address counts as the place
  // where it stood, so it is looked up without stepping back; 0x10 lies below the image.
  RawThread worker{101, true, true, "worker", std::vector<uint64_t>(21, 7), {probe + 2, 0x10}};
  RawThread main{100, false, false, "", {}, {}};
  // The worker is listed first on purpose: the report has to move the main thread, whose tid
  // equals the pid, ahead of it.
  raw.threads = {worker, main};

  auto report = zzdCrashReportFromRaw(raw, true);
  EXPECT_EQ(report->identifier(), "REPORT-ID");
  EXPECT_EQ(report->crashName, "SIGSEGV");
  EXPECT_EQ(report->crashReason, "SEGV_MAPERR");
  EXPECT_EQ(report->faultAddress, "0x0000000000000010");
  ASSERT_EQ(report->threads().size(), 2u);
  EXPECT_TRUE(report->threads()[0]->mainThread);  // main first
  ASSERT_TRUE(report->crashedThread);
  // Index 1 is the position after reordering, not the position in the raw list.
  EXPECT_EQ(report->crashedThread->index, 1);
  EXPECT_EQ(report->registers().size(), 21u);
  EXPECT_EQ(report->registers()[16].name, "rip");
  const auto lines = report->crashedThread->callStackSymbols();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("zzdSymbolProbe + 2"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("???"), std::string::npos) << lines[1];  // outside every image
  // Bit 2 records that an address, here 0x10, belonged to no image.
  EXPECT_EQ(report->moduleNameErrorType & 2, 2u);
  ASSERT_EQ(report->images().size(), 1u);
  EXPECT_EQ(report->images()[0].uuid, sys::ElfImages::uuidText(self->buildId, false));
  EXPECT_EQ(report->images()[0].arch, "x86_64");

  // A different build id: the file is not trusted for names.
  raw.images[0].buildId = {1, 2, 3};
  // Each conversion has its own symbol cache, so the table loaded for the first report cannot hide
  // the mismatch. The frame falls back to base and offset.
  auto stale = zzdCrashReportFromRaw(raw, true);
  EXPECT_EQ(stale->crashedThread->callStackSymbols()[0].find("zzdSymbolProbe"), std::string::npos);
}

}  // namespace
}  // namespace zozod
