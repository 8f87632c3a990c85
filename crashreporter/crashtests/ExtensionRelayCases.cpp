// A record written by another program (the crash helper, as an app's helper would) in the shared
// group folder reaches the collector as that program's record.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

int runRecordWriter(const std::filesystem::path& file) {
  std::vector<std::string> args = {CRASH_HELPER_PATH, "--extension-record", file.string()};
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
  ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
  ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
  ASSERT_TRUE(ZZDEnvironmentInfo::sharedInfo()->enableModule());
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(receiver.url(), "ZZDCrashRequestURL");
  store->saveValue("farview-test", ZZDTemporaryValueAppId);
  store->saveValue(kGroup, ZZDTemporaryValueApplicationGroupIdentifier);
  const auto folder = base::Container::applicationGroupDirectory(kGroup) / ".CrashReporterLite";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(runRecordWriter(folder / "helper.rec"), 0);

  auto manager = ZZDExtensionExceptionManager::sharedManager();
  ASSERT_TRUE(manager->enableModule());
  manager->waitForChecks();
  ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();

  std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
  for (const auto& request : receiver.requests()) {
    for (const auto& record : request.exceptionRecords()) records.push_back(record);
  }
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
  EXPECT_EQ(values.at("E3"), sys::ElfImages::archName(self->machine));
  EXPECT_EQ(values.at("E4").size(), 32u);
  EXPECT_NE(values.at("E4"), sys::ElfImages::uuidText(self->buildId, false));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  ZZDLogicManager::exchangeShared(nullptr);
}

}  // namespace
}  // namespace zozod
