// The SDK's own recent console lines, kept in process (the system keeps no per-process log that
// can be queried here), and their text for the "consolelog.txt" attachment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zozod {

class ZZDConsoleLog {
 public:
  static constexpr size_t kMaxMessages = 200;
  static constexpr size_t kMaxCharacters = 30000;

  double date = 0;  // wall-clock seconds
  std::string sender;
  std::string messageText;
  int64_t messageID = 0;
  std::string PID;

  // Starts keeping the SDK's console lines (the newest kMaxMessages).
  static void startRecording();
  static void record(std::string_view line);
  static std::vector<ZZDConsoleLog> recentMessages();
  static void clearForTesting();

  // The text of the kept lines; "" when there are none.
  static std::string logs();
  // The newest messages (at most kMaxMessages) that fit in kMaxCharacters UTF-16 units, oldest
  // first, one "date sender[pid]: message" line each, joined with "\r\n".
  static std::string render(const std::vector<ZZDConsoleLog>& messages);
  std::string line() const;
};

}  // namespace zozod
