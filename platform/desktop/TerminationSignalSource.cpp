#include "desktop/TerminationSignalSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace desktop {

namespace {

// The pipe the handler writes the signal number to; -1 while no source lives.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
// Whether the loop has served the source yet. Until it does (the program is still starting, and
// a start can take long), a signal ends the process at once the default way: nothing is open
// that the orderly end would save.
std::atomic<bool> g_served{false};

}  // namespace

TerminationSignalSource::TerminationSignalSource(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_readFd = fds[0];
  g_served.store(false);
  g_writeFd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = &TerminationSignalSource::handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignalSource::~TerminationSignalSource() {
  if (g_readFd < 0) return;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  close(g_writeFd.exchange(-1));
  close(g_readFd);
  g_readFd = -1;
}

void TerminationSignalSource::handle(int signal) {
  if (!g_served.load()) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    return;
  }
  const int saved = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = write(fd, &number, 1);
  }
  errno = saved;
}

double TerminationSignalSource::prepare(std::vector<pollfd>& fds) {
  g_served.store(true);
  if (g_readFd >= 0) fds.push_back({g_readFd, POLLIN, 0});
  return base::RunLoop::kNoLimit;
}

bool TerminationSignalSource::dispatch(std::span<const pollfd> fds) {
  if (fds.empty() || !(fds[0].revents & POLLIN)) return false;
  unsigned char numbers[16];
  const ssize_t n = read(g_readFd, numbers, sizeof numbers);
  for (ssize_t i = 0; i < n; ++i) {
    if (onSignal_) onSignal_(numbers[i]);
  }
  return n > 0;
}

}  // namespace desktop
