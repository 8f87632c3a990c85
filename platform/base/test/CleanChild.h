// Child processes for tests whose code under test may crash or hang: each body runs in a process
// forked from a helper that has a single thread (the test binary itself, started afresh), never
// from the test process. A fork copies the locks other threads hold at that moment (a worker
// thread leaving and handing its allocator cache back, under AddressSanitizer), and a child that
// then needs one of them waits for ever.
#pragma once

#include <functional>
#include <string>

namespace base::test {

// A child's body: `argument` as given to runCleanChild, a descriptor it may write a report to;
// its return value is the child's exit code.
using CleanChildBody = std::function<int(const std::string& argument, int reportFd)>;

// Makes `body` runnable under `name`; call from a static initialiser, so that the helper (the same
// binary) knows it too. Returns true.
bool registerCleanChild(const std::string& name, CleanChildBody body);

struct CleanChildResult {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  bool hung = false;  // still running after the limit: its threads' stacks were printed, then it was killed
  std::string report;
};

// Runs the body registered as `name` in a clean child and waits for it, `limitSeconds` at most.
CleanChildResult runCleanChild(const std::string& name, const std::string& argument = {},
                               int limitSeconds = 120);

// The helper's loop (the hidden test that the helper process runs): serves runs until the test
// process goes. Returns only when `FARVIEW_CLEAN_CHILD_HELPER` is not set.
void serveCleanChildrenIfHelper();

}  // namespace base::test
