// The records of a crash scene and their fixed text forms: the report, its threads, frames,
// registers and images, and an exception the program reports without crashing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zozod {

struct ZZDStackFrame {
  uint8_t index = 0;
  std::string module;
  uint64_t loadAddress = 0;
  uint64_t baseAddress = 0;
  uint64_t offset = 0;
  std::optional<std::string> symbol;  // "name + distance"

  std::string frameSymbol() const;
  std::string frame() const;
  std::string debugDescription() const;
};

struct ZZDThreadInfo {
  uint8_t index = 0;
  bool highLightThread = false;
  bool mainThread = false;
  uint64_t threadId = 0;
  std::string name;
  std::vector<ZZDStackFrame> stackFrames;
  std::vector<ZZDStackFrame> backtrace;
  std::vector<ZZDStackFrame> exceptionCallStack;
  // How a crash took its stack: "signal" (the crashed thread's own context), "traced", "sampled",
  // or "none".
  std::string stackSource;

  std::vector<std::string> callStackSymbols() const;
  std::vector<std::string> callStack() const;
  std::vector<std::string> exceptionCallStackSymbols() const;
};

struct ZZDRegisterInfo {
  uint64_t category = 0;
  std::string name;
  uint64_t content = 0;
  std::string description() const;
};

struct ZZDBinaryImage {
  uint64_t baseAddress = 0;
  uint64_t endAddress = 0;
  std::string name;
  std::string arch;
  std::string uuid;
  std::string path;
  std::string debugDescription() const;
  static std::string formatAddress(uint64_t address);
};

class ZZDCrashReport {
 public:
  bool crashHandling = false;
  bool crashedDuringCrashHandling = false;
  std::string key;
  double crashedTime = 0;
  // The crashed process, when the report was read from its raw report (0 and "" otherwise).
  int32_t processId = 0;
  std::string processName;
  std::string crashCategory = "100";
  int64_t crashType = 0;  // 1 uncaught exception, 2 signal
  uint64_t moduleNameErrorType = 0;
  std::string crashName;
  std::string crashReason;
  std::string faultAddress;
  std::shared_ptr<ZZDThreadInfo> crashedThread;
  // How the other threads' stacks were taken, one "key=value" a line (the reason when tracing
  // them was refused among them).
  std::string stackWalk;

  const std::vector<std::shared_ptr<ZZDThreadInfo>>& threads() const { return threads_; }
  const std::vector<ZZDRegisterInfo>& registers() const { return registers_; }
  const std::vector<ZZDBinaryImage>& images() const { return images_; }
  // An empty list leaves the previous one.
  void setThreadList(std::vector<std::shared_ptr<ZZDThreadInfo>> threads);
  void setRegisterList(std::vector<ZZDRegisterInfo> registers);
  void setImageList(std::vector<ZZDBinaryImage> images);

  // A new UUID on first read, then the same.
  const std::string& identifier();
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // "Thread N crashed with <architecture> Thread State (64-bit):" and the registers, four a line.
  std::string threadState() const;

 private:
  std::vector<std::shared_ptr<ZZDThreadInfo>> threads_;
  std::vector<ZZDRegisterInfo> registers_;
  std::vector<ZZDBinaryImage> images_;
  std::string identifier_;
};

// An exception reported by the program (or the SDK) without crashing.
struct ZZDCrashUserException {
  static constexpr int64_t kCategoryCocoa = 3;
  static constexpr int64_t kCategoryCSharp = 4;
  static constexpr int64_t kCategoryJS = 5;
  static constexpr int64_t kCategoryLua = 6;
  static constexpr int64_t kCategoryCrash = -1;

  int64_t category = 0;
  std::string name;
  std::string reason;
  std::map<std::string, std::string> extraInfo;
  std::vector<std::string> userCallStack;
  double occurTime = 0;  // ms since 1970, at creation
  // Found at launch about an earlier run (a kill): no thread of this run is the crashed one.
  bool ofEarlierRun = false;

  static bool isSupportedCategory(int64_t category);
  static ZZDCrashUserException exceptionWithCategory(int64_t category, std::string name);
  std::string callStack() const;
};

// Text helpers shared by the record and the crash log.
std::string zzdFormatAddress(uint64_t address);  // "0x%016llx"
std::string zzdJoin(const std::vector<std::string>& lines, const char* separator);

}  // namespace zozod
