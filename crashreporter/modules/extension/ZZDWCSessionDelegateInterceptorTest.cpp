/*
 * Drives the interceptor through a fake session class, registered under the run-time name so that
 * the hook has something to replace. The fixture installs the hook, sets a program delegate
 * through "setDelegate:", and the tests hand messages and contexts straight to the shared
 * interceptor. Results are read in three places: the answers given, what the program's delegate
 * received, and the records kept by the data manager. The registered class and the shared
 * interceptor outlive a test, while the session, the target and the logic manager are set anew for
 * each one.
 */
#include "modules/extension/ZZDWCSessionDelegateInterceptor.h"

#include <gtest/gtest.h>

#include "base/KeyedArchiver.h"
#include "base/Runtime.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/extension/ZZDExtensionExceptionManager.h"
#include "modules/logic/ZZDLogicManager.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// A watch session backend as the runtime would find it.
class FakeWatchSession : public ZZDWCSession {
 public:
  // The class method "defaultSession" has no instance to ask, so the fixture puts each test's
  // session in this slot and empties it at the end.
  static std::shared_ptr<FakeWatchSession>& current() {
    static std::shared_ptr<FakeWatchSession> session;
    return session;
  }
  static std::shared_ptr<base::Object> defaultSession() { return current(); }

  // Once the hook is in, this is the original body it calls, so `delegate` shows what the hook
  // passed down, not what the caller set.
  void setDelegate(std::shared_ptr<base::Object> value) { delegate = std::move(value); }
  bool isSupported() const override { return true; }
  bool updateApplicationContext(const ZZDWatchPayload& context, std::string*) override {
    // A context has no reply handler, so the interceptor's answers to contexts are collected here.
    contexts.push_back(context);
    return true;
  }

  std::shared_ptr<base::Object> delegate;
  std::vector<ZZDWatchPayload> contexts;
};

class AppWatchDelegate : public ZZDWCSessionDelegate {
 public:
  bool respondsToSelector(std::string_view selector) const override {
    return selector == kDidReceiveMessage || selector == kDidReceiveApplicationContext;
  }
  void sessionDidReceiveMessage(ZZDWCSession&, const ZZDWatchPayload& message,
                                const ZZDWatchReplyHandler&) override {
    messages.push_back(message);
  }
  void sessionDidReceiveApplicationContext(ZZDWCSession&, const ZZDWatchPayload& context) override {
    contexts.push_back(context);
  }
  std::vector<ZZDWatchPayload> messages;
  std::vector<ZZDWatchPayload> contexts;
};

using Interceptor = ZZDWCSessionDelegateInterceptor;

// Goes by selector because a direct member call would bypass the replaced method. A failed
// assertion leaves only this helper, not the calling test.
void setDelegate(FakeWatchSession& session, std::shared_ptr<base::Object> delegate) {
  ASSERT_TRUE(base::runtime::performSelectorWithArgs(
                  session, "setDelegate:", base::runtime::arguments(delegate))
                  .ok);
}

// The complete expected answer, so that one comparison checks both keys.
ZZDWatchPayload watchReply(bool ok) {
  return {{Interceptor::kHandlerKey, ok},
          {Interceptor::kHandlerMessageKey, ok ? "" : "error type"}};
}

class ZZDWCSessionDelegateInterceptorTest : public ::testing::Test {
 protected:
  ZZDWCSessionDelegateInterceptorTest() {
    registerRuzRecords();
    RuzCrashReporterLiteException::registerArchiveClass();
    ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
    // The hook has to be in before setDelegate runs, or app_ would go to the session itself and
    // the interceptor would get no target. app_ already exists here, since member initializers run
    // before this body.
    installSessionClass();
    session_ = std::make_shared<FakeWatchSession>();
    FakeWatchSession::current() = session_;
    setDelegate(*session_, app_);
  }
  ~ZZDWCSessionDelegateInterceptorTest() override {
    setDelegate(*session_, nullptr);
    // The shared interceptor outlives the fixture and would otherwise keep app_ as its target into
    // the next test.
    Interceptor::sharedInterceptor()->setTarget(nullptr);
    FakeWatchSession::current() = nullptr;
    // Settling comes before the exchange: afterwards sharedManager() would create a new, empty
    // manager and the wait would miss work still queued in the old one.
    settle();
    ZZDLogicManager::exchangeShared(nullptr);
  }
  // Until a session class exists the hook cannot go in; once it does, the hook takes it.
  static void installSessionClass() {
    // Only the first test in a process finds no class and can check the refusal; later ones go
    // straight to the second call, which must still report true for a hook installed earlier.
    if (!base::runtime::Class::named("WCSession")) {
      EXPECT_FALSE(Interceptor::swizzleWcsessionProtocol());
      auto& sessionClass = base::runtime::Class::registerClass<FakeWatchSession>("WCSession");
      sessionClass.addInstanceMethod<&FakeWatchSession::setDelegate>("setDelegate:");
      sessionClass.addClassMethod<&FakeWatchSession::defaultSession>("defaultSession");
    }
    ASSERT_TRUE(Interceptor::swizzleWcsessionProtocol());
  }
  void settle() {
    // The checks are waited for first, so that any logic they add is already in the queue when the
    // queue is waited on.
    ZZDExtensionExceptionManager::sharedManager()->waitForChecks();
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
    sandbox_.settle();
  }
  size_t storedRecords() {
    settle();
    auto package =
        ZZDDataManager::sharedManager()
            ->fetchObjWithKey(ZZDPersistentExtensionCrashLogsFileName, ZZDPersistenceTypeCrash)
            .object<ZZDExceptionUploadPackage>();
    // A missing package or list counts as zero, so the tests can compare counts before anything
    // was stored.
    return package && package->jce_list() ? package->jce_list()->size() : 0;
  }
  static ZZDWatchPayload payload(const base::ArchiveValue& root) {
    return {{Interceptor::kExceptionDataKey, base::KeyedArchiver::archivedData(root).value()},
            {"other", "kept"}};
  }
  static std::shared_ptr<RuzCrashReporterLiteException> record() {
    return RuzCrashReporterLiteException::initWithException("WatchError", "on the wrist", {"f0"});
  }

  testing::SdkSandbox sandbox_;
  std::shared_ptr<FakeWatchSession> session_;
  std::shared_ptr<AppWatchDelegate> app_ = std::make_shared<AppWatchDelegate>();
};

TEST_F(ZZDWCSessionDelegateInterceptorTest, TheInterceptorStandsInAndIsNeverItsOwnTarget) {
  auto interceptor = Interceptor::sharedInterceptor();
  EXPECT_EQ(session_->delegate, interceptor);
  EXPECT_EQ(interceptor->target(), app_);

  // An interceptor that was its own target would forward each message to itself without end, so
  // this call must leave app_ in place.
  setDelegate(*session_, interceptor);
  EXPECT_EQ(session_->delegate, interceptor);
  EXPECT_EQ(interceptor->target(), app_);

  setDelegate(*session_, nullptr);
  EXPECT_EQ(session_->delegate, nullptr);
  EXPECT_TRUE(interceptor->respondsToSelector(ZZDWCSessionDelegate::kDidReceiveMessage));
  EXPECT_FALSE(interceptor->respondsToSelector("sessionDidBecomeInactive:"));
}

TEST_F(ZZDWCSessionDelegateInterceptorTest, MessagesAreRelayedAnsweredAndPassedOn) {
  struct Case {
    const char* name;
    ZZDWatchPayload message;
    std::vector<ZZDWatchPayload> replies;
    size_t saved;
    bool forwarded;
  };
  // The mixed list is the telling case: its record is stored, the string beside it turns the
  // answer to false, and the message still goes on. The last case expects no reply at all, not a
  // false one.
  const Case cases[] = {
      {"a payload that is no list",
       payload(base::ArchiveValue("text")),
       {watchReply(false)},
       0,
       false},
      {"a record and another object",
       payload(base::ArchiveValue::Array{record(), "not a record"}),
       {watchReply(false)},
       1,
       true},
      {"records only",
       payload(base::ArchiveValue::Array{record(), record()}),
       {watchReply(true)},
       2,
       true},
      {"no records at all", {{"hello", "watch"}}, {}, 0, true},
  };
  auto interceptor = Interceptor::sharedInterceptor();
  size_t saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->messages.clear();
    std::vector<ZZDWatchPayload> replies;
    interceptor->sessionDidReceiveMessage(
        *session_, c.message, [&](const ZZDWatchPayload& answer) { replies.push_back(answer); });
    EXPECT_EQ(replies, c.replies);
    // Storage is not cleared between cases, so the total is compared: 0, 1, 3 and 3 records after
    // the four cases.
    saved += c.saved;
    EXPECT_EQ(storedRecords(), saved);
    EXPECT_EQ(app_->messages.size(), c.forwarded ? 1u : 0u);
  }
}

TEST_F(ZZDWCSessionDelegateInterceptorTest, ContextsAnswerThroughTheSessionsContext) {
  auto interceptor = Interceptor::sharedInterceptor();
  interceptor->sessionDidReceiveApplicationContext(*session_,
                                                   payload(base::ArchiveValue::Array{record()}));
  EXPECT_EQ(session_->contexts, std::vector<ZZDWatchPayload>{watchReply(true)});
  EXPECT_EQ(app_->contexts.size(), 1u);
  EXPECT_EQ(storedRecords(), 1u);

  // A number is no list of records: the answer is false and nothing is forwarded, so app_ still
  // has the one context from before.
  interceptor->sessionDidReceiveApplicationContext(*session_, payload(base::ArchiveValue(7)));
  EXPECT_EQ(session_->contexts.back(), watchReply(false));
  EXPECT_EQ(app_->contexts.size(), 1u);

  // Without a session to answer through, the reply has nowhere to go.
  FakeWatchSession::current() = nullptr;
  EXPECT_FALSE(Interceptor::updateApplicationContext(watchReply(true)));
}

}  // namespace
}  // namespace zozod
