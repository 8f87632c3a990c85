/*
 * Sits between a watch session and the app's own delegate to pick out exception records the watch
 * sends. Once swizzleWcsessionProtocol() has exchanged the setters, a delegate the app sets
 * becomes the interceptor's target and the session gets the interceptor instead. Both receive
 * methods pass the payload through relayRecords(), which hands records to the extension manager,
 * then answer with replyMap() and forward to the target. Payloads without record data are
 * forwarded with no answer from here.
 */
#include "modules/extension/ZZDWCSessionDelegateInterceptor.h"

#include "base/KeyedUnarchiver.h"
#include "base/Runtime.h"
#include "core/manager/ZZDConstants.h"
#include "modules/extension/RuzCrashReporterLiteException.h"
#include "modules/extension/ZZDExtensionExceptionManager.h"

namespace zozod {
namespace {

using Interceptor = ZZDWCSessionDelegateInterceptor;

// What a payload's records came to.
struct Relayed {
  bool present = false;  // the key holds data
  bool isList = false;   // ... that unarchives to a list
  // Stays true for an empty list, and means something only when isList is set.
  bool allRecords = true;
};

// Saves every record it can: for a list of two records and a string, both records are saved and
// allRecords ends up false.
Relayed relayRecords(const ZZDWatchPayload& payload, bool fromContext) {
  Relayed relayed;
  const auto found = payload.find(Interceptor::kExceptionDataKey);
  // A missing key, or one that holds no data, marks the payload as the app's own.
  if (found == payload.end() || !found->second.data()) return relayed;
  relayed.present = true;
  RuzCrashReporterLiteException::registerArchiveClass();
  // Only the record class is allowed in the archive, and it had to be registered first.
  const auto value = base::KeyedUnarchiver::unarchivedValue(
      *found->second.data(), {RuzCrashReporterLiteException::kClassName});
  const auto* list = value ? value->array() : nullptr;
  if (!list) return relayed;
  relayed.isList = true;
  auto manager = ZZDExtensionExceptionManager::sharedManager();
  for (const auto& element : *list) {
    if (auto record = element.object<RuzCrashReporterLiteException>()) {
      if (fromContext) {
        ZZDConstants::consoleLogf("[Zozod][Debug] ExtensionExceptionManager: saved exception : %s",
                                  record->description().c_str());
      } else {
        ZZDConstants::consoleLogf("[Zozod][Debug] handle exception : %s",
                                  record->description().c_str());
      }
      manager->saveException(record);
    } else {
      relayed.allRecords = false;
    }
  }
  return relayed;
}

// Both keys are in every answer; the message is empty on success.
ZZDWatchPayload replyMap(bool ok) {
  return {{Interceptor::kHandlerKey, ok},
          {Interceptor::kHandlerMessageKey, ok ? "" : "error type"}};
}

}  // namespace

void ZZDWCSession::zozodSetDelegate(std::shared_ptr<base::Object> delegate) {
  auto interceptor = Interceptor::sharedInterceptor();
  std::shared_ptr<base::Object> passed = delegate;
  // The interceptor must not become its own target, or forwarding would call itself without end.
  // Null is passed on as it is and leaves the target alone.
  if (!delegate || delegate.get() == interceptor.get()) {
    ZZDConstants::consoleLogf(
        "[Zozod][Debug] zozod_OrigWCSession_setDelegate(self,_cmd,delegate %p);",
        static_cast<void*>(delegate.get()));
  } else {
    // Set before the session gets the interceptor, so that the first message already finds its
    // target.
    interceptor->setTarget(delegate);
    passed = interceptor;
    ZZDConstants::consoleLog(
        "[Zozod][Debug] zozod_OrigWCSession_setDelegate(self,_cmd,interceptor);");
  }
  // After the exchange this selector holds the session's own "setDelegate:".
  base::runtime::performSelectorWithArgs(*this,
                                         "zozod_setDelegate:", base::runtime::arguments(passed));
  ZZDConstants::consoleLogf("[Zozod][Debug] %p swizzled delegate %p", static_cast<void*>(this),
                            static_cast<void*>(passed.get()));
}

// One instance serves every session, so there is a single target: the delegate set last.
std::shared_ptr<Interceptor> Interceptor::sharedInterceptor() {
  static const auto shared = std::make_shared<Interceptor>();
  return shared;
}

bool Interceptor::swizzleWcsessionProtocol() {
  static std::mutex mutex;
  static bool installed = false;
  std::lock_guard lock(mutex);
  // A second exchange would swap the two methods back and undo the first.
  if (installed) return true;
  base::runtime::Class* session = base::runtime::Class::named("WCSession");
  // Without the class or its setter nothing is marked as installed, so a later call tries again.
  if (!session || !session->instanceMethod("setDelegate:")) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] ======= Zozod Swizzle error: \nunable to swizzle WCSeesion -setDelegate:");
    return false;
  }
  // Added first, because the exchange needs both selectors on the class.
  session->addInstanceMethod<&ZZDWCSession::zozodSetDelegate>("zozod_setDelegate:");
  installed = session->swizzleInstanceMethod("setDelegate:", "zozod_setDelegate:");
  if (!installed) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] ======= Zozod Swizzle error: \nunable to swizzle WCSeesion -setDelegate:");
  }
  return installed;
}

bool Interceptor::updateApplicationContext(const ZZDWatchPayload& context) {
  base::runtime::Class* sessionClass = base::runtime::Class::named("WCSession");
  if (!sessionClass) return false;
  const base::runtime::Result result = sessionClass->sendClassMessage("defaultSession", {});
  // Null when the call returned something other than an object; the cast then turns away objects
  // that are no session.
  const auto* object = std::get_if<std::shared_ptr<base::Object>>(&result.value);
  auto session = object ? std::dynamic_pointer_cast<ZZDWCSession>(*object) : nullptr;
  if (!result.ok || !session || !session->isSupported()) return false;
  // The text is dropped; callers learn only whether it worked.
  std::string error;
  return session->updateApplicationContext(context, &error);
}

// Returns a copy, so the target can be called without the lock and stays alive during the call.
std::shared_ptr<base::Object> Interceptor::target() const {
  std::lock_guard lock(mutex_);
  return target_;
}

void Interceptor::setTarget(std::shared_ptr<base::Object> target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

// Null both without a target and for a target that is no session delegate, so callers check before
// use.
std::shared_ptr<ZZDWCSessionDelegate> Interceptor::targetDelegate() const {
  return std::dynamic_pointer_cast<ZZDWCSessionDelegate>(target());
}

// Yes to the two selectors handled here even without a target, or the records would not reach this
// class. For others the target decides.
bool Interceptor::respondsToSelector(std::string_view selector) const {
  if (selector == kDidReceiveMessage || selector == kDidReceiveApplicationContext) return true;
  auto delegate = targetDelegate();
  return delegate && delegate->respondsToSelector(selector);
}

void Interceptor::sessionDidReceiveMessage(ZZDWCSession& session, const ZZDWatchPayload& message,
                                           const ZZDWatchReplyHandler& replyHandler) {
  ZZDConstants::consoleLog("[Zozod][Info] ExtensionExceptionManager : didReceiveMessage");
  const Relayed relayed = relayRecords(message, false);
  auto reply = [&](bool ok) {
    if (replyHandler) replyHandler(replyMap(ok));
  };
  if (relayed.present) {
    // Data that is no list is answered with "error type" and not forwarded.
    if (!relayed.isList) {
      reply(false);
      return;
    }
    // saveException() only stores, so the check is asked for once, after the whole list.
    ZZDExtensionExceptionManager::sharedManager()->checkAndUpload();
    reply(relayed.allRecords);
  }
  auto delegate = targetDelegate();
  if (delegate && delegate->respondsToSelector(kDidReceiveMessage)) {
    delegate->sessionDidReceiveMessage(session, message, replyHandler);
  }
}

void Interceptor::sessionDidReceiveApplicationContext(ZZDWCSession& session,
                                                      const ZZDWatchPayload& context) {
  ZZDConstants::consoleLog(
      "[Zozod][Debug] ExtensionExceptionManager : didReceiveApplicationContext");
  const Relayed relayed = relayRecords(context, true);
  if (relayed.present) {
    // A context comes without a reply handler, so the answer travels back as an application
    // context of this side.
    updateApplicationContext(replyMap(relayed.isList && relayed.allRecords));
    // A list with some wrong elements is still forwarded; data that is no list is not.
    if (!relayed.isList) return;
  }
  auto delegate = targetDelegate();
  // The interceptor claims this selector for itself, so whether the target has it is asked here.
  if (delegate && delegate->respondsToSelector(kDidReceiveApplicationContext)) {
    delegate->sessionDidReceiveApplicationContext(session, context);
  }
}

}  // namespace zozod
