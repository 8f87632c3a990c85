// The one session a process may have. Connect and close from outside a session are serialised;
// a close from inside a session's callback stops it without joining the calling thread, and the
// next connect or close joins what is left.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <ferrolink/ferrolink.h>

#include "Session.h"

namespace ferrolink {

class SessionRegistry {
 public:
  static SessionRegistry& instance();

  int connect(_StreamParams* params);
  void close();
  // The running session, or null; calls on it never wait for the host.
  std::shared_ptr<Session> current() const;

 private:
  SessionRegistry() = default;
  // Joins sessions stopped from inside; holds lifecycle_.
  void reapStopped();

  std::mutex lifecycle_;
  mutable std::mutex slot_;
  std::shared_ptr<Session> current_;
  std::vector<std::shared_ptr<Session>> stopped_;
};

}  // namespace ferrolink
