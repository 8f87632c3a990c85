// Turns SIGTERM and SIGINT into a call on the run loop's thread, so that the program ends the way
// closing its window does. The handler only writes to a pipe the loop polls; whatever thread the
// signal lands on, the work happens on the loop's.
#pragma once

#include <signal.h>

#include <functional>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

class TerminationSignalSource : public base::RunLoop::Source {
 public:
  // `onSignal` gets the signal number. One instance at a time; the previous handlers come back when
  // it goes.
  explicit TerminationSignalSource(std::function<void(int signal)> onSignal);
  ~TerminationSignalSource() override;
  TerminationSignalSource(const TerminationSignalSource&) = delete;
  TerminationSignalSource& operator=(const TerminationSignalSource&) = delete;

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  static void handle(int signal);

  std::function<void(int)> onSignal_;
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
};

}  // namespace desktop
