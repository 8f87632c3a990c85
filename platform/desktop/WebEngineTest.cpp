#include "desktop/WebEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sys/DeviceFacts.h"

namespace desktop {
namespace {

constexpr char kVariable[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

std::optional<std::string> variable() {
  const char* value = std::getenv(kVariable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Without a GPU, pages are painted and shown in software; a choice the user made stays.
TEST(WebEngineTest, PagesGoWithoutGlBuffersOnlyWithoutAGpuAndTheUsersChoiceStays) {
  const std::optional<std::string> saved = variable();
  unsetenv(kVariable);
  WebEngine::prepareEnvironment();
  if (sys::DeviceFacts().hasGraphicsDevice()) {
    EXPECT_EQ(variable(), std::nullopt);
  } else {
    EXPECT_EQ(variable(), "1");
  }
  setenv(kVariable, "0", 1);
  WebEngine::prepareEnvironment();
  EXPECT_EQ(variable(), "0");
  if (saved) {
    setenv(kVariable, saved->c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

}  // namespace
}  // namespace desktop
