// Turns SIGTERM, SIGINT, SIGHUP (a closed terminal) and SIGQUIT into a call on the run loop's
// thread, so that the program ends the way closing its window does. The handler only writes to a pipe the loop polls; whatever thread the
// signal lands on, the work happens on the loop's.
#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

class TerminationSignalSource : public base::RunLoop::Source {
 public:
  static constexpr std::array<int, 4> kSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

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
  // Each handled signal's previous handler, in kSignals' order.
  std::array<struct sigaction, 4> previous_{};
};

}  // namespace desktop
