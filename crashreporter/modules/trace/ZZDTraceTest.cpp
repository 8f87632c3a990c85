/*
 * Checks the way from a finished trace to the HTTP request that carries it, against a loopback
 * receiver that plays the collector. A test finishes traces through ZZDTrace, waits with idle()
 * until the report queue has its answers, and then compares the requests received with the files
 * left in the cache folder. The receiver's default reply decides whether a batch counts as
 * accepted. The server URL and the shared queue are process-wide, so the fixture sets the URL to
 * its own receiver and resets it at the end.
 */
#include "modules/trace/ZZDTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/AtomicFile.h"
#include "base/PropertyList.h"
#include "base/Strings.h"
#include "core/store/ZZDDataManager.h"
#include "modules/trace/ZZDTraceReportQueue.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace fs = std::filesystem;

namespace zozod {
namespace {

using testing::ScriptedReply;

ScriptedReply ok() { return ScriptedReply::raw(Bytes{'o', 'k'}); }

class ZZDTraceTest : public ::testing::Test {
 protected:
  ZZDTraceTest() {
    receiver_.setDefaultReply(ok());
    ZZDTraceReportQueue::setServerURL("http://127.0.0.1:" + std::to_string(receiver_.port()) +
                                      "/kv");
  }
  ~ZZDTraceTest() override {
    // The sends must have their answers while receiver_ still exists, as members are destroyed
    // after this body. The URL is static and would carry over into the next test.
    idle();
    ZZDTraceReportQueue::setServerURL(std::nullopt);
  }
  // Takes the shared queue out, waits on it and puts it back. Calling sharedQueue() instead would
  // make a queue where there is none, and making one already starts the resend of leftover files.
  void idle() {
    if (auto queue = ZZDTraceReportQueue::exchangeShared(nullptr)) {
      queue->waitUntilIdle();
      ZZDTraceReportQueue::exchangeShared(queue);
    }
  }
  // A finished trace, with a value of its own.
  void trace(const std::string& name, bool immediately = false) {
    auto t = ZZDTrace::startTraceWithName(name);
    ASSERT_TRUE(t);
    t->setValue(name, "label");
    t->stopWithResult(true, 0, immediately);
    idle();
  }
  std::set<std::string> cacheFiles() {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code overload a folder that does not exist gives an empty set instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder(), ec)) {
      names.insert(entry.path().filename());
    }
    return names;
  }
  fs::path folder() {
    return ZZDDataManager::sharedManager()->folderPathForPersistenceType(ZZDPersistenceTypeTrace);
  }

  testing::SdkSandbox sandbox_;
  testing::LoopbackReceiver receiver_;
};

TEST_F(ZZDTraceTest, ExtraValuesAreCappedAndAnImmediateTraceGoesAlone) {
  EXPECT_FALSE(ZZDTrace::startTraceWithName(""));
  auto t = ZZDTrace::startTraceWithName("sdk.start");
  // Six values for a trace that takes five: k5 is still kept, k6 is refused.
  for (int i = 1; i <= 6; ++i) t->setValue("v" + std::to_string(i), "k" + std::to_string(i));
  t->setValue(nullptr, "k0");
  t->setValue("x", "");
  EXPECT_EQ(t->valueForTraceKey("k5"), base::Value("v5"));
  EXPECT_FALSE(t->valueForTraceKey("k6"));
  EXPECT_FALSE(t->valueForTraceKey(""));
  t->stopWithResult(false, 7, true);
  t->stop();  // already stopped: not sent again
  idle();

  ASSERT_EQ(receiver_.requestCount(), 1u);
  const auto request = receiver_.requests()[0];
  EXPECT_EQ(request.path, "/kv");
  EXPECT_EQ(request.header("atta-type"), "batch-report");
  EXPECT_EQ(request.header("content-type"), "application/json");
  const auto body = base::parseJson(std::string(request.body.begin(), request.body.end()));
  ASSERT_TRUE(body);
  EXPECT_EQ(base::getString(*body, "attaid"), "9p894358198");
  EXPECT_EQ(base::getString(*body, "token"), "5830164297");
  EXPECT_EQ(base::getString(*body, "type"), "batch");
  EXPECT_EQ(base::getString(*body, "version"), "v1.0.0");
  const auto traces = request.traceBatch();
  ASSERT_EQ(traces.size(), 1u);
  const auto& sent = traces[0];
  for (const char* key : {"k1", "k2", "k3", "k4", "k5", "event_cost", "event_time", "param_5",
                          "param_6", "app_version", "app_name", "app_bundle_id", "sdk_version",
                          "device_id", "user_id", "upload_time", "_dc"}) {
    EXPECT_TRUE(sent.count(key)) << key;
  }
  EXPECT_FALSE(sent.count("k6"));
  EXPECT_EQ(sent.at("event_code"), "sdk.start");
  EXPECT_EQ(sent.at("event_result"), "0");
  EXPECT_EQ(sent.at("error_code"), "7");
  EXPECT_EQ(sent.at("client_type"), "ios");
  EXPECT_EQ(sent.at("debug"), "0");
  EXPECT_EQ(sent.at("app_bundle_id"), "org.farview.test");
  EXPECT_TRUE(cacheFiles().empty());  // accepted
}

TEST_F(ZZDTraceTest, TracesGoInBatchesOfTen) {
  // trace() waits for the queue each time, so the zero below is a settled result and not a send
  // still on its way.
  for (int i = 0; i < 9; ++i) trace("t" + std::to_string(i));
  EXPECT_EQ(receiver_.requestCount(), 0u);
  const auto open = cacheFiles();
  ASSERT_EQ(open.size(), 1u);
  trace("t9 & more=+");  // the tenth; its own '&', '=' and '+' must not break its record
  ASSERT_EQ(receiver_.requestCount(), 1u);
  const auto traces = receiver_.requests()[0].traceBatch();
  ASSERT_EQ(traces.size(), 10u);
  EXPECT_EQ(traces[0].at("event_code"), "t0");
  EXPECT_EQ(traces[9].at("event_code"), "t9 & more=+");
  EXPECT_TRUE(cacheFiles().empty());
  trace("t10");
  const auto next = cacheFiles();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(*next.begin(), *open.begin());
}

TEST_F(ZZDTraceTest, AnUnacceptedBatchIsSentAgainAfterTheNextLaunch) {
  // "ok!" begins like the accepted reply, so it takes a comparison of the whole body to refuse it.
  receiver_.setDefaultReply(ScriptedReply::raw(Bytes{'o', 'k', '!'}));
  trace("first", true);
  ASSERT_EQ(receiver_.requestCount(), 1u);
  ASSERT_EQ(cacheFiles().size(), 1u);
  // A leftover that is not a list of traces.
  ASSERT_TRUE(base::writeFileAtomically(folder() / "broken", "not a property list"));
  ASSERT_TRUE(base::writeFileAtomically(folder() / "dict",
                                        *base::PropertyList::toBinary(base::Value{{"a", 1}})));

  // Without a shared queue the next trace has to make one, and that is what sends the leftover
  // batch, as after a real launch.
  ZZDTraceReportQueue::exchangeShared(nullptr);
  sandbox_.relaunch();
  receiver_.setDefaultReply(ok());
  // Not immediate, so it stays in its open batch and the second request can be the resend alone.
  trace("second");
  ASSERT_EQ(receiver_.requestCount(), 2u);
  const auto again = receiver_.requests()[1].traceBatch();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].at("event_code"), "first");
  // Sent and gone; the unreadable ones removed; the new trace's open batch remains.
  EXPECT_EQ(cacheFiles().size(), 1u);
}

TEST_F(ZZDTraceTest, AnUnreachableCollectorLeavesABoundedCache) {
  ZZDTraceReportQueue::setServerURL("http://127.0.0.1:1/kv");
  // 150 stays under the 200 traces that may wait, so none is dropped although the loop does not
  // pause; as immediate traces they make 150 batches for a cache of 100 files.
  for (int i = 0; i < 150; ++i) {
    auto t = ZZDTrace::startTraceWithName("t" + std::to_string(i));
    t->stopWithResult(true, 0, true);
  }
  idle();
  EXPECT_LE(cacheFiles().size(), ZZDTraceReportQueue::kMaxCacheFiles);
  EXPECT_GE(cacheFiles().size(), ZZDTraceReportQueue::kMaxCacheFiles - 1);
}

}  // namespace
}  // namespace zozod
