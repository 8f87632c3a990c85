/*
 * Runs the store against scratch folders on the real file system and checks what a caller or a
 * later process can observe. The fixture gives each test its own support folder and manager.
 * Calling reopen drains the file queue and builds a second manager on the same folder, so whatever
 * that one returns must have come from disk. Asynchronous results reach the test through
 * completions or a Recorder, and a semaphore or waitForFileQueue has to come before the test reads
 * them. The last two tests work as a pair: one saves endlessly in a child process, the other kills
 * it at varying moments and reads what is left.
 */
#include "core/store/ZZDDataManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/Semaphore.h"
#include "core/records/RuzRecords.h"
#include "testing/ChildProcess.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

// Process id, tag and test name together keep parallel runs and neighbouring tests apart.
// Leftovers at the same path are deleted before the folder is made, so a test starts from an empty
// one. It needs a running test, because current_test_info() is null outside one; SetUp counts as
// inside.
fs::path freshFolder(const std::string& tag) {
  fs::path path = fs::temp_directory_path() /
                  ("zozod-store-" + std::to_string(::getpid()) + "-" + tag + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// The name is the only field set, and packageName reads it back, so comparing the two shows that
// the whole package went through the archive and returned.
std::shared_ptr<ZZDExceptionUploadPackage> makePackage(const std::string& name) {
  auto upload = ZZDExceptionUpload::object();
  upload->setJce_expName(name);
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload});
  return package;
}

// A value of another type, a missing or empty list and an unset name all give "". A failed read
// therefore shows up as a plain mismatch with the expected name instead of a null access.
std::string packageName(const base::ArchiveValue& value) {
  auto package = value.object<ZZDExceptionUploadPackage>();
  if (!package || !package->jce_list() || package->jce_list()->empty()) return "";
  return package->jce_list()->front()->jce_expName().value_or("");
}

class Recorder : public ZZDDataManagerKVOProtocol {
 public:
  std::function<void(const base::ArchiveValue&, const std::string&)> onNotify;
  std::vector<std::pair<std::string, base::ArchiveValue>> seen;
  base::Semaphore notified{0};
  // The signal comes last. Once a test has waited for it, the entry in seen is complete and
  // onNotify has returned, so the test can read seen or replace onNotify without a lock.
  void dataManagerNotifyValue(const base::ArchiveValue& value, const std::string& key) override {
    seen.emplace_back(key, value);
    if (onNotify) onNotify(value, key);
    notified.signal();
  }
};

class ZZDDataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support_ = freshFolder("support");
    manager_ = std::make_shared<ZZDDataManager>(support_);
  }
  // Queued writes have to finish before the folder is removed, otherwise a late one could put
  // files back during or after remove_all.
  void TearDown() override {
    manager_->waitForFileQueue();
    manager_.reset();
    fs::remove_all(support_);
  }
  // The fixture's own manager stays alive beside the new one. The wait matters because saves may
  // still be queued, and the new manager would then read an older state.
  std::shared_ptr<ZZDDataManager> reopen() {
    manager_->waitForFileQueue();
    return std::make_shared<ZZDDataManager>(support_);
  }
  fs::path support_;
  std::shared_ptr<ZZDDataManager> manager_;
};

// The same key gets a different value in each tier, which shows which tier answered: "memory"
// while this manager lives, "disk" after reopening.
TEST_F(ZZDDataManagerTest, TiersAndReads) {
  manager_->persistValue("disk", "k");
  manager_->saveValue("memory", "k");
  EXPECT_EQ(*manager_->fetchValueForKey("k").string(), "memory");  // memory wins
  manager_->persistValue(int64_t{7}, "number");
  // A value of another type gives the same "" as a missing key, so fetchStringForKey cannot tell
  // the two apart; fetchValueForKey can.
  EXPECT_EQ(manager_->fetchStringForKey("number"), "");
  EXPECT_EQ(manager_->fetchStringForKey("missing"), "");
  EXPECT_TRUE(manager_->fetchValueForKey("").isNil());

  auto again = reopen();
  EXPECT_EQ(*again->fetchValueForKey("k").string(), "disk");  // the memory tier is per process
  EXPECT_EQ(again->fetchValueForKey("number").integerValue(), 7);
}

TEST_F(ZZDDataManagerTest, ArgumentErrorsGoToTheCompletionOnly) {
  std::vector<std::string> errors;
  // Each completion adds exactly one entry, "ok" or the error text, so the list compared below
  // checks the number and order of answers as well as their wording.
  auto collect = [&](const std::optional<ZZDError>& e) {
    errors.push_back(e ? e->localizedDescription : "ok");
  };
  const base::ArchiveValue opaque(base::OpaqueObject{"Foreign", {"Foreign", "NSObject"}});
  manager_->saveValue("x", "", false, collect);
  // The third argument asks for persistence. The same opaque value is refused with true and
  // accepted with false.
  manager_->saveValue(opaque, "foreign", true, collect);
  manager_->saveValue(opaque, "foreign", false, collect);  // memory takes anything
  manager_->batchSave("not a dictionary", false, collect);
  // A value that cannot be archived: one answer, the error.
  manager_->batchSave(base::ArchiveValue::Dictionary{{"a", base::ArchiveValue("fine")},
                                                     {"b", opaque}},
                      true, collect);
  manager_->waitForFileQueue();
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "invalid arguments",
                        "value must conforms to NSCoding Protocol if persistence required", "ok",
                        "dict must be NSDictionary",
                        "value must conforms to NSCoding Protocol if persistence required"}));
  EXPECT_EQ(manager_->fetchValueForKey("foreign"), opaque);
  EXPECT_EQ(ZZDDataManager::errorWithDescription("invalid arguments").code, 100);
}

// Two saves must give two entries in seen although the recorder was added twice; a double
// registration would give four.
TEST_F(ZZDDataManagerTest, SubscriptionsAndRemovalInsideANotification) {
  auto recorder = std::make_shared<Recorder>();
  EXPECT_TRUE(manager_->addSubscriber(recorder, "key"));
  EXPECT_TRUE(manager_->addSubscriber(recorder, "key"));  // once only
  EXPECT_FALSE(manager_->addSubscriber(recorder, ""));
  manager_->saveValue("a", "key");
  manager_->saveValue(nullptr, "key");  // a removal notifies nil
  ASSERT_TRUE(recorder->notified.wait(10));
  ASSERT_TRUE(recorder->notified.wait(10));
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(*recorder->seen[0].second.string(), "a");
  EXPECT_TRUE(recorder->seen[1].second.isNil());
  EXPECT_TRUE(manager_->fetchValueForKey("key").isNil());

  // Unsubscribing from inside its own notification must not wait on the notifying queue.
  std::weak_ptr<ZZDDataManager> weak = manager_;
  // The callback is stored inside the recorder, so capturing the recorder's shared_ptr would make
  // it own itself. The raw pointer and the weak manager avoid that cycle and keep the callback
  // from prolonging the manager's life.
  recorder->onNotify = [weak, raw = recorder.get()](const base::ArchiveValue&, const std::string&) {
    if (auto manager = weak.lock()) manager->removeSubscriber(raw, "key");
  };
  manager_->saveValue("b", "key");
  // The recorder signals only after onNotify returns, so a successful wait also proves that
  // removeSubscriber came back. Had it blocked on the notifying queue, this wait would time out.
  ASSERT_TRUE(recorder->notified.wait(10));
  EXPECT_FALSE(manager_->isKeySubscriped("key"));  // the last subscriber gone: the key too
  EXPECT_FALSE(manager_->removeSubscriber(recorder.get(), "key"));
  EXPECT_FALSE(manager_->removeSubscriber(nullptr, "key"));
}

// Both packages share one persistence type and differ only in their key, and the key must lead to
// two separate files. Deleting one must leave the other readable.
TEST_F(ZZDDataManagerTest, TypedFilesCrashAndExtensionAreIndependent) {
  registerRuzRecords();
  auto crash = makePackage("crash");
  auto extension = makePackage("extension");
  std::string crashName, extensionName;
  base::Semaphore written(0);
  manager_->persistObj(base::ArchiveValue(crash), ZZDPersistenceTypeCrash, false,
                       [&](const std::string& name, bool ok) {
                         EXPECT_TRUE(ok);
                         crashName = name;
                         written.signal();
                       },
                       ZZDPersistentExceptionUploadFileName);
  manager_->persistObj(base::ArchiveValue(extension), ZZDPersistenceTypeCrash, false,
                       [&](const std::string& name, bool ok) {
                         EXPECT_TRUE(ok);
                         extensionName = name;
                         written.signal();
                       },
                       ZZDPersistentExtensionCrashLogsFileName);
  // Both completions write to locals by reference, so two signals are needed before either name is
  // read.
  ASSERT_TRUE(written.wait(10) && written.wait(10));
  EXPECT_EQ(crashName, "zozod-data-CrashData");
  EXPECT_EQ(extensionName, "zozod-data-ExtensionCrashData");
  // Each file name is stored under its key before the files are looked up by key; the child test
  // below does the same for "blocks".
  manager_->persistValue(crashName, ZZDPersistentExceptionUploadFileName);
  manager_->persistValue(extensionName, ZZDPersistentExtensionCrashLogsFileName);

  manager_->deleteFileWithKey(ZZDPersistentExtensionCrashLogsFileName, ZZDPersistenceTypeCrash,
                              false);
  EXPECT_EQ(packageName(manager_->fetchObjWithKey(ZZDPersistentExceptionUploadFileName,
                                                   ZZDPersistenceTypeCrash)),
            "crash");
  EXPECT_TRUE(manager_->fetchObjWithKey(ZZDPersistentExtensionCrashLogsFileName,
                                        ZZDPersistenceTypeCrash)
                  .isNil());
  // Starts as true and is read without any wait, so the check passes only if the completion has
  // already run with ok false and an empty name by the time persistObj returns.
  bool nilWritten = true;
  manager_->persistObj(base::ArchiveValue(), 2, false,
                       [&](const std::string& name, bool ok) { nilWritten = ok || !name.empty(); });
  EXPECT_FALSE(nilWritten);
}

TEST_F(ZZDDataManagerTest, FileNamesAndDeletionGuard) {
  EXPECT_EQ(ZZDDataManager::fileNameForPersistenceType(1), "zozod-data-settings");
  EXPECT_EQ(ZZDDataManager::fileNameForPersistenceType(3), "zozod-data-keyValueStorage");
  EXPECT_EQ(ZZDDataManager::fileNameForPersistenceType(4), "zozod-data-BlockData");
  EXPECT_EQ(ZZDDataManager::fileNameForPersistenceType(5), "zozod-data-AnalyticsData");
  // Type 0 gives a name of 55 characters, and type 6 gives a different name on each of the two
  // calls. A caller has to keep such a name, since asking again does not return it.
  EXPECT_EQ(ZZDDataManager::fileNameForPersistenceType(0).size(), 19u + 36u);
  EXPECT_NE(ZZDDataManager::fileNameForPersistenceType(6),
            ZZDDataManager::fileNameForPersistenceType(6));
  EXPECT_EQ(manager_->folderPathForPersistenceType(4),
            support_ / "com.duvuzar.zozod/v1/ZZDDataManager/BlockData");

  // The file lies inside the store's own root, so being there is not enough for deleteFileAtPath
  // to remove it. The flag starts as true so that only a reported refusal passes.
  const fs::path precious = manager_->rootPath() / "precious.txt";
  std::ofstream(precious) << "x";
  base::Semaphore done(0);
  bool deleted = true;
  manager_->deleteFileAtPath(precious, [&](bool ok) {
    deleted = ok;
    done.signal();
  });
  ASSERT_TRUE(done.wait(10));
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(fs::exists(precious));
}

// The old folders must exist before a manager is built, and the fixture builds one in SetUp, hence
// a plain TEST. The clean-up looks into nested folders, skips hidden ones and leaves names without
// the store's prefix alone.
TEST(ZZDDataManagerCleanUpTest, RemovesOldLayoutsOnceAndOnlyWhenCreating) {
  const fs::path support = freshFolder("cleanup");
  fs::create_directories(support / "com.duvuzar.zozod.old" / "x");
  fs::create_directories(support / "nested" / "com.duvuzar.zozodLegacy");
  fs::create_directories(support / ".hidden" / "com.duvuzar.zozod.kept");
  fs::create_directories(support / "other-app");
  {
    auto manager = std::make_shared<ZZDDataManager>(support);
    // Asking for a type's folder creates it when it is missing, and that creation sets off the
    // clean-up.
    manager->folderPathForPersistenceType(4);
    EXPECT_FALSE(fs::exists(support / "com.duvuzar.zozod.old"));
    EXPECT_FALSE(fs::exists(support / "nested" / "com.duvuzar.zozodLegacy"));
    EXPECT_TRUE(fs::exists(support / ".hidden" / "com.duvuzar.zozod.kept"));
    EXPECT_TRUE(fs::exists(support / "other-app"));
    EXPECT_TRUE(fs::is_directory(manager->rootPath()));
    // Once per process (per store): a later folder creation leaves a new one alone.
    fs::create_directories(support / "com.duvuzar.zozod.later");
    manager->folderPathForPersistenceType(5);
    EXPECT_TRUE(fs::exists(support / "com.duvuzar.zozod.later"));
  }
  {
    // Nothing to create: no clean-up at all.
    auto manager = std::make_shared<ZZDDataManager>(support);
    manager->folderPathForPersistenceType(4);
    EXPECT_TRUE(fs::exists(support / "com.duvuzar.zozod.later"));
  }
  fs::remove_all(support);
}

// One hundred saves of one key are queued without waiting, carrying 0 to 99. However they are
// written, the reopened store must see 99 and not a value that an earlier write left behind.
TEST_F(ZZDDataManagerTest, RapidSavesLeaveTheLastValueForTheNextLaunch) {
  for (int i = 0; i < 100; ++i) manager_->persistValue(int64_t{i}, "counter");
  auto next = reopen();
  EXPECT_EQ(next->fetchValueForKey("counter").integerValue(), 99);
}

TEST_F(ZZDDataManagerTest, AStoredFileThatIsAFolderReadsAsMissingAndTheQueueGoesOn) {
  const fs::path blocks = manager_->folderPathForPersistenceType(ZZDPersistenceTypeBlock);
  // Puts a folder exactly where the block data file would be, so the path exists but cannot be
  // read as a file.
  fs::create_directories(blocks / "zozod-data-BlockData");
  EXPECT_TRUE(manager_->fetchObjFromFileWithFileName("zozod-data-BlockData",
                                                     ZZDPersistenceTypeBlock).isNil());
  // The same queue still reads and writes.
  base::Semaphore written(0);
  manager_->persistObj(base::ArchiveValue(makePackage("after")), ZZDPersistenceTypeSetting, false,
                       [&](const std::string&, bool ok) {
                         EXPECT_TRUE(ok);
                         written.signal();
                       });
  written.wait();
  EXPECT_EQ(packageName(manager_->fetchObjFromFileWithFileName("zozod-data-settings",
                                                               ZZDPersistenceTypeSetting)),
            "after");
}

TEST_F(ZZDDataManagerTest, ADeadWritersTemporaryFilesGoAtTheNextStart) {
  manager_->persistValue("disk", "k");
  manager_->waitForFileQueue();
  const fs::path root = support_ / "com.duvuzar.zozod" / "v1" / "ZZDDataManager";
  const fs::path settings = root / "SettingData";
  ASSERT_TRUE(fs::is_directory(settings));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto leave = [&](const fs::path& path, bool aged) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // time is set back. A later flush would make the file look new again.
    std::ofstream(path) << "half";
    if (aged) fs::last_write_time(path, old);
  };
  // The four files differ in one respect at a time: place, age or name. Only those that are both
  // old and named like the store's files may go, here the first two.
  leave(settings / "zozod-data-keyValueStorage.a1B2c3", true);  // a crashed run's
  leave(root / "zozod-data-Gray-1234.ZZzz00", true);            // in the root folder too
  leave(settings / "zozod-data-keyValueStorage.d4E5f6", false);  // may be a live writer's
  leave(settings / "someone-else.a1B2c3", true);                  // not the store's name

  auto next = reopen();
  // Start-up work queued by the new manager has to be over before the folders are checked.
  next->waitForFileQueue();
  EXPECT_FALSE(fs::exists(settings / "zozod-data-keyValueStorage.a1B2c3"));
  EXPECT_FALSE(fs::exists(root / "zozod-data-Gray-1234.ZZzz00"));
  EXPECT_TRUE(fs::exists(settings / "zozod-data-keyValueStorage.d4E5f6"));
  EXPECT_TRUE(fs::exists(settings / "someone-else.a1B2c3"));
  EXPECT_EQ(next->fetchStringForKey("k"), "disk");
}

// Runs only in a child spawned below: saves in a loop until killed.
TEST(ZZDDataManagerChild, SaveForever) {
  const char* support = std::getenv("ZOZOD_CHILD_SUPPORT");
  // In an ordinary run the variable is unset and the test skips; without this the endless loop
  // below would hang the whole run.
  if (!support) GTEST_SKIP() << "runs only as a child";
  registerRuzRecords();
  auto manager = std::make_shared<ZZDDataManager>(support);
  for (int64_t i = 0;; ++i) {
    manager->persistValue(i, "counter");
    auto package = makePackage("package-" + std::to_string(i));
    // The completion refers to this semaphore, which lives for one turn of the loop, so the wait
    // below must come before the turn ends.
    base::Semaphore written(0);
    manager->persistObj(base::ArchiveValue(package), ZZDPersistenceTypeBlock, false,
                        [&](const std::string&, bool) { written.signal(); });
    written.wait();
    // Marks that a package file exists before the next one replaces it.
    manager->persistValue(std::string("zozod-data-BlockData"), "blocks");
  }
}

// Each round starts a child on the same folder, kills it and reads with a new manager. Files are
// kept between rounds, so later children also replace data that earlier ones wrote.
TEST(ZZDDataManagerKillTest, AChildKilledMidSaveLeavesWholeFiles) {
  const fs::path support = freshFolder("kill");
  for (int round = 0; round < 20; ++round) {
    const pid_t child = testing::spawnTestChild("ZZDDataManagerChild.SaveForever",
                                                {"ZOZOD_CHILD_SUPPORT=" + support.string()});
    ASSERT_GT(child, 0);
    // The delay grows from 20 ms in round 0 to 153 ms in round 19, which spreads the kills over
    // start-up and different points of the save loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    testing::killTestChild(child);

    auto reader = std::make_shared<ZZDDataManager>(support);
    const auto counter = reader->fetchValueForKey("counter");
    if (counter.isNil()) continue;  // killed before its first write landed
    ASSERT_TRUE(counter.integerValue()) << "round " << round;
    // The child stores "blocks" only after a package file was written, so from then on a readable
    // package must exist. Any number after "package-" will do, since the kill may fall before or
    // after a replacement. A damaged file gives "", for which rfind returns npos and not 0.
    if (!reader->fetchStringForKey("blocks").empty()) {
      EXPECT_EQ(packageName(reader->fetchObjWithKey("blocks", ZZDPersistenceTypeBlock))
                    .rfind("package-", 0),
                0u)
          << "round " << round;
    }
  }
  fs::remove_all(support);
}

}  // namespace
}  // namespace zozod
