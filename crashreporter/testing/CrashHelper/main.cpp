// A program that arms the crash capture and then crashes in the way its second argument names.
// Usage: CrashHelper <raw-report-folder> <how>
//        CrashHelper --sdk <collector-url> <how>   the whole SDK started first; "relaunch" crashes
//                                                  not but waits for the pending send to finish;
//                                                  "stall" runs the main loop, stalls it 3 s with
//                                                  the stall monitor on (1 s), and ends by itself
//        CrashHelper --sdk <collector-url> exit <version> <end>
//                                                  runs the main loop with the exit detection on;
//                                                  prints "checked" once the previous run's end
//                                                  was checked and what it found is in the store,
//                                                  then, once any report of the previous run is
//                                                  sent and the memory was sampled, "ready",
//                                                  then ends: "quit" (will-terminate, then exit),
//                                                  "kill" (waits to be killed), "warn-kill" (a
//                                                  memory warning first), "segv"
//        CrashHelper --sdk <collector-url> full-segv
//                                                  the data folder on a small file system of its
//                                                  own, filled up after the start; then a segv
//        CrashHelper --sdk <collector-url> full-start-segv
//                                                  the same file system, full before the start
//                                                  (no room for the raw report's reservation);
//                                                  prints "reserved=<blocks>", then a segv
//        CrashHelper --sdk <collector-url> blocked-segv
//                                                  ten threads that block every signal (the first
//                                                  after main, parked in parkedInKnownFunction),
//                                                  five that do not, then a segv on main; prints
//                                                  "threads=<count in /proc>" before it
//        CrashHelper --sdk <collector-url> blocked-refused-segv
//                                                  the same with a seccomp filter that refuses
//                                                  ptrace to the whole process
//        CrashHelper --sdk <collector-url> segv pending=<seconds>
//                                                  a segv with the pending send due that long
//                                                  after the start (while the crash is sent)
//        CrashHelper --sdk <collector-url> early-segv
//                                                  the capture armed first thing (as the program
//                                                  does), a segv 50 ms into the launch, before
//                                                  the SDK starts
//        CrashHelper --sdk <collector-url> dlopen-segv
//                                                  a fault in the constructor of a library the
//                                                  main thread opens with dlopen (the loader's
//                                                  lock held by the crashed thread)
//        CrashHelper --sdk <collector-url> dlopen-stall-segv
//                                                  a segv on main while another thread sits in
//                                                  the constructor of a library it opens (the
//                                                  loader's lock held by that thread)
//        CrashHelper --sdk <collector-url> full-dlopen-segv | full-dlopen-stall-segv
//                                                  the same on the small file system filled up
//                                                  after the start
//                                                  These print "crash_ms=<monotonic ms>" at the
//                                                  moment they crash.
//        ZOZOD_FAULT_AT_START=segv CrashHelper ...   the linked library's constructor faults
//                                                  while the helper loads, before main
//        CrashHelper --extension-record <file>       writes the record of a caught exception, as a
//                                                  helper program of the app does, and exits
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/Container.h"
#include "base/DispatchQueue.h"
#include "base/KeyedArchiver.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "base/UserDefaults.h"
#include "core/Zozod.h"
#include "core/ZozodConfig.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/log/ZozodLog.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDCrashCXXHandler.h"
#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"
#include "modules/exit/ZZDUnexpectedExitManager.h"
#include "modules/extension/RuzCrashReporterLiteException.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/AltStack.h"
#include "sys/ThreadList.h"
#include "sys/ThreadSampler.h"

extern "C" void zozodCrashyFault();

// AddressSanitizer brings its own allocator, which a malloc of ours would split in two (its
// start-up then fails): the cases that need ours do not run under it.
#if defined(__SANITIZE_ADDRESS__)
#define CRASH_HELPER_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRASH_HELPER_OWN_MALLOC 0
#endif
#endif
#ifndef CRASH_HELPER_OWN_MALLOC
#define CRASH_HELPER_OWN_MALLOC 1
#endif

// The helper's own malloc, over glibc's: a test can make it hang (as a crash under the allocator's
// lock would) or fault, and the crash path must still write its report and end.
// Mode 3: the main thread sits 3 s inside malloc holding the allocator, and every other
// allocation waits for it (as behind a real allocator's lock).
std::atomic<int> gMallocMode{0};  // 0 pass, 1 block for good, 2 fault, 3 main holds it 3 s
std::atomic<bool> gInMalloc{false};
#if CRASH_HELPER_OWN_MALLOC
extern "C" __attribute__((noinline)) void stallInMalloc() {
  gInMalloc.store(true);
  timespec stall{3, 0};
  while (nanosleep(&stall, &stall) != 0) {
  }
  gMallocMode.store(0);
  asm volatile("" ::: "memory");
}
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  switch (gMallocMode.load(std::memory_order_relaxed)) {
    case 1:
      for (;;) pause();
    case 2:
      *static_cast<volatile int*>(nullptr) = 1;
      break;
    case 3:
      if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        stallInMalloc();
      } else {
        while (gMallocMode.load() == 3) {
          timespec wait{0, 1000000};
          nanosleep(&wait, nullptr);
        }
      }
      break;
    default:
      break;
  }
  return __libc_malloc(size);
}
#endif

namespace {

volatile int gSink = 0;

volatile uintptr_t gUnmapped = 16;
extern "C" __attribute__((noinline)) void crashUnmapped() {
  *reinterpret_cast<volatile int*>(gUnmapped) = 1;
}

extern "C" __attribute__((noinline)) void crashProtected() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  gSink = *static_cast<volatile int*>(page);
}

extern "C" __attribute__((noinline)) void crashBus(const char* folder) {
  const std::string path = std::string(folder) + "/bus-file";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (ftruncate(fd, 4096) != 0) return;
  auto* mapping =
      static_cast<volatile int*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (ftruncate(fd, 0) != 0) return;
  gSink = mapping[0];
}

// The hardware's own trap, also in a build whose UBSan would report the division first.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void crashDivide() {
  volatile int zero = 0;
  gSink = 10 / zero;
}

extern "C" __attribute__((noinline)) void crashIllegal() { __builtin_trap(); }
extern "C" __attribute__((noinline)) void crashBreakpoint() { asm volatile("int3"); }
extern "C" __attribute__((noinline)) void crashAbort() { abort(); }

volatile bool gForever = true;
extern "C" __attribute__((noinline)) int crashRecurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (!gForever) return pad[0];
  return crashRecurse(depth + 1) + pad[0];
}

extern "C" __attribute__((noinline)) void stallOnMain() {
  timespec stall{3, 0};
  while (nanosleep(&stall, &stall) != 0) {
  }
  asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) void crashThrowInt() { throw 42; }
// Through a noexcept boundary: terminate is called while the exception is still being thrown.
extern "C" __attribute__((noinline)) void crashThrowLogicError() {
  throw std::logic_error("no way out");
}
extern "C" __attribute__((noinline)) void crashThroughNoexcept() noexcept {
  crashThrowLogicError();
  asm volatile("");
}
extern "C" __attribute__((noinline)) void crashThrowRuntime() {
  throw std::runtime_error("worker failed");
}
// Caught, kept and rethrown later from elsewhere, with other throws in between.
extern "C" __attribute__((noinline)) void crashThrowForLater() {
  throw std::invalid_argument("kept for later");
}
extern "C" __attribute__((noinline)) void crashRethrowLater() {
  std::exception_ptr kept;
  try {
    crashThrowForLater();
  } catch (...) {
    kept = std::current_exception();
  }
  for (int i = 0; i < 2; ++i) {
    try {
      throw i;
    } catch (int) {
    }
  }
  std::rethrow_exception(kept);
}
// Thrown inside the C++ library itself, as vector::at does where its range check is not a copy
// compiled into the program (clang's debug builds keep one).
extern "C" __attribute__((noinline)) void crashInLibrary() {
  std::vector<int> empty;
  std::__throw_out_of_range_fmt(
      "vector::_M_range_check: __n (which is %zu) >= this->size() "
      "(which is %zu)",
      size_t{3}, empty.size());
}

void foreignHandler(int, siginfo_t* info, void*) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "foreign si_addr=%p\n", info->si_addr);
  if (write(STDOUT_FILENO, line, n) < 0) _exit(3);
}

// The benchmark's clock: the fault's time and the time the last write of the report returned,
// in a page the parent reads after the child is gone.
volatile int64_t* gStamps = nullptr;
int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
void stampAfterCapture() {
  if (gStamps) gStamps[1] = monotonicNs();
}

void onWorker(void (*crash)()) {
  std::thread([crash] {
    sys::AltStack::ensureForThread();
    sys::ThreadList::registerName(sys::ThreadList::currentTid(), "crash-worker");
    crash();
  }).join();
}

// Main sits in malloc holding the allocator while another thread, its buffer ready, samples it:
// prints how long the sample took, whether main still held the allocator then, and (once the
// stall is over, as allocating is allowed again) the sample's frames with their symbols.
int sampleInMalloc() {
  if (!sys::ThreadSampler::install()) return 5;
  static uintptr_t frames[256];
  static std::optional<size_t> count;
  static double tookMs = -1;
  static bool held = false;
  static std::atomic<bool> started{false};
  std::thread sampler([] {
    started.store(true);
    while (!gInMalloc.load()) usleep(1000);
    usleep(200000);
    const int64_t start = monotonicNs();
    count = zozod::zzdMainThreadCallStackReturnAddresses(frames, std::size(frames));
    tookMs = static_cast<double>(monotonicNs() - start) / 1e6;
    held = gMallocMode.load() == 3;
  });
  while (!started.load()) usleep(1000);
  gMallocMode.store(3);
  gSink = static_cast<int>(reinterpret_cast<uintptr_t>(malloc(64)));
  sampler.join();
  std::printf("answered=%d took_ms=%.3f held=%d\n", count ? 1 : 0, tookMs, held ? 1 : 0);
  if (count) {
    zozod::RawReport raw;
    raw.header.pid = getpid();
    raw.images = zozod::ZZDCrashCapture::currentImages();
    zozod::RawThread main;
    main.tid = getpid();
    main.hasContext = true;
    main.frames.assign(frames, frames + *count);
    raw.threads.push_back(main);
    const auto report = zozod::zzdCrashReportFromRaw(raw, true);
    if (report && !report->threads().empty()) {
      for (const auto& line : report->threads().front()->callStackSymbols()) {
        std::printf("frame %s\n", line.c_str());
      }
    }
  }
  return 0;
}

// The "exit" mode after the start: the run is past the start-up window, its memory is sampled
// and a report of the previous run (made 5 s after the check) is sent; then it ends as `end` says.
int runExitCase(const std::string& end, const std::atomic<bool>& reported) {
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(zozod::kAppDidFinishLaunchingNotification, nullptr);
  const double started = base::Clock::now();
  auto exits = zozod::ZZDUnexpectedExitManager::sharedManager();
  // Bounded: 40 s at most.
  while (!exits->didChecked() && base::Clock::now() - started < 40) {
    base::RunLoop::main().runUntil(base::Clock::now() + 0.01);
  }
  zozod::ZZDDataManager::sharedManager()->waitForFileQueue();
  std::printf("checked\n");
  std::fflush(stdout);
  auto ready = [&] {
    return base::Clock::now() - started > 6.5 &&
           zozod::ZZDMemoryMonitorManager::sharedManager()->tickCount() > 0 &&
           zozod::ZZDLogicManager::sharedManager()->pendingCount() == 0;
  };
  // Bounded: 40 s at most.
  while (!ready() && base::Clock::now() - started < 40) {
    base::RunLoop::main().runUntil(base::Clock::now() + 0.1);
  }
  std::printf("reported=%d\n", reported.load() ? 1 : 0);
  if (end == "warn-kill") {
    // Handed on through the main queue; the flag must be in the file before the kill.
    center.post(zozod::kAppDidReceiveMemoryWarningNotification, nullptr);
    const double posted = base::Clock::now();
    while (!zozod::ZZDUnexpectedExitManager::sharedManager()->didLogLowMemoryWarning() &&
           base::Clock::now() - posted < 10) {
      base::RunLoop::main().runUntil(base::Clock::now() + 0.05);
    }
    zozod::ZZDDataManager::sharedManager()->waitForFileQueue();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (end == "quit") {
    // As the program does: will-terminate, then the process ends at once.
    center.post(zozod::kAppWillTerminateNotification, nullptr);
    _exit(0);
  }
  if (end == "segv") crashUnmapped();
  for (;;) base::RunLoop::main().runUntil(base::Clock::now() + 1);
}

// A private mount namespace (with a user namespace when not root) and a 16 MiB file system of
// its own at the data folder: nothing outside the helper sees it or its filling.
bool mountSmallStore(const char* folder) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  int flags = CLONE_NEWNS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (unshare(flags) != 0) return false;
  if (uid != 0) {
    auto put = [](const char* path, const std::string& text) {
      std::ofstream out(path);
      out << text;
      return static_cast<bool>(out.flush());
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return mount("tmpfs", folder, "tmpfs", 0, "size=16m") == 0;
}

// Writes a file until the file system has no room left; returns the bytes still free.
uint64_t fillStore(const std::string& folder) {
  const std::string path = folder + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  static char block[64 * 1024];
  for (size_t size = sizeof block; fd >= 0 && size > 0; size /= 2) {
    while (write(fd, block, size) == static_cast<ssize_t>(size)) {
    }
  }
  if (fd >= 0) close(fd);
  struct statvfs info {};
  statvfs(folder.c_str(), &info);
  return static_cast<uint64_t>(info.f_bavail) * info.f_bsize;
}

// The moment of the crash, for the tests that bound how long the crashed process takes to end.
void printCrashTime() {
  std::printf("crash_ms=%lld\n", static_cast<long long>(monotonicNs() / 1000000));
  std::fflush(stdout);
}

std::atomic<int> gParked{0};
extern "C" __attribute__((noinline)) void parkedInKnownFunction() {
  gParked.fetch_add(1);
  for (;;) pause();
}
// `blockAll`: every signal blocked, as some libraries' threads do (none can be sampled).
void parkThread(const std::string& name, bool blockAll, bool known = false) {
  std::thread([name, blockAll, known] {
    if (blockAll) {
      sigset_t set;
      sigfillset(&set);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    sys::ThreadList::registerName(sys::ThreadList::currentTid(), name.c_str());
    if (known) parkedInKnownFunction();
    gParked.fetch_add(1);
    for (;;) pause();
  }).detach();
}

// As a container's seccomp profile may: ptrace refused (EPERM) to every thread of the process.
bool refuseTracing() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

size_t threadsInProc() {
  std::error_code error;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

std::string crashFolder() {
  return zozod::ZZDDataManager::folderPathIn(base::Container::applicationSupportDirectory(),
                                             zozod::ZZDPersistenceTypeCrash)
      .string();
}

}  // namespace

// As the program does: the capture armed before every shared library's constructor, so that a
// library faulting while the helper loads is kept too. The runs that put the data folder on a file
// system of their own arm in main, once it is mounted; the plain capture cases arm in main.
static void armAtLoad(int argc, char** argv, char** envp) {
  if (argc < 4 || std::strcmp(argv[1], "--sdk") != 0 || std::strncmp(argv[3], "full-", 5) == 0) {
    return;
  }
  zozod::Zozod::armCrashCaptureAtLoad(envp);
}
using PreinitFunction = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) static const PreinitFunction gArmAtLoad =
    armAtLoad;

// Under a temporary name first: the app never reads a half-written record.
static int writeExtensionRecord(const std::string& file) {
  std::shared_ptr<zozod::RuzCrashReporterLiteException> record;
  try {
    throw std::logic_error("the helper gave up");
  } catch (const std::exception& exception) {
    record = zozod::RuzCrashReporterLiteException::initWithException(exception);
  }
  const auto bytes = base::KeyedArchiver::archivedData(*record);
  if (!bytes) return 3;
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    if (!out.flush()) return 4;
  }
  return std::rename(temporary.c_str(), file.c_str()) == 0 ? 0 : 5;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (std::string(argv[1]) == "--extension-record") return writeExtensionRecord(argv[2]);
  struct rlimit noCore {
    0, 0
  };
  setrlimit(RLIMIT_CORE, &noCore);
  const bool sdk = std::string(argv[1]) == "--sdk";
  const std::string how = sdk ? argv[3] : argv[2];
  if (sdk && how == "early-segv") {
    const int64_t launched = monotonicNs();
    zozod::Zozod::armCrashCapture();
    std::printf("folder=%s\n", crashFolder().c_str());
    std::fflush(stdout);
    const int64_t left = launched + 50 * 1000000 - monotonicNs();
    if (left > 0) usleep(static_cast<useconds_t>(left / 1000));
    crashUnmapped();
    return 1;
  }
  // Exit status 77: a case this build cannot run.
  if (!CRASH_HELPER_OWN_MALLOC && how.rfind("malloc", 0) == 0) return 77;
  if (!CRASH_HELPER_OWN_MALLOC && how == "sample-in-malloc") return 77;
  // Filled up after the start; full-start-segv fills it before.
  const bool fullAfterStart =
      how == "full-segv" || how == "full-dlopen-segv" || how == "full-dlopen-stall-segv";
  const bool inDlopen = how == "dlopen-segv" || how == "full-dlopen-segv";
  const bool whileLoading = how == "dlopen-stall-segv" || how == "full-dlopen-stall-segv";
  if (sdk && (fullAfterStart || how == "full-start-segv")) {
    const char* home = getenv("FARVIEW_HOME");
    if (!home || !mountSmallStore(home)) {
      std::printf("no small store\n");
      return 6;
    }
  }
  if (sdk && how == "full-start-segv") {
    // The folders are there (an earlier launch made them), the disk is full, then the launch.
    std::error_code error;
    std::filesystem::create_directories(crashFolder(), error);
    std::printf("free=%llu\n",
                static_cast<unsigned long long>(fillStore(getenv("FARVIEW_HOME"))));
    zozod::Zozod::armCrashCapture();
    struct stat file {};
    if (stat(zozod::ZZDCrashCapture::rawPath().c_str(), &file) != 0) return 7;
    std::printf("reserved=%lld\n", static_cast<long long>(file.st_blocks));
    std::fflush(stdout);
  }
  const bool blocked = how == "blocked-segv" || how == "blocked-refused-segv";
  if (sdk && blocked) {
    // Created first: the lowest thread ids, reached first.
    for (int i = 0; i < 10; ++i) parkThread("blocked-" + std::to_string(i), true, i == 0);
    for (int i = 0; i < 10000 && gParked.load() < 10; ++i) usleep(1000);
  }
  if (sdk) {
    auto config = std::make_shared<zozod::ZozodConfig>();
    config->setCrashServerUrl(argv[2]);
    config->setReportLogLevel(2);  // warnings and errors are kept for the report
    if (how == "filtered") config->setExcludeModuleFilter({"libzozodcrashy.so"});
    if (how == "stall") {
      config->setBlockMonitorEnable(true);
      config->setBlockMonitorTimeout(1);
    }
    if (how == "exit") {
      if (argc < 6) return 2;
      config->setVersion(argv[4]);
      config->setUnexpectedTerminatingDetectionEnable(true);
    }
    auto manager = zozod::ZZDCrashManager::sharedManager();
    // Set by the exit detection's report once the crash module has it.
    static std::atomic<bool> exitReported{false};
    if (how == "exit") {
      zozod::ZZDUnexpectedExitManager::sharedManager()->setReporter(
          [](const zozod::ZZDCrashUserException& exception) {
            zozod::ZZDCrashManager::sharedManager()->reportUserException(exception);
            exitReported.store(true);
          });
    }
    if (how == "segv" && argc > 4 && std::string(argv[4]).rfind("pending=", 0) == 0) {
      manager->setPendingDelaySeconds(std::atof(argv[4] + 8));
    }
    if (how == "relaunch" || how == "stall" || how == "exit") {
      manager->setPendingDelaySeconds(0);
      // Launches the tests killed would make the SDK sit out its next starts, and a module killed
      // while it was enabled stays off for a day (the SDK's own guards, tested elsewhere); here
      // only the crash module's part is under test.
      auto defaults = base::UserDefaults::standardUserDefaults();
      defaults->removeObjectForKey(zozod::ZZDSDKInProgressKey);
      defaults->removeObjectForKey(zozod::ZZDPersistentExitedOnStartUpLimitKey);
      defaults->synchronize();
      // Likewise the mark a module killed during its enable leaves.
      zozod::ZZDDataManager::sharedManager()->persistValue(nullptr, "ZZDCrashManager");
    }
    // No start records: the logics the runs wait for are the crash module's alone.
    zozod::ZZDModuleRegistry::shared().registerModule("ZZDAnalyticsManager",
                                                      [] { return nullptr; });
    zozod::Zozod::startWithAppId(std::string("crash-helper"), config);
    const std::string folder = manager->crashFolder().string();
    std::printf("folder=%s\n", folder.c_str());
    std::fflush(stdout);
    // Who the user is and what they did, different in the crashed run and the next launch: the
    // record must carry the crashed run's.
    const bool crashed = how != "relaunch" && how != "exit";
    if (blocked) {
      for (int i = 0; i < 5; ++i) parkThread("worker-" + std::to_string(i), false);
      for (int i = 0; i < 10000 && gParked.load() < 15; ++i) usleep(1000);
    }
    zozod::Zozod::setUserIdentifier(crashed ? "crashed-user" : "next-user");
    zozod::Zozod::setTag(crashed ? 7 : 8);
    zozod::Zozod::setUserValue(crashed ? "crashed value" : "next value", "K1");
    if (how == "stall") {
      // Like the program: did-finish-launching after the start, then the loop runs. The stall's
      // record is stored, and the monitor's pending send (4 s after its start) delivers it.
      base::NotificationCenter::defaultCenter().post(zozod::kAppDidFinishLaunchingNotification,
                                                     nullptr);
      base::DispatchQueue::main().after(0.3, [] { stallOnMain(); });
      base::RunLoop::main().runUntil(base::Clock::now() + 6);
      for (int i = 0; i < 200; ++i) {
        auto logic = zozod::ZZDLogicManager::sharedManager();
        if (logic->pendingCount() == 0) break;
        usleep(50000);
      }
      return 0;
    }
    if (how == "exit") {
      return runExitCase(argv[5], exitReported);
    }
    if (how == "relaunch") {
      // The pending send runs on a global queue at once; wait (bounded) for its logics to end.
      for (int i = 0; i < 200; ++i) {
        usleep(50000);
        auto logic = zozod::ZZDLogicManager::sharedManager();
        if (logic->count() > 0 && logic->pendingCount() == 0) break;
      }
      // The sent reports' removal is queued behind the store's writes: done before the exit.
      zozod::ZZDDataManager::sharedManager()->waitForFileQueue();
      return 0;
    }
    if (crashed) {
      // What the crash-time send needs is ready (bounded).
      for (int i = 0; i < 1000 && !zozod::ZZDCrashManager::isPreparedForCrash(); ++i) {
        usleep(10000);
      }
      zozod::ZozodLog::level(1, std::string("last words before the crash"));
      // Crash once the context and the log line reached the capture (bounded).
      for (int i = 0; i < 300; ++i) {
        if (zozod::ZZDCrashCapture::publishedContext().find("crashed value") != std::string::npos &&
            zozod::ZZDCrashCapture::publishedLog().find("last words") != std::string::npos) {
          break;
        }
        usleep(10000);
      }
    }
    usleep(20000);
    if (fullAfterStart) {
      // The store's own files are written by now; after this no write finds room.
      zozod::ZZDDataManager::sharedManager()->waitForFileQueue();
      std::printf("free=%llu\n",
                  static_cast<unsigned long long>(fillStore(getenv("FARVIEW_HOME"))));
      std::fflush(stdout);
    }
    if (how == "blocked-refused-segv" && !refuseTracing()) return 8;
    if (blocked) {
      std::printf("threads=%zu\n", threadsInProc());
      std::fflush(stdout);
    }
    if (how == "segv" || how == "full-segv" || how == "full-start-segv" || blocked) {
      crashUnmapped();
    }
    if (inDlopen) {
      setenv("ZOZOD_FAULT_IN_DLOPEN", "segv", 1);
      printCrashTime();
      dlopen(DLOPEN_FAULT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      return 9;
    }
    if (whileLoading) {
      // Crashes once the other thread is inside the library's constructor (bounded: 20 s).
      int inside[2];
      if (pipe2(inside, O_CLOEXEC) != 0) return 9;
      setenv("ZOZOD_FAULT_IN_DLOPEN", ("stall:" + std::to_string(inside[1])).c_str(), 1);
      std::thread([] { dlopen(DLOPEN_FAULT_LIBRARY, RTLD_NOW | RTLD_LOCAL); }).detach();
      pollfd ready{inside[0], POLLIN, 0};
      if (poll(&ready, 1, 20000) != 1) return 9;
      printCrashTime();
      crashUnmapped();
    }
    if (how == "filtered") zozodCrashyFault();
    return 1;
  }
  if (how == "foreign") {
    struct sigaction action {};
    action.sa_sigaction = foreignHandler;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
  }
  if (!zozod::ZZDCrashCapture::prepare(argv[1])) return 4;
  zozod::ZZDCrashCXXHandler::install();
  // A few named threads alive at the crash (none for the one-thread benchmark).
  const int idleThreads = how == "bench" && argc > 3 && std::atoi(argv[3]) <= 1 ? 0 : 3;
  static std::atomic<int> named{0};
  for (int i = 0; i < idleThreads; ++i) {
    std::thread([i] {
      const std::string name = "idle-" + std::to_string(i);
      sys::ThreadList::registerName(sys::ThreadList::currentTid(), name.c_str());
      named.fetch_add(1);
      for (;;) pause();
    }).detach();
  }
  // Every idle thread named before the crash, however busy the machine.
  for (int i = 0; i < 10000 && named.load() < idleThreads; ++i) usleep(1000);
  usleep(20000);

  if (how == "bench") {
    // CrashHelper <folder> bench <threads> <stamp-file>
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    const int fd = open(argv[4], O_RDWR);
    gStamps = static_cast<volatile int64_t*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // Three idle threads are already running; the rest up to the count come here.
    for (int i = 4; i < threads; ++i) {
      std::thread([] {
        for (;;) pause();
      }).detach();
    }
    usleep(20000);
    zozod::ZZDCrashCapture::setAfterCapture(stampAfterCapture);
    gStamps[0] = monotonicNs();
    crashUnmapped();
  }
  if (how == "sample-in-malloc") return sampleInMalloc();
  if (how == "segv" || how == "foreign")
    crashUnmapped();
  else if (how == "segv-protected")
    crashProtected();
  else if (how == "bus")
    crashBus(argv[1]);
  else if (how == "fpe")
    crashDivide();
  else if (how == "ill")
    crashIllegal();
  else if (how == "trap")
    crashBreakpoint();
  else if (how == "abort")
    crashAbort();
  else if (how == "overflow")
    gSink = crashRecurse(0);
  else if (how == "overflow-worker")
    onWorker([] { gSink = crashRecurse(0); });
  else if (how == "overflow-base-worker") {
    // A job on one of base's own workers, which set up nothing by hand.
    base::DispatchQueue::global().async([] { gSink = crashRecurse(0); });
    for (;;) pause();
  } else if (how == "throw-int")
    crashThrowInt();
  else if (how == "throw-noexcept")
    crashThroughNoexcept();
  else if (how == "runtime-error-thread")
    onWorker(crashThrowRuntime);
  else if (how == "library-throw")
    crashInLibrary();
  else if (how == "rethrow")
    crashRethrowLater();
  else if (how == "malloc-blocked") {
    // Another thread sits in malloc for good; the crash on main must not need it.
    static std::atomic<bool> go{false};
    std::thread([] {
      while (!go.load()) usleep(1000);
      gSink = static_cast<int>(reinterpret_cast<uintptr_t>(malloc(64)));
    }).detach();
    gMallocMode.store(1);
    go.store(true);
    usleep(20000);
    crashUnmapped();
  } else if (how == "malloc-fault") {
    gMallocMode.store(2);
    gSink = static_cast<int>(reinterpret_cast<uintptr_t>(malloc(64)));
  } else if (how == "worker-segv")
    onWorker(crashUnmapped);
  else if (how == "kill-segv")
    kill(getpid(), SIGSEGV);
  else if (how == "two-threads") {
    std::thread other(crashUnmapped);
    crashDivide();
    other.join();
  }
  return 1;  // not crashed
}
