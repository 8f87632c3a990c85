// The capture at a fatal signal: everything here that runs in the handler is async-signal-safe and
// writes through buffers prepared ahead of time into the raw report file, opened and locked when
// the capture is prepared (the page cache keeps what was written after the process is gone).
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zozod {

class ZZDCrashCapture {
 public:
  // Creates and locks a new folder/zozod-data-raw-<pid>-<random> (never an existing file), loads
  // the image table, installs the thread sampler and the fatal-signal handlers. Calling it again
  // re-arms the handlers (and moves the still empty file when the folder is another one). Without
  // a file (no room even for its name) the handlers are installed all the same and the report is
  // kept in memory only; false then. A clean exit removes the file while it is empty.
  static bool prepare(const std::string& folder);
  // The same, for a process still loading (from the executable's pre-initialisation function, run
  // before the libraries' constructors): everything but the unwinder, the sampler and the tracer,
  // which would have to open a library, and the loader would set up the C library for it without
  // the program's arguments and environment. A later prepare() completes it; until then a crashed
  // thread's stack is where it stood.
  static bool prepareAtLoad(const std::string& folder);
  // Tests: the next raw file's name ends in `suffix` (tried first, like a random one).
  static void setNextRawFileSuffixForTesting(const std::string& suffix);
  // Removes the handlers and deletes this process's raw file when nothing was written to it.
  static void shutdown();
  static bool isPrepared();
  static std::string rawPath();

  // Reloads the image table (after loading a library). Outside any signal handler.
  static void refreshImages();
  // The paths of the image table a crash now would write.
  static std::vector<std::string> imagePaths();
  // That table as a report's images (symbols for a live stack); empty before prepare.
  static std::vector<struct RawImage> currentImages();
  // The texts the raw report copies: the SDK's crash context and the logger's kept lines.
  static void publishContext(const std::string& text);
  static void publishLog(const std::string& text);
  // What a crash now would copy (tests and the crash helper wait on these).
  static std::string publishedContext();
  static std::string publishedLog();

  // An uncaught exception about to end the process: its type name, reason and throw-site frames,
  // written into the report of the abort that follows.
  static void setPendingException(const char* name, const char* reason, const uint64_t* frames,
                                  size_t count) noexcept;

  // Runs after the raw report is written, still in the handler (async-signal-safe only).
  using AfterCapture = void (*)();
  static void setAfterCapture(AfterCapture hook);
  static AfterCapture afterCapture();

  // The report the capture wrote, as it is in memory (whatever the disk took of it); null before
  // a crash. For the emergency send, after the capture.
  static const uint8_t* capturedReport(size_t& size) noexcept;
  // Marks the file's report as delivered, in place (no room needed). False when the file has no
  // report head to mark.
  static bool markDelivered() noexcept;

  // The handler's capture; public so the benchmark and tests can stamp around it.
  static void capture(int signal, siginfo_t* info, ucontext_t* context) noexcept;

 private:
  static bool prepareLocked(const std::string& folder, bool complete);
};

}  // namespace zozod
