#include "base/KeyValueStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <fstream>
#include <thread>

#include "base/Container.h"
#include "base/KeyedArchiver.h"
#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

class Profile : public Archivable {
 public:
  std::string name;
  int64_t level = 0;

  std::string archiveClassName() const override { return "Profile"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeString("name", name);
    coder.encodeInt64("level", level);
  }
  static std::shared_ptr<Profile> initWithCoder(KeyedUnarchiver& coder) {
    auto profile = std::make_shared<Profile>();
    profile->name = coder.decodeStringForKey("name").value_or("");
    profile->level = coder.decodeInt64ForKey("level");
    return profile;
  }
};

const ArchiveClassRegistry& profiles() {
  static ArchiveClassRegistry* registry = [] {
    auto* r = new ArchiveClassRegistry;
    r->registerClass("Profile", [](KeyedUnarchiver& c) { return Profile::initWithCoder(c); });
    return r;
  }();
  return *registry;
}

class KeyValueStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return container_.root() / "stores" / "test.kv"; }

  test::ScopedTempContainer container_;
};

TEST_F(KeyValueStoreTest, StoresEveryKindAndKeepsKindsApart) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->setString("kelvo018abc", "kCurrentServiceId"));
  EXPECT_TRUE(store->setString("", "empty"));
  const std::vector<uint8_t> bytes = {0, 1, 0xFF};
  EXPECT_TRUE(store->setData(bytes, "data"));
  EXPECT_TRUE(store->setInt64(-7, "int"));
  EXPECT_TRUE(store->setBool(true, "bool"));
  EXPECT_TRUE(store->setDouble(0.1, "double"));

  EXPECT_EQ(store->getStringForKey("kCurrentServiceId"), "kelvo018abc");
  EXPECT_EQ(store->getStringForKey("empty"), "");  // present and empty, not absent
  EXPECT_FALSE(store->getStringForKey("absent"));
  EXPECT_EQ(store->getDataForKey("data"), bytes);
  EXPECT_EQ(store->getInt64ForKey("int"), -7);
  EXPECT_TRUE(store->getBoolForKey("bool"));
  EXPECT_EQ(store->getDoubleForKey("double"), 0.1);

  // A getter of another kind gives its default, never the bytes of another kind.
  EXPECT_FALSE(store->getStringForKey("int"));
  EXPECT_EQ(store->getInt64ForKey("double", 99), 99);
  EXPECT_EQ(store->getDoubleForKey("kCurrentServiceId", 2.5), 2.5);

  EXPECT_EQ(store->count(), 6u);
  std::vector<std::string> keys = store->allKeys();
  EXPECT_EQ(keys, (std::vector<std::string>{"bool", "data", "double", "empty", "int",
                                            "kCurrentServiceId"}));
  EXPECT_TRUE(store->removeValueForKey("int"));
  EXPECT_TRUE(store->removeValueForKey("int"));  // already gone is fine
  EXPECT_FALSE(store->containsKey("int"));
  EXPECT_TRUE(store->containsKey("empty"));
  EXPECT_EQ(store->count(), 5u);
}

TEST_F(KeyValueStoreTest, RefusesKeysItCannotHold) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->setString("v", ""));
  EXPECT_FALSE(store->setString("v", std::string(512, 'k')));
  EXPECT_TRUE(store->setString("v", std::string(511, 'k')));
  EXPECT_EQ(store->getStringForKey(std::string(511, 'k')), "v");
  EXPECT_FALSE(store->getStringForKey(std::string(512, 'k')));
}

TEST_F(KeyValueStoreTest, ArchivedObjectsNeedTheirClassAllowed) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  Profile profile;
  profile.name = "玩家";
  profile.level = 12;
  ASSERT_TRUE(store->setObject(profile, "profile"));

  auto back = store->getObjectOfClass<Profile>("profile", {"Profile"}, profiles());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "玩家");
  EXPECT_EQ(back->level, 12);
  EXPECT_FALSE(store->getObjectOfClass<Profile>("profile", {}, profiles()));
  EXPECT_FALSE(store->getObjectOfClass<Profile>("absent", {"Profile"}, profiles()));

  const std::vector<uint8_t> garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  ASSERT_TRUE(store->setData(garbage, "profile"));
  EXPECT_FALSE(store->getObjectOfClass<Profile>("profile", {"Profile"}, profiles()));
}

TEST_F(KeyValueStoreTest, ValuesOutliveTheStoreAndOneFileIsOneStore) {
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    EXPECT_EQ(KeyValueStore::open(file()), store);
    EXPECT_EQ(KeyValueStore::open(file().parent_path() / "." / "test.kv"), store);
    ASSERT_TRUE(store->setString("kept", "key"));
    store->close();
    EXPECT_FALSE(store->getStringForKey("key"));
    EXPECT_FALSE(store->setString("lost", "key"));
  }
  auto reopened = KeyValueStore::open(file());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->getStringForKey("key"), "kept");
}

TEST_F(KeyValueStoreTest, AFileThatIsNotAStoreIsSetAsideNotFatal) {
  std::filesystem::create_directories(file().parent_path());
  {
    std::ofstream junk(file(), std::ios::binary);
    junk << std::string(64 * 1024, 'x');
  }
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->count(), 0u);
  EXPECT_TRUE(store->setString("fresh", "key"));
  std::filesystem::path aside = file();
  aside += ".damaged";
  EXPECT_EQ(std::filesystem::file_size(aside), 64u * 1024);
}

TEST_F(KeyValueStoreTest, ASetThatReturnedSurvivesTheProcessBeingKilled) {
  constexpr int kValues = 1000;
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child owns its own store; nothing is flushed or closed before the kill.
    auto store = KeyValueStore::open(file());
    if (!store) _exit(1);
    for (int i = 0; i < kValues; ++i) {
      if (!store->setString("value " + std::to_string(i), "key" + std::to_string(i))) _exit(2);
    }
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->count(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; ++i) {
    ASSERT_EQ(store->getStringForKey("key" + std::to_string(i)), "value " + std::to_string(i));
  }
  // And the file still takes writes after the killed writer.
  EXPECT_TRUE(store->setString("after", "key0"));
  EXPECT_EQ(store->getStringForKey("key0"), "after");
}

TEST_F(KeyValueStoreTest, AFullDiskFailsTheSetKeepsTheOldValuesAndTheProcess) {
  // A file size limit stands in for a full disk: it needs no privileges and no small file system.
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    auto store = KeyValueStore::open(file());
    if (!store || !store->setString("first", "kept")) _exit(10);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
    rlimit small = limit;
    small.rlim_cur = std::filesystem::file_size(file()) + 256 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(11);

    const std::string value(16 * 1024, 'v');
    int stored = 0;
    while (stored < 100 && store->setString(value, "key" + std::to_string(stored))) ++stored;
    if (stored == 0 || stored == 100) _exit(12);  // the limit was never (or always) met
    // The failed write changed nothing: the old values read back, a big rewrite fails too.
    if (store->getStringForKey("kept") != "first") _exit(13);
    for (int i = 0; i < stored; ++i) {
      if (store->getStringForKey("key" + std::to_string(i)) != value) _exit(14);
    }
    if (store->containsKey("key" + std::to_string(stored))) _exit(15);
    if (store->setString(std::string(512 * 1024, 'x'), "kept")) _exit(16);
    if (store->getStringForKey("kept") != "first") _exit(17);

    // Space again: the next write succeeds.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
    if (!store->setString("after", "kept") || store->getStringForKey("kept") != "after") _exit(18);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A store file with a page of every kind, and the kind of each page.
enum PageKind : uint16_t { kBranchPage = 0x01, kLeafPage = 0x02, kOverflowPage = 0x04, kMetaPage = 0x08 };

TEST_F(KeyValueStoreTest, DamagedPagesSetTheFileAsideAndTheStoreGoesOnEmpty) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (PageKind kind : {kMetaPage, kBranchPage, kLeafPage, kOverflowPage}) {
    SCOPED_TRACE(testing::Message() << "page kind " << kind);
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    {
      auto store = KeyValueStore::open(file());
      ASSERT_TRUE(store);
      for (int i = 0; i < 400; ++i) {  // several leaves under a branch
        ASSERT_TRUE(store->setString(std::string(100, 'a' + i % 26), "key" + std::to_string(i)));
      }
      ASSERT_TRUE(store->setData(std::vector<uint8_t>(3 * pageSize, 7), "big"));
      store->close();
    }
    // Zero every page of the kind: copy-on-write leaves stale copies, so the live ones are among
    // them (and with one meta page the other still opens the file).
    std::vector<char> bytes;
    {
      std::ifstream in(file(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int damaged = 0;
    for (size_t offset = 0; offset + pageSize <= bytes.size(); offset += pageSize) {
      uint16_t flags = 0;
      std::memcpy(&flags, &bytes[offset + 10], sizeof flags);
      if ((flags & kind) == 0) continue;
      std::fill_n(bytes.begin() + offset, pageSize, 0);
      ++damaged;
    }
    ASSERT_GT(damaged, 0);
    {
      std::ofstream out(file(), std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    // Reading everything meets the damage; from then on the store is a new, empty one.
    store->getDataForKey("big");
    for (int i = 0; i < 400; ++i) store->getStringForKey("key" + std::to_string(i));
    std::filesystem::path aside = file();
    aside += ".damaged";
    EXPECT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(store->count(), 0u);
    EXPECT_TRUE(store->setString("fresh", "key1"));
    store->close();
    auto reopened = KeyValueStore::open(file());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getStringForKey("key1"), "fresh");
    EXPECT_EQ(reopened->count(), 1u);
    reopened->close();
  }
}

TEST_F(KeyValueStoreTest, ConcurrentSetsAndGetsWhileTheMapGrows) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  // 8 x 200 x 4 KB is several times the first map: it grows while readers run.
  auto valueFor = [](int thread, int i) {
    return std::string(4096, static_cast<char>('a' + (thread + i) % 26));
  };

  std::atomic<int> failures{0};
  std::atomic<int> tornReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string key = "t" + std::to_string(t) + "/" + std::to_string(i);
        if (!store->setString(valueFor(t, i), key)) ++failures;
        if (store->getStringForKey(key) != valueFor(t, i)) ++failures;
        // Everyone also rewrites and reads one shared key: a read sees one whole value.
        store->setString(std::string(1000, static_cast<char>('A' + t)), "shared");
        std::optional<std::string> shared = store->getStringForKey("shared");
        if (!shared || shared->size() != 1000 ||
            shared->find_first_not_of(shared->front()) != std::string::npos) {
          ++tornReads;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(tornReads, 0);
  EXPECT_EQ(store->count(), static_cast<size_t>(kThreads * kPerThread + 1));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      ASSERT_EQ(store->getStringForKey("t" + std::to_string(t) + "/" + std::to_string(i)),
                valueFor(t, i));
    }
  }
  EXPECT_GT(std::filesystem::file_size(file()), 4u << 20);
}

TEST_F(KeyValueStoreTest, AValueLargerThanTheWholeMapStillFits) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  std::vector<uint8_t> big(12u << 20, 0x5A);
  ASSERT_TRUE(store->setData(big, "big"));
  EXPECT_EQ(store->getDataForKey("big"), big);
}

TEST_F(KeyValueStoreTest, DefaultStoreLivesInTheRootGivenOnce) {
  KeyValueStore::resetForTesting();
  std::filesystem::path root = container_.root() / "custom";
  EXPECT_EQ(KeyValueStore::initialize(root, KeyValueStoreLogLevel::None), root);
  EXPECT_EQ(KeyValueStore::initialize(container_.root() / "ignored"), root);
  auto store = KeyValueStore::defaultStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->path(), root / KeyValueStore::kDefaultStoreName);
  EXPECT_EQ(KeyValueStore::defaultStore(), store);

  KeyValueStore::resetForTesting();
  store = KeyValueStore::defaultStore();  // nothing initialised: the container's folder
  ASSERT_TRUE(store);
  EXPECT_EQ(store->path(),
            Container::applicationSupportDirectory() / KeyValueStore::kDefaultStoreName);
  KeyValueStore::resetForTesting();
}

}  // namespace
}  // namespace base
