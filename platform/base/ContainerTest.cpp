#include "base/Container.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/AtomicFile.h"
#include "base/KeyValueStore.h"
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

// The data folder is the user's private data: its folders are 0700 and its files 0600 under the
// usual umask, and a stricter umask takes away more, never less.
TEST(ContainerTest, TheDataFolderAndItsFilesAreTheOwnersAlone) {
  auto mode = [](const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
  };
  test::ScopedTempContainer outer;
  for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077), mode_t(027)}) {
    SCOPED_TRACE(mask);
    const mode_t previous = ::umask(mask);
    const fs::path root = outer.root() / ("umask-" + std::to_string(mask)) / "farview";
    Container::setRoot(root);
    std::string error;
    ASSERT_TRUE(Container::createDirectories(&error)) << error;
    const int folderMode = int(0700 & ~mask);
    const int fileMode = int(0600 & ~mask);
    for (const fs::path& folder :
         {root, root / "Documents", root / "Library", root / "Library/Application Support",
          root / "Library/Caches", root / "Library/Preferences", root / "tmp"}) {
      EXPECT_EQ(mode(folder), folderMode) << folder;
    }
    EXPECT_EQ(mode(root.parent_path()), int(0777 & ~mask)) << "folders above are made as usual";

    const fs::path preferences = Container::preferencesDirectory() / "settings.plist";
    ASSERT_TRUE(writeFileAtomically(preferences, "first", &error)) << error;
    EXPECT_EQ(mode(preferences), fileMode);
    ASSERT_TRUE(writeFileAtomically(preferences, "replaced", &error)) << error;
    EXPECT_EQ(mode(preferences), fileMode) << "a replaced file too";

    const fs::path storeFile = Container::documentsDirectory() / "store";
    auto store = KeyValueStore::open(storeFile);
    ASSERT_TRUE(store);
    EXPECT_EQ(mode(storeFile), fileMode);
    store->close();
    ::umask(previous);
  }

  // A top folder an older version left readable to others is closed on the next start.
  const fs::path older = outer.root() / "older";
  fs::create_directories(older / "Documents");
  ::chmod((older / "Documents").c_str(), 0755);
  Container::setRoot(older);
  std::string error;
  ASSERT_TRUE(Container::createDirectories(&error)) << error;
  EXPECT_EQ(mode(older / "Documents"), 0700);
  Container::setRoot(outer.root());
}

}  // namespace
}  // namespace base
