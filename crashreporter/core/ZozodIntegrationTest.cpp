// The SDK as the program runs it, against a loopback collector: started with the collector's URL,
// an upload logic on a serial operation queue delivers a crash package, and the collector's
// strategy reply turns the crash module off.
#include <gtest/gtest.h>

#include "base/OperationQueue.h"
#include "base/Semaphore.h"
#include "core/Zozod.h"
#include "core/env/ZZDReachability.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDCommonUploadLogic.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// Lets the test block until the manager has switched crash reporting off, where reading
// isEnabled() right after the upload could come too early.
class SignallingModule : public ZZDAbstractModule {
 public:
  std::string moduleClassName() const override { return "ZZDCrashManager"; }
  bool enableModule() override {
    setEnable(true);
    return true;
  }
  bool disableModule() override {
    // The flag falls before the signal, so a thread woken by disabled.wait() already reads
    // isEnabled() as false.
    setEnable(false);
    disabled.signal();
    return true;
  }
  base::Semaphore disabled{0};
};

// Binds the common upload logic to crash packages. The command is given as text and arrives in the
// request package as the number 631, which the test checks.
class CrashUploadLogic : public ZZDCommonUploadLogic {
 public:
  std::string persistFileKey() override { return ZZDPersistentExceptionUploadFileName; }
  int persistType() override { return ZZDPersistenceTypeCrash; }
  std::string jceCMDString() override { return "631"; }
};

TEST(ZozodIntegrationTest, ACrashPackageArrivesAndTheStrategyReplyTurnsCrashReportingOff) {
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  testing::LoopbackReceiver collector;
  auto crashModule = std::make_shared<SignallingModule>();
  // The factory hands out the same object at each call, so the module the manager enables and
  // disables is the one the test watches.
  ZZDModuleRegistry::shared().registerModule("ZZDCrashManager", [crashModule] { return crashModule; });
  // Only the crash package goes to this collector: no start records.
  ZZDModuleRegistry::shared().registerModule("ZZDAnalyticsManager", [] { return nullptr; });
  ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());

  auto config = std::make_shared<ZozodConfig>();
  config->setCrashServerUrl(collector.url());
  Zozod::startWithAppId(std::string("farview-it"), config);
  ASSERT_TRUE(ZZDSDKManager::sharedManager()->isStarted());
  ASSERT_TRUE(crashModule->isEnabled());
  // The default strategy's save subscribes the manager; let it land.
  ZZDDataManager::sharedManager()->waitForFileQueue();

  auto upload = ZZDExceptionUpload::object();
  upload->setJce_type("100");
  upload->setJce_expName("SIGSEGV");
  upload->setJce_crashThread("main");
  upload->setJce_callStack("0 farview 0x0000000000401000 main + 16");
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload});

  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enable(false);
  strategy->setJce_strategylastUpdateTime(42);
  // Queued before the operation is added, so the reply is ready whenever the request comes in.
  collector.enqueue(testing::ScriptedReply::strategy(*strategy, 1700000000000));

  base::OperationQueue queue("com.duvuzar.zozod.operationQueue");
  queue.setMaxConcurrentOperationCount(1);
  auto logic = std::make_shared<CrashUploadLogic>();
  logic->setJceModel(package);
  base::Semaphore done(0);
  // Set before addOperation(), because the queue may run the logic at once. The block holds done
  // by reference, so done has to outlive the operation.
  logic->setCompletionBlock([&] { done.signal(); });
  queue.addOperation(logic);
  ASSERT_TRUE(done.wait(30));
  EXPECT_FALSE(logic->error()) << logic->error()->localizedDescription;

  // Exactly one request: the package was neither sent twice nor accompanied by another record.
  ASSERT_EQ(collector.requestCount(), 1u);
  const auto request = collector.requests()[0];
  ASSERT_TRUE(request.package);
  EXPECT_EQ(request.package->jce_prodId(), "farview-it");
  EXPECT_EQ(request.package->jce_cmd(), 631);
  auto delivered = ZZDExceptionUploadPackage::fromData(request.record);
  ASSERT_TRUE(delivered);
  // Encoding the decoded record again must give the bytes of the package that was sent, which
  // compares all encoded fields at once.
  EXPECT_EQ(delivered->toData(), package->toData());

  // The end of the upload does not say that the strategy has been applied, hence a second wait
  // with its own limit of 30 seconds.
  ASSERT_TRUE(crashModule->disabled.wait(30)) << "the strategy did not reach the manager";
  EXPECT_FALSE(crashModule->isEnabled());
  auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentStrategy);
  ASSERT_TRUE(stored.object<ZZDRuzStrategy>());
  EXPECT_FALSE(stored.object<ZZDRuzStrategy>()->jce_enable());
  // Drained while done and logic still exist; both are destroyed before the queue, which was
  // declared earlier.
  queue.waitUntilAllOperationsAreFinished();
  // The registry is shared by the whole process and its factory keeps crashModule alive, so both
  // names are taken out again for later tests.
  ZZDModuleRegistry::shared().unregisterModule("ZZDCrashManager");
  ZZDModuleRegistry::shared().unregisterModule("ZZDAnalyticsManager");
}

}  // namespace
}  // namespace zozod
