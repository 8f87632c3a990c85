/*
 * Pins down how the command line becomes HostOptions. Parsing yields the options, the arguments it
 * did not take, and an error that is set only on failure, so each test checks the error before
 * relying on the rest. The later tests cover the naming of screenshot files and the help text,
 * which need no parsing.
 */
#include "desktop/HostOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(HostOptionsTest, ReadsTheHostsOptionsAndLeavesTheRestForTheProgram) {
  auto parsed = HostOptions::parse({"--landscape-size", "1920x1080", "--portrait-size=1000x500",
                                    "--scale", "2", "--fullscreen", "--touch-emulation",
                                    "--controller-mouse", "--screenshot=/tmp/s.png", "--screenshot-after", "5",
                                    "--screenshot-after=1.5", "--selftest", "1001", "-h"});
  // The message dereferences the error only when the assertion fails, that is, when there is one.
  ASSERT_FALSE(parsed.error) << *parsed.error;
  const HostOptions& o = parsed.options;
  EXPECT_EQ(o.landscapeSize, gfx::Size(1920, 1080));
  // Given as 1000x500, the sides are swapped to put the shorter one across.
  EXPECT_EQ(o.portraitSize, gfx::Size(500, 1000)) << "a portrait size is portrait either way";
  EXPECT_EQ(o.scale, 2);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(o.touchEmulation);
  EXPECT_TRUE(o.controllerMouse);
  EXPECT_TRUE(o.help);
  EXPECT_EQ(o.screenshotPath, "/tmp/s.png");
  EXPECT_THAT(o.screenshotTimes, ElementsAre(1.5, 5)) << "taken in time order";
  // An unrecognised option is no error: it and its value pass through in their order.
  EXPECT_THAT(parsed.remaining, ElementsAre("--selftest", "1001"));

  const HostOptions defaults = HostOptions::parse(std::vector<std::string>{}).options;
  EXPECT_GT(defaults.portraitSize.height, defaults.portraitSize.width);
  EXPECT_FALSE(defaults.controllerMouse) << "the interface's pointer serves the mouse by default";
  EXPECT_GT(defaults.landscapeSize.width, defaults.landscapeSize.height);
  EXPECT_EQ(defaults.scale, 1);
  EXPECT_FALSE(defaults.fullscreen || defaults.touchEmulation || defaults.help);
  EXPECT_TRUE(defaults.screenshotTimes.empty());
}

TEST(HostOptionsTest, RejectsMissingAndMalformedValues) {
  const std::vector<std::vector<std::string>> bad = {
      {"--scale"},
      {"--scale", "0"},
      {"--scale", "two"},
      {"--scale", "nan"},
      {"--landscape-size", "1280"},
      {"--landscape-size", "0x720"},
      {"--portrait-size", "400x"},
      {"--screenshot-after", "-1"},
      {"--screenshot="},
      {"--landscape-size", "1280x720x3"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    auto parsed = HostOptions::parse(args);
    ASSERT_TRUE(parsed.error);
    // The message must name the option without its value: "--screenshot=" is cut at the '='; with
    // no '=', find gives npos and substr keeps the whole argument.
    EXPECT_THAT(*parsed.error, HasSubstr(args[0].substr(0, args[0].find('='))));
  }
}

TEST(HostOptionsTest, NumbersScreenshotFilesOnlyWhenThereAreSeveral) {
  HostOptions o;
  o.screenshotPath = "out/shot.png";
  o.screenshotTimes = {2};
  EXPECT_EQ(o.screenshotPathFor(0), "out/shot.png");
  o.screenshotTimes = {2, 4};
  EXPECT_EQ(o.screenshotPathFor(0), "out/shot-1.png");
  EXPECT_EQ(o.screenshotPathFor(1), "out/shot-2.png");
  // Two times are still set, so index 1 gives "-2", appended at the end.
  o.screenshotPath = "my.dir/shot";
  EXPECT_EQ(o.screenshotPathFor(1), "my.dir/shot-2") << "a dot in a folder name is no extension";
}

TEST(HostOptionsTest, HelpListsEveryOption) {
  const std::string help = HostOptions::helpText();
  // The space after "--screenshot" keeps "--screenshot-after" from satisfying that entry.
  for (const char* option : {"--portrait-size", "--landscape-size", "--scale", "--fullscreen",
                             "--touch-emulation", "--controller-mouse", "--screenshot ",
                             "--screenshot-after", "--help", "Ctrl+Alt+Shift", "Ctrl+drag"}) {
    EXPECT_THAT(help, HasSubstr(option));
  }
  EXPECT_THAT(help, HasSubstr("default 390x844")) << "defaults are shown as they are";
}

}  // namespace
}  // namespace desktop
