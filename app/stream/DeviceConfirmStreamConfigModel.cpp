#include "stream/DeviceConfirmStreamConfigModel.h"

#include <utility>

namespace farview {
namespace {

base::Value arrayOrEmpty(base::Value value) {
  return value.is_array() ? std::move(value) : base::Value::array();
}

}  // namespace

void DeviceConfirmStreamConfigModel::setClientId(std::string clientId) {
  clientId_ = std::move(clientId);
}

void DeviceConfirmStreamConfigModel::setClientIds(base::Value clientIds) {
  clientIds_ = arrayOrEmpty(std::move(clientIds));
}

void DeviceConfirmStreamConfigModel::setServiceId(std::string serviceId) {
  serviceId_ = std::move(serviceId);
}

void DeviceConfirmStreamConfigModel::setSignalServer(std::string signalServer) {
  signalServer_ = std::move(signalServer);
}

void DeviceConfirmStreamConfigModel::setStunAddrs(base::Value stunAddrs) {
  stunAddrs_ = arrayOrEmpty(std::move(stunAddrs));
}

void DeviceConfirmStreamConfigModel::setToken(std::string token) { token_ = std::move(token); }

void DeviceConfirmStreamConfigModel::setTurnAddrs(TurnAddresses turnAddrs) {
  turnAddrs_ = std::move(turnAddrs);
}

}  // namespace farview
