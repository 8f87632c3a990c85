// One TURN relay of a session identity. Nothing fills these yet; a future request will.
#pragma once

#include <string>
#include <utility>

#include "kit/BaseObject.h"
#include "stream/StreamConfigTurnAddressProtocol.h"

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

 private:
  std::string addr_;
  std::string userName_;
  std::string password_;
};

}  // namespace farview
