#include "desktop/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace desktop {

namespace {

// Largest side we accept, in points; beyond this no display shows the window anyway.
constexpr double kMaxSide = 16384;

std::optional<double> parseNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<gfx::Size> parseSize(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  auto w = parseNumber(text.substr(0, x));
  auto h = parseNumber(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) return std::nullopt;
  return gfx::Size(*w, *h);
}

}  // namespace

HostOptions::Parsed HostOptions::parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(args);
}

HostOptions::Parsed HostOptions::parse(const std::vector<std::string>& args) {
  Parsed parsed;
  HostOptions& o = parsed.options;
  using Setter = std::function<bool(const std::string&)>;
  auto sizeSetter = [](gfx::Size& target, bool portrait) -> Setter {
    return [&target, portrait](const std::string& value) {
      auto size = parseSize(value);
      if (!size) return false;
      // Each size is of its orientation, whichever way round it was typed.
      const double shortSide = std::min(size->width, size->height);
      const double longSide = std::max(size->width, size->height);
      target = portrait ? gfx::Size(shortSide, longSide) : gfx::Size(longSide, shortSide);
      return true;
    };
  };
  struct Valued {
    const char* name;
    Setter set;
  };
  const Valued valued[] = {
      {"--portrait-size", sizeSetter(o.portraitSize, true)},
      {"--landscape-size", sizeSetter(o.landscapeSize, false)},
      {"--scale",
       [&o](const std::string& v) {
         auto s = parseNumber(v);
         if (!s || *s < 0.25 || *s > 8) return false;
         o.scale = *s;
         return true;
       }},
      {"--screenshot",
       [&o](const std::string& v) {
         if (v.empty()) return false;
         o.screenshotPath = v;
         return true;
       }},
      {"--screenshot-after",
       [&o](const std::string& v) {
         auto s = parseNumber(v);
         if (!s || *s < 0) return false;
         o.screenshotTimes.push_back(*s);
         return true;
       }},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--fullscreen") {
      o.fullscreen = true;
      continue;
    }
    if (arg == "--touch-emulation") {
      o.touchEmulation = true;
      continue;
    }
    if (arg == "--controller-mouse") {
      o.controllerMouse = true;
      continue;
    }
    const Valued* match = nullptr;
    std::optional<std::string> value;
    for (const Valued& v : valued) {
      const std::string name = v.name;
      if (arg == name) {
        match = &v;
        if (i + 1 < args.size()) value = args[++i];
        break;
      }
      if (arg.starts_with(name + "=")) {
        match = &v;
        value = arg.substr(name.size() + 1);
        break;
      }
    }
    if (!match) {
      parsed.remaining.push_back(arg);
      continue;
    }
    if (!value) {
      if (!parsed.error) parsed.error = std::string(match->name) + " needs a value";
    } else if (!match->set(*value)) {
      if (!parsed.error) {
        parsed.error = "bad value for " + std::string(match->name) + ": '" + *value + "'";
      }
    }
  }
  std::sort(o.screenshotTimes.begin(), o.screenshotTimes.end());
  return parsed;
}

std::string HostOptions::helpText() {
  const HostOptions d;
  auto size = [](gfx::Size s) {
    auto n = [](double v) {
      std::string t = std::to_string(v);
      t.erase(t.find_last_not_of('0') + 1);
      if (!t.empty() && t.back() == '.') t.pop_back();
      return t;
    };
    return n(s.width) + "x" + n(s.height);
  };
  return "Window and input:\n"
         "  --portrait-size WxH      window size in points while a portrait screen is in front\n"
         "                           (default " +
         size(d.portraitSize) +
         ")\n"
         "  --landscape-size WxH     window size in points while a landscape screen is in front\n"
         "                           (default " +
         size(d.landscapeSize) +
         ")\n"
         "  --scale S                pixels per point, 0.25 to 8 (default 1; 2 for HiDPI)\n"
         "  --fullscreen             fill the display; screens keep their shape, centred\n"
         "  --touch-emulation        the mouse acts as a finger: the left button touches, and\n"
         "                           Ctrl+drag pinches with two fingers about the window centre\n"
         "  --controller-mouse       the mouse is a game-style mouse: a stream locks the pointer\n"
         "                           and sends raw motion (Ctrl+Alt+Shift releases it)\n"
         "Screenshots:\n"
         "  --screenshot PATH        PNG file for screenshots (default " +
         d.screenshotPath +
         ")\n"
         "  --screenshot-after SEC   save a screenshot SEC seconds after start; may be repeated,\n"
         "                           then the files are numbered (screenshot-1.png, ...)\n"
         "Other:\n"
         "  -h, --help               show this help\n"
         "While the pointer is locked (a stream captures the mouse), Ctrl+Alt+Shift releases it\n"
         "(the host does not get the chord). Released, a click on the program's own controls\n"
         "acts on them; a click on the picture captures the pointer again.\n";
}

std::string HostOptions::screenshotPathFor(size_t index) const {
  if (screenshotTimes.size() <= 1) return screenshotPath;
  const std::string number = "-" + std::to_string(index + 1);
  const size_t slash = screenshotPath.find_last_of('/');
  const size_t dot = screenshotPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1)) {
    return screenshotPath + number;
  }
  return screenshotPath.substr(0, dot) + number + screenshotPath.substr(dot);
}

}  // namespace desktop
