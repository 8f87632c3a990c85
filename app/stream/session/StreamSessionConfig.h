// A stream request from the home page, read leniently from the request's "data" object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/Value.h"

namespace farview {

class DeviceConfirmStreamConfigModel;

class StreamSessionConfig {
 public:
  // Never fails: a missing or mistyped member takes its default.
  static StreamSessionConfig configWithBridgePayload(const base::Value& data);

  // Every service id carries the prefix "kelvo018"; an old "kelvo001" prefix is replaced.
  // Comparisons are exact and case-sensitive and the seed is not trimmed.
  static std::string normalizedServiceIdFromSeed(std::string_view seed);

  // The password decoded from strict Base64 as UTF-8 text; the password itself when it does not
  // decode to a non-empty, valid UTF-8 text.
  static std::string decodedTokenFromPassword(std::string_view password);

  // A new identity record with this request's fields; its TURN list is empty.
  std::shared_ptr<DeviceConfirmStreamConfigModel> legacyConfigModel() const;

  const std::string& clientId() const { return clientId_; }
  void setClientId(std::string clientId) { clientId_ = std::move(clientId); }
  const base::Value& clientIds() const { return clientIds_; }
  void setClientIds(base::Value clientIds);
  const std::string& serviceId() const { return serviceId_; }
  void setServiceId(std::string serviceId) { serviceId_ = std::move(serviceId); }
  const std::string& signalServer() const { return signalServer_; }
  void setSignalServer(std::string signalServer) { signalServer_ = std::move(signalServer); }
  const base::Value& stunAddrs() const { return stunAddrs_; }
  void setStunAddrs(base::Value stunAddrs);
  const std::string& token() const { return token_; }
  void setToken(std::string token) { token_ = std::move(token); }
  int64_t connectionType() const { return connectionType_; }
  void setConnectionType(int64_t connectionType) { connectionType_ = connectionType; }

 private:
  std::string clientId_;
  base::Value clientIds_ = base::Value::array();
  std::string serviceId_;
  std::string signalServer_;
  base::Value stunAddrs_ = base::Value::array();
  std::string token_;
  int64_t connectionType_ = 0;
};

}  // namespace farview
