/*
 * Keeps writing the process's memory figures to a mapped state file while the module is enabled.
 * enableModule subscribes to the crash notification and starts a chain of ticks on a serial queue,
 * each tick scheduling the next; disableModule and the destructor end it through stop. generation_
 * tells the current chain from an older one, and crashed_ blocks new ticks for good.
 */
#include "modules/exit/ZZDMemoryMonitorManager.h"

#include "base/NotificationCenter.h"
#include "core/env/ZZDDevice.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDCrashManager.h"

namespace zozod {

namespace {
std::mutex gSharedMemoryMonitorManagerMutex;
std::shared_ptr<ZZDMemoryMonitorManager> gSharedMemoryMonitorManager;
}  // namespace

std::shared_ptr<ZZDMemoryMonitorManager> ZZDMemoryMonitorManager::sharedManager() {
  std::lock_guard lock(gSharedMemoryMonitorManagerMutex);
  if (!gSharedMemoryMonitorManager)
    gSharedMemoryMonitorManager = std::make_shared<ZZDMemoryMonitorManager>();
  return gSharedMemoryMonitorManager;
}

// Returns the previous manager; after a null is put in, the next sharedManager call creates a
// fresh one.
std::shared_ptr<ZZDMemoryMonitorManager> ZZDMemoryMonitorManager::exchangeShared(
    std::shared_ptr<ZZDMemoryMonitorManager> manager) {
  std::lock_guard lock(gSharedMemoryMonitorManagerMutex);
  return std::exchange(gSharedMemoryMonitorManager, std::move(manager));
}

void ZZDMemoryMonitorManager::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  if (!registry.contains("ZZDMemoryMonitorManager")) {
    registry.registerModule("ZZDMemoryMonitorManager",
                            [] { return ZZDMemoryMonitorManager::sharedManager(); });
  }
}

std::filesystem::path ZZDMemoryMonitorManager::stateFilePath() {
  return ZZDDataManager::sharedManager()->folderPathForPersistenceType(ZZDPersistenceTypeDefault) /
         ZZDPersistentAppStateInfoFileName;
}

ZZDMemoryMonitorManager::ZZDMemoryMonitorManager()
    : queue_(base::DispatchQueue::createSerial("com.duvuzar.zozod.memoryMonitor")) {}

ZZDMemoryMonitorManager::~ZZDMemoryMonitorManager() { stop(); }

bool ZZDMemoryMonitorManager::enableModule() {
  {
    std::lock_guard lock(mutex_);
    if (isEnabled()) return true;
    // A weak reference, because the observer belongs to this object and a strong one would keep it
    // alive. An instance not owned by a shared_ptr gets an empty reference here and in start, and
    // so never ticks.
    std::weak_ptr<ZZDMemoryMonitorManager> weak = weak_from_this();
    // Posted on the emergency thread while a crashed thread may be inside a tick: only a flag, no
    // wait for the queue.
    crashObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        kZZDCrashedNotification, nullptr, [weak](const auto&) {
          if (auto self = weak.lock()) {
            // Set before generation_ is cleared, so that a start storing a new number just
            // afterwards is still stopped by the check in tick.
            self->crashed_.store(true);
            self->generation_.store(0);
          }
        });
  }
  start();
  setEnable(true);
  return true;
}

bool ZZDMemoryMonitorManager::disableModule() {
  {
    std::lock_guard lock(mutex_);
    if (!isEnabled()) return true;
    crashObserver_.reset();
  }
  stop();
  setEnable(false);
  return true;
}

void ZZDMemoryMonitorManager::start() {
  if (crashed_.load()) return;
  std::weak_ptr<ZZDMemoryMonitorManager> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    // A second start while a chain runs does nothing, so there are never two chains.
    if (!self || self->generation_.load() != 0 || self->crashed_.load()) return;
    // Numbers are not reused: after start, stop, start the chain is 2, and a tick left over from
    // chain 1 sees the mismatch and returns.
    const uint64_t generation = ++self->lastGeneration_;
    self->generation_.store(generation);
    self->queue_->after(kFirstTickSeconds, [weak, generation] {
      if (auto self = weak.lock()) self->tick(generation);
    });
  });
}

void ZZDMemoryMonitorManager::stop() {
  // Waits for a tick under way, then drops the mapping: later ticks see the stop and return.
  queue_->sync([this] {
    if (generation_.exchange(0) != 0) {
      ZZDConstants::consoleLog("[Zozod][Info] MemoryMonitorThread is canceled");
    }
    file_.reset();
  });
}

void ZZDMemoryMonitorManager::tick(uint64_t generation) {
  if (generation_.load() != generation || crashed_.load()) return;
  ZZDProcessMemoryRecord record{};
  const bool sampled = ZZDDevice::currentDevice()->getProcessMemoryInfo(&record);
  // Opened at the first tick rather than at start, so the previous run's figures can still be read
  // at launch. If the file could not be opened, the next tick tries again.
  if (!file_) {
    const auto path = stateFilePath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    file_ = ZZDMMapFile::createZZDMMapFile(path.string(), ZZDMMapFile::kRecordSize);
  }
  if (sampled && file_ && file_->writeZZDMMapFile(&record)) ticks_.fetch_add(1);
  std::weak_ptr<ZZDMemoryMonitorManager> weak = weak_from_this();
  // Scheduled once this tick's work is done, even when the sample failed. The interval is in
  // milliseconds and read each time: 400 gives 0.4 s, and a change applies from the next
  // scheduling.
  queue_->after(intervalMs_.load() / 1000, [weak, generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

}  // namespace zozod
