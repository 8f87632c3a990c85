/*
 * Carries one record from main() to finish(): it is stored if the hooks ask for it, serialized
 * into requestData_, posted, and its stored file is deleted once the reply counts as accepted.
 * Control passes through callbacks that hold the logic weakly, so they do nothing once it has been
 * released. The outcome goes into error() before finish(), since whoever waits for completion
 * reads it then. requestData_ must be filled before httpRequest() is first called, because the
 * request is built from it once.
 */
#include "core/upload/ZZDCommonUploadLogic.h"

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDJceSerializer.h"
#include "core/util/ZZDHelper.h"

namespace zozod {

namespace {

bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
  return text && text->substr(0, prefix.size()) == prefix;
}

}  // namespace

std::weak_ptr<ZZDCommonUploadLogic> ZZDCommonUploadLogic::weakSelf() {
  // Needs a logic already owned by a shared_ptr, so it must not be called from a constructor or
  // for a logic on the stack.
  return std::static_pointer_cast<ZZDCommonUploadLogic>(shared_from_this());
}

std::shared_ptr<ZZDJceObjectV2> ZZDCommonUploadLogic::jceModel() {
  // Guards the pointer, not the record behind it: the caller shares that object with whoever set
  // it.
  std::lock_guard lock(modelMutex_);
  return jceModel_;
}

void ZZDCommonUploadLogic::setJceModel(std::shared_ptr<ZZDJceObjectV2> model) {
  std::lock_guard lock(modelMutex_);
  jceModel_ = std::move(model);
}

std::optional<std::string> ZZDCommonUploadLogic::requestUrlString() {
  return ZZDConstants::defaultTLSRequestUrl();
}

void ZZDCommonUploadLogic::fail(std::string_view text) {
  setError(errorWithDescription(text));
  finish();
}

void ZZDCommonUploadLogic::cancel() {
  {
    // finish() takes the same lock, so the logic cannot end through it between the state test and
    // the error being set; an outcome already recorded is not overwritten.
    std::lock_guard lock(lock_);
    if (!isExecuting() && !isCancelled() && !isFinished()) {
      // Set before the cancel, which may finish the logic at once on another thread.
      setError(errorWithDescription("Canceled before execution"));
      ZZDAbstractLogic::cancel();
    }
  }
  // Logged even when the state test turned the call into a no-op.
  ZZDConstants::consoleLog("[Zozod][Debug] CANCEL: ZZDCommonUploadLogic");
}

void ZZDCommonUploadLogic::main() {
  // The error stays as cancel() left it; only the ending is still due.
  if (isCancelled()) {
    finish();
    return;
  }
  ZZDConstants::consoleLogf("[Zozod][Debug] BEGIN: %p isMainThread: %s", static_cast<void*>(this),
                            base::RunLoop::isMainThread() ? "YES" : "NO");
  // A late check that could only cancel a logic that never ran; it never ends a running one.
  std::weak_ptr<ZZDCommonUploadLogic> weak = weakSelf();
  // The weak pointer keeps the pending block from holding a finished logic in memory.
  base::DispatchQueue::main().after(2, [weak] {
    auto self = weak.lock();
    if (self && !self->isFinished() && !self->isCancelled()) {
      ZZDConstants::consoleLog("[Zozod][Debug] cancel timeout logic");
      self->cancel();
    }
  });
  auto model = jceModel();
  if (!model) {
    // Running again would find the same empty slot, so the retry flag is dropped along with the
    // error.
    setShouldRetry(false);
    fail("no model to excute");
    return;
  }
  if (!jceModelAvailable(*model)) {
    // A record the hook turns down counts as success, not failure: no error, no retry, and nothing
    // stored or sent.
    setShouldRetry(false);
    setError(std::nullopt);
    finish();
    return;
  }
  exceptionHandler(model);
}

// Splits on the two hooks. With shouldPersist() the rest of the work is left to the persistence
// callback; without it the body goes straight from memory, or the logic ends at once if
// shouldUpload() is false as well.
void ZZDCommonUploadLogic::exceptionHandler(const std::shared_ptr<ZZDJceObjectV2>& model) {
  ZZDConstants::consoleLog("[Zozod][Debug] start excute logic");
  if (shouldPersist()) {
    std::weak_ptr<ZZDCommonUploadLogic> weak = weakSelf();
    // Read once, so storing the record and filing its name use the same key. deletePersistedFile()
    // asks the hook again, so an override has to keep giving the same answer while the logic
    // lives.
    const std::string fileKey = persistFileKey();
    ZZDDataManager::sharedManager()->persistObj(
        base::ArchiveValue(model), persistType(), false,
        [weak, model, fileKey](const std::string& fileName, bool success) {
          auto self = weak.lock();
          if (!self) return;
          if (fileName.empty() || !success) {
            self->persistentSuccessed(false);
            self->sendUnstored(model);
            return;
          }
          if (self->isCancelled()) {
            self->finish();
            return;
          }
          // The file name is filed under the key before anything is sent, because
          // deletePersistedFile() later has just that key and the type to go by.
          ZZDDataManager::sharedManager()->persistValue(fileName, fileKey);
          self->persistentSuccessed(true);
          // Keeping without sending is a complete success; the file stays for a later logic.
          if (!self->shouldUpload()) {
            ZZDConstants::consoleLog("[Zozod][Debug] success excute persist");
            self->setError(std::nullopt);
            self->finish();
            return;
          }
          auto body = ZZDJceSerializer::dataWithJCEObject(*model);
          // The record is already on disk here and stays there, so a body that cannot be built
          // costs the delivery but not the record.
          if (!body) {
            self->fail("JceSerializer error nil data");
            return;
          }
          self->requestData_ = std::move(*body);
          self->startRequest();
        },
        fileKey);
    return;
  }
  if (!shouldUpload()) {
    // Neither kept nor sent: nothing to do, and the queue must move on.
    setError(std::nullopt);
    finish();
    return;
  }
  // This route alone passes requestReservedInfo() to the serializer; the two others serialize the
  // model by itself.
  auto body = ZZDJceSerializer::dataWithJCEObject(*model, requestReservedInfo());
  if (!body) {
    fail("JceSerializer error nil data");
    return;
  }
  requestData_ = std::move(*body);
  ZZDConstants::consoleLog("[Zozod][Debug] start request");
  startRequest();
}

void ZZDCommonUploadLogic::sendUnstored(const std::shared_ptr<ZZDJceObjectV2>& model) {
  if (isCancelled()) {
    fail("persist file error");
    return;
  }
  auto body = ZZDJceSerializer::dataWithJCEObject(*model);
  // Reports the storage failure rather than the serializer's, since the record is now neither
  // stored nor sent.
  if (!body) {
    fail("persist file error");
    return;
  }
  // Whatever the logic would do with a stored record, this one is only safe once delivered.
  ZZDConstants::consoleLog("[Zozod][Error] persist file error: sending the record unstored");
  requestData_ = std::move(*body);
  startRequest();
}

void ZZDCommonUploadLogic::startRequest() {
  auto request = httpRequest();
  if (!request) {
    fail("invalid request url");
    return;
  }
  // The collector's time to answer runs from the request, not from libcurl's first opening.
  request->prepare();
  // Set before start(), so that even a very quick reply finds the time in place.
  requestStartedAt_.store(base::Clock::now());
  request->start();
}

std::map<std::string, std::string> ZZDCommonUploadLogic::httpHeaderField() {
  auto store = ZZDDataManager::sharedManager();
  auto bundle = ZZDBundle::currentBundle();
  auto device = ZZDDevice::currentDevice();
  const auto strategyTime = store->fetchValueForKey(ZZDPersistentStrategyUpdateTime);
  // A strategy time that was never stored, or is not a number, is sent as "0"; a stored 1234 goes
  // out as "1234".
  const auto strategyTimeNumber = strategyTime.isNumber() ? strategyTime.integerValue() : std::nullopt;
  // Values are given raw. The request encodes them itself, turning "a b&c" into "a+b%26c", so
  // encoding here would apply it twice.
  return {
      {"platformId", "2"},
      {"prodId", store->fetchStringForKey(ZZDTemporaryValueAppId)},
      {"cmd", jceCMDString()},
      {"appVer", bundle->fullBundleVersion()},
      {"bundleId", bundle->bundleIdentifier()},
      {"sdkVer", ZZDConstants::kSDKVersion},
      {"model", device->hardwareModel()},
      {"os", device->fullSystemVersion()},
      {"strategylastUpdateTime",
       strategyTimeNumber ? std::to_string(*strategyTimeNumber) : std::string("0")},
  };
}

std::shared_ptr<ZZDHttpRequest> ZZDCommonUploadLogic::httpRequest() {
  // The flag is tested rather than the pointer, so a missing URL is remembered as well: later
  // calls return the same null without asking the hook again.
  if (httpRequestMade_) return httpRequest_;
  httpRequestMade_ = true;
  auto base = requestUrlString();
  if (!base) return nullptr;
  // The base URL must not carry a query of its own, as "?aid=" is appended as it stands. A logic
  // keeps one aid for life because its request is made once.
  const std::string url = *base + "?aid=" + ZZDHelper::generateUUID();
  ZZDConstants::consoleLogf(
      "[Zozod][Debug] \n=========================\nwill start request to %s\n"
      "=========================\n",
      url.c_str());
  // The logic owns the request and the request owns this callback; a strong pointer here would
  // close a cycle and neither would be freed.
  std::weak_ptr<ZZDCommonUploadLogic> weak = weakSelf();
  httpRequest_ = ZZDHttpRequest::initWithUrlString(
      url, requestData_, httpHeaderField(),
      [weak](const Bytes& data, const std::optional<ZZDHttpResponse>& response,
             const std::optional<ZZDError>& error) {
        if (auto self = weak.lock()) self->handleResponse(data, response, error);
      });
  return httpRequest_;
}

void ZZDCommonUploadLogic::deletePersistedFile() {
  ZZDDataManager::sharedManager()->deleteFileWithKey(persistFileKey(), persistType(), false);
}

// Leaves finish() to the caller, so completion is announced only after the file's removal has had
// its waiting time. A wait that runs out is logged and does not turn the delivery into an error.
void ZZDCommonUploadLogic::accepted(bool reported) {
  if (!reported) reportSuccessed(true);
  deletePersistedFile();
  if (cleanupWait_ > 0 && !ZZDDataManager::sharedManager()->waitForFileQueue(cleanupWait_)) {
    ZZDConstants::consoleLog("[Zozod][Error] the delivered file is still stored");
  }
  setError(std::nullopt);
}

void ZZDCommonUploadLogic::handleResponse(const Bytes& data,
                                          const std::optional<ZZDHttpResponse>& response,
                                          const std::optional<ZZDError>& error) {
  ZZDConstants::consoleLogf("[Zozod][Debug] \n--------- Response ---------\n%ld\n"
                            "------ Response Data ------\n%zu bytes\n--------- Response ---------\n",
                            response ? response->statusCode : 0L, data.size());
  if (error || !response) {
    // Without a network the retry flag is dropped; other transport failures leave it as it was.
    if (ZZDEnvironmentInfo::sharedInfo()->reachabilityState() ==
        ZZDReachability::kStateNotReachable) {
      setShouldRetry(false);
    }
    setError(error ? *error : errorWithDescription("unknown error"));
    finish();
    return;
  }
  // The server's identity is checked before status or body, so a 200 from some other server in
  // between, such as a login page, cannot pass for an acceptance.
  const auto version = response->header("Zozod-Version");
  if (!version) {
    fail("Response Data invalid : empty server identifier");
    return;
  }
  // Compares the part before the slash: "zozod/2" passes and "foo/1" does not. Without a slash,
  // find() gives npos and the whole value is compared.
  if (version->substr(0, version->find('/')) != "zozod") {
    fail("Response Data invalid : invalid server identifier name");
    return;
  }
  // This short form of acceptance does not look at the status code. The same header with a body
  // falls through to the checks below.
  if (response->header("nstat") == "7" && data.empty()) {
    accepted();
    finish();
    return;
  }
  // The announced length must equal the bytes received, which refuses truncated replies and also
  // chunked ones, as they announce no length. Three bytes are too few, four pass, and
  // kMaxReplySize itself is still allowed.
  if (response->statusCode == 200 &&
      response->expectedContentLength == static_cast<int64_t>(data.size()) && data.size() > 3 &&
      data.size() <= ZZDJceSerializer::kMaxReplySize) {
    handleResponseData(data);
    return;
  }
  fail("Response Data invalid");
}

void ZZDCommonUploadLogic::handleResponseData(const Bytes& data) {
  if (isCancelled()) {
    finish();
    return;
  }
  auto package = ZZDJceSerializer::responsePkgWithData(data);
  if (!package) {
    fail("Error While Parsing ResponseData");
    reportSuccessed(false);
    return;
  }
  if (ZZDConstants::isDebugLogEnabled()) {
    ZZDConstants::consoleLog("[Zozod][Debug] \n------ ResponsePkg ------\n" + package->description() +
                             "\n------ ResponsePkg ------\n");
  }
  // The collector has the records: the logic hears it before the reply's values are stored, as a
  // process about to end may get no further.
  const bool acceptedByCollector = package->jce_result() == 0;
  if (acceptedByCollector) reportSuccessed(true);
  // From here to the qIMEI the reply's values are applied whatever its result, so even a refusal
  // can deliver a new strategy or server time.
  auto store = ZZDDataManager::sharedManager();
  if (package->jce_gatewayIp() && !package->jce_gatewayIp()->empty()) {
    store->persistValue(*package->jce_gatewayIp(), ZZDPersistentGatewayIP);
  }
  // Without a server time there is no offset to learn; the one we have stays.
  if (package->jce_serverTime() > 0) {
    // Server time minus local time, so adding the delta to the local clock gives the server's. A
    // server at 1700000000000 and a local clock at 1700000001500 store -1500.
    store->persistValue(package->jce_serverTime() - ZZDHelper::currentTimeStamp(),
                        ZZDPersistentTimeDelta);
  }
  if (package->jce_status() && !package->jce_status()->empty()) {
    store->persistValue(*package->jce_status(), ZZDPersistentResponseMessage);
  }
  if (package->jce_cmd() == 510) baseStrategyRequest(*package);
  if (package->jce_qimei() && !package->jce_qimei()->empty()) {
    ZZDDevice::currentDevice()->setQIMEI(*package->jce_qimei());
  }
  if (!acceptedByCollector) {
    reportSuccessed(false);
    setError(errorWithDescription("server response result not valid " +
                                  std::to_string(package->jce_result())));
  } else {
    ZZDConstants::consoleLog("[Zozod][Debug] success excute persist & upload");
    // The hook already heard of the success above; true keeps it from being told twice.
    accepted(true);
  }
  finish();
}

void ZZDCommonUploadLogic::baseStrategyRequest(const ZZDResponsePkg& package) {
  // A missing or undecodable buffer leaves the strategy stored earlier, and its URLs, untouched.
  if (!package.jce_sBuffer()) return;
  auto strategy = ZZDJceSerializer::strategyWithData(*package.jce_sBuffer(), true);
  if (!strategy) return;
  auto store = ZZDDataManager::sharedManager();
  store->saveValue(base::ArchiveValue(strategy), ZZDPersistentStrategy, true,
                   [](const std::optional<ZZDError>&) {
                     ZZDConstants::consoleLog("[Zozod][Info] Processed remote strategy");
                   });
  // httpHeaderField() sends this back as strategylastUpdateTime with later requests.
  store->persistValue(strategy->jce_strategylastUpdateTime(), ZZDPersistentStrategyUpdateTime);
  // Each URL is stored only under the scheme its slot is meant for. One that is missing or has
  // another scheme is skipped, and the URL stored before stays in use.
  if (startsWith(strategy->jce_url(), "http:")) store->persistValue(*strategy->jce_url(), ZZDPersistentHTTPURL);
  if (startsWith(strategy->jce_httpsUrl(), "https:")) {
    store->persistValue(*strategy->jce_httpsUrl(), ZZDPersistentTLSURL);
  }
  if (startsWith(strategy->jce_expUrl(), "http:")) {
    store->persistValue(*strategy->jce_expUrl(), ZZDPersistentCrashHTTPURL);
  }
  if (startsWith(strategy->jce_httpsExpUrl(), "https:")) {
    store->persistValue(*strategy->jce_httpsExpUrl(), ZZDPersistentCrashTLSURL);
  }
  store->persistValue(strategy->jce_eventRecordCount(), ZZDPersistentEventRecordCount);
  store->persistValue(strategy->jce_eventTimeInterval(), ZZDPersistentEventTimeInterval);
}

}  // namespace zozod
