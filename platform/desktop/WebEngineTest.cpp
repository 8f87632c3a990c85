#include "desktop/WebEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sys/DeviceFacts.h"

namespace desktop {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Without a GPU, pages are painted and shown in software and GTK leaves GL alone; a choice the
// user made stays.
TEST(WebEngineTest, SoftwareSettingsOnlyWithoutAGpuAndTheUsersChoiceStays) {
  const bool gpu = sys::DeviceFacts().hasGraphicsDevice();
  for (const auto& [name, value] : WebEngine::kSoftwareEnvironment) {
    SCOPED_TRACE(name);
    const std::optional<std::string> saved = variable(name);
    unsetenv(name);
    WebEngine::prepareEnvironment();
    EXPECT_EQ(variable(name), gpu ? std::nullopt : std::optional<std::string>(value));
    setenv(name, "users-own", 1);
    WebEngine::prepareEnvironment();
    EXPECT_EQ(variable(name), "users-own");
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

}  // namespace
}  // namespace desktop
