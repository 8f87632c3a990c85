// The session identity record handed to the stream screen and on to the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"
#include "kit/BaseObject.h"
#include "stream/session/StreamConfigProtocol.h"

namespace farview {

class DeviceConfirmStreamConfigModel : public BaseObject, public StreamConfigProtocol {
 public:
  const std::string& clientId() const override { return clientId_; }
  void setClientId(std::string clientId) override;
  const base::Value& clientIds() const override { return clientIds_; }
  // Anything but an array is stored as an empty array.
  void setClientIds(base::Value clientIds) override;
  const std::string& serviceId() const override { return serviceId_; }
  void setServiceId(std::string serviceId) override;
  const std::string& signalServer() const override { return signalServer_; }
  void setSignalServer(std::string signalServer) override;
  const base::Value& stunAddrs() const override { return stunAddrs_; }
  // Anything but an array is stored as an empty array.
  void setStunAddrs(base::Value stunAddrs) override;
  const std::string& token() const override { return token_; }
  void setToken(std::string token) override;
  const TurnAddresses& turnAddrs() const override { return turnAddrs_; }
  void setTurnAddrs(TurnAddresses turnAddrs) override;
  int64_t connectionType() const override { return connectionType_; }
  void setConnectionType(int64_t connectionType) override { connectionType_ = connectionType; }

 protected:
  std::vector<std::string> ownPropertyNames() const override;
  std::optional<base::Value> readProperty(std::string_view key) const override;
  bool writeProperty(std::string_view key, const base::Value& value) override;
  bool isSecretProperty(std::string_view key) const override;

 private:
  std::string clientId_;
  base::Value clientIds_ = base::Value::array();
  std::string serviceId_;
  std::string signalServer_;
  base::Value stunAddrs_ = base::Value::array();
  std::string token_;
  TurnAddresses turnAddrs_;
  int64_t connectionType_ = 0;
};

}  // namespace farview
