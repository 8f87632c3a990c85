#include "stream/session/DeviceConfirmStreamConfigModel.h"

#include <utility>

namespace farview {

void DeviceConfirmStreamConfigModel::setClientId(std::string clientId) {
  clientId_ = std::move(clientId);
}

void DeviceConfirmStreamConfigModel::setClientIds(base::Value clientIds) {
  clientIds_ = base::asArray(clientIds);
}

void DeviceConfirmStreamConfigModel::setServiceId(std::string serviceId) {
  serviceId_ = std::move(serviceId);
}

void DeviceConfirmStreamConfigModel::setSignalServer(std::string signalServer) {
  signalServer_ = std::move(signalServer);
}

void DeviceConfirmStreamConfigModel::setStunAddrs(base::Value stunAddrs) {
  stunAddrs_ = base::asArray(stunAddrs);
}

void DeviceConfirmStreamConfigModel::setToken(std::string token) { token_ = std::move(token); }

void DeviceConfirmStreamConfigModel::setTurnAddrs(TurnAddresses turnAddrs) {
  turnAddrs_ = std::move(turnAddrs);
}

std::vector<std::string> DeviceConfirmStreamConfigModel::ownPropertyNames() const {
  return {"clientId",  "clientIds", "serviceId", "signalServer",
          "stunAddrs", "token",     "turnAddrs", "connectionType"};
}

std::optional<base::Value> DeviceConfirmStreamConfigModel::readProperty(
    std::string_view key) const {
  if (key == "clientId") return clientId_;
  if (key == "clientIds") return clientIds_;
  if (key == "serviceId") return serviceId_;
  if (key == "signalServer") return signalServer_;
  if (key == "stunAddrs") return stunAddrs_;
  if (key == "token") return token_;
  if (key == "connectionType") return connectionType_;
  if (key == "turnAddrs") {
    // Objects have no value form: each relay reads as its short description (which holds none
    // of its secrets).
    base::Value relays = base::Value::array();
    for (const auto& relay : turnAddrs_) {
      const auto* object = dynamic_cast<const BaseObject*>(relay.get());
      relays.push_back(object ? object->description() : std::string("nil"));
    }
    return relays;
  }
  return std::nullopt;
}

bool DeviceConfirmStreamConfigModel::writeProperty(std::string_view key, const base::Value& value) {
  if (key == "clientId") {
    setClientId(base::asString(value));
  } else if (key == "clientIds") {
    setClientIds(value);
  } else if (key == "serviceId") {
    setServiceId(base::asString(value));
  } else if (key == "signalServer") {
    setSignalServer(base::asString(value));
  } else if (key == "stunAddrs") {
    setStunAddrs(value);
  } else if (key == "token") {
    setToken(base::asString(value));
  } else if (key == "connectionType") {
    setConnectionType(base::asInteger(value));
  } else {
    // turnAddrs holds objects, which a value cannot give.
    return false;
  }
  return true;
}

bool DeviceConfirmStreamConfigModel::isSecretProperty(std::string_view key) const {
  return key == "token";
}

}  // namespace farview
