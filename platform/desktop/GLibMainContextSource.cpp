#include "desktop/GLibMainContextSource.h"

#include <algorithm>
#include <utility>

namespace desktop {

namespace {

// Another thread owns the context (it runs its own GLib loop on it): look again this often
// rather than sleep past the moment it lets go.
constexpr double kRetryWhileOwnedElsewhere = 0.1;

}  // namespace

GLibMainContextSource::GLibMainContextSource()
    : context_(g_main_context_ref(g_main_context_default())) {}

GLibMainContextSource::~GLibMainContextSource() {
  // Only a loop torn down between prepare() and dispatch() leaves iterations behind.
  for (auto& iteration : iterations_) {
    if (iteration.acquired) g_main_context_release(context_);
  }
  g_main_context_unref(context_);
}

double GLibMainContextSource::prepare(std::vector<pollfd>& fds) {
  Iteration iteration;
  iteration.generation = ++generation_;
  iteration.acquired = g_main_context_acquire(context_);
  if (!iteration.acquired) {
    iterations_.push_back(std::move(iteration));
    return kRetryWhileOwnedElsewhere;
  }
  iteration.ready = g_main_context_prepare(context_, &iteration.maxPriority);

  gint timeoutMs = -1;
  iteration.fds.resize(8);
  for (;;) {
    const gint count =
        g_main_context_query(context_, iteration.maxPriority, &timeoutMs, iteration.fds.data(),
                             static_cast<gint>(iteration.fds.size()));
    const bool fits = static_cast<size_t>(count) <= iteration.fds.size();
    iteration.fds.resize(static_cast<size_t>(count));
    if (fits) break;
  }
  for (const GPollFD& fd : iteration.fds) {
    fds.push_back({fd.fd, static_cast<short>(fd.events), 0});
  }
  const bool ready = iteration.ready;
  iterations_.push_back(std::move(iteration));

  if (ready || timeoutMs == 0) return 0;
  // GLib rounds its timeouts up to whole milliseconds, so waking after this long finds the source
  // due; a negative timeout means GLib has nothing timed.
  return timeoutMs < 0 ? base::RunLoop::kNoLimit : timeoutMs / 1000.0;
}

bool GLibMainContextSource::dispatch(std::span<const pollfd> fds) {
  if (iterations_.empty()) return false;
  // Taken off the stack before dispatching: a callback may run the loop again, which pushes and
  // pops iterations of its own.
  Iteration iteration = std::move(iterations_.back());
  iterations_.pop_back();
  if (!iteration.acquired) return false;

  bool handled = false;
  // A nested iteration since our prepare() has re-prepared the context and consumed what our
  // poll saw; checking with these stale results could report descriptors ready that are not.
  const bool current = iteration.generation == generation_;
  if (current && fds.size() == iteration.fds.size()) {
    for (size_t i = 0; i < fds.size(); ++i) {
      iteration.fds[i].revents = static_cast<gushort>(fds[i].revents);
    }
    if (g_main_context_check(context_, iteration.maxPriority, iteration.fds.data(),
                             static_cast<gint>(iteration.fds.size()))) {
      g_main_context_dispatch(context_);
      handled = true;
    }
  }
  g_main_context_release(context_);
  return handled;
}

}  // namespace desktop
