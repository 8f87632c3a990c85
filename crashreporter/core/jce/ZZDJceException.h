// Failures of the wire encoding and of record declarations. The record entry points catch them;
// nothing is thrown to the application.
#pragma once

#include <exception>
#include <string>

namespace zozod {

class ZZDJceException : public std::exception {
 public:
  ZZDJceException(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::string what_;
};

// An encoding failure: "<operation>, <line>: assert(<condition>) fail!".
class WupSerializableException : public ZZDJceException {
 public:
  WupSerializableException(const char* operation, long line, const char* condition);
};

// A record declaration that cannot be used.
class JCEBaseObjectException : public ZZDJceException {
 public:
  explicit JCEBaseObjectException(std::string reason)
      : ZZDJceException("JCEBaseObjectException", std::move(reason)) {}
};

[[noreturn]] void wupFail(const char* operation, long line, const char* condition);

}  // namespace zozod
