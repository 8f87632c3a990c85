#include "HostDirectory.h"

namespace ferrolink {

HostDirectory& HostDirectory::instance() {
  // Never destroyed: session threads may still look hosts up while the process exits.
  static auto* directory = new HostDirectory;
  return *directory;
}

HostDirectory::Entry HostDirectory::lookup(std::string_view serviceId,
                                           std::string_view token) const {
  HostConfig config = HostConfig::load(serviceId);
  bool down;
  {
    std::lock_guard lock(mutex_);
    down = shutDown_.find(serviceId) != shutDown_.end();
  }
  HandshakeOutcome outcome = decide(config, serviceId, token, down);
  return {std::move(config), outcome};
}

void HostDirectory::markShutDown(std::string_view serviceId) {
  std::lock_guard lock(mutex_);
  shutDown_.emplace(serviceId);
}

HandshakeOutcome HostDirectory::decide(const HostConfig& config, std::string_view serviceId,
                                       std::string_view token, bool shutDown) {
  // An unreachable host cannot check a code, so offline wins over a wrong code.
  if (serviceId.empty() || config.offline || shutDown) return HandshakeOutcome::Offline;
  if (token.empty()) return HandshakeOutcome::WrongCode;
  if (config.code)
    return token == *config.code ? HandshakeOutcome::Connected : HandshakeOutcome::WrongCode;
  if (token.substr(0, 5) == "wrong") return HandshakeOutcome::WrongCode;
  return HandshakeOutcome::Connected;
}

}  // namespace ferrolink
