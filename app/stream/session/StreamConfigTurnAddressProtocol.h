// A TURN relay handed over with a session identity.
#pragma once

#include <string>

namespace farview {

class StreamConfigTurnAddressProtocol {
 public:
  virtual ~StreamConfigTurnAddressProtocol() = default;

  virtual const std::string& addr() const = 0;
  virtual void setAddr(std::string addr) = 0;
  virtual const std::string& password() const = 0;
  virtual void setPassword(std::string password) = 0;
  virtual const std::string& userName() const = 0;
  virtual void setUserName(std::string userName) = 0;
};

}  // namespace farview
