#include "base/Bundle.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

namespace fs = std::filesystem;

const char kInfo[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>org.example.test</string>"
    "<key>CFBundleShortVersionString</key><string>2.3</string>"
    "<key>Build</key><integer>7</integer>"
    "</dict></plist>\n";

// A resources folder in a temporary directory.
class BundleTest : public ::testing::Test {
 protected:
  void write(const fs::path& relative, const std::string& bytes = "x") {
    fs::path file = dir_.root() / "res" / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::shared_ptr<Bundle> bundle() { return Bundle::bundleWithPath(dir_.root() / "res"); }
  fs::path res() { return dir_.root() / "res"; }

  test::ScopedTempContainer dir_;
};

TEST_F(BundleTest, ReadsInfoPlist) {
  write("Info.plist", kInfo);
  auto b = bundle();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "org.example.test");
  EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleShortVersionString"), "2.3");
  EXPECT_EQ(b->objectForInfoDictionaryKey("Build"), 7);
  EXPECT_TRUE(b->objectForInfoDictionaryKey("Missing").is_null());
}

TEST_F(BundleTest, MissingOrDamagedInfoPlistGivesAnEmptyDictionary) {
  const std::string cases[] = {
      "",
      "not a plist",
      std::string(kInfo).substr(0, 80),
      "<plist version=\"1.0\"><array><string>a</string></array></plist>",  // not a dictionary
      std::string("bplist00\xFF\xFF\xFF", 11),
  };
  {
    auto b = bundle();
    EXPECT_EQ(b, nullptr);  // no folder yet
  }
  fs::create_directories(res());
  EXPECT_EQ(bundle()->infoDictionary(), Value::object());
  for (const std::string& bytes : cases) {
    write("Info.plist", bytes);
    auto b = bundle();
    EXPECT_EQ(b->infoDictionary(), Value::object()) << bytes;
    EXPECT_EQ(b->bundleIdentifier(), "");
  }
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndFolder) {
  write("page.html");
  write("web/index.html");
  write("plans/default.json");
  write("README");
  auto b = bundle();

  EXPECT_EQ(b->pathForResource("page", "html"), res() / "page.html");
  EXPECT_EQ(b->pathForResource("page", ".html"), res() / "page.html");
  EXPECT_EQ(b->pathForResource("index", "html", "web"), res() / "web/index.html");
  EXPECT_EQ(b->pathForResource("README"), res() / "README");
  EXPECT_EQ(b->pathForResource("index", "html"), std::nullopt);
  EXPECT_EQ(b->pathForResource("page", "css"), std::nullopt);
  EXPECT_EQ(b->pathForResource("", "html"), std::nullopt);
  EXPECT_EQ(b->urlForResource("index", "html", "web"),
            "file://" + (res() / "web/index.html").string());
}

TEST_F(BundleTest, LookupsNeverLeaveTheBundle) {
  write("inside.txt");
  std::ofstream(dir_.root() / "outside.txt") << "secret";
  auto b = bundle();
  EXPECT_EQ(b->pathForResource("../outside", "txt"), std::nullopt);
  EXPECT_EQ(b->pathForResource("outside", "txt", ".."), std::nullopt);
  EXPECT_EQ(b->pathForResource((dir_.root() / "outside").string(), "txt"), std::nullopt);
  EXPECT_EQ(b->imageResource("../outside"), std::nullopt);
  EXPECT_TRUE(b->pathForResource("inside", "txt"));
}

TEST_F(BundleTest, UrlsAreEscaped) {
  write("My Page #1.html");
  auto url = bundle()->urlForResource("My Page #1", "html");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->ends_with("/res/My%20Page%20%231.html")) << *url;
}

TEST_F(BundleTest, NestedBundles) {
  write("DodiVava.bundle/Info.plist", kInfo);
  write("DodiVava.bundle/key_bg@2x.png");
  auto b = bundle();
  auto nested = b->bundleNamed("DodiVava");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->bundlePath(), res() / "DodiVava.bundle");
  EXPECT_EQ(nested->bundleIdentifier(), "org.example.test");
  EXPECT_TRUE(nested->imageResource("key_bg", 2));
  EXPECT_EQ(b->imageResource("key_bg", 2), std::nullopt);
  EXPECT_EQ(b->bundleNamed("Missing"), nullptr);
}

TEST_F(BundleTest, ImageLookupPrefersTheScreenScaleThenVectorThenLargerBitmaps) {
  write("all.png");
  write("all@2x.png");
  write("all@3x.png");
  write("all.svg");
  write("only1.png");
  write("only3@3x.png");
  write("vec.svg");
  write("vec@2x.png");
  write("icons/gear.svg");
  auto b = bundle();

  struct Case {
    const char* name;
    double screenScale;
    const char* file;  // nullptr: not found
    double scale;
    bool isVector;
  } cases[] = {
      {"all", 1, "all.png", 1, false},
      {"all", 2, "all@2x.png", 2, false},
      {"all", 3, "all@3x.png", 3, false},
      {"all", 2.4, "all@2x.png", 2, false},
      {"all", 10, "all@3x.png", 3, false},
      {"all.svg", 2, "all.svg", 2, true},
      {"all.png", 3, "all@3x.png", 3, false},
      {"only1", 3, "only1.png", 1, false},
      {"only3", 1, "only3@3x.png", 3, false},
      {"vec", 3, "vec.svg", 3, true},  // vector beats a bitmap of the wrong scale
      {"vec", 2, "vec@2x.png", 2, false},
      {"vec.png", 1, "vec@2x.png", 2, false},
      {"icons/gear", 2, "icons/gear.svg", 2, true},
      {"none", 2, nullptr, 0, false},
      {"only1.svg", 1, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    std::optional<ImageResource> found = b->imageResource(c.name, c.screenScale);
    if (!c.file) {
      EXPECT_EQ(found.has_value(), false) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name << " @" << c.screenScale;
    EXPECT_EQ(found->path, res() / c.file) << c.name << " @" << c.screenScale;
    EXPECT_EQ(found->scale, c.scale) << c.name << " @" << c.screenScale;
    EXPECT_EQ(found->isVector, c.isVector) << c.name;
  }
}

TEST_F(BundleTest, LocatesResourcesBesideOrAboveTheExecutable) {
  fs::path root = dir_.root();
  write("Info.plist", kInfo);  // <root>/res holds the marker, but is not called "resources"
  fs::create_directories(root / "src/resources");
  std::ofstream(root / "src/resources/Info.plist") << kInfo;
  fs::create_directories(root / "src/build/app/sub");
  fs::create_directories(root / "install/bin");
  fs::create_directories(root / "install/share/farview/resources");
  std::ofstream(root / "install/share/farview/resources/Info.plist") << kInfo;
  fs::create_directories(root / "bare/bin");

  EXPECT_EQ(Bundle::locateResources(root / "src/build/app/sub", ""), root / "src/resources");
  EXPECT_EQ(Bundle::locateResources(root / "src", ""), root / "src/resources");
  EXPECT_EQ(Bundle::locateResources(root / "install/bin", ""),
            root / "install/share/farview/resources");
  EXPECT_EQ(Bundle::locateResources(root / "bare/bin", ""), root / "bare/bin");
  EXPECT_EQ(Bundle::locateResources(root / "src/build", "/opt/res"), fs::path("/opt/res"));
}

TEST(MainBundleTest, TheProgramsInfoPlistIsFoundFromTheBuildTree) {
  auto main = Bundle::mainBundle();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleName"), "Farview");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString"), "0.1.0");
  EXPECT_FALSE(main->bundleIdentifier().empty());
  EXPECT_EQ(Bundle::mainBundle(), main);
}

}  // namespace
}  // namespace base
