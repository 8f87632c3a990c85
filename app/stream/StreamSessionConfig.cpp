#include "stream/StreamSessionConfig.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/Base64.h"
#include "base/Strings.h"
#include "stream/DeviceConfirmStreamConfigModel.h"

namespace farview {
namespace {

constexpr std::string_view kDefaultClientId = "932914119";
constexpr std::string_view kServicePrefix = "kelvo018";
constexpr std::string_view kLegacyServicePrefix = "kelvo001";

const base::Value* member(const base::Value& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto found = data.find(key);
  return found == data.end() ? nullptr : &*found;
}

const std::string* stringMember(const base::Value& data, const char* key) {
  const base::Value* value = member(data, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

base::Value arrayMember(const base::Value& data, const char* key) {
  const base::Value* value = member(data, key);
  return value && value->is_array() ? *value : base::Value::array();
}

// The integer value of a number. Numbers outside int64 saturate instead of wrapping or being
// undefined; fractions are cut toward zero; NaN counts as 0.
int64_t saturatedInteger(const base::Value& number) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (number.is_number_unsigned()) {
    uint64_t value = number.get<uint64_t>();
    return value > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(value);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  double value = number.get<double>();
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or past it does not fit.
  if (value >= 9223372036854775808.0) return kMax;
  if (value < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(value);
}

base::Value arrayOrEmpty(base::Value value) {
  return value.is_array() ? std::move(value) : base::Value::array();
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

  const base::Value* connectionType = member(data, "connectionType");
  config.connectionType_ =
      connectionType && connectionType->is_number() ? saturatedInteger(*connectionType) : 0;

  config.clientIds_ = arrayMember(data, "clientIds");
  config.stunAddrs_ = arrayMember(data, "stunAddrs");
  const std::string* signalServer = stringMember(data, "signalServer");
  config.signalServer_ = signalServer ? *signalServer : std::string();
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
  clientIds_ = arrayOrEmpty(std::move(clientIds));
}

void StreamSessionConfig::setStunAddrs(base::Value stunAddrs) {
  stunAddrs_ = arrayOrEmpty(std::move(stunAddrs));
}

}  // namespace farview
