// The flow every upload shares: take the record, persist it to its typed file, build the request
// body, POST it with the SDK's headers, check the reply, apply what it carries (server time,
// gateway, strategy, qIMEI) and delete the persisted file once the collector accepted it. Kinds
// of upload override the hooks: which record, which file, which command, whether to persist and
// whether to send now. A record that was not accepted stays in its file for a later logic.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/jce/ZZDJceObjectV2.h"
#include "core/records/ZZDResponsePkg.h"
#include "core/upload/ZZDAbstractLogic.h"
#include "core/upload/ZZDHttpRequest.h"

namespace zozod {

class ZZDCommonUploadLogic : public ZZDAbstractLogic {
 public:
  // --- hooks
  virtual std::shared_ptr<ZZDJceObjectV2> jceModel();
  void setJceModel(std::shared_ptr<ZZDJceObjectV2> model);
  virtual bool jceModelAvailable(const ZZDJceObjectV2& model) { return true; }
  virtual bool shouldPersist() { return true; }
  virtual bool shouldUpload() { return true; }
  virtual std::string persistFileKey() { return ""; }
  virtual int persistType() { return 0; }
  virtual std::string jceCMDString() { return ""; }
  virtual std::optional<std::map<std::string, std::string>> requestReservedInfo() {
    return std::nullopt;
  }
  virtual std::optional<std::string> requestUrlString();
  virtual void persistentSuccessed(bool success) {}
  virtual void reportSuccessed(bool success) {}

  void cancel() override;

  // Once the collector accepted, wait up to this long for the stored file's removal (0: no wait).
  // A process about to end (a crash) must not leave behind what was already delivered.
  void setCleanupWaitSeconds(double seconds) { cleanupWait_ = seconds; }

  // When the request went out (base::Clock::now()); 0 before.
  double requestStartedAt() const { return requestStartedAt_.load(); }

  std::map<std::string, std::string> httpHeaderField();
  // Made once per logic; null without a URL.
  std::shared_ptr<ZZDHttpRequest> httpRequest();
  const Bytes& requestData() const { return requestData_; }

  // The reply as the transport hands it over.
  void handleResponse(const Bytes& data, const std::optional<ZZDHttpResponse>& response,
                      const std::optional<ZZDError>& error);
  void handleResponseData(const Bytes& data);
  void baseStrategyRequest(const ZZDResponsePkg& package);

 protected:
  void main() override;
  void exceptionHandler(const std::shared_ptr<ZZDJceObjectV2>& model);

 private:
  std::weak_ptr<ZZDCommonUploadLogic> weakSelf();
  void fail(std::string_view text);
  void startRequest();
  void deletePersistedFile();
  // `reported`: reportSuccessed(true) ran already.
  void accepted(bool reported = false);
  // Sends a model that could not be stored: with a collector that answers, it is not lost.
  void sendUnstored(const std::shared_ptr<ZZDJceObjectV2>& model);

  std::mutex modelMutex_;
  std::shared_ptr<ZZDJceObjectV2> jceModel_;
  Bytes requestData_;
  std::shared_ptr<ZZDHttpRequest> httpRequest_;
  bool httpRequestMade_ = false;
  double cleanupWait_ = 0;
  std::atomic<double> requestStartedAt_{0};
};

}  // namespace zozod
