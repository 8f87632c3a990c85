/*
 * Runs whole uploads against an HTTP receiver on the loopback interface and compares three
 * results: the logic's error, what the receiver got and whether the record is still stored.
 * TestLogic fills in the hooks, and run() starts one without a queue, waits for its completion and
 * then for the file queue, so that checks see settled storage. A scripted reply has to be enqueued
 * before the run that consumes it. With none enqueued the receiver accepts the upload, which
 * several tests rely on.
 */
#include "core/upload/ZZDCommonUploadLogic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/OperationQueue.h"
#include "base/Semaphore.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDCurlLibrary.h"
#include "core/util/ZZDHelper.h"
#include "testing/CrashUploadPackage.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

using testing::ScriptedReply;

using testing::crashPackage;

// A crash-style upload: type-2 file under the exceptions key, command 631, to a given URL.
class TestLogic : public ZZDCommonUploadLogic {
 public:
  // Each logic gets its own package. crashPackage() gives the same bytes each time, so tests can
  // compare what arrived with a new one.
  explicit TestLogic(std::string url) : url_(std::move(url)) { setJceModel(crashPackage()); }
  std::string persistFileKey() override { return ZZDPersistentExceptionUploadFileName; }
  int persistType() override { return ZZDPersistenceTypeCrash; }
  std::string jceCMDString() override { return "631"; }
  std::optional<std::string> requestUrlString() override { return url_; }
  void reportSuccessed(bool success) override { reported = success ? 1 : 0; }
  // Stays -1 until the hook runs, then holds 0 for a refusal or 1 for an acceptance. Atomic
  // because the hook may run on another thread than the one reading it.
  std::atomic<int> reported{-1};

 private:
  std::string url_;
};

class ZZDCommonUploadLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before any record is built, stored or read back.
    registerRuzRecords();
    // Without an app id no request body can be built and uploads end in "JceSerializer error nil
    // data". The value comes back as the prodId header.
    ZZDDataManager::sharedManager()->saveValue("farview-app", ZZDTemporaryValueAppId);
  }
  // Runs one logic to its end (bounded real time: it talks to a real socket).
  std::shared_ptr<TestLogic> run(const std::string& url) {
    auto logic = std::make_shared<TestLogic>(url);
    base::Semaphore done(0);
    logic->setCompletionBlock([&] { done.signal(); });
    logic->start();
    // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(done.wait(30)) << "the logic never finished";
    // Removal of a delivered file goes through the file queue, so packageFileExists() could still
    // see it without this wait.
    ZZDDataManager::sharedManager()->waitForFileQueue();
    return logic;
  }
  // An empty string stands for success. It cannot be mistaken for a logic's own failure, because
  // errorWithDescription() replaces an empty text with "unknown error".
  std::string errorText(const ZZDCommonUploadLogic& logic) {
    auto error = logic.error();
    return error ? error->localizedDescription : "";
  }
  bool packageFileExists() {
    // Looks the record up by key and type, the pair the logic stores and deletes it by, instead of
    // searching the disk.
    return !ZZDDataManager::sharedManager()
                ->fetchObjWithKey(ZZDPersistentExceptionUploadFileName, ZZDPersistenceTypeCrash)
                .isNil();
  }
  testing::SdkSandbox sandbox_;
  testing::LoopbackReceiver receiver_;
};

ScriptedReply chunkedGolden() {
  auto reply = ScriptedReply::golden();
  // A chunked reply has no Content-Length, so its body can be perfect and still fail the length
  // comparison in handleResponse().
  reply.chunked = true;
  return reply;
}

ScriptedReply withStatus(ScriptedReply reply, int status) {
  reply.status = status;
  return reply;
}

// A store that cannot take the record (its folder is a file): the record is sent all the same,
// since a collector that answers is its only way not to be lost.
TEST_F(ZZDCommonUploadLogicTest, ARecordTheStoreCannotTakeIsSentUnstored) {
  const auto folder = ZZDDataManager::sharedManager()->rootPath() / "CrashData";
  std::filesystem::remove_all(folder);
  // The parent has to exist, or the blocking file below could not be created.
  std::filesystem::create_directories(folder.parent_path());
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // first upload starts.
  ASSERT_TRUE(std::ofstream(folder) << "not a folder");
  receiver_.enqueue(ScriptedReply::accepted());
  auto accepted = run(receiver_.url());
  EXPECT_EQ(errorText(*accepted), "");
  EXPECT_EQ(accepted->reported.load(), 1);
  // The second run shows that an unstored record is judged by the reply like any other: result 3
  // is still an error and reports 0.
  receiver_.enqueue(ScriptedReply::result(3));
  auto refused = run(receiver_.url());
  EXPECT_EQ(errorText(*refused), "server response result not valid 3");
  EXPECT_EQ(refused->reported.load(), 0);
  const auto requests = receiver_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].record, *crashPackage()->toData());
  // The blocking file is still there, so neither run managed to store its record after all.
  EXPECT_FALSE(std::filesystem::is_directory(folder));
  std::filesystem::remove_all(folder);
}

TEST_F(ZZDCommonUploadLogicTest, RepliesDecideWhetherTheFileGoes) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string error;
    bool fileKept;
  };
  // Rows follow the checks in the reply handling. Both identity rows start from an otherwise
  // accepted reply, which proves that identity is tested before the empty-body acceptance. The
  // oversized body is 1048577 bytes, one more than 1 MiB. Forty bytes of 7 get through the length
  // checks and fail only in the parser. An empty error goes together with a deleted file, any
  // other text with a kept one.
  const Case cases[] = {
      {"accepted without content", ScriptedReply::accepted(), "", false},
      {"golden reply", ScriptedReply::golden(), "", false},
      {"another server", ScriptedReply::accepted().withHeader("Zozod-Version", "foo/1"),
       "Response Data invalid : invalid server identifier name", true},
      {"no server identifier", ScriptedReply::accepted().withoutHeader("Zozod-Version"),
       "Response Data invalid : empty server identifier", true},
      {"three-byte body", ScriptedReply::raw({1, 2, 3}), "Response Data invalid", true},
      {"chunked", chunkedGolden(), "Response Data invalid", true},
      {"not 200", withStatus(ScriptedReply::golden(), 500), "Response Data invalid", true},
      {"over 1 MiB", ScriptedReply::raw(Bytes((1u << 20) + 1, 7)), "Response Data invalid", true},
      {"not a packet", ScriptedReply::raw(Bytes(40, 7)), "Error While Parsing ResponseData", true},
      {"refused result", ScriptedReply::result(3), "server response result not valid 3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    receiver_.enqueue(c.reply);
    auto logic = run(receiver_.url());
    EXPECT_EQ(errorText(*logic), c.error);
    EXPECT_EQ(packageFileExists(), c.fileKept);
    EXPECT_TRUE(logic->isFinished());
  }
  // Every request carried the record and the SDK's headers.
  auto requests = receiver_.requests();
  // One request per row: a refused or unreadable reply does not make the logic send again by
  // itself.
  ASSERT_EQ(requests.size(), std::size(cases));
  const auto& first = requests.front();
  EXPECT_EQ(first.path, "/ruz/sync");
  // A UUID in text form has 36 characters, 32 digits and 4 hyphens; the next line checks that it
  // is new for each logic.
  EXPECT_EQ(first.query.at("aid").size(), 36u);
  EXPECT_NE(requests[0].query.at("aid"), requests[1].query.at("aid"));
  EXPECT_EQ(first.header("cmd"), "631");
  EXPECT_EQ(first.header("platformId"), "2");
  EXPECT_EQ(first.header("prodId"), "farview-app");
  EXPECT_EQ(first.header("sdkVer"), "2.6.1");
  // No strategy has been stored yet in this test, so the fallback is sent.
  EXPECT_EQ(first.header("strategylastUpdateTime"), "0");
  EXPECT_EQ(first.header("tls"), "");  // plain http
  // libcurl adds "Expect: 100-continue" to larger POSTs on its own, so its absence has to be
  // checked.
  EXPECT_EQ(first.header("Expect"), "");
  ASSERT_TRUE(first.package);
  EXPECT_EQ(first.record, *crashPackage()->toData());
}

TEST_F(ZZDCommonUploadLogicTest, ServerTimeSetsTheDeltaOnlyWhenSent) {
  auto store = ZZDDataManager::sharedManager();
  // A recognisable old value: if a reply without a server time were taken as time 0, the delta
  // would become a huge negative number instead of staying -1500.
  store->persistValue(int64_t{-1500}, ZZDPersistentTimeDelta);
  auto noTime = ZZDResponsePkg::object();
  receiver_.enqueue(ScriptedReply::response(*noTime));
  EXPECT_EQ(errorText(*run(receiver_.url())), "");
  EXPECT_EQ(store->fetchValueForKey(ZZDPersistentTimeDelta).integerValue(), -1500);

  receiver_.enqueue(ScriptedReply::golden());
  const int64_t before = ZZDHelper::currentTimeStamp();
  run(receiver_.url());
  const int64_t delta = *store->fetchValueForKey(ZZDPersistentTimeDelta).integerValue();
  // The delta is 1700000000000 minus the clock when the reply is handled, which is not earlier
  // than `before`, so this is its upper limit. Handling the reply 20 units later makes the delta
  // 20 lower; the next line allows for just under 60000.
  EXPECT_LE(delta, 1700000000000 - before);
  EXPECT_GT(delta, 1700000000000 - before - 60000);
}

TEST_F(ZZDCommonUploadLogicTest, AStrategyPushIsStoredWithOnlyItsWebUrls) {
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enable(false);
  // Fails the "http:" prefix test, so the key for the plain URL must stay nil while the https URL
  // next to it is stored.
  strategy->setJce_url("ftp://files.example/x");
  strategy->setJce_httpsUrl("https://collector.example/ruz/sync");
  strategy->setJce_strategylastUpdateTime(1234);
  strategy->setJce_eventTimeInterval(90);
  // The reply carries a server time as well, so the strategy is applied in the same pass as the
  // time delta.
  auto reply = ScriptedReply::strategy(*strategy, 1700000000000);
  auto package = ZZDResponsePkg::object();
  receiver_.enqueue(reply);
  auto logic = run(receiver_.url());
  EXPECT_EQ(errorText(*logic), "");
  auto store = ZZDDataManager::sharedManager();
  auto stored = store->fetchValueForKey(ZZDPersistentStrategy).object<ZZDRuzStrategy>();
  ASSERT_TRUE(stored);
  // Reads a field back from the stored object, to show that the strategy itself was kept and not
  // just the values copied out of it.
  EXPECT_FALSE(stored->jce_enable());
  EXPECT_EQ(store->fetchValueForKey(ZZDPersistentStrategyUpdateTime).integerValue(), 1234);
  EXPECT_TRUE(store->fetchValueForKey(ZZDPersistentHTTPURL).isNil());
  EXPECT_EQ(store->fetchStringForKey(ZZDPersistentTLSURL), "https://collector.example/ruz/sync");
  EXPECT_EQ(store->fetchValueForKey(ZZDPersistentEventTimeInterval).integerValue(), 90);

  // The next request reports the strategy's time; the stored strategy survives a relaunch.
  run(receiver_.url());
  EXPECT_EQ(receiver_.requests().back().header("strategylastUpdateTime"), "1234");
  sandbox_.relaunch();
  auto reloaded = ZZDDataManager::sharedManager()
                      ->fetchValueForKey(ZZDPersistentStrategy)
                      .object<ZZDRuzStrategy>();
  ASSERT_TRUE(reloaded);
  EXPECT_FALSE(reloaded->jce_enable());
}

TEST_F(ZZDCommonUploadLogicTest, TransportErrorsKeepTheFileAndReservedHostsAreNeverLookedUp) {
  int closedPort = 0;
  {
    // The receiver lives just long enough to be given a port. Once it is gone nothing listens
    // there, so the connection is refused at once and no timeout is needed.
    testing::LoopbackReceiver closed;
    closedPort = closed.port();
  }
  auto refused = run("http://127.0.0.1:" + std::to_string(closedPort) + "/ruz/sync");
  ASSERT_TRUE(refused->error());
  EXPECT_EQ(refused->error()->domain, kURLErrorDomain);
  EXPECT_EQ(refused->error()->code, ZZDHttpRequest::kErrorCannotConnect);
  // The record was stored before the request went out, and a transport error never reaches
  // accepted(), so nothing deletes it.
  EXPECT_TRUE(packageFileExists());

  // Refused before any lookup: nothing is handed to the network (a failed lookup would give the
  // same error).
  const size_t handedBefore = ZZDHttpRequest::requestsHandedToTheNetwork();
  // The spellings show that the host is matched without regard to case, to an explicit port or to
  // a trailing dot: "NA.ZOZOD.INVALID:443" and "invalid." are both recognised.
  for (const char* url : {"https://upload.zozod.invalid/ruz/sync",
                          "https://NA.ZOZOD.INVALID:443/ruz/sync", "http://invalid./x"}) {
    auto logic = run(url);
    ASSERT_TRUE(logic->error()) << url;
    EXPECT_EQ(logic->error()->code, ZZDHttpRequest::kErrorCannotFindHost) << url;
  }
  EXPECT_EQ(ZZDHttpRequest::requestsHandedToTheNetwork(), handedBefore);
  EXPECT_EQ(receiver_.requestCount(), 0u);
}

// Without libcurl nothing is sent: the upload fails as a network failure that names the library,
// and the record stays for a later try.
TEST_F(ZZDCommonUploadLogicTest, WithoutLibcurlAnUploadFailsAsTheNetworkWouldAndKeepsTheFile) {
  // Lasts until the end of the scope, so the library counts as missing for the whole upload and is
  // back for later tests.
  base::ScopedMissingLibraryForTesting missing(curlLibrary());
  const size_t handedBefore = ZZDHttpRequest::requestsHandedToTheNetwork();
  auto logic = run(receiver_.url());
  ASSERT_TRUE(logic->error());
  EXPECT_EQ(logic->error()->domain, kURLErrorDomain);
  EXPECT_EQ(logic->error()->code, ZZDHttpRequest::kErrorCannotConnect);
  EXPECT_NE(errorText(*logic).find("missing-libcurl.so."), std::string::npos) << errorText(*logic);
  // The hook speaks only for the collector's answer. With no reply at all it is not called and the
  // initial -1 remains.
  EXPECT_EQ(logic->reported.load(), -1);
  EXPECT_TRUE(packageFileExists());
  EXPECT_EQ(ZZDHttpRequest::requestsHandedToTheNetwork(), handedBefore);
  EXPECT_EQ(receiver_.requestCount(), 0u);
}

// Reports go in clear only to this machine: every other plain or unknown URL is refused before
// any lookup, the record stays for a later upload, and nothing reaches the network.
TEST_F(ZZDCommonUploadLogicTest, PlainHttpGoesOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool permitted;
  };
  const Case cases[] = {
      {"https://collector.example/ruz/sync", true},
      {"HTTPS://Collector.Example:8443/x", true},
      {"http://127.0.0.1:8080/ruz/sync", true},
      {"http://127.1.2.3/x", true},
      {"http://localhost/x", true},
      {"HTTP://LOCALHOST:99/x", true},
      {"http://[::1]:8080/x", true},
      {"http://[::ffff:127.0.0.1]/x", true},
      {"http://192.0.2.10/ruz/sync", false},
      {"http://collector.example/ruz/sync", false},
      {"http://127.0.0.1.example/x", false},
      {"http://localhost.example/x", false},
      {"http://127.0.0.1@collector.example/x", false},
      {"http://[::2]/x", false},
      {"http://0.0.0.0/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///tmp/report", false},
      {"gopher://127.0.0.1/x", false},
      {"https://", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZZDHttpRequest::isPermittedUploadURL(c.url), c.permitted) << c.url;
  }

  const size_t handedBefore = ZZDHttpRequest::requestsHandedToTheNetwork();
  // The table tests the rule alone; these two runs show that a real upload obeys it, with an error
  // of its own and the record kept.
  for (const char* url : {"http://192.0.2.10/ruz/sync", "ftp://127.0.0.1/ruz/sync"}) {
    auto logic = run(url);
    ASSERT_TRUE(logic->error()) << url;
    EXPECT_EQ(logic->error()->domain, kURLErrorDomain);
    EXPECT_EQ(logic->error()->code, ZZDHttpRequest::kErrorInsecureConnection) << url;
    EXPECT_TRUE(packageFileExists()) << url;
  }
  EXPECT_EQ(ZZDHttpRequest::requestsHandedToTheNetwork(), handedBefore);
  EXPECT_EQ(receiver_.requestCount(), 0u);
}

TEST_F(ZZDCommonUploadLogicTest, HeaderValuesAreFormEncoded) {
  ZZDDataManager::sharedManager()->saveValue("a b&c", ZZDTemporaryValueAppId);
  auto logic = run(receiver_.url());
  // As sent on the wire (the receiver's HTTP library decodes %XX in header values for us).
  EXPECT_EQ(logic->httpRequest()->headers().at("prodId"), "a+b%26c");
  ASSERT_EQ(receiver_.requestCount(), 1u);
  // The receiver's library undoes the %26 but leaves the "+" as it is, hence the mixed form.
  EXPECT_EQ(receiver_.requests()[0].header("prodId"), "a+b&c");
  // Letters and * - . _ stay as they are, "~" and "/" are escaped, and the two UTF-8 bytes of the
  // last character are escaped one by one as %C3%A9.
  EXPECT_EQ(ZZDHttpRequest::stringByAddingPercentEncodingForFormData("x*-._~/\xc3\xa9"),
            "x*-._%7E%2F%C3%A9");
}

// A real program's crash package is tens of KiB and goes out with the form content type an
// unlabelled POST body gets; the receiver must take it whole (its HTTP library alone turns such a
// body over 8 KiB away with 413, which once hid every delivery of a real program's crash).
TEST_F(ZZDCommonUploadLogicTest, ALargePackageIsSentAndReceivedWhole) {
  // Does not go through run(), because the record has to be replaced before the logic starts.
  auto logic = std::make_shared<TestLogic>(receiver_.url());
  auto package = crashPackage();
  std::string stack;
  // A fixed seed gives the same text on every run; the unsigned multiplication below wraps around
  // by definition.
  uint32_t seed = 12345;
  while (stack.size() < 64 * 1024) {  // incompressible, so the body stays large after gzip
    seed = seed * 1103515245u + 12345u;
    // The remainder is 0 to 89, so the characters run from '!' (33) to 'z' (122), all printable.
    // With 90 about equally frequent symbols a character holds some 6.5 bits, so 64 KiB can shrink
    // to roughly 52 KiB, still well above the 32 KiB checked below.
    stack += static_cast<char>('!' + (seed >> 16) % 90);
  }
  package->jce_list()->front()->setJce_callStack(stack);
  logic->setJceModel(package);
  base::Semaphore done(0);
  logic->setCompletionBlock([&] { done.signal(); });
  logic->start();
  ASSERT_TRUE(done.wait(30)) << "the logic never finished";
  ZZDDataManager::sharedManager()->waitForFileQueue();
  EXPECT_EQ(errorText(*logic), "");
  EXPECT_EQ(logic->reported.load(), 1);
  ASSERT_EQ(receiver_.requestCount(), 1u);
  const auto request = receiver_.requests()[0];
  EXPECT_GT(request.body.size(), 32u * 1024);
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  // Comparing with the package after the upload covers both sides: the bytes arrived complete, and
  // sending did not change the record.
  EXPECT_EQ(request.record, *package->toData());
}

TEST_F(ZZDCommonUploadLogicTest, HttpsWhenTheCertificateIsTrusted) {
  const auto certificate = testing::TestCertificate::generate(sandbox_.containerRoot() / "tls");
  testing::LoopbackReceiver secure(testing::LoopbackReceiver::Options{certificate, 16});
  std::string upper = secure.url();
  // Replaces the five letters of "https", which shows that the scheme is recognised in capitals
  // too.
  upper.replace(0, 5, "HTTPS");

  // The certificate was generated for this test and no trusted authority vouches for it, so the
  // handshake has to fail.
  auto untrusted = run(upper);
  ASSERT_TRUE(untrusted->error());
  EXPECT_EQ(untrusted->error()->domain, kURLErrorDomain);

  ZZDHttpRequest::setCAFile(certificate.certificate.string());
  auto trusted = run(upper);
  // The CA file is set for the whole class, so it is cleared right after the run, before an ASSERT
  // can leave the test early.
  ZZDHttpRequest::setCAFile("");
  EXPECT_EQ(errorText(*trusted), "");
  // One request from two runs: the untrusted attempt ended before any HTTP was sent.
  ASSERT_EQ(secure.requestCount(), 1u);
  EXPECT_EQ(secure.requests()[0].header("tls"), "1");
}

TEST_F(ZZDCommonUploadLogicTest, ACancelledLogicLetsTheNextOneRun) {
  base::OperationQueue queue("com.duvuzar.zozod.operationQueue");
  // One operation at a time, so the second logic is still waiting while the first one runs.
  queue.setMaxConcurrentOperationCount(1);
  auto slow = ScriptedReply::accepted();
  // Holds the first reply back long enough for the cancel below to reach the second logic while it
  // is still in the queue.
  slow.delaySeconds = 0.3;
  receiver_.enqueue(slow);
  auto first = std::make_shared<TestLogic>(receiver_.url());
  auto cancelled = std::make_shared<TestLogic>(receiver_.url());
  auto last = std::make_shared<TestLogic>(receiver_.url());
  base::Semaphore finished(0);
  for (auto& logic : {first, cancelled, last}) {
    logic->setCompletionBlock([&] { finished.signal(); });
    queue.addOperation(logic);
  }
  cancelled->cancel();
  // Three signals are needed, so the cancelled logic has to complete as well; otherwise it would
  // block the queue and the last one would never run.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(finished.wait(30));
  EXPECT_EQ(errorText(*cancelled), "Canceled before execution");
  EXPECT_EQ(errorText(*first), "");
  EXPECT_EQ(errorText(*last), "");
  // The first and the last logic; the cancelled one sent nothing.
  EXPECT_EQ(receiver_.requestCount(), 2u);
  first->cancel();  // running or done: no effect
  EXPECT_EQ(errorText(*first), "");
  // Drains the queue before it and the semaphore its completion blocks refer to go out of scope.
  queue.waitUntilAllOperationsAreFinished();
}

TEST_F(ZZDCommonUploadLogicTest, NoRecordOrNoAppIdEndsTheLogic) {
  auto logic = std::make_shared<TestLogic>(receiver_.url());
  // Takes away the package the constructor supplied, which leads main() to its first failure.
  logic->setJceModel(nullptr);
  base::Semaphore done(0);
  logic->setCompletionBlock([&] { done.signal(); });
  logic->start();
  ASSERT_TRUE(done.wait(10));
  EXPECT_EQ(errorText(*logic), "no model to excute");
  EXPECT_FALSE(logic->shouldRetry());

  // Clears the app id that SetUp() stored. The logic now gets past storing the record and fails
  // when building the body.
  ZZDDataManager::sharedManager()->saveValue(nullptr, ZZDTemporaryValueAppId);
  EXPECT_EQ(errorText(*run(receiver_.url())), "JceSerializer error nil data");
  EXPECT_TRUE(packageFileExists());  // persisted before the body was refused
  EXPECT_EQ(receiver_.requestCount(), 0u);
}

}  // namespace
}  // namespace zozod

namespace zozod {
namespace {

// Both hooks say no, so exceptionHandler() has nothing to wait for and must call finish() itself.
class KeepNothingLogic : public TestLogic {
 public:
  using TestLogic::TestLogic;
  bool shouldPersist() override { return false; }
  bool shouldUpload() override { return false; }
};

// Sends straight from memory, the route on which the reserved values from the hook enter the
// package.
class SendOnlyLogic : public TestLogic {
 public:
  using TestLogic::TestLogic;
  bool shouldPersist() override { return false; }
  std::optional<std::map<std::string, std::string>> requestReservedInfo() override {
    return std::map<std::string, std::string>{{"A21", "from-logic"}};
  }
};

TEST_F(ZZDCommonUploadLogicTest, EveryCombinationOfKeepingAndSendingFinishes) {
  auto idle = std::make_shared<KeepNothingLogic>(receiver_.url());
  // Shared by both logics below; each wait uses up one signal, so the second cannot be satisfied
  // by the first completion.
  base::Semaphore done(0);
  idle->setCompletionBlock([&] { done.signal(); });
  idle->start();
  ASSERT_TRUE(done.wait(10)) << "a logic that neither keeps nor sends must still finish";
  EXPECT_FALSE(idle->error());

  auto sendOnly = std::make_shared<SendOnlyLogic>(receiver_.url());
  sendOnly->setCompletionBlock([&] { done.signal(); });
  sendOnly->start();
  ASSERT_TRUE(done.wait(30));
  EXPECT_FALSE(sendOnly->error());
  // shouldPersist() was false in both runs, so no file may appear, not even for a record that was
  // delivered.
  EXPECT_FALSE(packageFileExists());
  ASSERT_EQ(receiver_.requestCount(), 1u);
  // The count of one above also shows that the idle logic sent nothing, so this package is the
  // second logic's.
  EXPECT_EQ(receiver_.requests()[0].package->jce_reserved()->at("A21"), "from-logic");
}

}  // namespace
}  // namespace zozod
