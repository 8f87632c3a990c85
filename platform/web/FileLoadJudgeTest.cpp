#include "web/FileLoadJudge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace web {
namespace {

namespace fs = std::filesystem;

class FileLoadJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("farview-file-judge-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "page/sub");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "page/own.js") << "own";
    std::ofstream(root_ / "page/sub/deep.js") << "deep";
    std::ofstream(root_ / "outside/x.js") << "x";
    fs::create_symlink("../outside/x.js", root_ / "page/link.js");
    fs::create_directory_symlink("../outside", root_ / "page/linked");
    fs::create_symlink("own.js", root_ / "page/alias.js");
    fs::create_directory_symlink("sub", root_ / "page/inner");
    // A link inside that leads to a link out: its own address never names the way out.
    fs::create_directory_symlink("linked", root_ / "page/hop");
    // The folder named through a link of its own, as a page may be loaded.
    fs::create_directory_symlink("page", root_ / "named");
    folders_ = {*confinedFolder(root_ / "named")};
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string url(const std::string& path) const { return "file://" + (root_ / path).string(); }

  fs::path root_;
  std::vector<ConfinedFolder> folders_;
};

TEST_F(FileLoadJudgeTest, ALoadIsJudgedByTheFileItReaches) {
  struct Case {
    std::string url;
    bool refused;
  };
  const Case cases[] = {
      {url("named/own.js"), false},
      {url("page/own.js"), false},  // the folder's own real name
      {url("named/sub/deep.js"), false},
      {url("named/alias.js"), false},  // a link that stays inside
      {url("named/inner/deep.js"), false},
      {url("named/inner/../own.js"), false},  // ".." after a link inside: the system's resolution
      {url("named/link.js"), true},
      {url("named/.//link.js"), true},
      {url("named/sub/../link.js"), true},
      {url("named//link.js"), true},
      {url("named/%6Cink.js"), true},
      {url("named/link.js?x#y"), true},
      {"file://localhost" + (root_ / "named/link.js").string(), true},
      {url("named/linked/x.js"), true},
      {url("named/hop/x.js"), true},
      {url("named/missing.js"), true},  // nothing to judge it by
      // Outside the folder by its address: other rules' business.
      {url("outside/x.js"), false},
      {"http://example.com/named/link.js", false},
      {"data:text/plain,x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leavesConfinedFolder(c.url, folders_), c.refused) << c.url;
  }
  EXPECT_FALSE(leavesConfinedFolder(url("named/link.js"), {})) << "nothing confined";
}

// A page process in a sandbox may not see the link that names the folder, only its target: the
// rest of the address is resolved from there.
TEST_F(FileLoadJudgeTest, AFolderSeenOnlyByItsResolvedPathIsJudgedFromThere) {
  const std::vector<ConfinedFolder> unseen = {
      {root_ / "unmounted", fs::canonical(root_ / "page")}};
  struct Case {
    std::string url;
    bool refused;
  };
  const Case cases[] = {
      {url("unmounted/own.js"), false},
      {url("unmounted/.//own.js"), false},
      {url("unmounted/inner/../own.js"), false},
      {url("unmounted/sub/deep.js"), false},
      {url("unmounted/link.js"), true},
      {url("unmounted/.//link.js"), true},
      {url("unmounted/hop/x.js"), true},
      {url("unmounted/missing.js"), true},
      {url("unmounted/../unmounted/own.js"), true},  // ".." through a link it cannot see
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leavesConfinedFolder(c.url, unseen), c.refused) << c.url;
  }
}

TEST_F(FileLoadJudgeTest, ALinkIsJudgedAtTheTimeOfTheLoad) {
  fs::create_symlink("../outside/x.js", root_ / "page/later.js");
  EXPECT_TRUE(leavesConfinedFolder(url("named/later.js"), folders_));
  fs::remove(root_ / "page/later.js");
  fs::create_symlink("own.js", root_ / "page/later.js");
  EXPECT_FALSE(leavesConfinedFolder(url("named/later.js"), folders_));
}

TEST(FilePathOfURLTest, DecodesFileAddressesOnly) {
  EXPECT_EQ(filePathOfURL("file:///a/b%20c/%E4%BD%A0.js?q#f"), fs::path("/a/b c/你.js"));
  EXPECT_EQ(filePathOfURL("FILE://LOCALHOST/a"), fs::path("/a"));
  EXPECT_EQ(filePathOfURL("file:///a%2Fb"), fs::path("/a/b"));
  for (const char* bad :
       {"file://host/a", "file:///a%00b", "file:///a%2", "file:///a%zz", "http://x/a", "file:"}) {
    EXPECT_EQ(filePathOfURL(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace web
