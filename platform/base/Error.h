// A failure reported to a caller that may show it to the user: where it comes from (a domain of
// our own or a library's), a code within that domain, and a message fit to show.
#pragma once

#include <cstdint>
#include <string>

namespace base {

struct Error {
  std::string domain;
  int64_t code = 0;
  std::string message;

  bool operator==(const Error&) const = default;
};

}  // namespace base
