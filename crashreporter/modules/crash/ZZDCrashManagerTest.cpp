#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "base/Clock.h"
#include "base/Container.h"
#include "base/NotificationCenter.h"
#include "base/Semaphore.h"
#include "core/log/ZZDDFTLogger.h"
#include "core/log/ZZDLogger.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDCrashLogic.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/CrashSignals.h"
#include "sys/ElfImages.h"
#include "sys/ThreadList.h"
#include "testing/RawReportSample.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

std::shared_ptr<ZZDExceptionUpload> recordAt(int64_t time) {
  auto record = ZZDExceptionUpload::object();
  record->setJce_type("100");
  record->setJce_crashTime(time);
  record->setJce_expuid("id-" + std::to_string(time));
  return record;
}

void storePackage(const std::vector<std::shared_ptr<ZZDExceptionUpload>>& list) {
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(list);
  base::Semaphore done(0);
  auto store = ZZDDataManager::sharedManager();
  store->persistObj(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(package)),
      ZZDPersistenceTypeCrash, false,
      [&](const std::string& fileName, bool success) {
        ASSERT_TRUE(success);
        store->persistValue(fileName, ZZDPersistentExceptionUploadFileName);
        done.signal();
      },
      ZZDPersistentExceptionUploadFileName);
  ASSERT_TRUE(done.wait(10));
  store->waitForFileQueue();
}

class ZZDCrashManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { registerRuzRecords(); }
  testing::SdkSandbox sandbox_;
};

TEST_F(ZZDCrashManagerTest, TwentyFiveStoredPlusOneSendsTheNewestTwentyAndTheNewOne) {
  std::vector<std::shared_ptr<ZZDExceptionUpload>> stored;
  for (int i = 25; i >= 1; --i) stored.push_back(recordAt(i * 1000));  // out of order
  storePackage(stored);
  ZZDCrashLogic logic(recordAt(99000));
  auto package = logic.buildPackage();
  EXPECT_TRUE(logic.hasCachedFile());
  ASSERT_TRUE(package->jce_list());
  const auto& list = *package->jce_list();
  ASSERT_EQ(list.size(), 21u);
  EXPECT_EQ(list.front()->jce_crashTime(), 6000);  // 1..5 dropped, oldest first
  EXPECT_EQ(list[19]->jce_crashTime(), 25000);
  EXPECT_EQ(list.back()->jce_crashTime(), 99000);
  EXPECT_EQ(list.back()->jce_userid(), "Unknown");
  ASSERT_TRUE(list.back()->jce_valueMap());
  EXPECT_TRUE(list.back()->jce_valueMap()->count("A5"));
  EXPECT_TRUE(list.back()->jce_session());
  // A pending send takes the stored package as it is (still capped).
  ZZDCrashLogic pending(nullptr);
  EXPECT_EQ(pending.buildPackage()->jce_list()->size(), 20u);
  EXPECT_FALSE(pending.isCrashed());
  // The same crash again (its emergency run stored it, the next launch rebuilt it): one record.
  ZZDCrashLogic again(recordAt(25000));
  EXPECT_EQ(again.buildPackage()->jce_list()->size(), 20u);
}

// The package's entry in the index of file names is lost (a damaged key-value file): the stored
// records are still found under the package's fixed name and kept; an unreadable package is set
// aside, never overwritten.
TEST_F(ZZDCrashManagerTest, ALostIndexEntryKeepsTheStoredRecords) {
  storePackage({recordAt(1000), recordAt(2000)});
  auto store = ZZDDataManager::sharedManager();
  store->persistValue(base::ArchiveValue(), ZZDPersistentExceptionUploadFileName);
  ASSERT_TRUE(store->fetchStringForKey(ZZDPersistentExceptionUploadFileName).empty());
  ZZDCrashLogic logic(recordAt(3000));
  auto package = logic.buildPackage();
  ASSERT_TRUE(package->jce_list());
  std::vector<int64_t> times;
  for (const auto& record : *package->jce_list()) times.push_back(record->jce_crashTime());
  EXPECT_EQ(times, (std::vector<int64_t>{1000, 2000, 3000}));

  const auto folder = store->folderPathForPersistenceType(ZZDPersistenceTypeCrash);
  const auto file = folder / ZZDDataManager::fileNameForPersistenceType(
                                 ZZDPersistenceTypeCrash, ZZDPersistentExceptionUploadFileName);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  ZZDCrashLogic next(recordAt(4000));
  EXPECT_EQ(next.buildPackage()->jce_list()->size(), 1u);
  auto aside = file;
  aside += ".unreadable";
  EXPECT_TRUE(std::filesystem::exists(aside));
}

TEST_F(ZZDCrashManagerTest, CrashContextTextRoundTripsAndDropsACutLine) {
  ZZDCrashContext context;
  context.values[ZZDCrashContext::kUserId] = "a=b\\c";
  context.values[ZZDCrashContext::kMemoryInfo] = "line 1\nline 2\r\n";
  context.userValues["key=with\nodd"] = "";
  const std::string text = context.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // one line each
  const auto back = ZZDCrashContext::parse(text);
  EXPECT_EQ(back.values, context.values);
  EXPECT_EQ(back.userValues, context.userValues);
  // The buffer cut the last line: it is not taken, the others are.
  const auto cut = ZZDCrashContext::parse(text.substr(0, text.size() - 2));
  EXPECT_EQ(cut.values, context.values);
  EXPECT_TRUE(cut.userValues.empty());
  EXPECT_TRUE(ZZDCrashContext::parse("no equals\nbad=\\q\n").empty());
}

// A record rebuilt from an earlier run's report carries that run's user, values and memory, and
// keeps its own log lines; nothing of the current run's.
TEST_F(ZZDCrashManagerTest, ARecordFromAnEarlierRunTakesItsContext) {
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(base::ArchiveValue("current-user"), ZZDTemporaryValueUserId);
  store->saveValue(base::ArchiveValue(int64_t{9}), ZZDTemporaryValueTag);
  ZZDCrashContext context;
  context.values = {{ZZDCrashContext::kUserId, "crashed-user"},
                    {ZZDCrashContext::kTag, "7"},
                    {ZZDCrashContext::kSessionId, "S-1"},
                    {ZZDCrashContext::kStartTime, "1700000000"},
                    {ZZDCrashContext::kLastEvent, "5"},
                    {ZZDCrashContext::kAPN, "wifi"},
                    {ZZDCrashContext::kFreeMemory, "111"},
                    {ZZDCrashContext::kFreeDisk, "222"},
                    {ZZDCrashContext::kMemoryUsage, "333"},
                    {ZZDCrashContext::kMemoryInfo, "rss 1"}};
  context.userValues = {{"K1", "crashed value"}};
  auto record = recordAt(5000);
  auto log = ZZDAttachment::object();
  log->setJce_fileName(std::string("zozodlog.txt"));
  log->setJce_data(Bytes{'o', 'l', 'd'});
  record->setJce_attaches(std::vector{log});
  ZZDCrashLogic logic(record);
  logic.setCrashContext(context);
  const auto package = logic.buildPackage();
  const auto& r = *package->jce_list()->back();
  EXPECT_EQ(r.jce_userid(), "crashed-user");
  const auto& values = *r.jce_valueMap();
  EXPECT_EQ(values.at("C01"), "7");
  EXPECT_EQ(values.at("K1"), "crashed value");
  EXPECT_EQ(values.at("A9"), "111");
  EXPECT_EQ(values.at("A11"), "222");
  EXPECT_EQ(values.at("A18"), "1700000000");
  EXPECT_EQ(values.at("A36"), "true");
  EXPECT_EQ(values.at("A37"), "wifi");
  EXPECT_EQ(r.jce_userMap()->at("SDK_UPLOAD_U1"), "333");
  EXPECT_EQ(r.jce_session()->jce_sessionId(), "S-1");
  std::map<std::string, std::string> attachments;
  for (const auto& attachment : *r.jce_attaches()) {
    const auto data = attachment->jce_data().value_or(Bytes{});
    attachments[*attachment->jce_fileName()] = std::string(data.begin(), data.end());
  }
  // That run kept no breadcrumbs: their attachment is there, empty.
  EXPECT_EQ(attachments, (std::map<std::string, std::string>{{"zozodlog.txt", "old"},
                                                              {"meminfo.txt", "rss 1"},
                                                              {"martianlog.txt", ""}}));
  // Without a context (a record of this run): the current values, the tag set as a number.
  ZZDCrashLogic current(recordAt(6000));
  const auto& now = *current.buildPackage()->jce_list()->back();
  EXPECT_EQ(now.jce_userid(), "current-user");
  EXPECT_EQ(now.jce_valueMap()->at("C01"), "9");
}

// The capture holds the running program's context as soon as it is armed, and again after each
// change; and the logger's kept lines once the program logs.
TEST_F(ZZDCrashManagerTest, TheCaptureHoldsTheCurrentContextAndLogLines) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  manager->setPendingDelaySeconds(3600);
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(base::ArchiveValue("first-user"), ZZDTemporaryValueUserId);
  ASSERT_TRUE(manager->enableModule());
  auto published = [] { return ZZDCrashContext::parse(ZZDCrashCapture::publishedContext()); };
  EXPECT_EQ(*published().find(ZZDCrashContext::kUserId), "first-user");
  EXPECT_TRUE(published().find(ZZDCrashContext::kFreeMemory));
  store->saveValue(base::ArchiveValue("second-user"), ZZDTemporaryValueUserId);
  // Subscribers are told on the store's own queue.
  for (int i = 0; i < 500 && *published().find(ZZDCrashContext::kUserId) != "second-user"; ++i) {
    base::Semaphore(0).wait(0.01);
  }
  EXPECT_EQ(*published().find(ZZDCrashContext::kUserId), "second-user");
  ZZDLogger::setUserLogActivied(true);
  ZZDDFTLogger::defaultLogger()->addLog("a kept line");
  EXPECT_NE(ZZDCrashCapture::publishedLog().find("a kept line"), std::string::npos);
  ASSERT_TRUE(manager->disableModule());
  ZZDLogger::setUserLogActivied(false);
  ZZDCrashManager::exchangeShared(previous);
}

// Stands in for the public entry between the program and the SDK manager.
__attribute__((noinline)) void reportEntry(int64_t category, const char* name) {
  ZZDSDKManager::sharedManager()->reportCustomizedException(
      category, name, "why", std::nullopt, {{"k", "v"}}, false);
  asm volatile("");  // keeps this frame on the stack (no tail call)
}
extern "C" __attribute__((noinline)) void zzdProgramReportingAnException() {
  reportEntry(7, "Unsupported");
  reportEntry(5, "ScriptError");
  asm volatile("");
}

// The program's delegate adds its text to new crash records ("100", "200") only.
TEST_F(ZZDCrashManagerTest, TheDelegateIsAskedForNewCrashRecordsOnly) {
  struct Delegate : ZozodDelegate {
    std::vector<std::string> asked;
    std::optional<std::string> attachmentForException(const ZozodCrashedException& e) override {
      asked.push_back(e.name + "|" + e.callStack + "|" + std::to_string(e.allCallStack.size()));
      return std::string("extra for ") + e.name;
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto withType = [](const char* type, const char* name) {
    auto record = recordAt(1000);
    record->setJce_type(std::string(type));
    record->setJce_expName(std::string(name));
    record->setJce_callStack(std::string("0 frame"));
    record->setJce_allStacks(ZZDStringMap{{"0", "a"}, {"1", "b"}});
    return record;
  };
  std::map<std::string, std::string> attached;
  for (auto [type, name] : {std::pair{"100", "SIGSEGV"}, {"200", "Stall"}, {"102", "Custom"}}) {
    ZZDCrashLogic logic(withType(type, name));
    logic.setDelegate(delegate);
    const auto& values = *logic.buildPackage()->jce_list()->back()->jce_valueMap();
    attached[name] = values.count("attachDatas") ? values.at("attachDatas") : "";
  }
  ZZDCrashLogic pending(nullptr);  // a pending send makes no record
  pending.setDelegate(delegate);
  pending.buildPackage();
  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"SIGSEGV|0 frame|2", "Stall|0 frame|2"}));
  EXPECT_EQ(attached, (std::map<std::string, std::string>{
                          {"SIGSEGV", "extra for SIGSEGV"}, {"Stall", "extra for Stall"},
                          {"Custom", ""}}));
}

// The program's own report: an unknown category is refused with its warning; a known one is
// stored with its name, reason and extra values, and the caller's stack, whose first line is the
// function that called the entry.
TEST_F(ZZDCrashManagerTest, TheProgramsOwnReportCarriesItsCallersStack) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  ZZDCrashManager::registerModule();
  manager->setPendingDelaySeconds(3600);
  ASSERT_TRUE(manager->enableModule());
  auto logic = ZZDLogicManager::sharedManager();
  const auto before = logic->count();
  zzdProgramReportingAnException();
  for (int i = 0; i < 1000 && !(logic->count() > before && logic->pendingCount() == 0); ++i) {
    base::Semaphore(0).wait(0.01);
  }
  ASSERT_EQ(logic->count(), before + 1);  // the unsupported one made none
  ZZDDataManager::sharedManager()->waitForFileQueue();
  auto package = ZZDDataManager::sharedManager()
                     ->fetchObjWithKey(ZZDPersistentExceptionUploadFileName,
                                       ZZDPersistenceTypeCrash)
                     .object<ZZDExceptionUploadPackage>();
  ASSERT_TRUE(package && package->jce_list() && !package->jce_list()->empty());
  const auto& record = *package->jce_list()->back();
  EXPECT_EQ(record.jce_type(), "107");
  EXPECT_EQ(record.jce_expName(), "ScriptError");
  EXPECT_EQ(record.jce_expMessage(), "why");
  EXPECT_EQ(record.jce_userMap()->at("k"), "v");
  const std::string stack = record.jce_callStack().value_or("");
  EXPECT_NE(stack.substr(0, stack.find('\n')).find("zzdProgramReportingAnException"),
            std::string::npos)
      << stack;
  ASSERT_TRUE(manager->disableModule());
  ZZDCrashManager::exchangeShared(previous);
}

extern "C" __attribute__((noinline)) void zzdSnapshotParked(base::Semaphore* parked,
                                                            base::Semaphore* release) {
  parked->signal();
  release->wait(30);
  asm volatile("");
}

// Live snapshots: every thread with its own stack, the caller highlighted, images for the modules
// the frames name; the main thread alone only when asked from another thread.
TEST_F(ZZDCrashManagerTest, LiveSnapshotsOfAllThreadsAndOfTheMainThread) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  ASSERT_TRUE(manager->enableModule());  // prepares the image table and the sampler
  base::Semaphore parked(0);
  base::Semaphore release(0);
  std::atomic<pid_t> parkedTid{0};
  std::thread worker([&] {
    parkedTid = sys::ThreadList::currentTid();
    zzdSnapshotParked(&parked, &release);
  });
  ASSERT_TRUE(parked.wait(30));

  auto all = zzdAllThreadCallStackSymbols();
  ASSERT_TRUE(all);
  EXPECT_GT(all->crashedTime, 0);
  bool sawParked = false;
  int highlighted = 0;
  std::set<std::string> modules;
  for (const auto& thread : all->threads()) {
    for (const auto& frame : thread->stackFrames) modules.insert(frame.module);
    if (thread->highLightThread) {
      ++highlighted;
      EXPECT_EQ(thread->threadId, static_cast<uint64_t>(sys::ThreadList::currentTid()));
      EXPECT_FALSE(thread->stackFrames.empty());
    }
    if (thread->threadId == static_cast<uint64_t>(parkedTid.load())) {
      sawParked = true;
      std::string lines;
      for (const auto& line : thread->callStackSymbols()) lines += line + "\n";
      EXPECT_NE(lines.find("zzdSnapshotParked"), std::string::npos) << lines;
    }
  }
  EXPECT_TRUE(sawParked);
  EXPECT_EQ(highlighted, 1);
  ASSERT_FALSE(all->images().empty());
  for (const auto& image : all->images()) {
    EXPECT_TRUE(modules.count(image.name)) << image.name;
    EXPECT_TRUE(image.path.empty());
  }

  // From the main thread itself there is no snapshot of it; from another thread there is.
  EXPECT_FALSE(zzdMainThreadCallStackSymbols());
  std::unique_ptr<ZZDCrashReport> mainOnly;
  std::thread asker([&] { mainOnly = zzdMainThreadCallStackSymbols(); });
  asker.join();
  ASSERT_TRUE(mainOnly);
  ASSERT_EQ(mainOnly->threads().size(), 1u);
  EXPECT_TRUE(mainOnly->threads()[0]->mainThread);
  EXPECT_FALSE(mainOnly->threads()[0]->stackFrames.empty());
  EXPECT_TRUE(mainOnly->images().empty());

  release.signal();
  worker.join();
  ASSERT_TRUE(manager->disableModule());
  ZZDCrashManager::exchangeShared(previous);
}

TEST_F(ZZDCrashManagerTest, ReportedExceptionTypesByCategory) {
  struct Row {
    int64_t category;
    const char* type;
  } rows[] = {{-1, "100"}, {3, "102"}, {4, "104"}, {5, "107"}, {6, "106"}};
  for (const auto& row : rows) {
    auto exception = ZZDCrashUserException::exceptionWithCategory(row.category, "Name");
    exception.reason = "why";
    exception.userCallStack = {"a", "b"};
    auto record = ZZDCrashManager::recordOfUserException(exception);
    EXPECT_EQ(record->jce_type(), row.type);
    EXPECT_EQ(record->jce_callStack(), "a\nb");
    EXPECT_EQ(record->jce_expMessage(), "why");
    EXPECT_EQ(record->jce_expuid()->size(), 36u);
  }
}

ZZDCrashReport sampleReport() {
  ZZDCrashReport report;
  report.crashType = 2;
  report.crashName = "SIGSEGV";
  report.crashReason = "SEGV_MAPERR";
  report.faultAddress = zzdFormatAddress(0x10);
  report.crashedTime = 1234;
  auto thread = std::make_shared<ZZDThreadInfo>();
  thread->index = 0;
  thread->name = "";
  ZZDStackFrame frame;
  frame.module = "libcrashy.so";
  frame.loadAddress = 0x7f0000001010;
  frame.baseAddress = 0x7f0000000000;
  frame.offset = 0x1010;
  frame.symbol = "crash + 16";
  thread->stackFrames = {frame};
  report.crashedThread = thread;
  report.setThreadList({thread});
  report.setRegisterList({{0, "rax", 1}});
  ZZDBinaryImage image;
  image.name = "libcrashy.so";
  image.baseAddress = 0x7f0000000000;
  image.endAddress = 0x7f0000003fff;
  image.uuid = "00112233445566778899aabbccddeeff";
  image.arch = "x86_64";
  report.setImageList({image});
  report.setIdentifier("RAW-ID");
  return report;
}

TEST_F(ZZDCrashManagerTest, CrashRecordFieldsAndSymbolicationSwitch) {
  ZZDCrashManager manager;
  auto report = sampleReport();
  auto record = manager.generateExceptionUploadPackage(report);
  ASSERT_TRUE(record && *record);
  const auto& r = **record;
  EXPECT_EQ(r.jce_type(), "100");
  EXPECT_EQ(r.jce_crashTime(), 1234);
  EXPECT_EQ(r.jce_expName(), "SIGSEGV");
  EXPECT_EQ(r.jce_expMessage(), "SEGV_MAPERR");
  EXPECT_EQ(r.jce_expAddr(), "0x0000000000000010");
  EXPECT_EQ(r.jce_expuid(), "RAW-ID");
  EXPECT_EQ(r.jce_crashThread(), "0 ");
  EXPECT_NE(r.jce_callStack()->find("crash + 16"), std::string::npos);
  ASSERT_TRUE(r.jce_allStacks());
  EXPECT_TRUE(r.jce_allStacks()->count("0"));
  ASSERT_TRUE(r.jce_libInfos());
  EXPECT_EQ((*r.jce_libInfos())[0]->jce_baseAddr(), "0x00007f0000000000");
  EXPECT_EQ((*r.jce_libInfos())[0]->jce_valueMap()->at("A39"), "0x00007f0000003fff");
  EXPECT_NE(r.jce_valueMap()->at("A35").find("X86 Thread State"), std::string::npos);

  manager.setEnableSymbolicationOnDevice(false);
  auto plain = manager.generateExceptionUploadPackage(report);
  EXPECT_EQ((*plain)->jce_callStack()->find("crash + 16"), std::string::npos);
  EXPECT_NE((*plain)->jce_callStack()->find("0x00007f0000000000 + 4112"), std::string::npos);
}

TEST_F(ZZDCrashManagerTest, AFilteredModuleDropsTheRecord) {
  ZZDCrashManager manager;
  auto report = sampleReport();
  manager.setExcludeModuleFilter({"libcrash"});  // a prefix only: kept
  EXPECT_TRUE(manager.generateExceptionUploadPackage(report));
  manager.setExcludeModuleFilter({"libcrashy.so"});
  EXPECT_FALSE(manager.generateExceptionUploadPackage(report));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ZZDCrashManagerTest, InstallTwiceKeepsTheForeignHandlerAndBackgroundTakesSignalsBack) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  manager->setPendingDelaySeconds(3600);  // not in this test
  struct sigaction before {};
  sigaction(SIGABRT, nullptr, &before);
  ASSERT_TRUE(manager->enableModule());
  ASSERT_TRUE(manager->disableModule());
  ASSERT_TRUE(manager->enableModule());  // again: the handlers come back, and the raw file
  EXPECT_TRUE(std::filesystem::exists(ZZDCrashCapture::rawPath()));
  struct sigaction ours {};
  sigaction(SIGSEGV, nullptr, &ours);
  EXPECT_TRUE(ours.sa_flags & SA_SIGINFO);
  EXPECT_TRUE(ours.sa_flags & SA_ONSTACK);
  // Someone replaces SIGABRT; a background event takes it back once.
  struct sigaction foreign {};
  foreign.sa_handler = SIG_IGN;
  sigaction(SIGABRT, &foreign, nullptr);
  EXPECT_EQ(sys::CrashSignals::reinstallIfReplaced(), 1);
  EXPECT_EQ(sys::CrashSignals::reinstallIfReplaced(), 0);
  ASSERT_TRUE(manager->disableModule());
  // Stopping puts back what was there: the foreign handler taken over last.
  struct sigaction after {};
  sigaction(SIGABRT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGABRT, &before, nullptr);
  ZZDCrashManager::exchangeShared(previous);
}

// A library the program loads itself (as the stream's transport is) is in the image table a crash
// writes, so a fault inside it is reported against it.
TEST_F(ZZDCrashManagerTest, ALibraryLoadedLaterIsInTheImageTable) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  manager->setPendingDelaySeconds(3600);
  ASSERT_TRUE(manager->enableModule());
  auto listed = [] {
    for (const auto& path : ZZDCrashCapture::imagePaths()) {
      if (path.find("libanl.so") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_FALSE(listed());
  void* library = dlopen("libanl.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << dlerror();
  sys::ElfImages::loaded();  // what the loading code calls after its dlopen
  EXPECT_TRUE(listed());
  ASSERT_TRUE(manager->disableModule());
  ZZDCrashManager::exchangeShared(previous);
}

TEST_F(ZZDCrashManagerTest, PendingSendRemovesEmptyAndUnreadableRawFiles) {
  ZZDCrashManager manager;
  const auto folder = manager.crashFolder();
  std::filesystem::create_directories(folder);
  writeFile(folder / "zozod-data-raw-1", "");
  writeFile(folder / "zozod-data-raw-2", "garbage");
  EXPECT_EQ(manager.sendPendingCrashReport(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "zozod-data-raw-1"));
  EXPECT_FALSE(std::filesystem::exists(folder / "zozod-data-raw-2"));
}

// An earlier run's raw report goes only once its record is stored where a later start looks: the
// moment it is gone, a fresh store over the same folder finds the package holding the record (a
// process ended right then loses nothing).
TEST_F(ZZDCrashManagerTest, ARawReportGoesOnlyOnceTheStoredIndexNamesItsRecord) {
  ZZDCrashManager manager;
  const auto folder = manager.crashFolder();
  std::filesystem::create_directories(folder);
  const auto raw = folder / "zozod-data-raw-3-earlier";
  const auto bytes = testing::sampleFile(2, "EARLIER-RUN");
  writeFile(raw, std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(manager.sendPendingCrashReport(), 1u);
  const double deadline = base::Clock::now() + 20;
  while (std::filesystem::exists(raw) && base::Clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(std::filesystem::exists(raw)) << "the raw report was never taken";
  ZZDDataManager fresh(base::Container::applicationSupportDirectory());
  auto package =
      fresh.fetchObjWithKey(ZZDPersistentExceptionUploadFileName, ZZDPersistenceTypeCrash)
          .object<ZZDExceptionUploadPackage>();
  ASSERT_TRUE(package && package->jce_list()) << "no stored package names the record";
  ASSERT_EQ(package->jce_list()->size(), 1u);
  EXPECT_EQ(package->jce_list()->front()->jce_expuid(), "EARLIER-RUN");
}

// A report its crashed process delivered itself (and marked so) before it could remove the
// stored copy: the copy goes unsent, the file goes, and what else is stored stays.
TEST_F(ZZDCrashManagerTest, ARecordTheCrashedProcessDeliveredIsNotSentAgain) {
  storePackage({recordAt(1000), recordAt(2000)});
  ZZDCrashManager manager;
  const auto folder = manager.crashFolder();
  const auto marked = folder / "zozod-data-raw-7-marked";
  const auto bytes = testing::sampleFile(2, "id-2000", true);
  writeFile(marked, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(manager.sendPendingCrashReport(), 0u);
  EXPECT_FALSE(std::filesystem::exists(marked));
  auto package = ZZDDataManager::sharedManager()
                     ->fetchObjWithKey(ZZDPersistentExceptionUploadFileName,
                                       ZZDPersistenceTypeCrash)
                     .object<ZZDExceptionUploadPackage>();
  ASSERT_TRUE(package && package->jce_list());
  ASSERT_EQ(package->jce_list()->size(), 1u);
  EXPECT_EQ(package->jce_list()->front()->jce_expuid(), "id-1000");
}

// The hand-off a crash makes to the emergency thread (after its raw report) reaches only a
// manager that armed the capture and is still there; one replaced and freed is never touched.
TEST_F(ZZDCrashManagerTest, EmergencyRunServesOnlyTheLivingArmedManager) {
  std::atomic<int> crashed{0};
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      kZZDCrashedNotification, nullptr, [&](const base::Notification&) { ++crashed; });
  auto enabled = [](const std::shared_ptr<ZZDCrashManager>& manager) {
    manager->setPendingDelaySeconds(3600);  // not in this test
    EXPECT_TRUE(manager->enableModule());
    EXPECT_TRUE(manager->servesEmergency());
    return manager;
  };
  auto previous = ZZDCrashManager::exchangeShared(nullptr);
  {
    auto freed = enabled(std::make_shared<ZZDCrashManager>());
    ZZDCrashManager::exchangeShared(freed);
    ZZDCrashManager::exchangeShared(nullptr);
  }  // gone while its capture is still armed
  const auto handOff = ZZDCrashCapture::afterCapture();
  ASSERT_TRUE(handOff);
  handOff();  // returns once the emergency thread is done with it
  EXPECT_EQ(crashed.load(), 0);

  auto live = enabled(std::make_shared<ZZDCrashManager>());
  ZZDCrashManager::exchangeShared(live);
  handOff();
  EXPECT_EQ(crashed.load(), 1);
  // Stopped: disarmed as well.
  ASSERT_TRUE(live->disableModule());
  EXPECT_FALSE(live->servesEmergency());
  handOff();
  EXPECT_EQ(crashed.load(), 1);

  ZZDLogger::setLogUrgentMode(false);
  ZZDCrashManager::exchangeShared(previous);
}

// A raw report an earlier run left under this process's pid (a container gives the program the
// same pid at every launch), or under the very name this launch tries first, is never opened by
// the arming: it survives and is sent.
TEST_F(ZZDCrashManagerTest, ARawReportUnderAReusedNameSurvivesTheArmingAndIsSent) {
  auto manager = std::make_shared<ZZDCrashManager>();
  auto previous = ZZDCrashManager::exchangeShared(manager);
  manager->setPendingDelaySeconds(3600);  // sent by hand below
  const auto folder = manager->crashFolder();
  std::filesystem::create_directories(folder);
  const std::string pid = std::to_string(getpid());
  const auto oldStyle = folder / ("zozod-data-raw-" + pid);
  const auto colliding = folder / ("zozod-data-raw-" + pid + "-taken");
  auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = text(testing::sampleFile(2, "OLD-STYLE"));
  const std::string second = text(testing::sampleFile(2, "COLLIDING"));
  writeFile(oldStyle, first);
  writeFile(colliding, second);

  ZZDCrashCapture::shutdown();  // whatever an earlier test armed: this arming opens a new file
  ZZDCrashCapture::setNextRawFileSuffixForTesting("taken");
  ASSERT_TRUE(manager->enableModule());
  EXPECT_NE(ZZDCrashCapture::rawPath(), colliding.string());
  EXPECT_EQ(ZZDCrashCapture::rawPath().rfind((folder / ("zozod-data-raw-" + pid + "-")).string(), 0),
            0u);
  EXPECT_EQ(read(oldStyle), first);
  EXPECT_EQ(read(colliding), second);
  EXPECT_EQ(manager->sendPendingCrashReport(), 2u);
  ASSERT_TRUE(manager->disableModule());
  ZZDCrashManager::exchangeShared(previous);
}

}  // namespace
}  // namespace zozod
