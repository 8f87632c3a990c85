// Finds the host a service id names and decides how its handshake ends. The host is always the
// in-process synthetic one; its configuration and the token decide the outcome.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "HostConfig.h"

namespace ferrolink {

enum class HandshakeOutcome { Connected, WrongCode, Offline };

class HostDirectory {
 public:
  static HostDirectory& instance();

  struct Entry {
    HostConfig config;
    HandshakeOutcome outcome;
  };
  Entry lookup(std::string_view serviceId, std::string_view token) const;

  // A host that was shut down stays offline for the rest of the process; a rebooted one does not.
  void markShutDown(std::string_view serviceId);

  static HandshakeOutcome decide(const HostConfig& config, std::string_view serviceId,
                                 std::string_view token, bool shutDown);

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> shutDown_;
};

}  // namespace ferrolink
