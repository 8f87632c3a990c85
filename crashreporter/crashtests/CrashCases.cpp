// Spawns the crash helper for each way of crashing and checks what it left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modules/crash/ZZDCrashScene.h"
#include "modules/crash/ZZDRawReport.h"
#include "sys/ElfImages.h"

namespace zozod {
namespace {

// What one run of the helper left behind. A pid of -1 means it never started; status is the raw
// word from waitpid, to be read with the WIF macros.
struct HelperRun {
  pid_t pid = -1;
  int status = 0;
  std::string output;
};

// The counter separates runs within this process, even under the same name, and the pid separates
// processes running side by side.
std::filesystem::path freshFolder(const std::string& name) {
  static int counter = 0;
  auto folder =
      std::filesystem::temp_directory_path() /
      ("zozod-crash-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Starts the helper and returns only once it has been reaped. Its output goes to a file, not a
// pipe, so the child cannot block on a full pipe that nobody reads, and whatever it wrote before
// dying can be read afterwards.
HelperRun runHelper(const std::filesystem::path& folder, const std::string& how) {
  HelperRun run;
  const auto outputPath = folder / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {CRASH_HELPER_PATH, folder.string(), how};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change from here until the
  // spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawn returns its error, and the pid is unspecified after a failure, hence the reset
  // that callers and the wait below rely on.
  if (posix_spawn(&run.pid, CRASH_HELPER_PATH, &actions, nullptr, argv.data(), environ) != 0) {
    run.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (run.pid > 0) {
    // Bounded: a child the watchdog failed to end is killed, and the test sees SIGKILL.
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) break;
      // Last of 3000 rounds of 10 ms, so after about 30 s. SIGKILL cannot be caught, so the
      // blocking wait that follows does end, and it leaves no zombie.
      if (i == 2999) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &run.status, 0);
      }
      usleep(10000);
    }
  }
  std::ifstream in(outputPath);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

// The raw report the process `pid` wrote (its file name carries the pid and a part of its own).
std::optional<RawReport> rawOf(const std::filesystem::path& folder, pid_t pid) {
  // The closing dash keeps pid 12 from matching a report written by pid 123.
  const std::string prefix = std::string(kRawReportFilePrefix) + std::to_string(pid) + "-";
  std::error_code error;
  // With the error argument a missing folder gives an empty walk instead of an exception, and the
  // caller gets no report.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      return readRawReportFile(entry.path().string());
    }
  }
  return std::nullopt;
}

// One way to crash, as named to the helper, and what must be seen afterwards. The two exception
// strings are read only when `exception` is set.
struct Case {
  const char* how;
  int signal;
  int code;          // -1: not checked
  uint64_t address;  // 0: not checked
  bool exception;
  const char* exceptionName;
  const char* exceptionReason;
  bool crashedOnMain;
  const char* function;  // a frame of the crashed thread (or the exception's stack) names it
  bool topFrame = false;  // the exception's first frame names it (the function that threw)
};

// Looks for the whole symbol in text of the form "name + offset". The space in front and the " + "
// behind keep "malloc" from matching a longer name that merely contains it.
bool anyLineNames(const std::vector<std::string>& lines, const std::string& function) {
  for (const auto& line : lines) {
    if (line.find(" " + function + " + ") != std::string::npos) return true;
  }
  return false;
}

// The helper's own allocator, which the cases that crash inside malloc need, is not there under
// AddressSanitizer (which has its own): it then ends at once with status 77.
#define skipWhereTheHelperCannot(run)                                          \
  if (WIFEXITED((run).status) && WEXITSTATUS((run).status) == 77)              \
  GTEST_SKIP() << "needs the helper's own malloc (not under AddressSanitizer)"

class CrashCase : public ::testing::TestWithParam<Case> {};

// Checks in three stages: how the process died, what the raw report holds, and what the record
// built from it says. A failed ASSERT returns before the folder is removed, so the report and the
// output stay on disk to look at.
TEST_P(CrashCase, DiesOfItsSignalAndLeavesACompleteRawReport) {
  const Case& c = GetParam();
  const auto folder = freshFolder(c.how);
  const HelperRun run = runHelper(folder, c.how);
  ASSERT_GT(run.pid, 0);
  // Must come before the signal check, since a helper that cannot run the case exits normally with
  // 77 and would fail there.
  skipWhereTheHelperCannot(run);
  // Writing the report must not swallow the crash: the parent still has to see death by the
  // original signal, not an exit.
  ASSERT_TRUE(WIFSIGNALED(run.status)) << c.how << " exited " << WEXITSTATUS(run.status);
  EXPECT_EQ(WTERMSIG(run.status), c.signal) << c.how;
  const auto report = rawOf(folder, run.pid);
  ASSERT_TRUE(report) << c.how;
  EXPECT_TRUE(report->complete) << c.how;
  EXPECT_EQ(report->damagedSections, 0u);
  EXPECT_EQ(report->header.signal, c.signal);
  if (c.code != -1) {
    EXPECT_EQ(report->header.code, c.code) << c.how;
  }
  if (c.address) {
    EXPECT_EQ(report->header.faultAddress, c.address) << c.how;
  }
  EXPECT_EQ(report->hasException, c.exception) << c.how;
  if (c.exception) {
    EXPECT_EQ(report->exceptionName, c.exceptionName);
    EXPECT_EQ(report->exceptionReason, c.exceptionReason);
    EXPECT_FALSE(report->exceptionFrames.empty());
  }
  EXPECT_EQ(report->header.pid, run.pid);
  // On Linux the main thread's id equals the process id, so this comparison tells whether main
  // crashed.
  EXPECT_EQ(report->header.crashedTid == run.pid, c.crashedOnMain) << c.how;
  // Every thread is there: main, the three idle ones, and the crashed one.
  ASSERT_GE(report->threads.size(), 4u);
  // The crashed thread is expected first in the list. When main is the one that crashed, it and
  // the three idle threads make up the minimum of 4 required above.
  const RawThread& crashed = report->threads.front();
  EXPECT_TRUE(crashed.crashed);
  EXPECT_EQ(crashed.tid, report->header.crashedTid);
  EXPECT_TRUE(crashed.hasContext);
  // A single frame could be just the program counter; a second one shows that the stack was really
  // walked.
  EXPECT_GT(crashed.frames.size(), 1u) << c.how;
  int idle = 0, sampled = 0;
  for (const auto& thread : report->threads) {
    // Threads that did not crash need their stacks too, so each idle one must have both a context
    // and frames.
    if (thread.name.rfind("idle-", 0) == 0) {
      ++idle;
      if (thread.hasContext && !thread.frames.empty()) ++sampled;
    }
  }
  EXPECT_EQ(idle, 3) << c.how;
  EXPECT_EQ(sampled, 3) << c.how;
  ASSERT_FALSE(report->images.empty());
  // Holds when the first or the last image is the helper: the inner expression is true only if
  // both paths lack the name.
  EXPECT_NE(report->images.front().path.find("CrashHelper") == std::string::npos &&
                report->images.back().path.find("CrashHelper") == std::string::npos,
            true);
  EXPECT_NE(report->maps.find("CrashHelper"), std::string::npos);

  // The record names the crash, the crashed thread and the function, with the helper's build id.
  const auto record = zzdCrashReportFromRaw(*report, true);
  // An uncaught exception ends in SIGABRT, but the record is named after its type: "throw-int"
  // dies of SIGABRT and is called "int".
  if (!c.exception) {
    EXPECT_EQ(record->crashName, zzdSignalName(c.signal));
    if (c.code != -1) {
      EXPECT_EQ(record->crashReason, zzdSignalCodeName(c.signal, c.code));
    }
  } else {
    EXPECT_EQ(record->crashName, c.exceptionName);
  }
  ASSERT_TRUE(record->crashedThread);
  EXPECT_EQ(record->crashedThread->mainThread, c.crashedOnMain);
  // For an exception the stack kept with it is searched, since the function that threw may no
  // longer be on the thread's own stack when the process aborts.
  const auto lines = c.exception ? record->crashedThread->exceptionCallStackSymbols()
                                 : record->crashedThread->callStackSymbols();
  EXPECT_TRUE(anyLineNames(lines, c.function)) << c.how << "\n" << zzdJoin(lines, "\n");
  // Stricter than the search above: the throwing function must be the first line, so no frames of
  // the throwing machinery may come before it.
  if (c.topFrame) {
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(anyLineNames({lines.front()}, c.function)) << c.how << "\n" << zzdJoin(lines, "\n");
  }
  // The build id in the raw report, turned into text, must equal the uuid of the record's
  // CrashHelper image, so the id has to survive the conversion unchanged.
  std::vector<uint8_t> helperBuildId;
  for (const auto& image : report->images) {
    if (image.path.find("CrashHelper") != std::string::npos) helperBuildId = image.buildId;
  }
  ASSERT_FALSE(helperBuildId.empty());
  bool found = false;
  for (const auto& image : record->images()) {
    found |=
        image.name == "CrashHelper" && image.uuid == sys::ElfImages::uuidText(helperBuildId, false);
  }
  EXPECT_TRUE(found);
  std::filesystem::remove_all(folder);
}

// An address of 0 means unchecked, so "malloc-fault" does not claim a fault at null. The overflow
// rows leave the code open, because running off a stack gives SEGV_ACCERR on a guard page and
// SEGV_MAPERR on unmapped memory. SI_TKILL is what abort's own raise produces, and SI_USER marks a
// signal sent with kill. The text expected for "library-throw" is libstdc++'s own and changes if
// the library rewords it.
INSTANTIATE_TEST_SUITE_P(
    Recipes, CrashCase,
    ::testing::Values(
        Case{"segv", SIGSEGV, SEGV_MAPERR, 0x10, false, "", "", true, "crashUnmapped"},
        Case{"segv-protected", SIGSEGV, SEGV_ACCERR, 0, false, "", "", true, "crashProtected"},
        Case{"bus", SIGBUS, BUS_ADRERR, 0, false, "", "", true, "crashBus"},
        Case{"fpe", SIGFPE, FPE_INTDIV, 0, false, "", "", true, "crashDivide"},
        Case{"ill", SIGILL, ILL_ILLOPN, 0, false, "", "", true, "crashIllegal"},
        Case{"trap", SIGTRAP, SI_KERNEL, 0, false, "", "", true, "crashBreakpoint"},
        Case{"abort", SIGABRT, SI_TKILL, 0, false, "", "", true, "crashAbort"},
        Case{"overflow", SIGSEGV, -1, 0, false, "", "", true, "crashRecurse"},
        Case{"overflow-worker", SIGSEGV, -1, 0, false, "", "", false, "crashRecurse"},
        Case{"overflow-base-worker", SIGSEGV, -1, 0, false, "", "", false, "crashRecurse"},
        Case{"malloc-blocked", SIGSEGV, SEGV_MAPERR, 0x10, false, "", "", true, "crashUnmapped"},
        Case{"malloc-fault", SIGSEGV, SEGV_MAPERR, 0, false, "", "", true, "malloc"},
        Case{"throw-int", SIGABRT, -1, 0, true, "int", "42", true, "crashThrowInt", true},
        Case{"throw-noexcept", SIGABRT, -1, 0, true, "std::logic_error", "no way out", true,
             "crashThrowLogicError", true},
        Case{"runtime-error-thread", SIGABRT, -1, 0, true, "std::runtime_error", "worker failed",
             false, "crashThrowRuntime", true},
        Case{"library-throw", SIGABRT, -1, 0, true, "std::out_of_range",
             "vector::_M_range_check: __n (which is 3) >= this->size() (which is 0)", true,
             "crashInLibrary", true},
        Case{"rethrow", SIGABRT, -1, 0, true, "std::invalid_argument", "kept for later", true,
             "crashThrowForLater", true},
        Case{"worker-segv", SIGSEGV, SEGV_MAPERR, 0x10, false, "", "", false, "crashUnmapped"},
        Case{"kill-segv", SIGSEGV, SI_USER, 0, false, "", "", true, "main"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Test names may hold only letters, digits and underscores, so "segv-protected" becomes
      // "segv_protected". Two rows must not differ by a dash against an underscore alone.
      std::string name = info.param.how;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

TEST(CrashChaining, AHandlerInstalledFirstGetsTheSameFaultAddress) {
  const auto folder = freshFolder("foreign");
  const HelperRun run = runHelper(folder, "foreign");
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  // Printed by the handler that was there before the capture: it must be called with the original
  // fault details, while the report below records the same address.
  EXPECT_NE(run.output.find("foreign si_addr=0x10"), std::string::npos) << run.output;
  const auto report = rawOf(folder, run.pid);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->header.faultAddress, 0x10u);
  std::filesystem::remove_all(folder);
}

// Main stalls inside malloc holding the allocator; a sample of it from a thread with its buffer
// ready answers at once (neither side allocates), and its symbols, looked up afterwards, name the
// stall.
TEST(CrashSampling, AMainThreadInsideTheAllocatorIsSampledAtOnce) {
  const auto folder = freshFolder("sample-in-malloc");
  const HelperRun run = runHelper(folder, "sample-in-malloc");
  skipWhereTheHelperCannot(run);
  // This recipe does not crash: the helper has to finish by itself with status 0, and its findings
  // are in its output.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_NE(run.output.find("answered=1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("held=1"), std::string::npos) << "sampled after the stall\n"
                                                           << run.output;
  const auto took = run.output.find("took_ms=");
  ASSERT_NE(took, std::string::npos) << run.output;
  // The 8 skips "took_ms=", and strtod stops at the first character after the number. Under 1000
  // ms means that the sample did not have to wait for the allocator.
  EXPECT_LT(std::strtod(run.output.c_str() + took + 8, nullptr), 1000) << run.output;
  EXPECT_NE(run.output.find("stallInMalloc"), std::string::npos) << run.output;
  std::filesystem::remove_all(folder);
}

TEST(CrashConcurrency, TwoThreadsCrashingAtOnceGiveOneReport) {
  const auto folder = freshFolder("two");
  const HelperRun run = runHelper(folder, "two-threads");
  ASSERT_TRUE(WIFSIGNALED(run.status));
  const int signal = WTERMSIG(run.status);
  // Which thread gets there first is a race, so either signal will do, but the report must carry
  // the same one the process died of.
  EXPECT_TRUE(signal == SIGSEGV || signal == SIGFPE) << signal;
  const auto report = rawOf(folder, run.pid);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->complete);
  EXPECT_EQ(report->header.signal, signal);
  int crashed = 0;
  for (const auto& thread : report->threads) crashed += thread.crashed;
  // Both threads faulted, yet exactly one may be marked as crashed; each flag adds 0 or 1 to the
  // sum.
  EXPECT_EQ(crashed, 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zozod
