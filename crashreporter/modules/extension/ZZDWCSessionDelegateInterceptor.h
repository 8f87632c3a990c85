// The watch hand-off: when the program's watch session gets a delegate, the interceptor takes its
// place and keeps the program's delegate as its target. Messages and application contexts that
// carry archived exception records ("WatchExtensionExceptionDataKey") are relayed and answered;
// every message goes on to the target as before (except a payload that is no list of records).
//
// The session class is found at run time by its name, "WCSession" (base::runtime): a backend
// registers a ZZDWCSession subclass there with "setDelegate:" and the class method
// "defaultSession". None is registered in this program today, so the hook reports that it could
// not be installed and nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ArchiveValue.h"
#include "base/Object.h"

namespace zozod {

using ZZDWatchPayload = base::ArchiveValue::Dictionary;
using ZZDWatchReplyHandler = std::function<void(const ZZDWatchPayload& reply)>;

class ZZDWCSession;

// What the program implements to hear from its watch. A delegate answers respondsToSelector for
// the callbacks it overrides; the others are not called.
class ZZDWCSessionDelegate : public base::Object {
 public:
  static constexpr std::string_view kDidReceiveMessage = "session:didReceiveMessage:replyHandler:";
  static constexpr std::string_view kDidReceiveApplicationContext =
      "session:didReceiveApplicationContext:";

  virtual bool respondsToSelector(std::string_view selector) const { return false; }
  virtual void sessionDidReceiveMessage(ZZDWCSession& session, const ZZDWatchPayload& message,
                                        const ZZDWatchReplyHandler& replyHandler) {}
  virtual void sessionDidReceiveApplicationContext(ZZDWCSession& session,
                                                   const ZZDWatchPayload& context) {}
};

// The base of a watch session backend.
class ZZDWCSession : public base::Object {
 public:
  virtual bool isSupported() const = 0;
  virtual bool updateApplicationContext(const ZZDWatchPayload& context, std::string* error) = 0;

  // What "setDelegate:" becomes once the hook is installed (the original body then answers to
  // "zozod_setDelegate:").
  void zozodSetDelegate(std::shared_ptr<base::Object> delegate);
};

class ZZDWCSessionDelegateInterceptor : public ZZDWCSessionDelegate {
 public:
  static constexpr const char* kExceptionDataKey = "WatchExtensionExceptionDataKey";
  static constexpr const char* kHandlerKey = "ZozodWatchExtensionHandlerKey";
  static constexpr const char* kHandlerMessageKey = "WatchExtensionHandlerMessage";

  static std::shared_ptr<ZZDWCSessionDelegateInterceptor> sharedInterceptor();

  // Replaces "setDelegate:" of the class named "WCSession". True once installed; false (with a
  // debug line) while there is no such class or it has no "setDelegate:". Installs only once.
  static bool swizzleWcsessionProtocol();

  // Sends `context` as the default session's application context; false without a session
  // that supports it, or when the session refuses.
  static bool updateApplicationContext(const ZZDWatchPayload& context);

  std::shared_ptr<base::Object> target() const;
  void setTarget(std::shared_ptr<base::Object> target);

  bool respondsToSelector(std::string_view selector) const override;
  void sessionDidReceiveMessage(ZZDWCSession& session, const ZZDWatchPayload& message,
                                const ZZDWatchReplyHandler& replyHandler) override;
  void sessionDidReceiveApplicationContext(ZZDWCSession& session,
                                           const ZZDWatchPayload& context) override;

 private:
  std::shared_ptr<ZZDWCSessionDelegate> targetDelegate() const;

  mutable std::mutex mutex_;
  // The program's own delegate: held as the session would have held it.
  std::shared_ptr<base::Object> target_;
};

}  // namespace zozod
