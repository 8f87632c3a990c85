// Serves GLib's default main context (GTK, WebKitGTK, GIO) from base::RunLoop, so that one loop
// on the main thread drives both without extra threads or polling.
#pragma once

#include <glib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

// Each loop pass runs one GLib iteration split across the pass: prepare() prepares and queries the
// context and hands its descriptors and timeout to the loop's wait; dispatch() checks and
// dispatches. The context is owned by this thread from prepare() to dispatch(), so that sources
// attached from other threads wake the wait through GLib's own wake-up descriptor.
//
// Nesting: a GLib callback may run the loop again (a nested run), and a nested run may happen
// inside another source's dispatch() between this source's prepare() and dispatch(). Iterations
// form a stack; one whose context state was superseded by a nested iteration is dropped without
// checking, and the next pass starts afresh.
//
// GLib's own nested loops (a modal GTK dialog or message box run by gtk_dialog_run) never come
// back to the loop until they end. Given `served`, the source keeps serving that loop from inside
// them (its input, timers, frames), so the program stays alive while GTK waits for the user.
class GLibMainContextSource : public base::RunLoop::Source {
 public:
  explicit GLibMainContextSource(base::RunLoop* served = nullptr);
  ~GLibMainContextSource() override;
  GLibMainContextSource(const GLibMainContextSource&) = delete;
  GLibMainContextSource& operator=(const GLibMainContextSource&) = delete;

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  struct Iteration {
    uint64_t generation = 0;
    bool acquired = false;
    bool ready = false;
    gint maxPriority = 0;
    std::vector<GPollFD> fds;
  };

  struct NestedServer;
  // GLib prepares, checks or dispatches for one of this source's own iterations: the nested
  // server stays out of it.
  class OwnIteration;

  GMainContext* const context_;
  GSource* nestedServer_ = nullptr;
  bool ownIteration_ = false;
  std::vector<Iteration> iterations_;
  uint64_t generation_ = 0;
};

}  // namespace desktop
