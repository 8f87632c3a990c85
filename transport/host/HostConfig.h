// How the synthetic host behaves for one service id: the outcome of the handshake, the picture it
// streams, the simulated link and the faults it injects. README.md lists every key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolink {

enum class CodecChoice { Auto, H264, Hevc };
enum class CursorFault { None, Oversized, Negative };

struct HostConfig {
  // Handshake.
  std::optional<std::string> code;  // the verification code the host expects; unset: any
  bool offline = false;
  uint32_t pathEvent = 0x1003;  // 0x1003 direct, 0x1001 or 0x1002 through a relay
  uint32_t hostOs = 3;          // 3 Windows, 2 macOS
  std::string hostName = "Farview demo host";
  int handshakeMs = 100;

  // Media. Zero takes the value from the connect record.
  CodecChoice codec = CodecChoice::Auto;
  int width = 0;
  int height = 0;
  int fps = 0;  // when set, also the ceiling for later frame-rate requests
  // An Annex-B H.264 file looped at the frame rate in place of the drawn desktop.
  std::string replayPath;

  // Simulated link.
  double rttMs = 12;
  double jitterMs = 3;
  double packetLossPercent = 0;

  // Faults.
  double closeAfterSeconds = 0;
  double linkLossAfterSeconds = 0;
  double frameLossPercent = 0;
  uint32_t corruptFrame = 0;
  // Test tooling: a host that ignores key-frame requests and sends a key frame every N frames.
  int keyFrameEvery = 0;
  CursorFault cursorFault = CursorFault::None;
  int audioBurstMs = 0;

  // Diagnostics: a "host-state {json}" log line after every batch of applied input.
  bool logState = false;
  // Test tooling: the host-state JSON, rewritten after every batch of input and at the close.
  std::string stateFile;

  // Problems met while reading the configuration, logged once the session runs.
  std::vector<std::string> warnings;

  // Sets one key from its text form; false (with a warning) for an unknown key or a bad value.
  bool set(std::string_view key, std::string_view value);

  // Applies the words of a service id (split at anything not a letter or digit): "offline",
  // "relay1", "relay2" and "mac".
  void applyServiceWords(std::string_view serviceId);

  // Applies a configuration file's text: "key = value" lines at the top apply to every service,
  // lines after "[service ID]" only to that service id; "#" starts a comment.
  void applyFile(std::string_view text, std::string_view serviceId);

  // Applies FERROLINK_HOST_<KEY> variables (the key in upper case) from the environment.
  void applyEnvironment();

  // Defaults, then the service id's words, then the file named by FERROLINK_HOST_CONFIG, then
  // the environment.
  static HostConfig load(std::string_view serviceId);
};

}  // namespace ferrolink
