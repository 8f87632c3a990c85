// One TURN relay of a session identity. Nothing fills these yet; a future request will.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/BaseObject.h"
#include "stream/session/StreamConfigTurnAddressProtocol.h"

namespace farview {

class DeviceConfirmStreamConfigTurnAddressModel : public BaseObject,
                                                  public StreamConfigTurnAddressProtocol {
 public:
  const std::string& addr() const override { return addr_; }
  void setAddr(std::string addr) override { addr_ = std::move(addr); }
  const std::string& password() const override { return password_; }
  void setPassword(std::string password) override { password_ = std::move(password); }
  const std::string& userName() const override { return userName_; }
  void setUserName(std::string userName) override { userName_ = std::move(userName); }

 protected:
  std::vector<std::string> ownPropertyNames() const override {
    return {"addr", "userName", "password"};
  }
  std::optional<base::Value> readProperty(std::string_view key) const override {
    if (key == "addr") return addr_;
    if (key == "userName") return userName_;
    if (key == "password") return password_;
    return std::nullopt;
  }
  bool writeProperty(std::string_view key, const base::Value& value) override {
    if (key == "addr") {
      addr_ = base::asString(value);
    } else if (key == "userName") {
      userName_ = base::asString(value);
    } else if (key == "password") {
      password_ = base::asString(value);
    } else {
      return false;
    }
    return true;
  }
  bool isSecretProperty(std::string_view key) const override { return key == "password"; }

 private:
  std::string addr_;
  std::string userName_;
  std::string password_;
};

}  // namespace farview
