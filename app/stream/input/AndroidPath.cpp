#include "stream/input/AndroidPath.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace farview {
namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitRun(std::string_view s, size_t at) {
  size_t end = at;
  while (end < s.size() && isAsciiDigit(s[end])) ++end;
  return end - at;
}

// Length of the number token that starts exactly at `at`, or 0. This is what a backtracking
// matcher makes of -?\d*\.?\d+: the digits, then a point only when a digit follows it; a point
// with no digit after it is left out ("1." gives "1", "1..5" gives "1" and later ".5").
size_t numberAt(std::string_view s, size_t at) {
  size_t p = at;
  if (p < s.size() && s[p] == '-') ++p;
  size_t whole = digitRun(s, p);
  size_t afterWhole = p + whole;
  if (afterWhole < s.size() && s[afterWhole] == '.') {
    size_t fraction = digitRun(s, afterWhole + 1);
    if (fraction > 0) return afterWhole + 1 + fraction - at;
  }
  return whole > 0 ? afterWhole - at : 0;
}

// The tokens as views into `s`, so the parse allocates nothing per token.
std::vector<std::string_view> scanTokens(std::string_view s) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < s.size()) {
    if (isAsciiLetter(s[i])) {
      tokens.push_back(s.substr(i, 1));
      ++i;
      continue;
    }
    if (size_t length = numberAt(s, i)) {
      tokens.push_back(s.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  return tokens;
}

bool isCommand(std::string_view token) { return token.size() == 1 && isAsciiLetter(token[0]); }

// A token's value: a letter reads 0. A number beyond a double's range has no value (the parse
// ends there); one too small to represent reads 0. from_chars ignores the process locale, which
// GTK sets from the user's (a decimal comma would otherwise cut every coordinate short).
std::optional<double> valueOf(std::string_view token) {
  if (isCommand(token)) return 0.0;
  double value = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Below 1 in magnitude it can only have underflowed.
    std::string_view whole = token.substr(0, token.find('.'));
    if (whole.find_first_of("123456789") == std::string_view::npos) return 0.0;
    return std::nullopt;
  }
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

class Parser {
 public:
  Parser(std::string_view text, const AndroidPathOptions& options)
      : tokens_(scanTokens(text)), options_(options) {
    path_.setFillRule(options.fillRule);
  }

  gfx::Path run() {
    char command = 0;
    while (index_ < tokens_.size()) {
      if (isCommand(tokens_[index_])) command = tokens_[index_++][0];
      if (command == 0) break;
      bool relative = command >= 'a' && command <= 'z';
      if (relative && !options_.relativeCommands) break;
      bool known = true;
      switch (relative ? static_cast<char>(command - 'a' + 'A') : command) {
        case 'M':
          if (!moveGroup(relative)) return path_;
          if (!groups(2, [&](const double* v) { return lineTo(relative, v[0], v[1]); })) {
            return path_;
          }
          break;
        case 'L':
          if (!groups(2, [&](const double* v) { return lineTo(relative, v[0], v[1]); })) {
            return path_;
          }
          break;
        case 'H':
          if (!groups(1, [&](const double* v) {
                return lineTo(false, relative ? current_.x + v[0] : v[0], current_.y);
              })) {
            return path_;
          }
          break;
        case 'V':
          if (!groups(1, [&](const double* v) {
                return lineTo(false, current_.x, relative ? current_.y + v[0] : v[0]);
              })) {
            return path_;
          }
          break;
        case 'C':
          if (!groups(6, [&](const double* v) { return curveTo(relative, v); })) return path_;
          break;
        case 'Z':
          path_.close();
          current_ = subpathStart_;
          break;
        default:
          known = false;
      }
      if (!known) break;
      // Numbers the command could not take as a whole group (or any after a close) end it.
      if (index_ < tokens_.size() && !isCommand(tokens_[index_])) break;
    }
    return path_;
  }

 private:
  // Reads `count` values in order; a letter among them reads 0 and is used up.
  bool read(size_t count, double* out) {
    for (size_t k = 0; k < count; ++k) {
      auto value = valueOf(tokens_[index_++]);
      if (!value) return false;
      out[k] = *value;
    }
    return true;
  }

  size_t remaining() const { return tokens_.size() - index_; }

  // Reads groups while a whole group remains (every token counts, letters too) and the group
  // starts on a number. False when the parse must end.
  template <class Draw>
  bool groups(size_t size, Draw draw) {
    double values[6];
    while (remaining() >= size && !isCommand(tokens_[index_])) {
      if (!read(size, values) || !draw(values)) return false;
    }
    return true;
  }

  bool moveGroup(bool relative) {
    if (remaining() < 2) return false;
    double v[2];
    if (!read(2, v)) return false;
    gfx::Point p =
        relative ? gfx::Point{current_.x + v[0], current_.y + v[1]} : gfx::Point{v[0], v[1]};
    if (!finite(p)) return false;
    path_.moveTo(p);
    current_ = subpathStart_ = p;
    return true;
  }

  static bool finite(gfx::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

  // A segment before any move starts at the origin, where the current point begins.
  void ensureStart() {
    if (!path_.currentPoint()) path_.moveTo(current_);
  }

  bool lineTo(bool relative, double x, double y) {
    gfx::Point p = relative ? gfx::Point{current_.x + x, current_.y + y} : gfx::Point{x, y};
    if (!finite(p)) return false;
    ensureStart();
    path_.lineTo(p);
    current_ = p;
    return true;
  }

  bool curveTo(bool relative, const double* v) {
    gfx::Point base = relative ? current_ : gfx::Point{0, 0};
    gfx::Point c1{base.x + v[0], base.y + v[1]}, c2{base.x + v[2], base.y + v[3]},
        end{base.x + v[4], base.y + v[5]};
    if (!finite(c1) || !finite(c2) || !finite(end)) return false;
    ensureStart();
    path_.cubicTo(c1, c2, end);
    current_ = end;
    return true;
  }

  std::vector<std::string_view> tokens_;
  AndroidPathOptions options_;
  size_t index_ = 0;
  gfx::Point current_{0, 0};
  gfx::Point subpathStart_{0, 0};
  gfx::Path path_;
};

}  // namespace

gfx::Path BezierPathFromAndroidPath(std::string_view path, AndroidPathOptions options) {
  return Parser(path, options).run();
}

gfx::Path TouchVirtualMouseEvenOddBezierPathFromAndroidPath(std::string_view path) {
  return BezierPathFromAndroidPath(path, {.fillRule = gfx::FillRule::kEvenOdd});
}

std::vector<std::string> TouchVirtualMousePathTokens(std::string_view path) {
  std::vector<std::string> tokens;
  for (std::string_view token : scanTokens(path)) tokens.emplace_back(token);
  return tokens;
}

bool TouchVirtualMouseTokenIsCommand(std::string_view token) { return isCommand(token); }

}  // namespace farview
