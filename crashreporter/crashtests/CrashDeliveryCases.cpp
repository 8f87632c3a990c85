// The whole SDK in the crash helper: a crash reaches the collector at once when it answers, and
// at the next launch when it does not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/records/RuzRecords.h"
#include "modules/exit/ZZDUnexpectedExitManager.h"
#include "testing/LoopbackReceiver.h"

namespace zozod {
namespace {

struct SdkRun {
  int status = 0;
  std::string folder;   // the crash data folder the helper used
  bool ready = false;   // an "exit" run reached its end
  int64_t endedMs = 0;  // when it was seen gone (monotonic, within 10 ms)
};

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// killAfterMs >= 0: the helper is killed (SIGKILL) that long after it was started; with
// killWhenReady, as soon as it prints "ready".
SdkRun runSdkHelper(const std::filesystem::path& home, const std::string& url,
                    const std::string& how, int killAfterMs = -1,
                    const std::vector<std::string>& extra = {}, const std::string& killOnLine = "",
                    const std::vector<std::string>& extraEnv = {}) {
  SdkRun run;
  const auto outputPath = home / ("out-" + how + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {CRASH_HELPER_PATH, "--sdk", url, how};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<std::string> env = {"FARVIEW_HOME=" + (home / "container").string(),
                                  "HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
                                  "XDG_DATA_HOME=" + home.string()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("FARVIEW_HOME=", 0) && entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0))
      env.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, CRASH_HELPER_PATH, &actions, nullptr, argv.data(), envp.data()) == 0) {
    if (killAfterMs >= 0) {
      usleep(static_cast<useconds_t>(killAfterMs) * 1000);
      kill(pid, SIGKILL);
    }
    // Bounded: a helper that hangs is killed after 60 s.
    bool killed = false;
    for (int i = 0; i < 6000; ++i) {
      if (waitpid(pid, &run.status, WNOHANG) == pid) {
        run.endedMs = monotonicMs();
        break;
      }
      if (!killOnLine.empty() && !killed) {
        std::ifstream out(outputPath);
        std::stringstream text;
        text << out.rdbuf();
        if (text.str().find("\n" + killOnLine + "\n") != std::string::npos) {
          killed = kill(pid, SIGKILL) == 0;
        }
      }
      if (i == 5999) {
        kill(pid, SIGKILL);
        waitpid(pid, &run.status, 0);
      }
      usleep(10000);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outputPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("folder=", 0) == 0) run.folder = line.substr(7);
    run.ready |= line == "ready";
  }
  return run;
}

size_t rawFiles(const std::string& folder, bool nonEmptyOnly = false) {
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind("zozod-data-raw-", 0) != 0) continue;
    count += !nonEmptyOnly || entry.file_size(error) > 0;
  }
  return count;
}

std::filesystem::path freshHome(const std::string& name) {
  auto home = std::filesystem::temp_directory_path() /
              ("zozod-delivery-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

std::vector<std::shared_ptr<ZZDExceptionUpload>> deliveredRecords(
    const testing::LoopbackReceiver& receiver) {
  std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
  for (const auto& request : receiver.requests()) {
    for (const auto& record : request.exceptionRecords()) records.push_back(record);
  }
  return records;
}

// How many times the collector got each record.
std::map<std::string, size_t> deliveriesPerRecord(const testing::LoopbackReceiver& receiver) {
  std::map<std::string, size_t> counts;
  for (const auto& record : deliveredRecords(receiver)) ++counts[record->jce_expuid().value_or("")];
  return counts;
}

// A 3 s stall of the main thread with the monitor's timeout at 1 s: one stall record, sampled from
// the real main thread, delivered by the next pending send.
TEST(CrashDelivery, AMainThreadStallIsReportedOnce) {
  registerRuzRecords();
  const auto home = freshHome("stall");
  testing::LoopbackReceiver collector;
  const SdkRun run = runSdkHelper(home, collector.url(), "stall");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // A busy machine may stall the helper's own start past the timeout too: that is a stall of its
  // own; the one made on purpose is reported once.
  std::vector<std::shared_ptr<ZZDExceptionUpload>> stalls;
  for (const auto& record : deliveredRecords(collector)) {
    if (record->jce_type() == "103" && record->jce_callStack() &&
        record->jce_callStack()->find("stallOnMain") != std::string::npos) {
      stalls.push_back(record);
    }
  }
  ASSERT_EQ(stalls.size(), 1u);
  const auto& stall = *stalls[0];
  EXPECT_EQ(stall.jce_expName(), "NotSmoothFrameException");
  EXPECT_EQ(stall.jce_crashThread(), "0");
  bool helperImage = false;
  for (const auto& library :
       stall.jce_libInfos().value_or(std::vector<std::shared_ptr<ZZDAppInfo>>{})) {
    if (library->jce_name() == "CrashHelper") helperImage = library->jce_UUID()->size() >= 32;
  }
  EXPECT_TRUE(helperImage) << "the helper's image and build id are not in the record";
  std::filesystem::remove_all(home);
}

// A number in the memory text ("   name : value"), or -1.
double memoryFigure(const std::string& text, const std::string& name) {
  const auto at = text.find(name + " : ");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + name.size() + 3, nullptr);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs of one program with the exit detection on, each ending as its case says (killed once it
// has run past the start-up window, had its memory sampled and sent what it had to): only a run
// that was killed is reported, by the next launch of the same version.
TEST(CrashDelivery, OnlyAKilledRunIsReportedByTheNextLaunch) {
  registerRuzRecords();
  struct Run {
    const char* version;
    const char* end;
    size_t killsAfter;  // SIGKILL records delivered once this run is over
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    bool warned;   // the reason's second sentence
    bool crashed;  // a crash record, and nothing more
  };
  const std::vector<Case> cases = {
      {"kill", {{"1.0(1)", "kill", 0}, {"1.0(1)", "quit", 1}}, false, false},
      {"quit", {{"1.0(1)", "quit", 0}, {"1.0(1)", "quit", 0}}, false, false},
      {"segv", {{"1.0(1)", "segv", 0}, {"1.0(1)", "quit", 0}}, false, true},
      {"warn-kill", {{"1.0(1)", "warn-kill", 0}, {"1.0(1)", "quit", 1}}, true, false},
      {"update",
       {{"1.0(1)", "kill", 0}, {"1.0(2)", "kill", 0}, {"1.0(2)", "quit", 1}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = freshHome(std::string("exit-") + c.name);
    testing::LoopbackReceiver collector;
    double killedFrom = 0, killedUntil = 0;  // the wall time of the last killed run
    for (size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i + 1));
      const Run& r = c.runs[i];
      const std::string end = r.end;
      const bool kill = end.find("kill") != std::string::npos;
      const double began = wallSeconds();
      const SdkRun run =
          runSdkHelper(home, collector.url(), "exit", -1, {r.version, end}, kill ? "ready" : "");
      ASSERT_TRUE(run.ready) << "the run never got ready";
      if (kill) {
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGKILL);
        killedFrom = began;
        killedUntil = wallSeconds();
      } else if (end == "segv") {
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
      } else {
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
      }
      std::vector<std::shared_ptr<ZZDExceptionUpload>> kills;
      for (const auto& record : deliveredRecords(collector)) {
        if (record->jce_expName() == "SIGKILL") kills.push_back(record);
      }
      ASSERT_EQ(kills.size(), r.killsAfter);
      if (kills.empty()) continue;
      const auto& report = *kills[0];
      EXPECT_EQ(report.jce_type(), "102");
      // The killed run's thread is unknown; none of the reporting run's stands in for it.
      EXPECT_EQ(report.jce_crashThread(), "");
      std::string reason = ZZDUnexpectedExitManager::kReason;
      if (c.warned) reason += ZZDUnexpectedExitManager::kWarnedReason;
      EXPECT_EQ(report.jce_expMessage(), reason);
      ASSERT_TRUE(report.jce_userMap());
      const std::string memory = report.jce_userMap()->at(ZZDUnexpectedExitMemoryInfoKey);
      EXPECT_GT(memoryFigure(memory, "resident memory bytes"), 0) << memory;
      const double sampled = memoryFigure(memory, "timestamp");
      EXPECT_GE(sampled, killedFrom - 1) << memory;
      EXPECT_LE(sampled, killedUntil + 1) << memory;
    }
    const auto records = deliveredRecords(collector);
    if (c.crashed) {
      // The crash only, once: sent at crash time, and not again by the next launch.
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0]->jce_type(), "100");
      EXPECT_EQ(records[0]->jce_expName(), "SIGSEGV");
    } else {
      EXPECT_EQ(records.size(), c.runs.back().killsAfter);
    }
    std::filesystem::remove_all(home);
  }
}

TEST(CrashDelivery, AStalledCollectorLeavesTheRawReportForTheNextLaunch) {
  registerRuzRecords();
  const auto home = freshHome("stalled");
  std::string folder;
  {
    testing::LoopbackReceiver stalled;
    auto reply = testing::ScriptedReply::accepted();
    reply.delaySeconds = 6;
    stalled.setDefaultReply(reply);
    const SdkRun crash = runSdkHelper(home, stalled.url(), "segv");
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << WEXITSTATUS(crash.status);
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    folder = crash.folder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(rawFiles(folder), 1u);
  }
  testing::LoopbackReceiver collector;
  const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(next.status));
  ASSERT_TRUE(collector.waitForRequests(1, 20));
  const auto records = deliveredRecords(collector);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->jce_type(), "100");
  EXPECT_EQ(records[0]->jce_expName(), "SIGSEGV");
  EXPECT_EQ(records[0]->jce_expMessage(), "SEGV_MAPERR");
  EXPECT_EQ(records[0]->jce_expAddr(), "0x0000000000000010");
  EXPECT_NE(records[0]->jce_callStack()->find("crashUnmapped"), std::string::npos)
      << *records[0]->jce_callStack();
  EXPECT_EQ(records[0]->jce_crashThread()->rfind("0 ", 0), 0u);  // the main thread
  // The crashed run's user, tag, values and log lines, not the next launch's.
  EXPECT_EQ(records[0]->jce_userid(), "crashed-user");
  ASSERT_TRUE(records[0]->jce_valueMap());
  EXPECT_EQ(records[0]->jce_valueMap()->at("C01"), "7");
  EXPECT_EQ(records[0]->jce_valueMap()->at("C03_K1"), "crashed value");
  std::string log;
  for (const auto& attachment :
       records[0]->jce_attaches().value_or(std::vector<std::shared_ptr<ZZDAttachment>>{})) {
    if (attachment->jce_fileName() == "zozodlog.txt") {
      const auto data = attachment->jce_data().value_or(Bytes{});
      log.assign(data.begin(), data.end());
    }
  }
  EXPECT_NE(log.find("last words before the crash"), std::string::npos) << log;
  // The crashed run's file is gone, and the relaunch's own (empty) one went at its clean exit.
  EXPECT_EQ(rawFiles(folder), 0u);
  std::filesystem::remove_all(home);
}

// The next launch killed at 20 points while it turns the raw report into the stored package and
// sends it: a later launch still delivers the crash, and in the end no raw report is left. (A
// launch killed after sending may send it once more: the records share the crash's expuid.)
TEST(CrashDelivery, ANextLaunchKilledAtAnyPointLosesNothing) {
  registerRuzRecords();
  const auto home = freshHome("killed");
  std::string folder;
  {
    testing::LoopbackReceiver stalled;
    auto reply = testing::ScriptedReply::accepted();
    reply.delaySeconds = 6;
    stalled.setDefaultReply(reply);
    const SdkRun crash = runSdkHelper(home, stalled.url(), "segv");
    ASSERT_TRUE(WIFSIGNALED(crash.status));
    folder = crash.folder;
    ASSERT_EQ(rawFiles(folder), 1u);
  }
  testing::LoopbackReceiver collector;
  for (int point = 0; point < 20; ++point) {
    const SdkRun killed = runSdkHelper(home, collector.url(), "relaunch", 5 + point * 12);
    if (WIFSIGNALED(killed.status)) {
      EXPECT_EQ(WTERMSIG(killed.status), SIGKILL);
    }
  }
  const SdkRun last = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(last.status));
  collector.waitForRequests(1, 20);
  const auto records = deliveredRecords(collector);
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) {
    EXPECT_EQ(record->jce_expName(), "SIGSEGV");
    EXPECT_EQ(record->jce_expuid(), records.front()->jce_expuid());
  }
  // No report left to send (the last launch's own empty file stays while it could still crash).
  EXPECT_EQ(rawFiles(folder, true), 0u);
  std::filesystem::remove_all(home);
}

// Delivered at crash time, and only then: the next launch finds nothing left to send.
TEST(CrashDelivery, AnAnsweringCollectorGetsTheCrashAtOnceAndOnlyOnce) {
  registerRuzRecords();
  const auto home = freshHome("answering");
  testing::LoopbackReceiver collector;
  const SdkRun crash = runSdkHelper(home, collector.url(), "segv");
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
  const auto records = deliveredRecords(collector);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->jce_expName(), "SIGSEGV");
  EXPECT_EQ(rawFiles(crash.folder), 0u);
  const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(next.status));
  const auto counts = deliveriesPerRecord(collector);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1u) << "record " << counts.begin()->first;
  std::filesystem::remove_all(home);
}

// Two crashes while the collector stalls: each stored its record with the other's and left its
// raw report. The next launch delivers each crash once.
TEST(CrashDelivery, TwoWaitingReportsAreDeliveredOnceEach) {
  registerRuzRecords();
  const auto home = freshHome("two-waiting");
  std::string folder;
  {
    testing::LoopbackReceiver stalled;
    auto reply = testing::ScriptedReply::accepted();
    reply.delaySeconds = 6;
    stalled.setDefaultReply(reply);
    for (int i = 0; i < 2; ++i) {
      const SdkRun crash = runSdkHelper(home, stalled.url(), "segv");
      ASSERT_TRUE(WIFSIGNALED(crash.status));
      folder = crash.folder;
    }
    ASSERT_EQ(rawFiles(folder, true), 2u);
  }
  testing::LoopbackReceiver collector;
  const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(next.status));
  const auto counts = deliveriesPerRecord(collector);
  ASSERT_EQ(counts.size(), 2u);
  for (const auto& [uid, count] : counts) EXPECT_EQ(count, 1u) << "record " << uid;
  EXPECT_EQ(rawFiles(folder, true), 0u);
  std::filesystem::remove_all(home);
}

std::string outputOf(const std::filesystem::path& home, const std::string& how) {
  std::ifstream out(home / ("out-" + how + ".txt"));
  std::stringstream text;
  text << out.rdbuf();
  return text.str();
}

// A number the helper printed as "name=N", or -1.
long long printed(const std::string& output, const std::string& name) {
  const auto at = output.find(name + "=");
  if (at == std::string::npos) return -1;
  return std::strtoll(output.c_str() + at + name.size() + 1, nullptr, 10);
}

// The data folder on a file system with no room left when the crash comes (filled after the
// start, or before it, when not even the raw report's room could be set aside): the record that
// cannot be stored is sent unstored at crash time, built from the capture in memory, and it
// carries the crashed thread's frames and the other threads'.
TEST(CrashDelivery, ACrashWithTheStoreFullIsDeliveredWithItsThreads) {
  registerRuzRecords();
  for (const std::string how : {"full-segv", "full-start-segv"}) {
    SCOPED_TRACE(how);
    const auto home = freshHome(how);
    testing::LoopbackReceiver collector;
    const SdkRun crash = runSdkHelper(home, collector.url(), how);
    const std::string output = outputOf(home, how);
    ASSERT_GE(printed(output, "free"), 0) << output;
    EXPECT_LT(printed(output, "free"), 4096) << output;
    if (how == "full-start-segv") {
      EXPECT_EQ(printed(output, "reserved"), 0) << output;
    }
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << output;
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    const auto records = deliveredRecords(collector);
    ASSERT_EQ(records.size(), 1u);
    const auto& record = *records[0];
    EXPECT_EQ(record.jce_expName(), "SIGSEGV");
    EXPECT_NE(record.jce_callStack().value_or("").find("crashUnmapped"), std::string::npos)
        << record.jce_callStack().value_or("");
    EXPECT_EQ(record.jce_crashThread(), "0 CrashHelper");
    size_t withFrames = 0;
    for (const auto& [thread, stack] : record.jce_allStacks().value_or(ZZDStringMap{})) {
      withFrames += !stack.empty();
    }
    EXPECT_GE(withFrames, 3u);
    std::filesystem::remove_all(home);
  }
}

// Lines "key=value" of a record's value; "" when it has none.
std::map<std::string, std::string> keyedLines(const ZZDExceptionUpload& record,
                                              const std::string& key) {
  std::map<std::string, std::string> lines;
  const auto values = record.jce_valueMap().value_or(ZZDStringMap{});
  const auto it = values.find(key);
  if (it == values.end()) return lines;
  std::istringstream text(it->second);
  for (std::string line; std::getline(text, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return lines;
}

// Ten threads that block every signal come first in the thread list, the first of them parked in
// a known function, five that do not after them. Traced from outside, every thread has its
// frames (the parked one in its function), and the record says each stack was traced. With
// tracing refused (a seccomp filter), the record still comes: the threads that let the sampling
// signal in are sampled, the others have none, and the record says why.
TEST(CrashDelivery, EveryThreadHasItsStackAndTheRecordSaysHowItWasTaken) {
  registerRuzRecords();
  for (const std::string how : {"blocked-segv", "blocked-refused-segv"}) {
    SCOPED_TRACE(how);
    const bool refused = how == "blocked-refused-segv";
    const auto home = freshHome(how);
    testing::LoopbackReceiver collector;
    const SdkRun crash = runSdkHelper(home, collector.url(), how);
    const std::string output = outputOf(home, how);
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << output;
    const auto records = deliveredRecords(collector);
    ASSERT_EQ(records.size(), 1u);
    const auto& record = *records[0];
    const auto stacks = record.jce_allStacks().value_or(ZZDStringMap{});
    const auto sources = keyedLines(record, "stackSources");
    auto walk = keyedLines(record, "stackWalk");
    SCOPED_TRACE(record.jce_valueMap().value_or(ZZDStringMap{})["stackWalk"]);
    const long long threads = printed(output, "threads");
    ASSERT_GT(threads, 15) << output;
    EXPECT_GE(static_cast<long long>(stacks.size()), threads);
    size_t blocked = 0, workers = 0;
    for (const auto& [thread, stack] : stacks) {
      SCOPED_TRACE(thread);
      ASSERT_TRUE(sources.count(thread)) << record.jce_valueMap()->at("stackSources");
      const std::string& source = sources.at(thread);
      if (thread.find("blocked-") != std::string::npos) {
        ++blocked;
        EXPECT_EQ(source, refused ? "none" : "traced");
        EXPECT_EQ(stack.empty(), refused);
        if (thread.find("blocked-0") != std::string::npos && !refused) {
          EXPECT_NE(stack.find("parkedInKnownFunction"), std::string::npos) << stack;
        }
      } else if (thread.find("worker-") != std::string::npos) {
        ++workers;
        EXPECT_EQ(source, refused ? "sampled" : "traced");
        EXPECT_FALSE(stack.empty());
      } else if (!refused) {
        EXPECT_FALSE(stack.empty());
        EXPECT_EQ(source, thread.rfind("0", 0) == 0 ? "signal" : "traced");
      }
    }
    EXPECT_EQ(blocked, 10u);
    EXPECT_EQ(workers, 5u);
    if (refused) {
      EXPECT_EQ(walk["refused"], "attach EPERM");
      EXPECT_EQ(walk["traced"], "0");
    } else {
      EXPECT_EQ(walk.count("refused"), 0u);
      EXPECT_EQ(walk["traced"], std::to_string(stacks.size() - 1));
    }
    std::filesystem::remove_all(home);
  }
}

// The capture armed first thing in main, as the program does, and a crash 50 ms into the launch
// with nothing else set up: the next launch delivers it, and the one after sends nothing more.
// The record names no user of the next launch's.
TEST(CrashDelivery, ACrashBeforeTheStartIsDeliveredByTheNextLaunchOnce) {
  registerRuzRecords();
  const auto home = freshHome("early");
  testing::LoopbackReceiver collector;
  const SdkRun crash = runSdkHelper(home, collector.url(), "early-segv");
  ASSERT_TRUE(WIFSIGNALED(crash.status)) << WEXITSTATUS(crash.status);
  EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
  EXPECT_TRUE(deliveredRecords(collector).empty());
  ASSERT_FALSE(crash.folder.empty());
  EXPECT_EQ(rawFiles(crash.folder, true), 1u);
  for (int launch = 0; launch < 2; ++launch) {
    const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
    ASSERT_TRUE(WIFEXITED(next.status));
  }
  const auto counts = deliveriesPerRecord(collector);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1u);
  const auto records = deliveredRecords(collector);
  EXPECT_EQ(records[0]->jce_expName(), "SIGSEGV");
  EXPECT_NE(records[0]->jce_callStack().value_or("").find("crashUnmapped"), std::string::npos)
      << records[0]->jce_callStack().value_or("");
  EXPECT_EQ(records[0]->jce_userid(), "Unknown");
  EXPECT_EQ(rawFiles(crash.folder, true), 0u);
  std::filesystem::remove_all(home);
}

// A collector that answers 1.5 s after the request (the crashed process waits 2 s from it): the
// crashed process marks the record as delivered the moment the answer comes, and the next launch
// sends nothing. The start's pending send falls due while the collector holds the request: the
// crashed process sends nothing but its crash, even with the record already stored.
TEST(CrashDelivery, ACollectorAnsweringLateGetsTheCrashOnce) {
  registerRuzRecords();
  const auto home = freshHome("late");
  testing::LoopbackReceiver collector;
  auto reply = testing::ScriptedReply::accepted();
  reply.delaySeconds = 1.5;
  collector.setDefaultReply(reply);
  const SdkRun crash = runSdkHelper(home, collector.url(), "segv", -1, {"pending=0.8"});
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(collector.requests().size(), 1u);
  ASSERT_EQ(deliveredRecords(collector).size(), 1u);
  const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(next.status));
  const auto counts = deliveriesPerRecord(collector);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1u) << "record " << counts.begin()->first;
  EXPECT_EQ(rawFiles(crash.folder, true), 0u);
  std::filesystem::remove_all(home);
}

// A run killed, then the next one killed too before its report's delayed send (5 s after it found
// the first kill): both kills are reported by the third launch.
TEST(CrashDelivery, TwoKillsInARowAreBothReported) {
  registerRuzRecords();
  const auto home = freshHome("two-kills");
  testing::LoopbackReceiver collector;
  const SdkRun first = runSdkHelper(home, collector.url(), "exit", -1, {"1.0(1)", "kill"}, "ready");
  ASSERT_TRUE(first.ready);
  const SdkRun second =
      runSdkHelper(home, collector.url(), "exit", -1, {"1.0(1)", "kill"}, "checked");
  ASSERT_FALSE(second.ready) << "killed too late: its delayed send may have run";
  ASSERT_TRUE(WIFSIGNALED(second.status));
  EXPECT_TRUE(deliveredRecords(collector).empty());
  const SdkRun third = runSdkHelper(home, collector.url(), "exit", -1, {"1.0(1)", "quit"});
  ASSERT_TRUE(third.ready);
  std::set<std::string> kills;
  size_t deliveries = 0;
  for (const auto& record : deliveredRecords(collector)) {
    EXPECT_EQ(record->jce_expName(), "SIGKILL");
    kills.insert(record->jce_expuid().value_or(""));
    ++deliveries;
  }
  EXPECT_EQ(kills.size(), 2u);
  EXPECT_EQ(deliveries, 2u);
  std::filesystem::remove_all(home);
}

::testing::AssertionResult namesLibrary(const ZZDExceptionUpload& record, const std::string& name) {
  std::string names;
  for (const auto& library :
       record.jce_libInfos().value_or(std::vector<std::shared_ptr<ZZDAppInfo>>{})) {
    if (library->jce_name() == name) return ::testing::AssertionSuccess();
    names += library->jce_name().value_or("") + " ";
  }
  return ::testing::AssertionFailure() << name << " is not among " << names;
}

// A crash while the dynamic loader's lock is held: by the crashed thread itself (a fault in the
// constructor of a library it opens) or by another thread (inside a slow library's constructor).
// Nothing the crash-time send needs waits for that lock: the record reaches the collector before
// the process ends, within 3 s of the fault (the crash handling's watchdog would end it at 5 s),
// also with no room left on the disk. The library being loaded is named, with its frames.
TEST(CrashDelivery, ACrashWhileALibraryLoadsIsSentAtOnce) {
  registerRuzRecords();
  struct Case {
    const char* how;
    bool full;
    const char* crashedIn;     // a function on the crashed thread's stack
    const char* loadingStack;  // a function on the loading thread's, when that is another one
  };
  const Case cases[] = {
      {"dlopen-segv", false, "zozodFaultWhileLoading", nullptr},
      {"dlopen-stall-segv", false, "crashUnmapped", "zozodStallWhileLoading"},
      {"full-dlopen-segv", true, "zozodFaultWhileLoading", nullptr},
      {"full-dlopen-stall-segv", true, "crashUnmapped", "zozodStallWhileLoading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const auto home = freshHome(c.how);
    testing::LoopbackReceiver collector;
    const SdkRun crash = runSdkHelper(home, collector.url(), c.how);
    const std::string output = outputOf(home, c.how);
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << output;
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    const long long crashedAt = printed(output, "crash_ms");
    ASSERT_GT(crashedAt, 0) << output;
    EXPECT_LE(crash.endedMs - crashedAt, 3000) << "the crashed process took this long to end";
    if (c.full) {
      ASSERT_GE(printed(output, "free"), 0) << output;
      EXPECT_LT(printed(output, "free"), 4096) << output;
    }
    // Sent by the crashed process itself: no launch came after it.
    const auto records = deliveredRecords(collector);
    ASSERT_EQ(records.size(), 1u);
    const auto& record = *records[0];
    EXPECT_EQ(record.jce_expName(), "SIGSEGV");
    const std::string stack = record.jce_callStack().value_or("");
    EXPECT_NE(stack.find(c.crashedIn), std::string::npos) << stack;
    EXPECT_TRUE(namesLibrary(record, "libzozoddlopenfault.so"));
    if (c.loadingStack) {
      size_t found = 0;
      for (const auto& [thread, threadStack] : record.jce_allStacks().value_or(ZZDStringMap{})) {
        found += threadStack.find(c.loadingStack) != std::string::npos;
      }
      EXPECT_EQ(found, 1u) << "no thread's stack shows the library's constructor";
    }
    // Delivered: nothing left for the next launch.
    if (!c.full) EXPECT_EQ(rawFiles(crash.folder, true), 0u);
    std::filesystem::remove_all(home);
  }
}

// Raw reports with something in them anywhere below `home`.
size_t writtenRawFilesBelow(const std::filesystem::path& home) {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    count += it->path().filename().string().rfind("zozod-data-raw-", 0) == 0 &&
             it->is_regular_file(error) && it->file_size(error) > 0;
  }
  return count;
}

// A library linked into the helper faults in its constructor while the helper loads, before main
// and before anything of the SDK's is set up there: the capture, armed before the libraries'
// constructors run, keeps the crash, and the next launch delivers it once, naming that library.
TEST(CrashDelivery, AFaultWhileTheProgramLoadsIsDeliveredByTheNextLaunch) {
  registerRuzRecords();
  const auto home = freshHome("at-load");
  testing::LoopbackReceiver collector;
  const SdkRun crash =
      runSdkHelper(home, collector.url(), "segv", -1, {}, "", {"ZOZOD_FAULT_AT_START=segv"});
  ASSERT_TRUE(WIFSIGNALED(crash.status)) << outputOf(home, "segv");
  EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
  EXPECT_TRUE(crash.folder.empty()) << "main ran: the library's constructor did not fault";
  EXPECT_TRUE(deliveredRecords(collector).empty());
  ASSERT_EQ(writtenRawFilesBelow(home), 1u);
  for (int launch = 0; launch < 2; ++launch) {
    const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
    ASSERT_TRUE(WIFEXITED(next.status));
  }
  const auto counts = deliveriesPerRecord(collector);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 1u);
  const auto records = deliveredRecords(collector);
  const auto& record = *records[0];
  EXPECT_EQ(record.jce_expName(), "SIGSEGV");
  const std::string stack = record.jce_callStack().value_or("");
  EXPECT_NE(stack.find("zozodFaultWhileLoading"), std::string::npos) << stack;
  EXPECT_NE(stack.find("libzozodloadfault.so"), std::string::npos) << stack;
  EXPECT_TRUE(namesLibrary(record, "libzozodloadfault.so"));
  EXPECT_EQ(writtenRawFilesBelow(home), 0u);
  std::filesystem::remove_all(home);
}

TEST(CrashDelivery, ACrashInAFilteredModuleIsNotDelivered) {
  registerRuzRecords();
  const auto home = freshHome("filtered");
  testing::LoopbackReceiver collector;
  const SdkRun crash = runSdkHelper(home, collector.url(), "filtered");
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
  EXPECT_TRUE(deliveredRecords(collector).empty());
  EXPECT_EQ(rawFiles(crash.folder), 0u);
  // Nor at the next launch.
  const SdkRun next = runSdkHelper(home, collector.url(), "relaunch");
  ASSERT_TRUE(WIFEXITED(next.status));
  EXPECT_TRUE(deliveredRecords(collector).empty());
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace zozod
