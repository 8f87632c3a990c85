#include "shell/DesktopProgram.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/FolderLock.h"
#include "base/test/ScopedTempContainer.h"
#include "shell/testing/ProgramProcess.h"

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
  for (const char* needle :
       {"--home", "-ComputerKeyboardSelfTestEnabled", "-StreamVisualSelfTestEnabled",
        "-KeyboardEditorSelfTestEnabled", "-KeyboardPlanSettingsSelfTestEnabled",
        "-ComputerKeyboardSelfTestHostOS", "--screenshot-after", "-ZozodBlockMonitorEnable",
        "-ZozodBlockMonitorTimeout", "-ZozodUnexpectedTerminatingDetectionEnable",
        "-BluetoothMouseEnabled", "-BluetoothMouseDebug"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
}

// Whether `user` can reach and run the program at `path` (a clone below a folder only its owner
// may enter, as root's home is, cannot be run by anyone else).
bool userCanRun(uid_t user, const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The program as `user` can run it: the build's own, or a copy in a folder everyone may enter.
// The data-folder check comes before the program looks for anything beside it, so the copy alone
// does. Empty when neither works.
std::string programRunnableBy(uid_t user, const std::filesystem::path& copyFolder) {
  if (userCanRun(user, FARVIEW_PROGRAM)) return FARVIEW_PROGRAM;
  std::error_code error;
  std::filesystem::create_directories(copyFolder, error);
  chmod(copyFolder.c_str(), 0755);
  const std::filesystem::path copy = copyFolder / "farview";
  std::filesystem::create_hard_link(FARVIEW_PROGRAM, copy, error);
  if (error) std::filesystem::copy_file(FARVIEW_PROGRAM, copy, error);
  chmod(copy.c_str(), 0755);
  return !error && userCanRun(user, copy.string()) ? copy.string() : std::string();
}

// A data folder that cannot take files is refused before any window opens (no display is given:
// a program that went on would fail later, with another status), whether it comes from --home or
// from FARVIEW_HOME.
TEST(DesktopProgramArgumentsTest, UnusableDataFolderEndsWithOneLineAndStatus2) {
  base::test::ScopedTempContainer scratch;
  const std::filesystem::path file = scratch.root() / "a-file";
  std::ofstream(file) << "x";
  // A container made earlier, now read-only: every folder is there, none takes a file. Outside
  // the scratch folder, which only its owner may enter.
  const std::filesystem::path readOnly =
      std::filesystem::temp_directory_path() / ("farview-read-only-" + std::to_string(getpid()));
  const char* const folders[] = {"Documents",
                                 "Library/Application Support",
                                 "Library/Caches",
                                 "Library/Preferences",
                                 "tmp",
                                 "Library",
                                 ""};
  for (const char* folder : folders) std::filesystem::create_directories(readOnly / folder);
  for (const char* folder : folders) chmod((readOnly / folder).c_str(), 0555);
  constexpr uid_t kNobody = 65534;  // root writes anywhere: the check is made as a plain user
  const std::filesystem::path copyFolder =
      std::filesystem::temp_directory_path() / ("farview-program-" + std::to_string(getpid()));
  const std::string programForNobody =
      geteuid() == 0 ? programRunnableBy(kNobody, copyFolder) : FARVIEW_PROGRAM;
  std::string skipped;
  const struct {
    std::string path;
    std::optional<uid_t> user;
  } cases[] = {
      {file.string(), std::nullopt}, {(file / "below").string(), std::nullopt},
      {"/proc/x", std::nullopt},     {"/dev/null", std::nullopt},
      {readOnly.string(), kNobody},
  };
  for (const auto& c : cases) {
    if (c.user && programForNobody.empty()) {
      skipped = "neither the build's program nor a copy in " + copyFolder.string() +
                " can be run as user " + std::to_string(*c.user) + ": " + c.path + " not tried";
      continue;
    }
    for (bool fromEnvironment : {false, true}) {
      SCOPED_TRACE(c.path + (fromEnvironment ? " in FARVIEW_HOME" : " with --home"));
      test::ProgramProcess::Options options;
      options.arguments = {c.user ? programForNobody : std::string(FARVIEW_PROGRAM)};
      if (!fromEnvironment) options.arguments.insert(options.arguments.end(), {"--home", c.path});
      options.environment = {{"FARVIEW_HOME", fromEnvironment ? std::optional(c.path) : "/tmp"},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"SDL_VIDEODRIVER", std::nullopt}};
      options.user = c.user;
      test::ProgramProcess program(options);
      ASSERT_TRUE(program.started());
      const std::optional<int> status = program.waitForExit(30);
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "status " << *status;
      const std::string errors = program.errors();
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      EXPECT_TRUE(errors.ends_with("\n")) << errors;
      EXPECT_NE(errors.find(c.path), std::string::npos) << errors;
    }
  }
  for (const char* folder : folders) chmod((readOnly / folder).c_str(), 0755);
  std::filesystem::remove_all(readOnly);
  std::filesystem::remove_all(copyFolder);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A data folder another running copy holds: the second start says so in one line and ends with
// status 2 before opening anything (no display needed to get there).
TEST(DesktopProgramArgumentsTest, ASecondCopyOnTheSameDataFolderEndsWithStatus2) {
  base::test::ScopedTempContainer scratch;
  const std::filesystem::path home = scratch.root() / "home";
  std::filesystem::create_directories(home);
  // The running copy's hold, through a description of this process's own.
  const int held = ::open((home / base::FolderLock::kLockFileName).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  test::ProgramProcess::Options options;
  options.arguments = {FARVIEW_PROGRAM, "--home", home.string()};
  options.environment = {{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", std::nullopt}};
  test::ProgramProcess program(options);
  ASSERT_TRUE(program.started());
  const std::optional<int> status = program.waitForExit(30);
  ::close(held);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "status " << *status;
  const std::string errors = program.errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("another running Farview is using " + home.string()), std::string::npos)
      << errors;
}

}  // namespace
}  // namespace farview
