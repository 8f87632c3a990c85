// A failure reported by a web view: a load that failed, a script that threw.
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct Error {
  // Where the code comes from: the web engine's error domain, or kDomain for our own.
  std::string domain;
  int64_t code = 0;
  std::string message;

  static constexpr const char* kDomain = "web";
  enum Code : int64_t {
    // The web view went away before a script it was evaluating finished.
    kWebViewInvalidated = 1,
  };
  static Error webViewInvalidated() {
    return {kDomain, kWebViewInvalidated, "the web view went away before the script finished"};
  }
};

}  // namespace web
