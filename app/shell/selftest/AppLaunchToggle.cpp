/*
 * Looks up debug settings by key in three places, in a fixed order: launch arguments, environment,
 * user defaults. The switch, text and host OS lookups each scan the arguments themselves, since
 * they differ in what a dashed key without a value means: on, nothing, or keep looking. The number
 * lookup builds on the text lookup. Nothing is cached, so each call sees the current arguments and
 * environment.
 */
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

// An empty text counts as on, which matters for an empty argument after the dashed key; an empty
// environment variable does not get this far. The whole text is compared, so "00" is on.
bool parseToggleValue(std::string_view value) {
  if (value.empty()) return true;
  const std::string upper = base::toUpper(value);
  return upper != "0" && upper != "NO" && upper != "FALSE" && upper != "OFF";
}

// A setting's value when no launch argument gives one: a non-empty environment variable, else the
// user defaults' text.
std::optional<std::string> environmentThenUserDefaults(std::string_view key) {
  std::optional<std::string> environment = base::ProcessInfo::processInfo().environmentValue(key);
  if (environment && !environment->empty()) return environment;
  return base::UserDefaults::standardUserDefaults()->stringForKey(key);
}

}  // namespace

bool AppLaunchToggleEnabledForKey(std::string_view key) {
  // Without this check the dashed form would be a bare "-", and an argument "-" would match it.
  if (key.empty()) return false;

  const std::vector<std::string> arguments = base::ProcessInfo::processInfo().arguments();
  const std::string dashed = "-" + std::string(key);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != dashed) continue;
    // The end-of-list test must come first, as it guards the read of arguments[i + 1].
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
    // A negative number looks like another switch here, so "-5" after the key gives no value, and
    // neither the environment nor the user defaults are asked.
    if (i + 1 == arguments.size() || arguments[i + 1].starts_with('-')) return std::nullopt;
    return arguments[i + 1];
  }
  return environmentThenUserDefaults(key);
}

std::optional<double> AppLaunchNumberForKey(std::string_view key) {
  const std::optional<std::string> text = AppLaunchValueForKey(key);
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char* end = text->data() + text->size();
  // The parse ignores the locale and skips no blanks. "1.5" is used up to its end and accepted;
  // "1s" stops at the "s" and is refused; "inf" parses but is not finite; a number too large for a
  // double comes back as an error.
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

int64_t AppLaunchComputerKeyboardSelfTestHostOS() {
  const std::string key = ComputerKeyboardSelfTestHostOS;
  std::optional<std::string> value;

  // Unlike AppLaunchValueForKey, a dashed key without a usable value falls through to the
  // environment and the user defaults.
  const std::vector<std::string> arguments = base::ProcessInfo::processInfo().arguments();
  const std::string dashed = "-" + key;
  // The bound keeps i + 1 valid, so a dashed key in last place is passed over. An unusable key
  // does not end the search either: with "-K", "-x", "-K", "mac" for a key K, the first pair is
  // skipped and "mac" is taken.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == dashed && !arguments[i + 1].starts_with('-')) {
      value = arguments[i + 1];
      break;
    }
  }
  // An empty argument is still a value, so it stops the fallthrough and ends as 3.
  if (!value) value = environmentThenUserDefaults(key);

  const std::string lower = base::toLower(value.value_or(""));
  // The two tests are joined before the choice is made: "MacOS" becomes "macos" and gives 2, while
  // "22" neither contains "mac" nor equals "2" and gives 3.
  return lower.find("mac") != std::string::npos || lower == "2" ? 2 : 3;
}

}  // namespace farview
