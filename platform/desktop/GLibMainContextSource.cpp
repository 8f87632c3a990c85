#include "desktop/GLibMainContextSource.h"

#include <algorithm>
#include <utility>

namespace desktop {

namespace {

// Another thread owns the context (it runs its own GLib loop on it): look again this often
// rather than sleep past the moment it lets go.
constexpr double kRetryWhileOwnedElsewhere = 0.1;

// How often a GLib loop that is not ours (a modal dialog's) hands a pass to the served loop.
constexpr guint kNestedServePeriodMs = 8;

}  // namespace

class GLibMainContextSource::OwnIteration {
 public:
  explicit OwnIteration(GLibMainContextSource& source)
      : flag_(source.ownIteration_), was_(std::exchange(flag_, true)) {}
  ~OwnIteration() { flag_ = was_; }
  OwnIteration(const OwnIteration&) = delete;
  OwnIteration& operator=(const OwnIteration&) = delete;

 private:
  bool& flag_;
  const bool was_;
};

// A GLib source that does nothing in this source's own iterations and, in any other GLib
// iteration of the context (a nested g_main_loop_run), runs one pass of the served loop every few
// milliseconds. GLib does not dispatch it again while it runs, so the pass cannot recurse into it.
struct GLibMainContextSource::NestedServer {
  GSource source;
  GLibMainContextSource* owner;
  base::RunLoop* loop;

  static gboolean prepare(GSource* source, gint* timeout) {
    auto* self = reinterpret_cast<NestedServer*>(source);
    *timeout = self->owner->ownIteration_ ? -1 : gint(kNestedServePeriodMs);
    return FALSE;
  }
  static gboolean check(GSource* source) {
    return !reinterpret_cast<NestedServer*>(source)->owner->ownIteration_;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<NestedServer*>(source)->loop->runOnce(0);
    return G_SOURCE_CONTINUE;
  }
  static GSource* create(GLibMainContextSource* owner, base::RunLoop* loop) {
    static GSourceFuncs funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
    GSource* source = g_source_new(&funcs, sizeof(NestedServer));
    auto* server = reinterpret_cast<NestedServer*>(source);
    server->owner = owner;
    server->loop = loop;
    g_source_set_name(source, "farview nested loop server");
    return source;
  }
};

GLibMainContextSource::GLibMainContextSource(base::RunLoop* served)
    : context_(g_main_context_ref(g_main_context_default())) {
  if (!served) return;
  nestedServer_ = NestedServer::create(this, served);
  g_source_attach(nestedServer_, context_);
}

GLibMainContextSource::~GLibMainContextSource() {
  if (nestedServer_) {
    g_source_destroy(nestedServer_);
    g_source_unref(nestedServer_);
  }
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
  OwnIteration own(*this);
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
    bool due = false;
    {
      OwnIteration own(*this);
      due = g_main_context_check(context_, iteration.maxPriority, iteration.fds.data(),
                                 static_cast<gint>(iteration.fds.size()));
    }
    if (due) {
      g_main_context_dispatch(context_);
      handled = true;
    }
  }
  g_main_context_release(context_);
  return handled;
}

}  // namespace desktop
