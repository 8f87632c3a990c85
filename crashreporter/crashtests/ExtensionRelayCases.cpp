// A record written by another program (the crash helper, as an app's helper would) in the shared
// group folder reaches the collector as that program's record.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Container.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/extension/ZZDExtensionExceptionManager.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/ElfImages.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// Runs the crash helper as a child process and blocks until it ends, so a return of 0 means the
// helper has finished with the file and the caller may go on to read the folder. A spawn that
// fails and a child ended by a signal both give -1, which the callers' check for 0 turns into a
// test failure.
int runRecordWriter(const std::filesystem::path& file) {
  std::vector<std::string> args = {CRASH_HELPER_PATH, "--extension-record", file.string()};
  // These pointers lead into the strings held by args, so args must stay alive and unchanged until
  // the spawn call returns. The null pushed last marks the end of the array, as posix_spawn
  // requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, CRASH_HELPER_PATH, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExtensionRelayTest, AHelpersRecordIsRelayedAsItsOwn) {
  constexpr const char* kGroup = "group.org.farview.helpers";
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  testing::LoopbackReceiver receiver;
  // New shared managers keep uploads queued by an earlier test out of this one's counts.
  ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
  ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
  ASSERT_TRUE(ZZDEnvironmentInfo::sharedInfo()->enableModule());
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(receiver.url(), "ZZDCrashRequestURL");
  store->saveValue("farview-test", ZZDTemporaryValueAppId);
  store->saveValue(kGroup, ZZDTemporaryValueApplicationGroupIdentifier);
  const auto folder = base::Container::applicationGroupDirectory(kGroup) / ".CrashReporterLite";
  std::filesystem::create_directories(folder);
  // The record has to be on disk before the manager is enabled, because this test never asks for a
  // check itself and relies on the one that enabling starts.
  ASSERT_EQ(runRecordWriter(folder / "helper.rec"), 0);

  auto manager = ZZDExtensionExceptionManager::sharedManager();
  ASSERT_TRUE(manager->enableModule());
  // The order of the two waits matters: a check can still add uploads, so draining the queue first
  // could find it empty too early.
  manager->waitForChecks();
  ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();

  std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
  for (const auto& request : receiver.requests()) {
    for (const auto& record : request.exceptionRecords()) records.push_back(record);
  }
  // Stops the test on any other count, as the lines below index the first element; two would mean
  // a duplicate delivery.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->jce_type(), "105");
  EXPECT_EQ(records[0]->jce_expName(), "std::logic_error");
  EXPECT_EQ(records[0]->jce_expMessage(), "the helper gave up");
  EXPECT_NE(records[0]->jce_callStack().value_or("").find("CrashHelper"), std::string::npos);
  const auto values = records[0]->jce_valueMap().value_or(ZZDStringMap{});
  EXPECT_EQ(values.at("E2"), "CrashHelper");
  EXPECT_EQ(values.at("E7"), "UnknownExtension");
  // The writer's image, not this program's.
  const auto self = sys::ElfImages::mainProgram();
  ASSERT_TRUE(self);
  // Both programs run on the same machine type, so this value matches and only E4 can tell the two
  // images apart.
  EXPECT_EQ(values.at("E3"), sys::ElfImages::archName(self->machine));
  // Without the length check, an empty E4 would pass the inequality below.
  EXPECT_EQ(values.at("E4").size(), 32u);
  EXPECT_NE(values.at("E4"), sys::ElfImages::uuidText(self->buildId, false));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  ZZDLogicManager::exchangeShared(nullptr);
}

// A relayed record's file stays until the record is safe: while the store cannot take it and
// the collector refuses it, the file waits for a later launch; once the collector takes it
// unstored, the file goes and the record was delivered once.
TEST(ExtensionRelayTest, AHelpersFileStaysUntilItsRecordIsSafe) {
  constexpr const char* kGroup = "group.org.farview.helpers";
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  testing::LoopbackReceiver receiver;
  // Refusal is set before the module is enabled, so even the first request is turned down.
  receiver.setDefaultReply(testing::ScriptedReply::result(1));
  ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
  ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
  ASSERT_TRUE(ZZDEnvironmentInfo::sharedInfo()->enableModule());
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(receiver.url(), "ZZDCrashRequestURL");
  store->saveValue("farview-test", ZZDTemporaryValueAppId);
  store->saveValue(kGroup, ZZDTemporaryValueApplicationGroupIdentifier);
  // A store whose writes fail: a file where its crash folder goes.
  const auto crashFolder = store->rootPath() / "CrashData";
  // An existing directory at this path would make opening it as a file fail, and the stream does
  // not create missing parents.
  std::filesystem::remove_all(crashFolder);
  std::filesystem::create_directories(crashFolder.parent_path());
  ASSERT_TRUE(std::ofstream(crashFolder) << "not a folder");
  const auto folder = base::Container::applicationGroupDirectory(kGroup) / ".CrashReporterLite";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(runRecordWriter(folder / "helper.rec"), 0);

  auto manager = ZZDExtensionExceptionManager::sharedManager();
  ASSERT_TRUE(manager->enableModule());
  manager->waitForChecks();
  ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(std::filesystem::exists(folder / "helper.rec")) << "lost with neither store nor send";
  // Marks where the second pass begins: with 2 requests so far, the loop below starts at index 2
  // and skips the refused ones, which carry the same record.
  const size_t refused = receiver.requests().size();

  // Changed only once the queue is idle, so no upload from the first pass can be accepted by
  // chance.
  receiver.setDefaultReply(testing::ScriptedReply::accepted());
  // Repeats the check in the same process, in place of a later launch. The crash folder is still
  // blocked by the plain file, so only the collector's acceptance can release the helper's file.
  manager->checkAndUpload();
  manager->waitForChecks();
  ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
  std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
  const auto requests = receiver.requests();
  for (size_t i = refused; i < requests.size(); ++i) {
    for (const auto& record : requests[i].exceptionRecords()) records.push_back(record);
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->jce_expMessage(), "the helper gave up");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  ZZDLogicManager::exchangeShared(nullptr);
}

}  // namespace
}  // namespace zozod
