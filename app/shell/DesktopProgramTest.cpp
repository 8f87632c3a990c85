#include "shell/DesktopProgram.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace farview {
namespace {

TEST(DesktopProgramArgumentsTest, HostOptionsHomeAndLaunchSwitches) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> home;  // none: an error
    bool help = false;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"--home", "/tmp/fv", "--scale", "2"}, "/tmp/fv"},
      {{"--home=rel/dir"}, "rel/dir"},
      {{"-StreamVisualSelfTestEnabled", "YES", "-SomeDefault", "x"}, ""},
      {{"--help"}, "", true},
      {{"--home"}, std::nullopt},
      {{"--home="}, std::nullopt},
      {{"--homes", "x"}, std::nullopt},
      {{"--scale", "100"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string error;
    std::optional<DesktopProgram::Options> options =
        DesktopProgram::parseArguments(c.arguments, &error);
    ASSERT_EQ(options.has_value(), c.home.has_value()) << error;
    if (!options) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->home, *c.home);
    EXPECT_EQ(options->help, c.help);
  }
}

TEST(DesktopProgramArgumentsTest, HelpNamesEveryLaunchSwitchAndTheHostsOptions) {
  const std::string help = DesktopProgram::helpText();
  for (const char* needle : {"--home", "-ComputerKeyboardSelfTestEnabled",
                             "-StreamVisualSelfTestEnabled", "-KeyboardEditorSelfTestEnabled",
                             "-KeyboardPlanSettingsSelfTestEnabled", "--screenshot-after"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace farview
