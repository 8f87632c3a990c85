#include "shell/selftest/AppLaunchToggle.h"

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

int64_t AppLaunchComputerKeyboardSelfTestHostOS() {
  const std::string key = ComputerKeyboardSelfTestHostOS;
  std::optional<std::string> value;

  const std::vector<std::string> arguments = base::ProcessInfo::processInfo().arguments();
  const std::string dashed = "-" + key;
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == dashed && !arguments[i + 1].starts_with('-')) {
      value = arguments[i + 1];
      break;
    }
  }
  if (!value) {
    std::optional<std::string> environment =
        base::ProcessInfo::processInfo().environmentValue(key);
    if (environment && !environment->empty()) value = std::move(environment);
  }
  if (!value) value = base::UserDefaults::standardUserDefaults()->stringForKey(key);

  const std::string lower = base::toLower(value.value_or(""));
  return lower.find("mac") != std::string::npos || lower == "2" ? 2 : 3;
}

}  // namespace farview
