#include "HostConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

namespace ferrolink {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<double> parseNumber(std::string_view s, double min, double max) {
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < min ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> parseBool(std::string_view s) {
  std::string v = lower(s);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return std::nullopt;
}

using Setter = std::function<bool(HostConfig&, std::string_view)>;

Setter number(double HostConfig::*field, double min, double max) {
  return [=](HostConfig& c, std::string_view v) {
    auto n = parseNumber(v, min, max);
    if (n) c.*field = *n;
    return n.has_value();
  };
}

Setter integer(int HostConfig::*field, int min, int max) {
  return [=](HostConfig& c, std::string_view v) {
    auto n = parseNumber(v, min, max);
    if (!n || *n != std::floor(*n)) return false;
    c.*field = static_cast<int>(*n);
    return true;
  };
}

const std::vector<std::pair<std::string, Setter>>& keys() {
  static const auto* table = new std::vector<std::pair<std::string, Setter>>{
      {"code",
       [](HostConfig& c, std::string_view v) {
         c.code = std::string(v);
         return true;
       }},
      {"offline",
       [](HostConfig& c, std::string_view v) {
         auto b = parseBool(v);
         if (b) c.offline = *b;
         return b.has_value();
       }},
      {"path",
       [](HostConfig& c, std::string_view v) {
         std::string p = lower(v);
         if (p == "direct")
           c.pathEvent = 0x1003;
         else if (p == "relay1")
           c.pathEvent = 0x1001;
         else if (p == "relay2")
           c.pathEvent = 0x1002;
         else
           return false;
         return true;
       }},
      {"host_os",
       [](HostConfig& c, std::string_view v) {
         auto n = parseNumber(v, 0, 0xffff);
         if (n) c.hostOs = static_cast<uint32_t>(*n);
         return n.has_value();
       }},
      {"host_name",
       [](HostConfig& c, std::string_view v) {
         c.hostName = std::string(v);
         return true;
       }},
      {"handshake_ms", integer(&HostConfig::handshakeMs, 0, 60000)},
      {"codec",
       [](HostConfig& c, std::string_view v) {
         std::string p = lower(v);
         if (p == "auto")
           c.codec = CodecChoice::Auto;
         else if (p == "h264")
           c.codec = CodecChoice::H264;
         else if (p == "hevc")
           c.codec = CodecChoice::Hevc;
         else
           return false;
         return true;
       }},
      {"width", integer(&HostConfig::width, 0, 4096)},
      {"height", integer(&HostConfig::height, 0, 4096)},
      {"fps", integer(&HostConfig::fps, 0, 240)},
      {"replay",
       [](HostConfig& c, std::string_view v) {
         c.replayPath = std::string(v);
         return true;
       }},
      {"rtt_ms", number(&HostConfig::rttMs, 0, 10000)},
      {"jitter_ms", number(&HostConfig::jitterMs, 0, 10000)},
      {"packet_loss", number(&HostConfig::packetLossPercent, 0, 100)},
      {"close_after", number(&HostConfig::closeAfterSeconds, 0, 86400)},
      {"link_loss_after", number(&HostConfig::linkLossAfterSeconds, 0, 86400)},
      {"frame_loss", number(&HostConfig::frameLossPercent, 0, 100)},
      {"corrupt_frame",
       [](HostConfig& c, std::string_view v) {
         auto n = parseNumber(v, 0, 0xffffffff);
         if (n) c.corruptFrame = static_cast<uint32_t>(*n);
         return n.has_value();
       }},
      {"key_frame_every", integer(&HostConfig::keyFrameEvery, 0, 100000)},
      {"cursor_fault",
       [](HostConfig& c, std::string_view v) {
         std::string p = lower(v);
         if (p == "none")
           c.cursorFault = CursorFault::None;
         else if (p == "oversized")
           c.cursorFault = CursorFault::Oversized;
         else if (p == "negative")
           c.cursorFault = CursorFault::Negative;
         else
           return false;
         return true;
       }},
      {"audio_burst_ms", integer(&HostConfig::audioBurstMs, 0, 5000)},
      {"log_state",
       [](HostConfig& c, std::string_view v) {
         auto b = parseBool(v);
         if (b) c.logState = *b;
         return b.has_value();
       }},
      {"state_file",
       [](HostConfig& c, std::string_view v) {
         c.stateFile = std::string(v);
         return true;
       }},
  };
  return *table;
}

}  // namespace

bool HostConfig::set(std::string_view key, std::string_view value) {
  std::string name = lower(trimmed(key));
  value = trimmed(value);
  for (const auto& [k, setter] : keys()) {
    if (k != name) continue;
    if (setter(*this, value)) return true;
    warnings.push_back("host config: bad value '" + std::string(value) + "' for " + name);
    return false;
  }
  warnings.push_back("host config: unknown key " + name);
  return false;
}

void HostConfig::applyServiceWords(std::string_view serviceId) {
  std::string word;
  auto flush = [&] {
    std::string w = lower(word);
    word.clear();
    if (w == "offline")
      offline = true;
    else if (w == "relay1")
      pathEvent = 0x1001;
    else if (w == "relay2")
      pathEvent = 0x1002;
    else if (w == "mac")
      hostOs = 2;
  };
  for (char c : serviceId) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  flush();
}

void HostConfig::applyFile(std::string_view text, std::string_view serviceId) {
  bool active = true;
  std::istringstream lines{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    std::string_view line = raw;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      std::string_view section = line;
      if (section.back() != ']' || section.substr(1, 8) != "service ") {
        warnings.push_back("host config: bad section on line " + std::to_string(number));
        active = false;
        continue;
      }
      active = trimmed(section.substr(9, section.size() - 10)) == serviceId;
      continue;
    }
    auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      warnings.push_back("host config: no '=' on line " + std::to_string(number));
      continue;
    }
    if (active) set(line.substr(0, equals), line.substr(equals + 1));
  }
}

void HostConfig::applyEnvironment() {
  for (const auto& entry : keys()) {
    std::string name = "FERROLINK_HOST_" + entry.first;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const char* value = std::getenv(name.c_str())) set(entry.first, value);
  }
}

HostConfig HostConfig::load(std::string_view serviceId) {
  HostConfig config;
  config.applyServiceWords(serviceId);
  if (const char* path = std::getenv("FERROLINK_HOST_CONFIG"); path && *path) {
    std::ifstream file(path);
    if (file) {
      std::stringstream text;
      text << file.rdbuf();
      config.applyFile(text.str(), serviceId);
    } else {
      config.warnings.push_back(std::string("host config: cannot read ") + path);
    }
  }
  config.applyEnvironment();
  return config;
}

}  // namespace ferrolink
