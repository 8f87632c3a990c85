#include "stream/session/StreamSessionConfig.h"

#include <optional>
#include <utility>

#include "base/Base64.h"
#include "base/Strings.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"

namespace farview {
namespace {

constexpr std::string_view kDefaultClientId = "932914119";
constexpr std::string_view kServicePrefix = "kelvo018";
constexpr std::string_view kLegacyServicePrefix = "kelvo001";

// A string member, or null when it is missing or of another type (an empty string counts).
const std::string* stringMember(const base::Value& data, std::string_view key) {
  const base::Value& value = base::member(data, key);
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

}  // namespace

StreamSessionConfig StreamSessionConfig::configWithBridgePayload(const base::Value& data) {
  StreamSessionConfig config;

  const std::string* clientId = stringMember(data, "clientID");
  config.clientId_ = clientId ? *clientId : std::string(kDefaultClientId);

  const std::string* seed = stringMember(data, "serviceId");
  if (!seed) seed = stringMember(data, "name");
  config.serviceId_ = normalizedServiceIdFromSeed(seed ? std::string_view(*seed) : "");

  const std::string* rawPassword = stringMember(data, "rawPassword");
  if (rawPassword && !rawPassword->empty()) {
    config.token_ = *rawPassword;
  } else {
    const std::string* password = stringMember(data, "password");
    config.token_ = decodedTokenFromPassword(password ? std::string_view(*password) : "");
  }

  // A number that int64 cannot hold saturates rather than wrapping.
  config.connectionType_ = base::getInteger(data, "connectionType");
  config.clientIds_ = base::getArray(data, "clientIds");
  config.stunAddrs_ = base::getArray(data, "stunAddrs");
  config.signalServer_ = base::getString(data, "signalServer");
  return config;
}

std::string StreamSessionConfig::normalizedServiceIdFromSeed(std::string_view seed) {
  if (seed.starts_with(kLegacyServicePrefix)) {
    return std::string(kServicePrefix).append(seed.substr(kLegacyServicePrefix.size()));
  }
  if (seed.starts_with(kServicePrefix)) return std::string(seed);
  return std::string(kServicePrefix).append(seed);
}

std::string StreamSessionConfig::decodedTokenFromPassword(std::string_view password) {
  // Only canonical Base64 counts (padding included); anything looser is taken as a plain token.
  std::optional<std::string> bytes = base::base64DecodeStrict(password);
  if (!bytes || bytes->empty() || !base::isValidUtf8(*bytes)) return std::string(password);
  return std::move(*bytes);
}

std::shared_ptr<DeviceConfirmStreamConfigModel> StreamSessionConfig::legacyConfigModel() const {
  auto model = std::make_shared<DeviceConfirmStreamConfigModel>();
  model->setClientId(clientId_);
  model->setClientIds(clientIds_);
  model->setServiceId(serviceId_);
  model->setSignalServer(signalServer_);
  model->setStunAddrs(stunAddrs_);
  model->setToken(token_);
  model->setConnectionType(connectionType_);
  return model;
}

void StreamSessionConfig::setClientIds(base::Value clientIds) {
  clientIds_ = base::asArray(clientIds);
}

void StreamSessionConfig::setStunAddrs(base::Value stunAddrs) {
  stunAddrs_ = base::asArray(stunAddrs);
}

}  // namespace farview
