#include "base/Container.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ContainerTest, TempContainerCreatesEveryFolderAndCleansUp) {
  fs::path root;
  {
    test::ScopedTempContainer container;
    root = container.root();
    EXPECT_EQ(Container::root(), root);
    struct Case {
      fs::path actual;
      const char* relative;
    } cases[] = {
        {Container::documentsDirectory(), "Documents"},
        {Container::libraryDirectory(), "Library"},
        {Container::applicationSupportDirectory(), "Library/Application Support"},
        {Container::cachesDirectory(), "Library/Caches"},
        {Container::preferencesDirectory(), "Library/Preferences"},
        {Container::temporaryDirectory(), "tmp"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(c.actual, root / c.relative);
      EXPECT_TRUE(fs::is_directory(c.actual)) << c.actual;
    }
  }
  EXPECT_FALSE(fs::exists(root));
  EXPECT_NE(Container::rootOverride(), root);
}

TEST(ContainerTest, DefaultRootFollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv farview("FARVIEW_HOME", nullptr);
    {
      ScopedEnv xdg("XDG_DATA_HOME", nullptr);
      EXPECT_EQ(Container::defaultRoot(), fs::path("/home/tester/.local/share/farview"));
    }
    {
      ScopedEnv xdg("XDG_DATA_HOME", "/data");
      EXPECT_EQ(Container::defaultRoot(), fs::path("/data/farview"));
    }
    {
      ScopedEnv xdg("XDG_DATA_HOME", "relative/data");  // must be ignored
      EXPECT_EQ(Container::defaultRoot(), fs::path("/home/tester/.local/share/farview"));
    }
  }
  ScopedEnv xdg("XDG_DATA_HOME", "/data");
  ScopedEnv farview("FARVIEW_HOME", "/srv/fv");
  EXPECT_EQ(Container::defaultRoot(), fs::path("/srv/fv"));
}

TEST(ContainerTest, SetRootWinsOverTheEnvironmentAndNests) {
  test::ScopedTempContainer outer;
  {
    test::ScopedTempContainer inner;
    EXPECT_EQ(Container::root(), inner.root());
  }
  EXPECT_EQ(Container::root(), outer.root());

  fs::path explicitRoot = outer.root() / "chosen";
  Container::setRoot(explicitRoot);
  EXPECT_EQ(Container::cachesDirectory(), explicitRoot / "Library/Caches");
  EXPECT_TRUE(fs::is_directory(explicitRoot / "tmp"));
  Container::setRoot(outer.root());
}

TEST(ContainerTest, GroupFolderLiesUnderTheRootAndIsNeverMade) {
  test::ScopedTempContainer container;
  const fs::path group = Container::applicationGroupDirectory("group.example.helpers");
  EXPECT_EQ(group, container.root() / "Shared/AppGroup/group.example.helpers");
  EXPECT_FALSE(fs::exists(group));
  for (const char* id : {"", ".", "..", "a/b", "../x", "/abs"}) {
    EXPECT_TRUE(Container::applicationGroupDirectory(id).empty()) << id;
  }
  EXPECT_TRUE(Container::applicationGroupDirectory(std::string("a\0b", 3)).empty());
}

TEST(ContainerTest, UnusableRootIsReported) {
  test::ScopedTempContainer container;
  fs::path blocker = container.root() / "file";
  { std::ofstream(blocker) << "x"; }
  Container::setRoot(blocker);
  std::string error;
  EXPECT_FALSE(Container::createDirectories(&error));
  EXPECT_NE(error.find("Documents"), std::string::npos) << error;
  Container::setRoot(container.root());
}

}  // namespace
}  // namespace base
