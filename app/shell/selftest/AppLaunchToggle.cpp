#include "shell/selftest/AppLaunchToggle.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/ProcessInfo.h"
#include "base/Strings.h"
#include "base/UserDefaults.h"

namespace farview {
namespace {

bool parseToggleValue(std::string_view value) {
  if (value.empty()) return true;
  const std::string upper = base::toUpper(value);
  return upper != "0" && upper != "NO" && upper != "FALSE";
}

}  // namespace

bool AppLaunchToggleEnabledForKey(std::string_view key) {
  if (key.empty()) return false;

  const std::vector<std::string> arguments = base::ProcessInfo::processInfo().arguments();
  const std::string dashed = "-" + std::string(key);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != dashed) continue;
    if (i + 1 == arguments.size() || arguments[i + 1].starts_with('-')) return true;
    return parseToggleValue(arguments[i + 1]);
  }

  const std::optional<std::string> environment =
      base::ProcessInfo::processInfo().environmentValue(key);
  if (environment && !environment->empty()) return parseToggleValue(*environment);

  return base::UserDefaults::standardUserDefaults()->boolForKey(key);
}

std::optional<std::string> AppLaunchValueForKey(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const std::vector<std::string> arguments = base::ProcessInfo::processInfo().arguments();
  const std::string dashed = "-" + std::string(key);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != dashed) continue;
    if (i + 1 == arguments.size() || arguments[i + 1].starts_with('-')) return std::nullopt;
    return arguments[i + 1];
  }
  std::optional<std::string> environment = base::ProcessInfo::processInfo().environmentValue(key);
  if (environment && !environment->empty()) return environment;
  return base::UserDefaults::standardUserDefaults()->stringForKey(key);
}

std::optional<double> AppLaunchNumberForKey(std::string_view key) {
  const std::optional<std::string> text = AppLaunchValueForKey(key);
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace farview
