/*
 * Checks the launch setting lookups with tables of cases, each row naming the arguments, the
 * environment variable, the stored user default and the expected result. For each row the loop
 * sets or clears all three sources before it calls the lookup, so rows do not depend on one
 * another. Arguments and environment belong to the whole process, so the fixture puts back the
 * arguments and unsets the variables after each test.
 */
#include "shell/selftest/AppLaunchToggle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ProcessInfo.h"
#include "base/UserDefaults.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"

namespace farview {
namespace {

// One of the real switch keys; the table rows spell it out again with a dash, so the two must stay
// the same.
constexpr char kKey[] = "StreamVisualSelfTestEnabled";

// Holds what the tests share: the arguments the process had before, and launchWith, which plays a
// launch by replacing arguments and environment.
class AppLaunchToggleTest : public ::testing::Test {
 protected:
  // Runs after a failed expectation too. Both keys are unset whichever one the test used;
  // unsetting a variable that is not there does no harm.
  void TearDown() override {
    unsetenv(kKey);
    unsetenv(ComputerKeyboardSelfTestHostOS);
    base::ProcessInfo::processInfo().setArguments(arguments_);
  }
  // The launch arguments (after the program) and the environment variable of the key.
  static void launchWith(std::vector<std::string> arguments,
                         const std::optional<std::string>& environment, const char* key = kKey) {
    // The lookups scan from index 0, program name included, so the list needs a first entry that
    // matches no key.
    arguments.insert(arguments.begin(), "farview");
    base::ProcessInfo::processInfo().setArguments(arguments);
    if (environment) {
      setenv(key, environment->c_str(), 1);
    } else {
      // No value means the variable is removed, not set to empty. Otherwise the value from the
      // previous row would still be there.
      unsetenv(key);
    }
  }

  base::test::ScopedTempContainer container_;
  // Filled when the fixture is built, before a test body can call launchWith, so it holds the
  // runner's own arguments.
  const std::vector<std::string> arguments_ = base::ProcessInfo::processInfo().arguments();
};

// Covers the on/off lookup: which source wins, and which texts count as off. Rows that test
// precedence give a lower source the opposite answer, so a wrong order shows up as a wrong result.
TEST_F(AppLaunchToggleTest, ArgumentThenEnvironmentThenUserDefaults) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    std::optional<std::string> environment;
    // Three states: no stored value, stored false and stored true.
    std::optional<bool> userDefault;
    bool on;
  };
  // In "dashed key last" the scan finds the key at the end of the list and returns true, though
  // the environment says "0". In "next argument is another switch" the "-NO" is not read as a
  // value, so the result is again true.
  const std::vector<Case> cases = {
      {"nothing anywhere", {}, std::nullopt, std::nullopt, false},
      {"argument NO beats the environment",
       {"-StreamVisualSelfTestEnabled", "NO"},
       "1",
       std::nullopt,
       false},
      {"dashed key last", {"-other", "-StreamVisualSelfTestEnabled"}, "0", std::nullopt, true},
      {"next argument is another switch",
       {"-StreamVisualSelfTestEnabled", "-NO"},
       "0",
       std::nullopt,
       true},
      {"argument false in any case",
       {"-StreamVisualSelfTestEnabled", "fAlSe"},
       std::nullopt,
       true,
       false},
      {"argument 0", {"-StreamVisualSelfTestEnabled", "0"}, std::nullopt, std::nullopt, false},
      {"argument off in any case",
       {"-StreamVisualSelfTestEnabled", "oFF"},
       std::nullopt,
       true,
       false},
      {"environment OFF", {}, "OFF", true, false},
      {"argument on is on", {"-StreamVisualSelfTestEnabled", "on"}, std::nullopt, false, true},
      {"argument with a value",
       {"-StreamVisualSelfTestEnabled", "2"},
       std::nullopt,
       std::nullopt,
       true},
      {"the first occurrence decides",
       {"-StreamVisualSelfTestEnabled", "no", "-StreamVisualSelfTestEnabled", "yes"},
       std::nullopt,
       std::nullopt,
       false},
      {"a value alone is no switch",
       {"StreamVisualSelfTestEnabled"},
       std::nullopt,
       std::nullopt,
       false},
      {"environment false", {}, "false", true, false},
      {"environment No", {}, "No", true, false},
      {"environment yes", {}, "yes", std::nullopt, true},
      {"environment 2", {}, "2", std::nullopt, true},
      {"a blank before the 0 keeps it on", {}, " 0", std::nullopt, true},
      {"empty environment falls through (on)", {}, "", true, true},
      {"empty environment falls through (off)", {}, "", false, false},
      {"user default on", {}, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launchWith(c.arguments, c.environment);
    auto defaults = base::UserDefaults::standardUserDefaults();
    if (c.userDefault) {
      defaults->setBool(kKey, *c.userDefault);
    } else {
      // The key is removed, not stored as false, so that the row runs with nothing stored.
      defaults->removeObjectForKey(kKey);
    }
    EXPECT_EQ(AppLaunchToggleEnabledForKey(kKey), c.on);
  }
}

// Covers the text lookup and the number made from it with the same rows, so a text that is found
// but is no number, such as "1s", is told apart from one that is not found.
TEST_F(AppLaunchToggleTest, ValuesAndNumbersInTheSameOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> environment;
    std::optional<std::string> userDefault;
    std::optional<std::string> value;
    std::optional<double> number;
  };
  // In "a switch without a value is no value" the environment holds "2", yet both results are
  // empty: the dashed key ends the search. The switch lookup would be on for the same arguments.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"argument beats the environment", {"-StreamVisualSelfTestEnabled", "1.5"}, "2",
       std::nullopt, "1.5", 1.5},
      {"a switch without a value is no value", {"-StreamVisualSelfTestEnabled", "-x"}, "2",
       std::nullopt, std::nullopt, std::nullopt},
      {"environment", {}, "0.25", "9", "0.25", 0.25},
      {"user default", {}, std::nullopt, "4", "4", 4},
      {"not a number", {}, "1s", std::nullopt, "1s", std::nullopt},
      {"not finite", {}, "inf", std::nullopt, "inf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launchWith(c.arguments, c.environment);
    auto defaults = base::UserDefaults::standardUserDefaults();
    if (c.userDefault) {
      defaults->setString(kKey, *c.userDefault);
    } else {
      defaults->removeObjectForKey(kKey);
    }
    EXPECT_EQ(AppLaunchValueForKey(kKey), c.value);
    // Exact comparison is sound here, as 1.5, 0.25 and 4 have exact double forms.
    EXPECT_EQ(AppLaunchNumberForKey(kKey), c.number);
  }
  // The last row leaves the key set up in the user defaults, but an empty key returns before any
  // source is read.
  EXPECT_EQ(AppLaunchValueForKey(""), std::nullopt);
}

// Covers the host OS lookup, where a dashed key without a usable value lets the later sources
// decide.
TEST_F(AppLaunchToggleTest, HostOSFromArgumentThenEnvironmentThenUserDefaults) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    std::optional<std::string> environment;
    // A general value, not a string, because the last rows store the numbers 2 and 3, which the
    // lookup must still read as text.
    std::optional<base::Value> userDefault;
    int64_t hostOS;
  };
  // The rows "an empty argument" and "a dashed key before -x gives no value" mark the border. The
  // empty text is taken as the value, so "mac" in the environment is ignored and the result is 3;
  // "-x" is not taken, so "MAC" is read, lower-cased, and gives 2.
  const std::vector<Case> cases = {
      {"MacOS", {"-ComputerKeyboardSelfTestHostOS", "MacOS"}, std::nullopt, std::nullopt, 2},
      {"mac", {"-ComputerKeyboardSelfTestHostOS", "mac"}, std::nullopt, std::nullopt, 2},
      {"2", {"-ComputerKeyboardSelfTestHostOS", "2"}, std::nullopt, std::nullopt, 2},
      {"win", {"-ComputerKeyboardSelfTestHostOS", "win"}, std::nullopt, std::nullopt, 3},
      {"3", {"-ComputerKeyboardSelfTestHostOS", "3"}, std::nullopt, std::nullopt, 3},
      {"an empty argument", {"-ComputerKeyboardSelfTestHostOS", ""}, "mac", std::nullopt, 3},
      {"nothing anywhere", {}, std::nullopt, std::nullopt, 3},
      {"22 is not 2", {"-ComputerKeyboardSelfTestHostOS", "22"}, std::nullopt, std::nullopt, 3},
      {"the argument beats the environment",
       {"-ComputerKeyboardSelfTestHostOS", "win"},
       "mac",
       std::nullopt,
       3},
      {"a dashed key before -x gives no value",
       {"-ComputerKeyboardSelfTestHostOS", "-x"},
       "MAC",
       std::nullopt,
       2},
      {"a dashed key last gives no value",
       {"-ComputerKeyboardSelfTestHostOS"},
       std::nullopt,
       base::Value("mac"),
       2},
      {"an empty environment falls through", {}, "", base::Value("macintosh"), 2},
      {"a stored number 2", {}, std::nullopt, base::Value(2), 2},
      {"a stored number 3", {}, std::nullopt, base::Value(3), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is passed explicitly, since launchWith would otherwise set or unset the variable of
    // the switch key.
    launchWith(c.arguments, c.environment, ComputerKeyboardSelfTestHostOS);
    // The user defaults read the arguments once, as a process does at start.
    base::test::ScopedTempContainer container;
    // Fetched inside the loop, once this row's arguments are set and its container exists; an
    // object kept from an earlier row would not fit them.
    auto defaults = base::UserDefaults::standardUserDefaults();
    if (c.userDefault) {
      defaults->setObject(ComputerKeyboardSelfTestHostOS, *c.userDefault);
    } else {
      defaults->removeObjectForKey(ComputerKeyboardSelfTestHostOS);
    }
    EXPECT_EQ(AppLaunchComputerKeyboardSelfTestHostOS(), c.hostOS);
  }
}

// The argument list is chosen so that a plain scan would succeed: "-" plus the empty key equals
// the argument "-", and the "YES" after it would turn the switch on. Only the check for an empty
// key makes the result false.
TEST_F(AppLaunchToggleTest, EmptyKeyIsOff) {
  base::ProcessInfo::processInfo().setArguments(std::vector<std::string>{"farview", "-", "YES"});
  EXPECT_FALSE(AppLaunchToggleEnabledForKey(""));
}

}  // namespace
}  // namespace farview
