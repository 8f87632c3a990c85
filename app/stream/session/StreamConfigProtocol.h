// The identity of one stream session, as the connection copies it into the transport's record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Value.h"
#include "stream/session/StreamConfigTurnAddressProtocol.h"

namespace farview {

class StreamConfigProtocol {
 public:
  using TurnAddresses = std::vector<std::shared_ptr<StreamConfigTurnAddressProtocol>>;

  virtual ~StreamConfigProtocol() = default;

  virtual const std::string& clientId() const = 0;
  virtual void setClientId(std::string clientId) = 0;
  // The page's lists are carried as they came: arrays of whatever the page put in them.
  virtual const base::Value& clientIds() const = 0;
  virtual void setClientIds(base::Value clientIds) = 0;
  virtual const std::string& serviceId() const = 0;
  virtual void setServiceId(std::string serviceId) = 0;
  virtual const std::string& signalServer() const = 0;
  virtual void setSignalServer(std::string signalServer) = 0;
  virtual const base::Value& stunAddrs() const = 0;
  virtual void setStunAddrs(base::Value stunAddrs) = 0;
  virtual const std::string& token() const = 0;
  virtual void setToken(std::string token) = 0;
  virtual const TurnAddresses& turnAddrs() const = 0;
  virtual void setTurnAddrs(TurnAddresses turnAddrs) = 0;
  virtual int64_t connectionType() const = 0;
  virtual void setConnectionType(int64_t connectionType) = 0;
};

}  // namespace farview
