#include "modules/crash/ZZDCrashManager.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/log/ZZDDFTLogger.h"
#include "core/log/ZZDLogger.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDHttpRequest.h"
#include "core/util/ZZDHelper.h"
#include "modules/crash/ZZDCrashCXXHandler.h"
#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDCrashLogic.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/CrashSignals.h"
#include "sys/ElfImages.h"
#include "sys/ThreadList.h"

namespace zozod {
namespace {

std::mutex gSharedCrashManagerMutex;
std::shared_ptr<ZZDCrashManager> gSharedCrashManager;

// The emergency hand-off. The capture is process-wide, so is the thread that sends its report at
// once: made at the first enable, it serves whichever manager armed the capture last. A manager
// disarms itself under gEmergencyMutex when it stops or goes away, and the thread holds that mutex
// while it runs one, so it never reaches a manager that is gone. The semaphores are plain globals,
// never destroyed: a crash during exit still finds them.
sem_t gRequest;
sem_t gDone;
// What a post of gRequest asks: the run of a crash, or the preparation for one.
std::atomic<bool> gCrashRequested{false};
std::atomic<bool> gPrepareRequested{false};
std::atomic<bool> gPreparedForCrash{false};
std::atomic<bool> gEmergencyReady{false};
std::atomic<bool> gEmergencyStop{false};
std::mutex gEmergencyMutex;
ZZDCrashManager* gEmergencyTarget = nullptr;  // guarded by gEmergencyMutex

// The emergency run waits for the collector 2 s from its request, after reading the report and
// building the record; the crashed thread gives it until shortly before the watchdog would end
// the process (without a watchdog, this long), so a late answer is not cut short here.
constexpr int64_t kEmergencyWaitMs = 3000;
constexpr int64_t kWatchdogMarginMs = 300;

void afterCapture() {
  if (!gEmergencyReady.load()) return;
  gCrashRequested.store(true);
  sem_post(&gRequest);
  const int64_t watchdogMs = int64_t{sys::CrashSignals::watchdogSeconds()} * 1000;
  int64_t waitMs = watchdogMs > 0
                       ? watchdogMs - kWatchdogMarginMs - sys::CrashSignals::msSinceIncident()
                       : kEmergencyWaitMs;
  if (waitMs < 0) waitMs = 0;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(waitMs / 1000);
  deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (sem_timedwait(&gDone, &deadline) != 0 && errno == EINTR) {
  }
}

// True when no living process holds the file (its writer died, or it is an old one).
bool isAbandoned(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);  // closing drops the lock we may have taken
  return free;
}

// A crashed process that delivered its record may have ended before it removed the stored copy:
// the copy goes unsent. True once the stored package holds none of `ids`.
bool dropDeliveredFromStoredPackage(const std::set<std::string>& ids) {
  auto store = ZZDDataManager::sharedManager();
  auto package = store
                     ->fetchObjWithKey(ZZDPersistentExceptionUploadFileName,
                                       ZZDPersistenceTypeCrash)
                     .object<ZZDExceptionUploadPackage>();
  if (!package) return true;
  const auto list =
      package->jce_list().value_or(std::vector<std::shared_ptr<ZZDExceptionUpload>>{});
  std::vector<std::shared_ptr<ZZDExceptionUpload>> kept;
  for (const auto& record : list) {
    if (!record || !ids.count(record->jce_expuid().value_or(""))) kept.push_back(record);
  }
  if (kept.size() == list.size()) return true;
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (kept.empty()) {
    store->deleteFileWithKey(ZZDPersistentExceptionUploadFileName, ZZDPersistenceTypeCrash, false,
                             [done](bool ok) { done->store(ok); });
  } else {
    package->setJce_list(kept);
    store->persistObj(
        base::ArchiveValue(package),
        ZZDPersistenceTypeCrash, false,
        [store, done](const std::string& fileName, bool ok) {
          if (ok && !fileName.empty()) {
            store->persistValue(fileName, ZZDPersistentExceptionUploadFileName);
          }
          done->store(ok && !fileName.empty());
        },
        ZZDPersistentExceptionUploadFileName);
  }
  store->waitForFileQueue();
  return done->load();
}

std::string printfText(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::weak_ptr<ZozodDelegate> programDelegate() {
  auto config = ZZDSDKManager::sharedManager()->config();
  return config ? config->delegate : std::weak_ptr<ZozodDelegate>{};
}

// The logger's kept lines, copied into the capture's buffer each time they change.
void publishKeptLines(const std::string& text) {
  if (ZZDLogger::isLogUserActivied()) ZZDCrashCapture::publishLog(text);
}

void publishContextAndLog() {
  zzdPublishCrashContext();
  ZZDDFTLogger::setKeptLinesObserver(publishKeptLines);
}

}  // namespace

class ZZDCrashContextSubscriber : public ZZDDataManagerKVOProtocol {
 public:
  void dataManagerNotifyValue(const base::ArchiveValue&, const std::string&) override {
    zzdPublishCrashContext();
  }
};

std::shared_ptr<ZZDCrashManager> ZZDCrashManager::sharedManager() {
  std::lock_guard<std::mutex> lock(gSharedCrashManagerMutex);
  if (!gSharedCrashManager) gSharedCrashManager = std::make_shared<ZZDCrashManager>();
  return gSharedCrashManager;
}

std::shared_ptr<ZZDCrashManager> ZZDCrashManager::exchangeShared(
    std::shared_ptr<ZZDCrashManager> manager) {
  std::lock_guard<std::mutex> lock(gSharedCrashManagerMutex);
  std::swap(gSharedCrashManager, manager);
  return manager;
}

void ZZDCrashManager::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  if (!registry.contains("ZZDCrashManager")) {
    registry.registerModule("ZZDCrashManager", [] { return ZZDCrashManager::sharedManager(); });
  }
}

ZZDCrashManager::ZZDCrashManager() = default;
ZZDCrashManager::~ZZDCrashManager() {
  // No emergency run may reach a manager that is gone; one under way finishes first.
  stopEmergencyThread();
}

std::filesystem::path ZZDCrashManager::crashFolder() const {
  return ZZDDataManager::sharedManager()->folderPathForPersistenceType(ZZDPersistenceTypeCrash);
}

bool ZZDCrashManager::enableModule() {
  if (!isEnabled()) {
    setJobFinished(false);
    startManager();
    setEnable(true);
    setJobFinished(true);
  }
  return true;
}

bool ZZDCrashManager::disableModule() {
  if (isEnabled()) {
    stopManager();
    setEnable(false);
  }
  return true;
}

void ZZDCrashManager::setExcludeModuleFilter(const std::vector<std::string>& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = filter;
}

void ZZDCrashManager::startManager() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each enable arms the handlers again (a disable removed them).
  const auto folder = crashFolder();
  // Whether an earlier run left a report, before this run's own file exists.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kRawReportFilePrefix, 0) == 0 && entry.file_size(error) > 0 &&
        isAbandoned(entry.path())) {
      didCrashInLastSession_.store(true);
      ZZDDataManager::sharedManager()->persistValue(true,
                                                    ZZDPersistentApplicationCrashedLastSession);
      break;
    }
  }
  ZZDCrashCapture::prepare(folder.string());
  publishContextAndLog();
  ZZDCrashCXXHandler::install();
  startEmergencyThread();
  ZZDCrashCapture::setAfterCapture(afterCapture);
  installed_ = true;
  if (!observersRegistered_) {
    observersRegistered_ = true;
    lifecycleObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        ZZDApplicationLifecycleChangedNotification, nullptr, [this](const base::Notification&) {
          zzdPublishCrashContext();
          protectHandler(ZZDEnvironmentInfo::sharedInfo()->lastEvent());
        });
  }
  // Each change of what the context holds publishes it again; memory, disk and network change on
  // their own and are taken on the guard's round below.
  contextSubscriber_ = std::make_shared<ZZDCrashContextSubscriber>();
  auto store = ZZDDataManager::sharedManager();
  for (const char* key : {ZZDTemporaryValueAppId, ZZDTemporaryValueUserId, ZZDTemporaryValueTag,
                          ZZDTemporaryValueUserKeyValue, ZZDTemporaryValueSessionID,
                          ZZDTemporaryValueSDKStartTime}) {
    store->addSubscriber(contextSubscriber_, key);
  }
  if (!guardScheduled_) {
    guardScheduled_ = true;
    scheduleHandlerGuard();
  }
  if (!pendingScheduled_) {
    pendingScheduled_ = true;
    const double delay = pendingDelay_;
    std::weak_ptr<ZZDCrashManager> weak;
    {
      std::lock_guard<std::mutex> sharedLock(gSharedCrashManagerMutex);
      if (gSharedCrashManager.get() == this) weak = gSharedCrashManager;
    }
    base::DispatchQueue::global().after(delay, [weak] {
      if (auto self = weak.lock()) self->sendPendingCrashReport();
    });
  }
}

// Libraries loaded later may put their own fatal-signal handlers in place of ours (the web engine
// does a few seconds after start, and resets the default action and returns, so a crash would go
// unreported). Background and foreground events take the signals back; a desktop program may see
// neither for its whole life, so a light check runs every few seconds too.
void ZZDCrashManager::scheduleHandlerGuard() {
  std::weak_ptr<ZZDCrashManager> weak;
  {
    std::lock_guard<std::mutex> sharedLock(gSharedCrashManagerMutex);
    if (gSharedCrashManager.get() == this) weak = gSharedCrashManager;
  }
  if (weak.expired()) return;
  base::DispatchQueue::global().after(kHandlerGuardSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->isEnabled() && !sys::CrashSignals::hasIncident()) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (self->installed_) {
        sys::CrashSignals::reinstallIfReplaced();
        zzdPublishCrashContext();
      }
    }
    self->scheduleHandlerGuard();
  });
}

void ZZDCrashManager::stopManager() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!installed_) return;
  ZZDCrashCapture::shutdown();
  ZZDCrashCXXHandler::uninstall();
  ZZDDFTLogger::setKeptLinesObserver(nullptr);
  if (contextSubscriber_) {
    ZZDDataManager::sharedManager()->removeSubscriber(contextSubscriber_.get());
    contextSubscriber_.reset();
  }
  stopEmergencyThread();
  installed_ = false;
}

void ZZDCrashManager::protectHandler(int64_t event) {
  if (event != 1 && event != 2) return;
  if (!isEnabled() || sys::CrashSignals::hasIncident()) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] crash enable state not enable , stop signal timer check.");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sys::CrashSignals::reinstallIfReplaced();
}

std::optional<std::shared_ptr<ZZDExceptionUpload>> ZZDCrashManager::generateExceptionUploadPackage(
    ZZDCrashReport& report) {
  std::vector<std::string> filter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    filter = filter_;
  }
  if (report.crashedThread) {
    const auto lines = report.crashType == 1 ? report.crashedThread->exceptionCallStackSymbols()
                                             : report.crashedThread->callStackSymbols();
    if (auto entry = zzdMatchModuleFilter(lines, filter)) {
      const std::string text =
          report.crashType == 1
              ? "[Zozod][Warning] The uncaught exception '" + report.crashName +
                    "' IGNORED to report because of the module filter '" + *entry + "'"
              : "[Zozod][Warning] The fatal signal '" + report.crashName + "' \n" +
                    zzdJoin(lines, "\n") + "\n IGNORED to report because of the module filter '" +
                    *entry + "'";
      ZZDConstants::consoleLog(text);
      return std::nullopt;
    }
  }
  const bool symbols = symbolicate_.load();
  auto record = ZZDExceptionUpload::object();
  record->setJce_type(report.crashCategory);
  record->setJce_crashTime(static_cast<int64_t>(report.crashedTime));
  record->setJce_expName(report.crashName);
  record->setJce_expMessage(report.crashReason);
  record->setJce_expAddr(report.faultAddress);
  if (!report.threads().empty()) {
    ZZDStringMap stacks;
    for (const auto& thread : report.threads()) {
      stacks[std::to_string(thread->index) + thread->name] =
          zzdJoin(symbols ? thread->callStackSymbols() : thread->callStack(), "\n");
    }
    record->setJce_allStacks(stacks);
  }
  if (!report.images().empty()) {
    std::vector<std::shared_ptr<ZZDAppInfo>> libraries;
    for (const auto& image : report.images()) {
      auto info = ZZDAppInfo::object();
      info->setJce_name(image.name);
      info->setJce_arch(image.arch);
      info->setJce_UUID(image.uuid);
      info->setJce_baseAddr(zzdFormatAddress(image.baseAddress));
      info->setJce_valueMap(ZZDStringMap{{"A39", zzdFormatAddress(image.endAddress)}});
      libraries.push_back(info);
    }
    record->setJce_libInfos(libraries);
  }
  if (const auto& crashed = report.crashedThread) {
    record->setJce_crashThread(std::to_string(crashed->index) + " " + crashed->name);
    std::string stack;
    if (report.crashType == 1) stack = zzdJoin(crashed->exceptionCallStackSymbols(), "\n");
    if (stack.empty()) {
      stack = zzdJoin(symbols ? crashed->callStackSymbols() : crashed->callStack(), "\n");
    }
    record->setJce_callStack(stack);
  }
  record->setJce_expuid(report.identifier());
  ZZDStringMap values{{"A35", report.threadState()}};
  if (!report.stackWalk.empty()) {
    // Which way each thread's stack was taken, keyed as the stacks are, and how it went.
    std::string sources;
    for (const auto& thread : report.threads()) {
      sources += std::to_string(thread->index) + thread->name + "=" + thread->stackSource + "\n";
    }
    values["stackSources"] = sources;
    values["stackWalk"] = report.stackWalk;
  }
  record->setJce_valueMap(values);
  ZZDConstants::consoleLog("[Zozod][Info] Generate the crash report data");
  return record;
}

std::shared_ptr<ZZDExceptionUpload> ZZDCrashManager::recordFromRaw(const RawReport& raw,
                                                                   bool& filtered) {
  auto report = zzdCrashReportFromRaw(raw, true);
  auto record = generateExceptionUploadPackage(*report);
  filtered = !record;
  if (!record) return nullptr;
  // The crashed process's own log lines travel with its record.
  if (!raw.log.empty()) {
    auto attachment = ZZDAttachment::object();
    attachment->setJce_type(11);
    attachment->setJce_fileName(std::string("zozodlog.txt"));
    attachment->setJce_data(Bytes(raw.log.begin(), raw.log.end()));
    (*record)->setJce_attaches(std::vector{attachment});
  }
  return *record;
}

size_t ZZDCrashManager::sendPendingCrashReport() {
  // A crashed process: its emergency run sends the crash (and stores it first, where this send
  // would pick it up and deliver it a second time); what it leaves is for the next launch.
  if (sys::CrashSignals::hasIncident()) return 0;
  size_t queued = 0;
  std::error_code error;
  const auto own = ZZDCrashCapture::rawPath();
  // Records the stored package already holds (an emergency run stored them before its send
  // failed): the first logic sends that package, so their raw reports go with its success and
  // get no logic of their own, which would send them a second time.
  std::set<std::string> stored;
  if (auto package = ZZDDataManager::sharedManager()
                         ->fetchObjWithKey(ZZDPersistentExceptionUploadFileName,
                                           ZZDPersistenceTypeCrash)
                         .object<ZZDExceptionUploadPackage>()) {
    for (const auto& record : package->jce_list().value_or(
             std::vector<std::shared_ptr<ZZDExceptionUpload>>{})) {
      if (record && record->jce_expuid()) stored.insert(*record->jce_expuid());
    }
  }
  struct Pending {
    std::shared_ptr<ZZDExceptionUpload> record;
    std::vector<std::filesystem::path> raws;
    ZZDCrashContext context;
  };
  std::vector<Pending> pending;
  std::vector<std::filesystem::path> covered;
  std::set<std::string> deliveredIds;
  std::vector<std::filesystem::path> delivered;
  for (const auto& entry : std::filesystem::directory_iterator(crashFolder(), error)) {
    const auto path = entry.path();
    if (path.filename().string().rfind(kRawReportFilePrefix, 0) != 0) continue;
    if (path.string() == own || !isAbandoned(path)) continue;
    if (entry.file_size(error) == 0) {
      std::filesystem::remove(path, error);
      continue;
    }
    auto raw = readRawReportFile(path.string());
    if (!raw) {
      ZZDConstants::consoleLog("[Zozod][Error] unreadable raw crash report removed");
      std::filesystem::remove(path, error);
      continue;
    }
    if (raw->delivered) {
      // The crashed process delivered it itself.
      deliveredIds.insert(raw->header.reportId);
      delivered.push_back(path);
      continue;
    }
    bool filtered = false;
    auto record = recordFromRaw(*raw, filtered);
    if (!record) {
      std::filesystem::remove(path, error);
      continue;
    }
    ++queued;
    if (stored.count(record->jce_expuid().value_or(""))) {
      covered.push_back(path);
    } else {
      pending.push_back({record, {path}, ZZDCrashContext::parse(raw->context)});
    }
  }
  if (!delivered.empty() && dropDeliveredFromStoredPackage(deliveredIds)) {
    for (const auto& path : delivered) std::filesystem::remove(path, error);
  }
  // The first logic sends the stored package (or only it, when every record is in it already).
  if (pending.empty()) pending.push_back({nullptr, {}, {}});
  auto& first = pending.front().raws;
  first.insert(first.end(), covered.begin(), covered.end());
  for (auto& item : pending) {
    std::function<void()> removeRaws;
    // The raw files go only once the package holding their records is safe: written, and named
    // by the stored index. The package's write tells us before that index is written (its write
    // is queued behind), so the removal queues behind it too; a process ending in between keeps
    // the raw files, and the next launch finds their records already stored.
    if (!item.raws.empty()) {
      removeRaws = [raws = std::move(item.raws)] {
        ZZDDataManager::sharedManager()->afterQueuedWrites([raws] {
          std::error_code ignored;
          for (const auto& raw : raws) std::filesystem::remove(raw, ignored);
        });
      };
    }
    sendCrashReport(item.record, std::move(removeRaws), std::move(item.context));
  }
  return queued;
}

void ZZDCrashManager::sendCrashReport(std::shared_ptr<ZZDExceptionUpload> record,
                                      std::function<void()> onPersisted,
                                      ZZDCrashContext context) {
  auto logic = std::make_shared<ZZDCrashLogic>(std::move(record));
  logic->setCrashContext(std::move(context));
  logic->setDelegate(programDelegate());
  if (onPersisted) logic->setOnPersisted(std::move(onPersisted));
  ZZDLogicManager::sharedManager()->addLogic(logic);
}

std::shared_ptr<ZZDExceptionUpload> ZZDCrashManager::recordOfUserException(
    const ZZDCrashUserException& exception) {
  auto record = ZZDExceptionUpload::object();
  record->setJce_crashTime(static_cast<int64_t>(exception.occurTime));
  std::string type = "102";
  switch (exception.category) {
    case ZZDCrashUserException::kCategoryCrash:
      type = "100";
      break;
    case ZZDCrashUserException::kCategoryCSharp:
      type = "104";
      break;
    case ZZDCrashUserException::kCategoryJS:
      type = "107";
      break;
    case ZZDCrashUserException::kCategoryLua:
      type = "106";
      break;
    default:
      break;
  }
  ZZDConstants::consoleLog("jce type: " + type);
  record->setJce_type(type);
  record->setJce_expName(exception.name);
  record->setJce_expMessage(exception.reason);
  record->setJce_expuid(ZZDHelper::generateUUID());
  record->setJce_callStack(exception.callStack());
  record->setJce_crashThread(exception.ofEarlierRun
                                 ? std::string()
                                 : sys::ThreadList::name(sys::ThreadList::currentTid()));
  record->setJce_libInfos(std::vector<std::shared_ptr<ZZDAppInfo>>{});
  record->setJce_expAddr(std::string());
  record->setJce_allStacks(ZZDStringMap{});
  if (!exception.extraInfo.empty()) {
    record->setJce_userMap(ZZDStringMap(exception.extraInfo.begin(), exception.extraInfo.end()));
  }
  return record;
}

void ZZDCrashManager::reportUserException(const ZZDCrashUserException& exception) {
  sendCrashReport(recordOfUserException(exception));
}

bool ZZDCrashManager::isSupportedExceptionCategory(int64_t category) const {
  return ZZDCrashUserException::isSupportedCategory(category);
}

// Its own frames are left out: the first line is its caller's.
__attribute__((noinline)) std::vector<std::string> ZZDCrashManager::currentCallStackSymbols()
    const {
  return zzdCurrentCallStackSymbols(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void ZZDCrashManager::reportCustomizedException(
    int64_t category, const std::string& name, const std::string& reason,
    const std::vector<std::string>& callStack, const std::map<std::string, std::string>& extraInfo) {
  auto exception = ZZDCrashUserException::exceptionWithCategory(category, name);
  exception.reason = reason;
  exception.userCallStack = callStack;
  exception.extraInfo = extraInfo;
  reportUserException(exception);
}

// --- the emergency thread: an ordinary thread with an ordinary stack, ready before any crash.

// Owns the thread; a function-local static, so it is made at the first enable and stops and joins
// the thread at exit (before the shared manager, made earlier, goes).
struct ZZDCrashManagerEmergency {
  std::thread thread;

  ZZDCrashManagerEmergency() {
    sem_init(&gRequest, 0, 0);
    sem_init(&gDone, 0, 0);
    // Ready before the first enable returns: a crash right after it is sent at once too.
    std::promise<void> ready;
    auto started = ready.get_future();
    thread = std::thread([&ready] { serve(ready); });
    started.wait();
  }
  ~ZZDCrashManagerEmergency() {
    gEmergencyReady.store(false);
    gEmergencyStop.store(true);
    sem_post(&gRequest);
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // exit called from the emergency run itself
    } else if (thread.joinable()) {
      thread.join();
    }
  }

  static void serve(std::promise<void>& ready) {
    sys::ThreadList::registerName(sys::ThreadList::currentTid(), "zozod.emergency");
    // Never a crash report of its own making: it only waits until a crash asks.
    sigset_t all;
    sigfillset(&all);
    for (int signal : sys::CrashSignals::kSignals) sigdelset(&all, signal);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    gEmergencyReady.store(true);
    ready.set_value();
    for (;;) {
      while (sem_wait(&gRequest) != 0) {
      }
      if (gEmergencyStop.load()) return;
      if (gCrashRequested.exchange(false)) {
        {
          std::lock_guard<std::mutex> lock(gEmergencyMutex);
          if (gEmergencyTarget) gEmergencyTarget->runEmergency();
        }
        sem_post(&gDone);
      } else if (gPrepareRequested.exchange(false)) {
        prepareForCrash();
        gPreparedForCrash.store(true);
      }
    }
  }

  // A crash may come while another thread holds the dynamic loader's lock, or the crashed thread
  // itself (a fault in the constructor of a library being opened); the run above must then take
  // nothing that waits for it. Whatever it does for the first time in the process would: opening
  // a library (libcurl), looking up a symbol, this thread's first use of a thread-local object
  // with a destructor. So all of that is done here, when the capture is armed, off the caller's
  // thread; a crash meanwhile waits for it.
  static void prepareForCrash() {
    ZZDHttpRequest::prepareWorkerFor(ZZDConstants::defaultTLSRequestUrl());
    sys::ElfImages::mainProgram();
  }

  static void arm(ZZDCrashManager* manager) {
    static ZZDCrashManagerEmergency emergency;
    {
      std::lock_guard<std::mutex> lock(gEmergencyMutex);
      gEmergencyTarget = manager;
    }
    gPrepareRequested.store(true);
    sem_post(&gRequest);
  }
  // Returns once no emergency run is on the manager, and none will start on it.
  static void disarm(ZZDCrashManager* manager) {
    std::lock_guard<std::mutex> lock(gEmergencyMutex);
    if (gEmergencyTarget == manager) gEmergencyTarget = nullptr;
  }
  static bool armedFor(const ZZDCrashManager* manager) {
    std::lock_guard<std::mutex> lock(gEmergencyMutex);
    return gEmergencyTarget == manager;
  }
};

void ZZDCrashManager::startEmergencyThread() { ZZDCrashManagerEmergency::arm(this); }

void ZZDCrashManager::stopEmergencyThread() { ZZDCrashManagerEmergency::disarm(this); }

bool ZZDCrashManager::servesEmergency() const { return ZZDCrashManagerEmergency::armedFor(this); }

bool ZZDCrashManager::isPreparedForCrash() { return gPreparedForCrash.load(); }

void ZZDCrashManager::runEmergency() {
  ZZDConstants::consoleLog("[Zozod][Debug] -- -[ZZDCrashManager didCrashAccidentHappened] --");
  ZZDDataManager::sharedManager()->persistValue(true, ZZDPersistentApplicationCrashedLastSession);
  base::NotificationCenter::defaultCenter().post(kZZDCrashedNotification);
  ZZDLogger::setLogUrgentMode(true);
  const std::string path = ZZDCrashCapture::rawPath();
  // The report as the capture has it in memory: the file may have found no room on the disk.
  size_t size = 0;
  const uint8_t* bytes = ZZDCrashCapture::capturedReport(size);
  auto raw = bytes ? parseRawReport(bytes, size) : std::nullopt;
  if (!raw) return;
  bool filtered = false;
  auto record = recordFromRaw(*raw, filtered);
  if (!record) {
    // Filtered: nothing to send now or later.
    if (!path.empty()) unlink(path.c_str());
    return;
  }
  ZZDConstants::consoleLog("[Zozod][Info] Persist and send the crash report");
  auto logic = std::make_shared<ZZDCrashLogic>(record);
  logic->setCrashContext(ZZDCrashContext::parse(raw->context));
  logic->setDelegate(programDelegate());
  // The moment the collector has the record, the file says so (one byte written in place, which
  // needs no room): the process may end before anything after that, and the next launch then
  // sends only what is not so marked.
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  logic->setOnReported([delivered] {
    ZZDCrashCapture::markDelivered();
    delivered->store(true);
  });
  // The process ends right after: the delivered package's removal must be done by then, or the
  // next launch has to drop it by the mark.
  logic->setCleanupWaitSeconds(1);
  ZZDLogicManager::sharedManager()->executeEmergencyLogic(logic);
  // Delivered and no stored copy left: nothing for the next launch. Should the stored copy still
  // be there, the marked file stays, and the next launch drops that copy unsent.
  if (delivered->load() && !path.empty() &&
      ZZDDataManager::sharedManager()->waitForFileQueue(0.2)) {
    unlink(path.c_str());
  }
}

}  // namespace zozod
