/*
 * Runs the manager end to end against a loopback collector. launch() plays a fresh start of the
 * app with a given group id, a test then writes record files and enables the module, settle()
 * waits for the whole chain, and relayed() shows what arrived. The collector lives as long as the
 * fixture, so its counts add up over several launches. The last test leaves the relay aside and
 * checks the archive format and the reading of single files.
 */
#include "modules/extension/ZZDExtensionExceptionManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "base/Container.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/ElfImages.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHelperGroup = "group.org.farview.helpers";

// Really thrown, so that the record takes its name from a caught exception's type, as in use.
std::shared_ptr<RuzCrashReporterLiteException> caughtRecord(const std::string& what) {
  try {
    throw std::runtime_error(what);
  } catch (const std::exception& exception) {
    return RuzCrashReporterLiteException::initWithException(exception);
  }
}

// value() throws if archiving fails, which fails the test at once.
std::vector<uint8_t> archivedRecord(const base::Archivable& object) {
  return base::KeyedArchiver::archivedData(object).value();
}

// Written as a helper does (under a temporary name, then renamed), dated `age` ago.
void writeRecordFile(const fs::path& file, const std::vector<uint8_t>& bytes,
                     fs::file_time_type::duration age) {
  fs::create_directories(file.parent_path());
  const fs::path temporary = file.string() + ".writing";
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before the rename.
  std::ofstream(temporary, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fs::rename(temporary, file);
  // The manager judges age by modification time, so setting it back is enough to make a file old.
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class ZZDExtensionExceptionManagerTest : public ::testing::Test {
 protected:
  ZZDExtensionExceptionManagerTest() {
    registerRuzRecords();
    RuzCrashReporterLiteException::registerArchiveClass();
    launch();
  }
  // Settles first, so that no queued work still uses the sandbox or the receiver when they are
  // destroyed.
  ~ZZDExtensionExceptionManagerTest() override {
    settle();
    ZZDLogicManager::exchangeShared(nullptr);
  }
  // The group id has to be in the store before enableModule(), which reads it there. A failed
  // ASSERT in here ends launch(), not the calling test.
  void launch(const std::string& group = "") {
    sandbox_.relaunch();
    ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
    ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
    ASSERT_TRUE(ZZDEnvironmentInfo::sharedInfo()->enableModule());
    auto store = ZZDDataManager::sharedManager();
    store->saveValue(receiver_.url(), "ZZDCrashRequestURL");
    store->saveValue("farview-test", ZZDTemporaryValueAppId);
    store->saveValue(group, ZZDTemporaryValueApplicationGroupIdentifier);
  }
  std::shared_ptr<ZZDExtensionExceptionManager> manager() {
    return ZZDExtensionExceptionManager::sharedManager();
  }
  // Follows the work downstream: checks add logics, so waiting for the logic queue first could
  // find it empty too early.
  void settle() {
    manager()->waitForChecks();
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
    sandbox_.settle();
  }
  // Every relayed record the collector received so far.
  std::vector<std::shared_ptr<ZZDExceptionUpload>> relayed() {
    std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
    for (const auto& request : receiver_.requests()) {
      for (const auto& record : request.exceptionRecords()) records.push_back(record);
    }
    return records;
  }
  // Bare names of files and folders alike; a set, because directory order is unspecified.
  static std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
    return out;
  }

  testing::SdkSandbox sandbox_;
  testing::LoopbackReceiver receiver_;
};

// One file for each way exceptionsFromOldPath() can treat an entry; fresh.rec alone is to be
// relayed.
TEST_F(ZZDExtensionExceptionManagerTest, FreshRecordsAreRelayedOnceAndTheFolderIsCleared) {
  launch(kHelperGroup);
  const fs::path folder =
      base::Container::applicationGroupDirectory(kHelperGroup) / ".CrashReporterLite";
  auto big = caughtRecord("big");
  // The call stack by itself fills the 1048576 bytes allowed, so the archive around it is over the
  // limit.
  big->callStack = std::string(ZZDExtensionExceptionManager::kMaxRecordFileSize, 'x');
  writeRecordFile(folder / "fresh.rec", archivedRecord(*caughtRecord("an hour old")), 1h);
  // 8 days are 192 hours, past the limit of 168, so a valid record is dropped for its age.
  writeRecordFile(folder / "old.rec", archivedRecord(*caughtRecord("eight days old")), 8 * 24h);
  writeRecordFile(folder / "junk.rec", {'n', 'o', 'p', 'e'}, 1h);
  writeRecordFile(folder / "oversize.rec", archivedRecord(*big), 1h);
  // The two .tmp files differ in age: the minute-old one may still be being written and stays, the
  // other is removed.
  writeRecordFile(folder / "writing.tmp", archivedRecord(*caughtRecord("unfinished")), 1min);
  writeRecordFile(folder / "given-up.tmp", archivedRecord(*caughtRecord("abandoned")), 8 * 24h);
  fs::create_directories(folder / "nested");

  ASSERT_TRUE(manager()->enableModule());
  settle();

  const auto records = relayed();
  ASSERT_EQ(records.size(), 1u);
  const ZZDExceptionUpload& record = *records[0];
  EXPECT_EQ(record.jce_type(), "105");
  EXPECT_EQ(record.jce_expName(), "std::runtime_error");
  EXPECT_EQ(record.jce_expMessage(), "an hour old");
  // launch() saves no user id, so the fallback is expected.
  EXPECT_EQ(record.jce_userid(), "Unknown");
  EXPECT_FALSE(record.jce_callStack().value_or("").empty());
  const auto main = sys::ElfImages::mainProgram();
  ASSERT_TRUE(main);
  const ZZDStringMap values = record.jce_valueMap().value_or(ZZDStringMap{});
  // These come from the test process itself. E7 is the name for type 0, as the record was given no
  // type.
  const std::map<std::string, std::string> expected = {
      {"E1", "org.farview.test"},
      {"E3", sys::ElfImages::archName(main->machine)},
      {"E4", sys::ElfImages::uuidText(main->buildId, false)},
      {"E6", "1.2(45)"},
      {"E7", "UnknownExtension"}};
  // at() throws on a missing key, so an absent value fails the test as well as a wrong one.
  for (const auto& [key, value] : expected) EXPECT_EQ(values.at(key), value) << key;
  for (const char* key : {"E2", "E5"}) EXPECT_FALSE(values.at(key).empty()) << key;
  // A record made from a caught exception leaves these fields unset, and unset ones must give no
  // key, not an empty value.
  for (const char* key : {"E8", "E9", "E10", "E11", "E12"}) EXPECT_FALSE(values.count(key)) << key;
  EXPECT_EQ(record.jce_expAddr(), values.at("E5"));

  // Only what is still being written and what is no file stay.
  EXPECT_EQ(names(folder), (std::set<std::string>{"nested", "writing.tmp"}));

  // The next launch relays nothing again.
  launch(kHelperGroup);
  ASSERT_TRUE(manager()->enableModule());
  // Already enabled, so this returns true without queueing another check.
  EXPECT_TRUE(manager()->enableModule());
  settle();
  // Still the one record of the first launch, since the collector was not reset.
  EXPECT_EQ(relayed().size(), 1u);
}

// Each case is a launch of its own with a different mix of group id and folders.
TEST_F(ZZDExtensionExceptionManagerTest, FolderChoice) {
  struct Case {
    const char* name;
    std::string group;
    bool makeGroup;
    bool makeDocuments;
    size_t relayed;
  };
  const Case cases[] = {
      {"no group, Documents' folder", "", false, true, 1},
      {"a group id whose folder nobody made", kHelperGroup, false, true, 1},
      {"the group's folder wins over Documents'", kHelperGroup, true, true, 1},
      {"neither folder", "", false, false, 0},
  };
  // The total so far, as the receiver keeps its requests: it goes 1, 2, 3 and stays 3 in the last
  // case.
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch(c.group);
    const fs::path documents = base::Container::documentsDirectory() / ".CrashReporterLite";
    // Removes what an earlier case may have left, so that makeDocuments alone decides whether the
    // folder exists.
    fs::remove_all(documents);
    if (c.makeDocuments)
      writeRecordFile(documents / "doc.rec", archivedRecord(*caughtRecord("documents")), 1h);
    // In the third case both folders hold a record, yet the total grows by one: the Documents
    // record is not read.
    if (c.makeGroup) {
      writeRecordFile(
          base::Container::applicationGroupDirectory(c.group) / ".CrashReporterLite" / "g.rec",
          archivedRecord(*caughtRecord("group")), 1h);
    }
    ASSERT_TRUE(manager()->enableModule());
    settle();
    const auto records = relayed();
    ASSERT_EQ(records.size(), before + c.relayed);
    if (c.relayed) {
      EXPECT_EQ(records.back()->jce_expMessage(), c.makeGroup ? "group" : "documents");
    } else {
      // Nothing to look at: no logic was queued, and no folder made.
      EXPECT_EQ(ZZDLogicManager::sharedManager()->count(), 0u);
      EXPECT_FALSE(fs::exists(documents));
    }
    before = records.size();
    fs::remove_all(base::Container::root() / "Shared");
  }
}

TEST_F(ZZDExtensionExceptionManagerTest, ArchiveRoundTripKeepsEveryKeyButTheType) {
  RuzCrashReporterLiteException record;
  record.name = "n";
  record.reason = "r";
  record.callStack = "a\nb";
  record.appId = "app";
  // A whole number far below 2^53, so a double holds it exactly and the comparison below can use
  // plain equality.
  record.time = 1704067200123.0;
  record.cpuArch = "x86_64";
  record.execUUID = "00112233445566778899aabbccddeeff";
  record.baseAddr = "0x0000555500000000";
  record.screenBoundsString = "{{0, 0}, {1920, 1080}}";
  record.systemVersion = "6.8";
  record.deviceName = "desk";
  record.model = "pc";
  record.systemName = "Linux";
  record.setThreadName("worker");
  record.setBundleId("org.farview.widget");
  record.setAppVersion("2.0(7)");
  record.setProcessName("widget");
  // No type string is set by hand: "ShareExtension" below must be derived from this number and
  // written with the archive.
  record.setExtensionType(RuzCrashReporterLiteException::kShareExtension);

  const auto back = base::KeyedUnarchiver::unarchivedObjectOfClass<RuzCrashReporterLiteException>(
      archivedRecord(record), {RuzCrashReporterLiteException::kClassName});
  ASSERT_TRUE(back);
  // Covers several fields at once; those compared next are checked one by one.
  EXPECT_EQ(back->description(), record.description());
  EXPECT_EQ(back->appId, record.appId);
  EXPECT_EQ(back->time, record.time);
  EXPECT_EQ(back->screenBoundsString, record.screenBoundsString);
  EXPECT_EQ(back->systemVersion, record.systemVersion);
  EXPECT_EQ(back->deviceName, record.deviceName);
  EXPECT_EQ(back->model, record.model);
  EXPECT_EQ(back->systemName, record.systemName);
  EXPECT_EQ(back->bundleId(), "org.farview.widget");
  EXPECT_EQ(back->appVersion(), "2.0(7)");
  // The type's name goes along; the number does not.
  EXPECT_EQ(back->typeString(), "ShareExtension");
  // Back at the default 0, although the writer had 3.
  EXPECT_EQ(back->extensionType(), 0u);

  // Another object, or no file: nothing.
  const fs::path dir = sandbox_.containerRoot() / "archives";
  // A well-formed archive of the wrong kind, so it is the class check that refuses it, not the
  // parsing.
  writeRecordFile(dir / "string",
                  base::KeyedArchiver::archivedData(base::ArchiveValue("text")).value(), 0s);
  EXPECT_FALSE(ZZDExtensionExceptionManager::exceptionFromFile(dir / "string"));
  EXPECT_FALSE(ZZDExtensionExceptionManager::exceptionFromFile(dir / "missing"));
}

}  // namespace
}  // namespace zozod
