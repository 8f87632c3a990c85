#include "base/UserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/AtomicFile.h"
#include "base/Container.h"
#include "base/PropertyList.h"
#include "base/SetAside.h"
#include "base/test/CleanChild.h"
#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path file() const { return Container::preferencesDirectory() / "test.plist"; }
  std::optional<Value> onDisk() const {
    std::optional<std::string> bytes = readFile(file());
    return bytes ? PropertyList::parse(*bytes) : std::nullopt;
  }

  test::ScopedTempContainer container_;
};

TEST_F(UserDefaultsTest, RoundTripsEveryTypeThroughTheFile) {
  {
    UserDefaults defaults(file());
    defaults.setString("s", "h\xC3\xA9llo");
    defaults.setInteger("i", -42);
    defaults.setDouble("d", 0.25);
    defaults.setBool("b", true);
    defaults.setData("data", std::string("\0\1\xFF", 3));
    defaults.setObject("a", Value{1, "two"});
    defaults.setObject("o", Value{{"k", {{"n", 1}}}});
    defaults.setString("gone", "x");
    defaults.removeObjectForKey("gone");
  }
  UserDefaults reread(file());
  EXPECT_EQ(reread.stringForKey("s"), "h\xC3\xA9llo");
  EXPECT_EQ(reread.integerForKey("i"), -42);
  EXPECT_EQ(reread.doubleForKey("d"), 0.25);
  EXPECT_TRUE(reread.boolForKey("b"));
  EXPECT_EQ(reread.dataForKey("data"), std::string("\0\1\xFF", 3));
  EXPECT_EQ(reread.arrayForKey("a"), (Value{1, "two"}));
  EXPECT_EQ(reread.dictionaryForKey("o"), (Value{{"k", {{"n", 1}}}}));
  EXPECT_EQ(reread.objectForKey("gone"), std::nullopt);
  EXPECT_EQ(onDisk()->size(), 7u);
}

TEST_F(UserDefaultsTest, GettersConvertLikeThePlatform) {
  UserDefaults defaults(file());
  defaults.registerDefaults(Value{
      {"text", "12abc"},
      {"yes", "YES"},
      {"trueWord", " true"},
      {"no", "no"},
      {"real", 2.9},
      {"flag", true},
      {"list", {1}},
      {"whole", 5.0},
  });
  EXPECT_EQ(defaults.integerForKey("text"), 12);
  EXPECT_EQ(defaults.doubleForKey("text"), 12);
  EXPECT_TRUE(defaults.boolForKey("text"));
  EXPECT_TRUE(defaults.boolForKey("yes"));
  EXPECT_TRUE(defaults.boolForKey("trueWord"));
  EXPECT_FALSE(defaults.boolForKey("no"));
  EXPECT_EQ(defaults.integerForKey("real"), 2);
  EXPECT_EQ(defaults.stringForKey("real"), "2.9");
  EXPECT_EQ(defaults.stringForKey("whole"), "5");
  EXPECT_EQ(defaults.integerForKey("flag"), 1);
  EXPECT_EQ(defaults.stringForKey("flag"), std::nullopt);
  EXPECT_EQ(defaults.stringForKey("list"), std::nullopt);
  EXPECT_EQ(defaults.dictionaryForKey("list"), std::nullopt);
  EXPECT_EQ(defaults.dataForKey("text"), std::nullopt);
  EXPECT_EQ(defaults.integerForKey("missing"), 0);
  EXPECT_FALSE(defaults.boolForKey("missing"));
}

TEST_F(UserDefaultsTest, LaunchArgumentsWinAndAreNeverStored) {
  {
    UserDefaults stored(file());
    stored.setBool("Flag", false);
  }
  UserDefaults defaults(file(), {"farview", "-Flag", "YES", "-Count", "-3", "-Lonely", "-Other",
                                 "x", "stray", "-Last"});
  EXPECT_TRUE(defaults.boolForKey("Flag"));
  EXPECT_EQ(defaults.integerForKey("Count"), -3);
  EXPECT_EQ(defaults.objectForKey("Lonely"), std::nullopt);
  EXPECT_EQ(defaults.stringForKey("Other"), "x");
  EXPECT_EQ(defaults.objectForKey("Last"), std::nullopt);

  defaults.setBool("Flag", false);
  defaults.setString("Other", "stored");
  EXPECT_TRUE(defaults.boolForKey("Flag"));
  EXPECT_EQ(defaults.stringForKey("Other"), "x");
  EXPECT_EQ(*onDisk(), (Value{{"Flag", false}, {"Other", "stored"}}));
  EXPECT_FALSE(UserDefaults(file()).boolForKey("Flag"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreOnlyAFallback) {
  UserDefaults defaults(file());
  defaults.registerDefaults(Value{{"volume", 80}, {"ignored", nullptr}});
  EXPECT_EQ(defaults.integerForKey("volume"), 80);
  EXPECT_EQ(defaults.objectForKey("ignored"), std::nullopt);
  defaults.setInteger("volume", 20);
  EXPECT_EQ(defaults.integerForKey("volume"), 20);
  defaults.removeObjectForKey("volume");
  EXPECT_EQ(defaults.integerForKey("volume"), 80);
  EXPECT_EQ(*onDisk(), Value::object());
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
  ASSERT_TRUE(writeFileAtomically(file(), "<plist><dict><key>a</key><string>x"));
  UserDefaults defaults(file());
  EXPECT_EQ(defaults.objectForKey("a"), std::nullopt);
  defaults.setInteger("n", 1);
  EXPECT_EQ(*onDisk(), (Value{{"n", 1}}));
}

// A preferences file the app cannot read is kept aside, not left to fail at every launch or to be
// overwritten by the next setting.
TEST_F(UserDefaultsTest, UnreadableFileIsSetAside) {
  using namespace std::string_literals;
  std::string binaryNul = *PropertyList::toBinary(Value{{"a", "xQy"}});
  binaryNul[binaryNul.find("xQy") + 1] = '\0';
  std::string binaryBad = *PropertyList::toBinary(Value{{"a", "xQy"}});
  binaryBad[binaryBad.find("xQy") + 1] = '\xFF';
  const std::string damaged[] = {
      "<plist><dict><key>a</key><string>x\0y</string></dict></plist>"s,
      binaryNul,
      binaryBad,
      "<plist><dict><key>a</key><string>x\xFFy</string></dict></plist>",
      "<plist><array><string>not a dictionary</string></array></plist>",
  };
  // Every damage event keeps its own copy (the newest few), each as it was.
  auto copies = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      if (entry.path().filename().string().starts_with(file().filename().string() + ".damaged-")) {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  size_t events = 0;
  for (const std::string& bytes : damaged) {
    ASSERT_TRUE(writeFileAtomically(file(), bytes));
    UserDefaults defaults(file());
    ++events;
    EXPECT_EQ(defaults.objectForKey("a"), std::nullopt);
    EXPECT_FALSE(fs::exists(file())) << testing::PrintToString(bytes);
    ASSERT_EQ(copies().size(), std::min(events, kSetAsideCopiesKept));
    EXPECT_EQ(readFile(copies().back()), bytes) << "kept as it was";
    defaults.setString("a", "fresh");
    EXPECT_EQ(*onDisk(), (Value{{"a", "fresh"}}));
  }
  EXPECT_EQ(readFile(copies().front()), damaged[0]);
  ASSERT_TRUE(writeFileAtomically(file(), damaged[0]));
  UserDefaults again(file());
  EXPECT_EQ(copies().size(), kSetAsideCopiesKept);
  EXPECT_EQ(readFile(copies().front()), damaged[1]) << "the oldest copy goes first";
  EXPECT_EQ(readFile(copies().back()), damaged[0]);
  // An empty file is only empty.
  const size_t before = copies().size();
  ASSERT_TRUE(writeFileAtomically(file(), ""));
  UserDefaults empty(file());
  EXPECT_EQ(copies().size(), before);
}

const bool openChildRegistered =
    test::registerCleanChild("defaults/open", [](const std::string& path, int) {
      UserDefaults defaults(path);
      if (defaults.objectForKey("a")) return 2;
      defaults.setString("a", "saved");
      return defaults.synchronize() ? 0 : 3;
    });

// Something in the preferences' place that is no preferences file (huge, endless, a folder, a
// FIFO) is set aside at once with one line, never read whole or waited on; settings then save.
TEST_F(UserDefaultsTest, AHugeEndlessOrSpecialFileIsSetAsideAndSettingsStillSave) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a 2 GB sparse file",
       [](const fs::path& at) {
         ASSERT_TRUE(writeFileAtomically(at, "<plist><dict/></plist>"));
         fs::resize_file(at, uintmax_t{2} << 30);
       }},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code error;
    fs::remove_all(file().parent_path(), error);
    fs::create_directories(file().parent_path());
    c.make(file());
    // A child bounds the wait: a read without bounds would hang or eat the memory.
    const test::CleanChildResult result = test::runCleanChild("defaults/open", file().string(), 60);
    ASSERT_FALSE(result.hung);
    ASSERT_EQ(result.signal, 0);
    ASSERT_EQ(result.exitCode, 0);
    // Set aside, as it was; the settings saved in its place.
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      copies += entry.path().filename().string().starts_with("test.plist.damaged-");
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(onDisk(), (Value{{"a", "saved"}}));
  }
  // The one line, said in the process that met it.
  fs::remove_all(file().parent_path());
  fs::create_directories(file());
  testing::internal::CaptureStderr();
  { UserDefaults defaults(file()); }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("is a folder; moved aside to"), std::string::npos) << said;
}

TEST_F(UserDefaultsTest, WritesReplaceTheFileAtomically) {
  UserDefaults defaults(file());
  defaults.setString("seed", "x");
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      std::optional<Value> value = onDisk();
      if (!value || !value->contains("seed")) ++torn;
    }
  });
  std::string payload(4096, 'p');
  for (int i = 0; i < 200; ++i) defaults.setString("payload", payload + std::to_string(i));
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Nothing is left behind besides the file itself.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(file().parent_path())) {
    ++entries;
    EXPECT_EQ(entry.path(), file());
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(UserDefaultsTest, FailedWriteIsKeptAndRetriedBySynchronize) {
  fs::path dir = container_.root() / "later";
  UserDefaults defaults(dir / "test.plist");
  defaults.setString("k", "v");  // the folder does not exist yet
  EXPECT_EQ(defaults.stringForKey("k"), "v");
  EXPECT_FALSE(defaults.synchronize());
  fs::create_directories(dir);
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults(dir / "test.plist").stringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  UserDefaults defaults(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&defaults, t] {
      for (int i = 0; i < 25; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        defaults.setInteger(key, i);
        EXPECT_EQ(defaults.integerForKey(key), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(onDisk()->size(), 100u);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheContainersPreferences) {
  auto standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard->file().parent_path(), Container::preferencesDirectory());
  EXPECT_EQ(standard->file().extension(), ".plist");
  EXPECT_EQ(UserDefaults::standardUserDefaults(), standard);
  standard->setString("where", "outer");
  {
    test::ScopedTempContainer other;
    auto fresh = UserDefaults::standardUserDefaults();
    EXPECT_NE(fresh, standard);
    EXPECT_EQ(fresh->objectForKey("where"), std::nullopt);
  }
  EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("where"), "outer");
}

}  // namespace
}  // namespace base
