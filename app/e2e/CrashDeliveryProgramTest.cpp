// The real program crashes on its main thread and its next launch delivers the crash record:
// SIGSEGV sent to the main thread (tgkill) while the collector stalls, then the program started
// again with another loopback collector, which must receive the record. Also the exit detection:
// a killed run is reported by the next launch, a terminated one is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/records/RuzRecords.h"
#include "testing/LoopbackReceiver.h"
#include "web/e2e/XvfbDisplay.h"

extern char** environ;

namespace farview {
namespace {

[[maybe_unused]] const bool g_xvfb = web::e2e::useXvfbForTheWholeRun();

pid_t startProgram(const std::filesystem::path& home, const std::string& url,
                   const std::vector<std::string>& switches = {}) {
  std::vector<std::string> arguments = {FARVIEW_PROGRAM, "--home", home.string()};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  // Everything the child needs is made before the fork: a forked child of this threaded process
  // must not allocate (the sanitizer's allocator may be locked by a thread that is not there).
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::string(*variable).rfind("FARVIEW_CRASH_SERVER_URL=", 0) != 0) {
      environment.emplace_back(*variable);
    }
  }
  environment.push_back("FARVIEW_CRASH_SERVER_URL=" + url);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The raw report file of a running program, once its crash module is armed.
std::filesystem::path rawFileOf(const std::filesystem::path& home, pid_t pid) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // Named after the pid and a part of the launch's own.
    if (it->path().filename().string().rfind("zozod-data-raw-" + std::to_string(pid) + "-", 0) ==
        0) {
      return it->path();
    }
  }
  return {};
}

// A file named `name` anywhere below `home`.
bool fileBelow(const std::filesystem::path& home, const std::string& name) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename() == name) return true;
  }
  return false;
}

bool hasThreadNamed(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

size_t killRecords(const zozod::testing::LoopbackReceiver& collector) {
  size_t count = 0;
  for (const auto& request : collector.requests()) {
    for (const auto& record : request.exceptionRecords()) {
      count += record->jce_type() == "102" && record->jce_expName() == "SIGKILL";
    }
  }
  return count;
}

// Whether the fatal-signal handlers are in place: SIGSEGV is among the caught signals.
// Whether the program (not the test's own fork of itself before the exec) catches SIGSEGV and
// SIGILL: the sanitizers catch SIGSEGV from the exec on, but only the crash capture catches SIGILL.
bool catchesSegv(pid_t pid) {
  std::error_code error;
  const auto program = std::filesystem::canonical(FARVIEW_PROGRAM, error);
  if (error || std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) !=
                   program) {
    return false;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
      return ((caught >> (SIGSEGV - 1)) & 1) && ((caught >> (SIGILL - 1)) & 1);
    }
  }
  return false;
}

size_t threadsOf(pid_t pid) {
  std::error_code error;
  size_t count = 0;
  for (auto it =
           std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// Crash records (type 100) the collector got, counted by record id.
std::map<std::string, size_t> crashDeliveries(const zozod::testing::LoopbackReceiver& collector) {
  std::map<std::string, size_t> counts;
  for (const auto& request : collector.requests()) {
    for (const auto& record : request.exceptionRecords()) {
      if (record->jce_type() == "100") ++counts[record->jce_expuid().value_or("")];
    }
  }
  return counts;
}

std::shared_ptr<zozod::ZZDExceptionUpload> lastCrashRecord(
    const zozod::testing::LoopbackReceiver& collector) {
  std::shared_ptr<zozod::ZZDExceptionUpload> found;
  for (const auto& request : collector.requests()) {
    for (const auto& record : request.exceptionRecords()) {
      if (record->jce_type() == "100") found = record;
    }
  }
  return found;
}

void endWithSigterm(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// With the exit detection switched on: a run killed with SIGKILL is reported by the next launch;
// a run ended by SIGTERM is not. The stall monitor's thread runs only when its switch is on.
TEST(CrashDeliveryProgram, AKilledRunIsReportedByTheNextLaunchAndATerminatedOneIsNot) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  zozod::registerRuzRecords();
  const auto home =
      std::filesystem::temp_directory_path() / ("farview-exit-e2e-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const std::string exitSwitch = "-ZozodUnexpectedTerminatingDetectionEnable";

  // Run 1 (stall monitor on too), killed once past its start and with its memory sampled.
  {
    zozod::testing::LoopbackReceiver collector;
    const double started = base::Clock::now();
    const pid_t pid = startProgram(home, collector.url(), {exitSwitch, "-ZozodBlockMonitorEnable"});
    ASSERT_GT(pid, 0);
    bool sampled = false, watched = false;
    while (base::Clock::now() < started + 60 &&
           !(sampled && watched && base::Clock::now() > started + 6)) {
      sampled = sampled || fileBelow(home, "ZozodAppStateInfo.data");
      watched = watched || hasThreadNamed(pid, "MainRunloopMoni");
      usleep(100000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(sampled) << "the memory record never ticked";
    EXPECT_TRUE(watched) << "no stall monitor thread with its switch on";
  }

  // Run 2 reports run 1's kill; without the stall switch there is no monitor thread.
  {
    zozod::testing::LoopbackReceiver collector;
    const pid_t pid = startProgram(home, collector.url(), {exitSwitch});
    ASSERT_GT(pid, 0);
    bool watched = false;
    const double deadline = base::Clock::now() + 60;
    while (killRecords(collector) == 0 && base::Clock::now() < deadline) {
      watched = watched || hasThreadNamed(pid, "MainRunloopMoni");
      usleep(200000);
    }
    watched = watched || hasThreadNamed(pid, "MainRunloopMoni");
    endWithSigterm(pid);
    EXPECT_EQ(killRecords(collector), 1u) << "the killed run was not reported";
    EXPECT_FALSE(watched) << "a stall monitor thread with its switch off";
  }

  // Run 3 follows a SIGTERM: nothing to report within 15 s.
  {
    zozod::testing::LoopbackReceiver collector;
    const pid_t pid = startProgram(home, collector.url(), {exitSwitch});
    ASSERT_GT(pid, 0);
    const double deadline = base::Clock::now() + 15;
    while (killRecords(collector) == 0 && base::Clock::now() < deadline) usleep(200000);
    endWithSigterm(pid);
    EXPECT_EQ(killRecords(collector), 0u) << "a terminated run was reported as killed";
  }
  std::filesystem::remove_all(home);
}

// The handlers are in place moments after the launch, long before the crash reporter starts: a
// crash then is delivered by the next launch, and by no launch after it.
TEST(CrashDeliveryProgram, ACrashBeforeTheReporterStartsIsDeliveredOnceByTheNextLaunch) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  zozod::registerRuzRecords();
  const auto home =
      std::filesystem::temp_directory_path() / ("farview-early-e2e-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  zozod::testing::LoopbackReceiver collector;
  {
    const double launched = base::Clock::now();
    const pid_t pid = startProgram(home, collector.url());
    ASSERT_GT(pid, 0);
    while (!catchesSegv(pid) && base::Clock::now() < launched + 60) usleep(1000);
    const double armed = base::Clock::now() - launched;
    ASSERT_TRUE(catchesSegv(pid)) << "no handlers within 60 s";
    EXPECT_FALSE(hasThreadNamed(pid, "zozod.emergency")) << "the reporter had started already";
    std::printf("launch to handlers: %.0f ms\n", armed * 1000);
    syscall(SYS_tgkill, pid, pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }
  // The next launch sends it; the one after finds nothing left to send.
  for (int launch = 0; launch < 2; ++launch) {
    const pid_t pid = startProgram(home, collector.url());
    ASSERT_GT(pid, 0);
    const double deadline = base::Clock::now() + (launch == 0 ? 60 : 15);
    while (base::Clock::now() < deadline && (launch == 1 || crashDeliveries(collector).empty())) {
      usleep(200000);
    }
    endWithSigterm(pid);
  }
  const auto counts = crashDeliveries(collector);
  ASSERT_EQ(counts.size(), 1u) << "the crash was not delivered";
  EXPECT_EQ(counts.begin()->second, 1u) << "record " << counts.begin()->first;
  const auto record = lastCrashRecord(collector);
  EXPECT_EQ(record->jce_expName(), "SIGSEGV");
  EXPECT_EQ(record->jce_crashThread()->rfind("0 ", 0), 0u) << *record->jce_crashThread();
  std::filesystem::remove_all(home);
}

// A crash once the program runs, with a collector that answers 1.5 s after each request (past the
// crashed process's first second of waiting, inside its two): the record arrives once (the next
// launch sends nothing), with every thread's stack, each traced. The half second left is the
// request's own way to the collector on a loaded machine under AddressSanitizer.
TEST(CrashDeliveryProgram, ACrashReachesASlowCollectorOnceWithEveryThreadsStack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  zozod::registerRuzRecords();
  const auto home =
      std::filesystem::temp_directory_path() / ("farview-stacks-e2e-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  zozod::testing::LoopbackReceiver collector;
  auto reply = zozod::testing::ScriptedReply::accepted();
  reply.delaySeconds = 1.5;
  collector.setDefaultReply(reply);
  size_t threads = 0;
  {
    const pid_t pid = startProgram(home, collector.url());
    ASSERT_GT(pid, 0);
    const double deadline = base::Clock::now() + 60;
    while (!hasThreadNamed(pid, "zozod.emergency") && base::Clock::now() < deadline) {
      usleep(100000);
    }
    ASSERT_TRUE(hasThreadNamed(pid, "zozod.emergency")) << "the crash reporter never started";
    // Past the reporter's start (a crash inside it counts as a failed start) and the page's.
    sleep(8);
    threads = threadsOf(pid);
    syscall(SYS_tgkill, pid, pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
  }
  ASSERT_EQ(crashDeliveries(collector).size(), 1u) << "not delivered at crash time";
  {
    const pid_t pid = startProgram(home, collector.url());
    ASSERT_GT(pid, 0);
    const double until = base::Clock::now() + 15;
    while (base::Clock::now() < until) usleep(200000);
    endWithSigterm(pid);
  }
  const auto counts = crashDeliveries(collector);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1u) << "record " << counts.begin()->first;
  const auto record = lastCrashRecord(collector);
  const auto stacks = record->jce_allStacks().value_or(zozod::ZZDStringMap{});
  size_t withFrames = 0;
  for (const auto& [thread, stack] : stacks) {
    withFrames += !stack.empty();
    EXPECT_FALSE(stack.empty()) << thread;
  }
  const auto values = record->jce_valueMap().value_or(zozod::ZZDStringMap{});
  const std::string sources = values.count("stackSources") ? values.at("stackSources") : "";
  std::printf("threads in /proc before the crash: %zu; in the record: %zu, with frames: %zu\n%s",
              threads, stacks.size(), withFrames, sources.c_str());
  EXPECT_GE(stacks.size() + 2, threads);
  EXPECT_EQ(sources.find("=sampled"), std::string::npos) << sources;
  EXPECT_EQ(sources.find("=none"), std::string::npos) << sources;
  std::filesystem::remove_all(home);
}

TEST(CrashDeliveryProgram, AMainThreadSegfaultIsDeliveredByTheNextLaunch) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  zozod::registerRuzRecords();
  const auto home =
      std::filesystem::temp_directory_path() / ("farview-crash-e2e-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);

  pid_t firstPid = 0;
  std::string sessionId;
  // First run: a collector that never answers in time, so the report waits for the next launch.
  {
    zozod::testing::LoopbackReceiver stalled;
    auto reply = zozod::testing::ScriptedReply::accepted();
    reply.delaySeconds = 6;
    stalled.setDefaultReply(reply);
    const pid_t pid = startProgram(home, stalled.url());
    ASSERT_GT(pid, 0);
    firstPid = pid;
    const double deadline = base::Clock::now() + 60;
    std::filesystem::path raw;
    while (raw.empty() && base::Clock::now() < deadline) {
      raw = rawFileOf(home, pid);
      if (raw.empty()) usleep(100000);
    }
    ASSERT_FALSE(raw.empty()) << "the crash module never armed";
    // The launch's start record reaches the collector.
    while (sessionId.empty() && base::Clock::now() < deadline) {
      for (const auto& request : stalled.requests()) {
        auto package = request.userInfoPackage();
        if (!package || !package->jce_list()) continue;
        ASSERT_EQ(package->jce_list()->size(), 1u);
        const auto& start = *package->jce_list()->front();
        EXPECT_EQ(start.jce_startType(), 1);
        sessionId = start.jce_sessionId().value_or("");
      }
      if (sessionId.empty()) usleep(100000);
    }
    ASSERT_FALSE(sessionId.empty()) << "no start record (command 641) reached the collector";
    // Let the SDK's start finish: a crash inside it counts as a failed start, and the SDK then
    // protects the next launches by not starting at all for a while.
    sleep(5);
    syscall(SYS_tgkill, pid, pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }

  // The next launch turns the raw report into a record and sends it. Its collector is a fresh
  // one, so whatever reaches it came from the second process: the first run's emergency send
  // went to the stalled collector, and a package stored by it proves nothing here.
  zozod::testing::LoopbackReceiver collector;
  const pid_t again = startProgram(home, collector.url());
  ASSERT_GT(again, 0);
  std::shared_ptr<zozod::ZZDExceptionUpload> delivered;
  const double deadline = base::Clock::now() + 60;
  while (!delivered && base::Clock::now() < deadline) {
    usleep(200000);
    for (const auto& request : collector.requests()) {
      for (const auto& record : request.exceptionRecords()) {
        if (record->jce_type() == "100") delivered = record;
      }
    }
  }
  const bool rawLeft = !rawFileOf(home, firstPid).empty();
  kill(again, SIGTERM);
  int status = 0;
  waitpid(again, &status, 0);
  ASSERT_TRUE(delivered) << "the next launch sent no crash record to the collector";
  EXPECT_EQ(delivered->jce_expName(), "SIGSEGV");
  EXPECT_EQ(delivered->jce_crashThread()->rfind("0 ", 0), 0u) << *delivered->jce_crashThread();
  EXPECT_FALSE(rawLeft) << "the crashed run's raw report was kept after its record was stored";
  // The record carries the crashed run's session and breadcrumbs, not the new launch's.
  ASSERT_TRUE(delivered->jce_session());
  EXPECT_EQ(delivered->jce_session()->jce_sessionId(), sessionId);
  std::string trail = "<none>";
  for (const auto& attachment : delivered->jce_attaches().value_or(
           std::vector<std::shared_ptr<zozod::ZZDAttachment>>{})) {
    if (attachment->jce_fileName() != "martianlog.txt") continue;
    const auto data = attachment->jce_data().value_or(zozod::Bytes{});
    trail.assign(data.begin(), data.end());
  }
  EXPECT_NE(trail.find("[ WebShellViewController ] WillAppear"), std::string::npos) << trail;
  EXPECT_NE(trail.find("UIApplication DidFinishLaunching"), std::string::npos) << trail;
  // Every line ("MM-dd HH:mm:ss.SSS ...", local time) is older than the crash.
  const auto crashTime = delivered->jce_crashTime();
  std::istringstream lines(trail);
  for (std::string line; std::getline(lines, line);) {
    std::tm local{};
    int millis = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d %d:%d:%d.%d", &local.tm_mon, &local.tm_mday,
                          &local.tm_hour, &local.tm_min, &local.tm_sec, &millis),
              6)
        << line;
    const time_t crashSeconds = static_cast<time_t>(crashTime / 1000);
    std::tm crashLocal{};
    localtime_r(&crashSeconds, &crashLocal);
    local.tm_mon -= 1;
    local.tm_year = crashLocal.tm_year;
    local.tm_isdst = -1;
    const int64_t lineTime = static_cast<int64_t>(mktime(&local)) * 1000 + millis;
    EXPECT_LE(lineTime, crashTime) << line;
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace farview
