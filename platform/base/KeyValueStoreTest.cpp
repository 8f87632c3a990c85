#include "base/KeyValueStore.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <lmdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <thread>

#include "base/Container.h"
#include "base/KeyedArchiver.h"
#include "base/SetAside.h"
#include "base/test/CleanChild.h"
#include "base/test/SmallDisk.h"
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

// The copies a damaged file leaves beside it.
std::vector<std::filesystem::path> asideCopies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
      copies.push_back(entry.path());
    }
  }
  return copies;
}

std::vector<char> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& file, const std::vector<char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
  const std::vector<std::filesystem::path> copies = asideCopies(file());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(copies.front()), 64u * 1024);
}

constexpr int kKilledWriterValues = 1000;

// The child owns its own store; nothing is flushed or closed before the kill.
const bool killedWriterRegistered =
    test::registerCleanChild("store/killed-writer", [](const std::string& path, int) {
      auto store = KeyValueStore::open(path);
      if (!store) return 1;
      for (int i = 0; i < kKilledWriterValues; ++i) {
        if (!store->setString("value " + std::to_string(i), "key" + std::to_string(i))) return 2;
      }
      raise(SIGKILL);
      return 3;
    });

TEST_F(KeyValueStoreTest, ASetThatReturnedSurvivesTheProcessBeingKilled) {
  constexpr int kValues = kKilledWriterValues;
  const test::CleanChildResult child = test::runCleanChild("store/killed-writer", file().string());
  ASSERT_EQ(child.signal, SIGKILL) << "child exited with " << child.exitCode;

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

// A file size limit stands in for a full disk: it needs no privileges and no small file system.
const bool fileSizeLimitRegistered =
    test::registerCleanChild("store/file-size-limit", [](const std::string& path, int) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      auto store = KeyValueStore::open(path);
      if (!store || !store->setString("first", "kept")) return 10;
      rlimit limit{};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
      rlimit small = limit;
      small.rlim_cur = std::filesystem::file_size(path) + 256 * 1024;
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 11;

      const std::string value(16 * 1024, 'v');
      int stored = 0;
      while (stored < 100 && store->setString(value, "key" + std::to_string(stored))) ++stored;
      if (stored == 0 || stored == 100) return 12;  // the limit was never (or always) met
      // The failed write changed nothing: the old values read back, a big rewrite fails too.
      if (store->getStringForKey("kept") != "first") return 13;
      for (int i = 0; i < stored; ++i) {
        if (store->getStringForKey("key" + std::to_string(i)) != value) return 14;
      }
      if (store->containsKey("key" + std::to_string(stored))) return 15;
      if (store->setString(std::string(512 * 1024, 'x'), "kept")) return 16;
      if (store->getStringForKey("kept") != "first") return 17;

      // Space again: the next write succeeds.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
      if (!store->setString("after", "kept") || store->getStringForKey("kept") != "after") return 18;
      return 0;
    });

TEST_F(KeyValueStoreTest, AFullDiskFailsTheSetKeepsTheOldValuesAndTheProcess) {
  const test::CleanChildResult child = test::runCleanChild("store/file-size-limit", file().string());
  ASSERT_EQ(child.signal, 0) << "the child died of signal " << child.signal;
  EXPECT_EQ(child.exitCode, 0);
}

// The values of the damage sweep: small ones in leaves, a few larger than a page, and enough
// rewrites and removals that the file holds stale pages and free-list records.
std::map<std::string, std::string> sweepValues() {
  std::map<std::string, std::string> values;
  for (int i = 0; i < 310; ++i) {
    const size_t size = i % 50 == 7 ? 6000 : 20 + (i * 37) % 180;
    values["key" + std::to_string(1000 + i)] = std::string(size, static_cast<char>('a' + i % 26));
  }
  return values;
}

// What a damaged copy did to the child that opened it.
enum Outcome { kIntact = 0, kWrongValue = 1, kWriteFailed = 2, kNotOpened = 3, kCrashed = 4, kHung = 5 };

// Runs the body registered as `name` in a clean child (test/CleanChild.h), within a generous
// bound: a child still running then counts as hung (its threads' stacks are printed), so that a
// store that waits for ever fails the test with a stack instead of stalling the run.
int runInChild(const std::string& name, const std::string& argument, std::string* report = nullptr) {
  const test::CleanChildResult result = test::runCleanChild(name, argument);
  if (report) *report = result.report;
  if (result.hung) return kHung;
  if (result.signal) return kCrashed;
  return result.exitCode < 0 || result.exitCode > kHung ? kNotOpened : result.exitCode;
}

enum PageKind : uint16_t { kBranchPage = 0x01, kLeafPage = 0x02, kOverflowPage = 0x04, kMetaPage = 0x08 };

// A child opening a damaged copy of the sweep's store: every value it gives is the one stored.
const bool sweepChildRegistered = test::registerCleanChild(
    "store/damaged-copy", [](const std::string& path, int reportFd) {
      auto store = KeyValueStore::open(path);
      if (!store) return int{kNotOpened};
      uint32_t missing = 0;
      for (const auto& [key, value] : sweepValues()) {
        auto back = store->getStringForKey(key);
        if (!back) {
          ++missing;
        } else if (*back != value) {
          return int{kWrongValue};
        }
      }
      // Nothing removed comes back. (When the newest meta page itself is damaged, the tree of the
      // commit before it is all there is: the last commit, removing "removed19", is lost.)
      for (int i = 0; i < 19; ++i) {
        if (store->containsKey("removed" + std::to_string(i))) return int{kWrongValue};
      }
      if (!store->setString("after", "key1000") || store->getStringForKey("key1000") != "after") {
        return int{kWriteFailed};
      }
      if (::write(reportFd, &missing, sizeof missing) != sizeof missing) return int{kWriteFailed};
      return int{kIntact};
    });

TEST_F(KeyValueStoreTest, ADamagedFileNeverCrashesNorGivesAWrongValueAndTheRestIsKept) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::map<std::string, std::string> values = sweepValues();
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    for (const auto& [key, value] : values) ASSERT_TRUE(store->setString("old " + value, key));
    for (const auto& [key, value] : values) ASSERT_TRUE(store->setString(value, key));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->setString("gone", "removed" + std::to_string(i)));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->removeValueForKey("removed" + std::to_string(i)));
    store->close();
  }
  const std::vector<char> pristine = readBytes(file());
  ASSERT_GT(pristine.size(), 20 * pageSize);
  auto flags = [&](size_t page) {
    uint16_t f = 0;
    std::memcpy(&f, &pristine[page * pageSize + 10], sizeof f);
    return f;
  };
  auto firstNode = [&](size_t page) {
    uint16_t offset = 0;
    std::memcpy(&offset, &pristine[page * pageSize + 16], sizeof offset);
    return page * pageSize + offset;
  };

  // Each damage: the byte offset and the mask flipped there.
  struct Damage {
    const char* where;
    size_t offset;
    uint8_t mask;
  };
  std::vector<Damage> damages;
  const size_t pages = pristine.size() / pageSize;
  std::map<uint16_t, int> pagesOfKind;
  for (size_t page = 2; page < pages; ++page) {
    const uint16_t f = flags(page);
    if (++pagesOfKind[f] > 4) continue;  // a sample of each kind; the byte sweep covers the rest
    if (f == kLeafPage) {
      damages.push_back({"a value's bytes", (page + 1) * pageSize - 3, 0x01});
      damages.push_back({"a value's size", firstNode(page) + 2, 0x40});  // high half of the size
      damages.push_back({"a key's size", firstNode(page) + 6, 0x08});
      damages.push_back({"a free-list count or value head", firstNode(page) + 8 +
                                                                 static_cast<uint8_t>(pristine[firstNode(page) + 6]),
                         0x10});
    } else if (f == kBranchPage) {
      damages.push_back({"a branch's child page", firstNode(page) + 8 + 0, 0x01});
      damages.push_back({"a branch's child page", firstNode(page), 0x04});
    } else if (f == kOverflowPage) {
      damages.push_back({"an overflow page's count", page * pageSize + 12, 0x02});
      damages.push_back({"an overflow value", page * pageSize + 100, 0xFF});
    }
  }
  for (size_t meta : {size_t{0}, pageSize}) {
    for (size_t field : {size_t{16 + 72 + 40}, size_t{16 + 120}, size_t{16 + 128}}) {
      damages.push_back({"a meta page's root, last page or transaction", meta + field, 0x01});
      damages.push_back({"a meta page's root, last page or transaction", meta + field, 0x10});
    }
  }
  // FARVIEW_DAMAGE_SWEEP_STRIDE=61 runs the full sweep by hand (about 2,800 copies).
  const char* strideText = std::getenv("FARVIEW_DAMAGE_SWEEP_STRIDE");
  const size_t stride = strideText ? std::max(1, std::atoi(strideText)) : 61 * 53;
  for (size_t offset = 0; offset < pristine.size(); offset += stride) {
    damages.push_back({"every byte of a stride", offset, 0xFF});
  }

  std::map<std::string, std::array<int, 6>> table;
  size_t worstMissing = 0;
  for (const Damage& damage : damages) {
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    std::filesystem::create_directories(file().parent_path());
    std::vector<char> bytes = pristine;
    bytes[damage.offset] = static_cast<char>(bytes[damage.offset] ^ damage.mask);
    writeBytes(file(), bytes);
    std::string report;
    const int outcome = runInChild("store/damaged-copy", file().string(), &report);
    ASSERT_LE(outcome, kHung);
    ++table[damage.where][static_cast<size_t>(outcome)];
    uint32_t missing = 0;
    if (outcome == kIntact && report.size() == sizeof missing) {
      std::memcpy(&missing, report.data(), sizeof missing);
      if (std::string(damage.where) == "a value's bytes" || std::string(damage.where) == "a value's size") {
        worstMissing = std::max<size_t>(worstMissing, missing);
      }
    }
  }
  std::string summary;
  for (const auto& [where, counts] : table) {
    summary += std::string(where) + ": intact " + std::to_string(counts[kIntact]) + ", wrong " +
               std::to_string(counts[kWrongValue]) + ", write failed " +
               std::to_string(counts[kWriteFailed]) + ", not opened " +
               std::to_string(counts[kNotOpened]) + ", crashed " + std::to_string(counts[kCrashed]) +
               ", hung " + std::to_string(counts[kHung]) + "\n";
    EXPECT_EQ(counts[kIntact], std::accumulate(counts.begin(), counts.end(), 0)) << where;
  }
  std::printf("%zu damaged copies:\n%s", damages.size(), summary.c_str());
  // One damaged value costs that value at most: the rest is salvaged.
  EXPECT_LE(worstMissing, 1u);
}

// The fields of a meta page, by byte offset in its page.
const char* metaField(size_t at) {
  if (at < 16) return "page header";
  if (at < 20) return "magic";
  if (at < 24) return "version";
  if (at < 40) return "address and map size";
  if (at < 44) return "page size";
  if (at < 88) return "free-list tree";
  if (at < 136) return "values tree";
  if (at < 144) return "last page";
  if (at < 152) return "transaction";
  return "unused";
}

// The values of the meta-page sweep, a few of them larger than a page.
std::map<std::string, std::string> metaSweepValues() {
  std::map<std::string, std::string> values;
  for (int i = 0; i < 60; ++i) {
    values["key" + std::to_string(100 + i)] =
        std::string(i % 20 == 3 ? 6000 : 40 + i, static_cast<char>('a' + i % 26));
  }
  return values;
}

// A child opening a copy with a damaged meta page: every value is there; it reports which
// commit's "last" it found.
const bool metaChildRegistered = test::registerCleanChild(
    "store/meta-damaged-copy", [](const std::string& path, int reportFd) {
      auto store = KeyValueStore::open(path);
      if (!store) return int{kNotOpened};
      for (const auto& [key, value] : metaSweepValues()) {
        if (store->getStringForKey(key) != value) return int{kWrongValue};
      }
      const std::string stored = store->getStringForKey("last").value_or("");
      if (stored != "newest" && stored != "before") return int{kWrongValue};
      if (!store->setString("after", "key100") || store->getStringForKey("key100") != "after") {
        return int{kWriteFailed};
      }
      return ::write(reportFd, stored.data(), stored.size()) == ssize_t(stored.size())
                 ? int{kIntact}
                 : int{kWriteFailed};
    });

// One damaged byte in either meta page (its magic, version and page size included) costs no
// value: the other meta page tells the page size, and the newest tree that can be entered gives
// every value.
TEST_F(KeyValueStoreTest, AByteFlippedInEitherMetaPageLosesNoValue) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::map<std::string, std::string> values = metaSweepValues();
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    for (const auto& [key, value] : values) ASSERT_TRUE(store->setString("old " + value, key));
    for (const auto& [key, value] : values) ASSERT_TRUE(store->setString(value, key));
    ASSERT_TRUE(store->setString("before", "last"));
    ASSERT_TRUE(store->setString("newest", "last"));  // the last commit
    store->close();
  }
  const std::vector<char> pristine = readBytes(file());
  uint64_t txnids[2];
  for (size_t page : {0, 1}) std::memcpy(&txnids[page], &pristine[page * pageSize + 144], 8);
  const size_t newest = txnids[1] > txnids[0] ? 1 : 0;

  struct Damage {
    size_t page, at;
    uint8_t mask;
  };
  std::vector<Damage> damages;
  for (size_t page : {0, 1}) {
    // Every byte the meta record uses, and a sample of the rest of its page (which nothing
    // reads: a copy costs a child process, and the sanitizer build runs this table too).
    for (size_t at = 0; at < pageSize; ++at) {
      if (at < 152 || at % 509 == 0) damages.push_back({page, at, 0xFF});
    }
    for (size_t at : {16, 17, 20, 23, 40, 41, 42, 43}) damages.push_back({page, at, 0x01});
  }
  // Outcomes per field, and how many copies fell back to the commit before the last.
  std::map<std::string, std::array<int, 6>> table;
  std::map<std::string, int> olderTree;
  for (const Damage& damage : damages) {
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    std::filesystem::create_directories(file().parent_path());
    std::vector<char> bytes = pristine;
    bytes[damage.page * pageSize + damage.at] ^= static_cast<char>(damage.mask);
    writeBytes(file(), bytes);
    std::string last;
    const int outcome = runInChild("store/meta-damaged-copy", file().string(), &last);
    const std::string where =
        std::string(damage.page == newest ? "newest" : "older") + " meta page's " +
        metaField(damage.at);
    ++table[where][static_cast<size_t>(outcome)];
    if (outcome == kIntact && last == "before") {
      ++olderTree[where];
      // Only a newest meta page whose own description of the values' tree is damaged leaves
      // the commit before it as all there is.
      EXPECT_EQ(where, "newest meta page's values tree") << "byte " << damage.at;
    }
  }
  std::string summary;
  for (const auto& [where, counts] : table) {
    summary += where + ": intact " + std::to_string(counts[kIntact]) + " (the commit before " +
               std::to_string(olderTree[where]) + "), wrong " + std::to_string(counts[kWrongValue]) +
               ", write failed " + std::to_string(counts[kWriteFailed]) + ", not opened " +
               std::to_string(counts[kNotOpened]) + ", crashed " +
               std::to_string(counts[kCrashed]) + ", hung " + std::to_string(counts[kHung]) + "\n";
    EXPECT_EQ(counts[kIntact], std::accumulate(counts.begin(), counts.end(), 0)) << where;
  }
  std::printf("%zu damaged copies:\n%s", damages.size(), summary.c_str());
}

// A child opening a store padded to 2 GB ("1" before the path: value 17 is damaged), in far
// less memory than the file.
const bool bigChildRegistered = test::registerCleanChild(
    "store/big-copy", [](const std::string& argument, int) {
      const bool damaged = argument[0] == '1';
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      auto store = KeyValueStore::open(argument.substr(1));
      if (!store) return int{kNotOpened};
      for (int i = 0; i < 50; ++i) {
        const auto back = store->getStringForKey("key" + std::to_string(i));
        if (back ? *back != "value-" + std::to_string(i) : !(damaged && i == 17)) {
          return int{kWrongValue};
        }
      }
      if (!store->setString("after", "key0")) return int{kWriteFailed};
      rusage after{};
      getrusage(RUSAGE_SELF, &after);
      // Reading the file whole would take 2 GB.
      return after.ru_maxrss - before.ru_maxrss < 256 * 1024 ? int{kIntact} : 10;
    });

// A file is checked page by page whatever its size, never read whole: a store padded to 2 GB
// opens as it is, and the same with a damaged value is set aside with every other value kept.
TEST_F(KeyValueStoreTest, AFileOfAnySizeIsCheckedWithoutReadingItWhole) {
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(store->setString("value-" + std::to_string(i), "key" + std::to_string(i)));
    }
    store->close();
  }
  const std::vector<char> pristine = readBytes(file());
  const std::string needle = "value-17";
  ASSERT_NE(std::search(pristine.begin(), pristine.end(), needle.begin(), needle.end()),
            pristine.end());
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged value" : "sound");
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    std::filesystem::create_directories(file().parent_path());
    std::vector<char> bytes = pristine;
    // Every copy of the value, the live one among them.
    for (auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
         damaged && at != bytes.end();
         at = std::search(at + 1, bytes.end(), needle.begin(), needle.end())) {
      *at ^= 0x04;
    }
    writeBytes(file(), bytes);
    std::filesystem::resize_file(file(), uintmax_t{2} << 30);  // sparse: no blocks
    const int outcome =
        runInChild("store/big-copy", std::string(damaged ? "1" : "0") + file().string());
    EXPECT_EQ(outcome, kIntact);
    EXPECT_EQ(asideCopies(file()).size(), damaged ? 1u : 0u);
  }
}

const bool specialChildRegistered = test::registerCleanChild(
    "store/special-file", [](const std::string& path, int) {
      auto store = KeyValueStore::open(path);
      if (!store || store->isInMemory()) return int{kNotOpened};
      return store->setString("v", "k") && store->getStringForKey("k") == "v" ? int{kIntact}
                                                                              : int{kWriteFailed};
    });

// Anything but a regular file in the store's place (a folder, a FIFO, a device) is set aside as
// damage, never opened or waited on.
TEST_F(KeyValueStoreTest, SomethingElseInTheStoresPlaceIsSetAside) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(file() / "inside"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file()); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    std::filesystem::create_directories(file().parent_path());
    make();
    const int outcome = runInChild("store/special-file", file().string());
    EXPECT_EQ(outcome, kIntact);
    EXPECT_EQ(asideCopies(file()).size(), 1u);
  }
}

// What a store said on stderr while `body` ran, in a child whose stderr may be taken.
std::string saidWhile(const std::filesystem::path& file, const std::function<void()>& body) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const std::vector<char> bytes = readBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

const bool lockChildRegistered = test::registerCleanChild(
    "store/lock-file-of-wrong-kind", [](const std::string& path, int reportFd) {
      std::shared_ptr<KeyValueStore> store;
      const std::string said =
          saidWhile(path + ".said", [&] { store = KeyValueStore::open(path); });
      if (::write(reportFd, said.data(), said.size()) != ssize_t(said.size()))
        return int{kWriteFailed};
      if (!store || store->isInMemory()) return int{kNotOpened};
      if (store->getStringForKey("kept") != "before") return int{kWrongValue};
      return store->setString("v", "k") && store->getStringForKey("k") == "v" ? int{kIntact}
                                                                              : int{kWriteFailed};
    });

// Anything but a regular file in the lock file's place is set aside as damage and the store opens
// on its file, never waiting on it (a FIFO) or failing for ever (a folder, a device).
TEST_F(KeyValueStoreTest, ALockFileOfTheWrongKindIsSetAsideNeverWaitedOn) {
  const std::filesystem::path lock = file().string() + "-lock";
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(lock / "inside"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", lock); }},
      {"a link to nothing", [&] { std::filesystem::create_symlink(file().string() + "-x", lock); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    {
      auto store = KeyValueStore::open(file());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->setString("before", "kept"));
      store->close();
    }
    std::filesystem::remove(lock);
    make();
    const test::CleanChildResult child =
        test::runCleanChild("store/lock-file-of-wrong-kind", file().string(), 30);
    EXPECT_FALSE(child.hung);
    EXPECT_EQ(child.exitCode, kIntact) << child.report;
    EXPECT_EQ(std::count(child.report.begin(), child.report.end(), '\n'), 1) << child.report;
    EXPECT_NE(child.report.find(lock.string() + " is not a regular file"), std::string::npos)
        << child.report;
    EXPECT_EQ(asideCopies(lock).size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(lock));
  }
}

// A child opening a store whose file ("store") or lock file ("lock") the user may not open: as
// root it makes them root's and then runs as another user, as one left by a run under sudo;
// unprivileged, it takes its own permissions away. The argument is the case, a line break and the
// store's path.
const bool notTheUsersRegistered = test::registerCleanChild(
    "store/not-the-users-file", [](const std::string& argument, int reportFd) {
      const std::string which = argument.substr(0, argument.find('\n'));
      const std::filesystem::path path = argument.substr(argument.find('\n') + 1);
      const std::filesystem::path blocked =
          which == "lock" ? path.string() + "-lock" : path.string();
      const std::filesystem::path folder = path.parent_path();
      {
        auto store = KeyValueStore::open(path);
        if (!store || !store->setString("before", "kept")) return 30;
        store->close();
      }
      const bool root = ::geteuid() == 0;
      constexpr uid_t kOther = 65534;
      if (root) {
        // The folder and the other file are the user's; the blocked file stays root's.
        if (::chmod(folder.parent_path().c_str(), 0711) != 0) return 31;
        if (::chown(folder.c_str(), kOther, kOther) != 0) return 31;
        for (const std::filesystem::path& p :
             {path, std::filesystem::path(path.string() + "-lock")}) {
          if (p != blocked && ::chown(p.c_str(), kOther, kOther) != 0) return 31;
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
          return 32;
      } else if (::chmod(blocked.c_str(), 0) != 0) {
        return 33;
      }
      std::shared_ptr<KeyValueStore> store;
      const std::string said =
          saidWhile(path.string() + ".said", [&] { store = KeyValueStore::open(path); });
      if (::write(reportFd, said.data(), said.size()) != ssize_t(said.size())) return 35;
      if (!store || !store->isInMemory()) return int{kNotOpened};
      // The lock file alone in the way: the values are still read.
      if (which == "lock" && store->getStringForKey("kept") != "before") return int{kWrongValue};
      if (store->setString("after", "kept")) return int{kWriteFailed};
      if (KeyValueStore::lastWriteFailure().find("belongs to") == std::string::npos) return 34;
      if (store->getStringForKey("kept") == "after") return int{kWrongValue};
      return int{kIntact};
    });

// A store the user may not open (a file left by a run as root) runs in memory, says once which
// file is in the way and whose it is, and refuses every save with that reason; it never waits.
TEST_F(KeyValueStoreTest, AStoreTheUserMayNotOpenRunsInMemoryAndRefusesSaves) {
  for (const char* which : {"lock", "store"}) {
    SCOPED_TRACE(which);
    std::error_code error;
    std::filesystem::remove_all(file().parent_path(), error);
    const test::CleanChildResult child = test::runCleanChild(
        "store/not-the-users-file", std::string(which) + "\n" + file().string(), 30);
    EXPECT_FALSE(child.hung);
    EXPECT_EQ(child.exitCode, kIntact) << child.report;
    const std::string blocked = std::string(which) == "lock" ? "test.kv-lock" : "test.kv";
    EXPECT_EQ(std::count(child.report.begin(), child.report.end(), '\n'), 1) << child.report;
    EXPECT_NE(child.report.find("Permission denied (" + blocked + " belongs to "),
              std::string::npos)
        << child.report;
    EXPECT_NE(child.report.find("nothing can be saved"), std::string::npos) << child.report;
    std::printf("%s", child.report.c_str());
  }
}

TEST_F(KeyValueStoreTest, AValueFailingItsChecksumReadsAsMissing) {
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setString("12345-checksummed-value", "key"));
    store->close();
  }
  std::vector<char> bytes = readBytes(file());
  const std::string needle = "12345-checksummed-value";
  // Damage every copy of the value, including the live one.
  int damaged = 0;
  for (auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
       at != bytes.end(); at = std::search(at + 1, bytes.end(), needle.begin(), needle.end())) {
    *at = '9';
    ++damaged;
  }
  ASSERT_GT(damaged, 0);
  writeBytes(file(), bytes);
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->getStringForKey("key"));
  EXPECT_EQ(asideCopies(file()).size(), 1u);
  EXPECT_TRUE(store->setString("fresh", "key"));
  EXPECT_EQ(store->getStringForKey("key"), "fresh");
}

// Values written before checksums came (a tag and the payload) still read, and get a checksum
// when the store opens.
TEST_F(KeyValueStoreTest, ValuesWrittenBeforeChecksumsReadAndGetOne) {
  std::filesystem::create_directories(file().parent_path());
  MDB_env* env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  ASSERT_EQ(mdb_env_open(env, file().c_str(), MDB_NOSUBDIR, 0644), 0);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
  ASSERT_EQ(mdb_dbi_open(txn, nullptr, 0, &dbi), 0);
  auto putRaw = [&](std::string key, std::string bytes) {
    MDB_val k{key.size(), key.data()}, v{bytes.size(), bytes.data()};
    ASSERT_EQ(mdb_put(txn, dbi, &k, &v, 0), 0);
  };
  putRaw("name", std::string("\x01") + "玩家");
  putRaw("flag", std::string("\x04\x01", 2));
  ASSERT_EQ(mdb_txn_commit(txn), 0);
  mdb_env_close(env);
  std::filesystem::remove(file().string() + "-lock");

  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getStringForKey("name"), "玩家");
    EXPECT_TRUE(store->getBoolForKey("flag"));
    store->close();
  }
  EXPECT_TRUE(asideCopies(file()).empty()) << "an old store is no damaged store";
  // The stored value now starts with the tag carrying the checksum flag.
  ASSERT_EQ(mdb_env_create(&env), 0);
  ASSERT_EQ(mdb_env_open(env, file().c_str(), MDB_NOSUBDIR | MDB_RDONLY, 0644), 0);
  ASSERT_EQ(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), 0);
  ASSERT_EQ(mdb_dbi_open(txn, nullptr, 0, &dbi), 0);
  std::string key = "name";
  MDB_val k{key.size(), key.data()}, v{};
  ASSERT_EQ(mdb_get(txn, dbi, &k, &v), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(v.mv_data)[0], 0x81);
  mdb_txn_abort(txn);
  mdb_env_close(env);
}

TEST_F(KeyValueStoreTest, EachDamageEventKeepsItsOwnCopy) {
  std::filesystem::create_directories(file().parent_path());
  for (int event = 0; event < 7; ++event) {
    writeBytes(file(), std::vector<char>(8192, static_cast<char>('a' + event)));
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    store->close();
  }
  // The newest few copies, each with its own bytes.
  std::vector<std::filesystem::path> copies = asideCopies(file());
  ASSERT_EQ(copies.size(), kSetAsideCopiesKept);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(readBytes(copies.back())[0], 'g');
  EXPECT_EQ(readBytes(copies.front())[0], 'c');
}

const bool fullSmallDiskRegistered =
    test::registerCleanChild("store/full-small-disk", [](const std::string& folder, int) {
      const std::filesystem::path disk = folder;
      if (!test::mountSmallDisk(disk, 300 * 1024)) return 77;
      {
        std::ofstream junk(disk / "damaged.kv", std::ios::binary);
        junk << std::string(16 * 1024, 'x');
      }
      test::fillDisk(disk);
      for (const char* name : {"new.kv", "damaged.kv"}) {
        auto store = KeyValueStore::open(disk / name);
        if (!store || !store->isInMemory()) return 10;
        if (!store->setString("value", "key") || store->getStringForKey("key") != "value") return 11;
      }
      return 0;
    });

TEST_F(KeyValueStoreTest, AFullDiskRunsInMemoryAndNeverEndsTheProcess) {
  // Injected: no space can be reserved and no commit succeeds.
  {
    auto existing = KeyValueStore::open(file());
    ASSERT_TRUE(existing);
    ASSERT_TRUE(existing->setString("stored", "kept"));
    KeyValueStore::setDiskFullForTesting(true);
    EXPECT_FALSE(existing->setString("lost", "kept"));
    EXPECT_EQ(existing->getStringForKey("kept"), "stored");
    existing->close();
    auto reopened = KeyValueStore::open(file());
    auto fresh = KeyValueStore::open(file().parent_path() / "fresh.kv");
    KeyValueStore::setDiskFullForTesting(false);
    ASSERT_TRUE(reopened && fresh);
    EXPECT_TRUE(reopened->isInMemory());
    EXPECT_EQ(reopened->getStringForKey("kept"), "stored");
    EXPECT_TRUE(reopened->setString("for this run", "kept"));
    EXPECT_EQ(reopened->getStringForKey("kept"), "for this run");
    EXPECT_TRUE(fresh->isInMemory());
    EXPECT_TRUE(fresh->setInt64(5, "n"));
    EXPECT_EQ(fresh->getInt64ForKey("n"), 5);
  }

  // A real full disk where the test may mount one: a new store (its lock file mapped), and a
  // damaged one set aside (its lock file goes with it).
  const test::CleanChildResult child =
      test::runCleanChild("store/full-small-disk", (container_.root() / "small").string());
  ASSERT_EQ(child.signal, 0) << "the child died of signal " << child.signal;
  if (child.exitCode == 77) {
    std::printf("no small disk could be mounted: the injected full disk stands in\n");
  } else {
    EXPECT_EQ(child.exitCode, 0);
  }
}

// A child that damages a page under its open store and fills the disk: in a small file system
// it mounts in its own namespace where it may, else with the injected full disk. The argument is
// the mount point, a line break, and the folder used without a mount.
const bool fullDiskChildRegistered = test::registerCleanChild(
    "store/damage-on-full-disk", [](const std::string& argument, int) {
      const std::filesystem::path disk = argument.substr(0, argument.find('\n'));
      const bool mounted = test::mountSmallDisk(disk, 2 << 20);
      const std::filesystem::path path =
          (mounted ? disk : std::filesystem::path(argument.substr(argument.find('\n') + 1))) /
          "damaged.kv";
    auto store = KeyValueStore::open(path);
    if (!store) return int{kNotOpened};
    for (int i = 0; i < 200; ++i) {
      if (!store->setString(std::string(100, 'v') + std::to_string(i), "key" + std::to_string(1000 + i))) {
        return int{kWriteFailed};
      }
    }
    // One leaf page goes bad under the open store: the library meets it on the next read.
    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::vector<char> bytes = readBytes(path);
    auto load = [&](size_t offset, size_t size) {
      uint64_t value = 0;
      std::memcpy(&value, &bytes[offset], size);
      return value;
    };
    // The live tree's first leaf: the newest meta page's root is a branch; its first child.
    const size_t meta = load(pageSize + 144, 8) > load(144, 8) ? 1 : 0;
    const size_t root = load(meta * pageSize + 128, 8);
    if (load(root * pageSize + 10, 2) != kBranchPage) return 20;
    const size_t node = root * pageSize + load(root * pageSize + 16, 2);
    const size_t leaf = load(node, 2) | load(node + 2, 2) << 16 | load(node + 4, 2) << 32;
    if (load(leaf * pageSize + 10, 2) != kLeafPage) return 20;
    {
      std::fstream damage(path, std::ios::binary | std::ios::in | std::ios::out);
      damage.seekp(static_cast<std::streamoff>(leaf * pageSize + 10));
      damage.put(static_cast<char>(kOverflowPage));
    }
    if (mounted) {
      test::fillDisk(disk);
    } else {
      KeyValueStore::setDiskFullForTesting(true);
    }
    int read = 0;
    for (int i = 0; i < 200; ++i) {
      const auto back = store->getStringForKey("key" + std::to_string(1000 + i));
      if (back && *back != std::string(100, 'v') + std::to_string(i)) return int{kWrongValue};
      read += back.has_value();
    }
    if (!store->isInMemory()) return 21;
    if (read < 100 || read == 200) return 22;  // the rest of the values are kept; the bad leaf's are not
    if (!store->setString("later", "key1000") || store->getStringForKey("key1000") != "later") {
      return int{kWriteFailed};
    }
    return int{kIntact};
    });

// Damage a read meets while the disk is full: no new file can be made, so the store goes on in
// memory with what could be read, rather than losing every value and every later write.
TEST_F(KeyValueStoreTest, DamageFoundOnAFullDiskGoesOnInMemory) {
  EXPECT_EQ(runInChild("store/damage-on-full-disk",
                       (container_.root() / "small").string() + "\n" + file().parent_path().string()),
            kIntact);
}

// A child that launches twice over a store with a damaged value: first with the disk full (a
// small file system it mounts where it may, else the injected full disk), then with room again.
// The argument is the mount point, a line break, and the folder used without a mount; it reports
// what the store said at each launch.
const bool salvageLaterRegistered = test::registerCleanChild(
    "store/damage-salvaged-later", [](const std::string& argument, int reportFd) {
      const std::filesystem::path disk = argument.substr(0, argument.find('\n'));
      const std::filesystem::path other = argument.substr(argument.find('\n') + 1);
      const bool mounted = test::mountSmallDisk(disk, 1 << 20);
      const std::filesystem::path path = (mounted ? disk : other) / "damaged.kv";
      auto value = [](int i) { return "value-" + std::to_string(100 + i); };
      {
        auto store = KeyValueStore::open(path);
        if (!store) return int{kNotOpened};
        for (int i = 0; i < 50; ++i) {
          if (!store->setString(value(i), "key" + std::to_string(i))) return int{kWriteFailed};
        }
        store->close();
      }
      // Every copy of value 17 damaged, the live one among them.
      std::vector<char> bytes = readBytes(path);
      const std::string needle = value(17);
      for (auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
           at != bytes.end(); at = std::search(at + 1, bytes.end(), needle.begin(), needle.end())) {
        *at ^= 0x04;
      }
      writeBytes(path, bytes);
      if (mounted) {
        test::fillDisk(disk);
      } else {
        KeyValueStore::setDiskFullForTesting(true);
      }
      auto everyReadableValue = [&](KeyValueStore& store) {
        for (int i = 0; i < 50; ++i) {
          const auto back = store.getStringForKey("key" + std::to_string(i));
          if (i == 17 ? back.has_value() : back != value(i)) return false;
        }
        return true;
      };
      const std::filesystem::path saidFile = other / "said";
      std::shared_ptr<KeyValueStore> store;
      std::string said = saidWhile(saidFile, [&] { store = KeyValueStore::open(path); });
      if (!store || !store->isInMemory()) return 40;
      if (!everyReadableValue(*store) || !store->setString("lost", "key0")) return int{kWrongValue};
      store->close();
      // No room for a salvaged store: the damaged file is where it was, not aside.
      if (!asideCopies(path).empty() || !std::filesystem::is_regular_file(path)) return 41;

      // Room again: the next launch salvages it.
      if (mounted) {
        std::filesystem::remove(disk / "filler");
      } else {
        KeyValueStore::setDiskFullForTesting(false);
      }
      said += saidWhile(saidFile, [&] { store = KeyValueStore::open(path); });
      if (::write(reportFd, said.data(), said.size()) != ssize_t(said.size())) return 42;
      if (!store || store->isInMemory()) return 43;
      if (!everyReadableValue(*store)) return int{kWrongValue};
      store->close();
      if (asideCopies(path).size() != 1) return 44;
      // The salvaged store is on disk: a third launch finds it sound.
      store = KeyValueStore::open(path);
      if (!store || store->isInMemory() || !everyReadableValue(*store)) return 45;
      return int{kIntact};
    });

// Damage found while the disk is full cannot be salvaged into a new file: the values still
// readable serve that run from memory and the damaged file stays in its place, so that the next
// launch with room salvages every readable value. Each launch says once, truly, what it did.
TEST_F(KeyValueStoreTest, DamageFoundOnAFullDiskIsSalvagedByTheNextLaunch) {
  std::filesystem::create_directories(file().parent_path());
  const test::CleanChildResult child = test::runCleanChild(
      "store/damage-salvaged-later",
      (container_.root() / "small").string() + "\n" + file().parent_path().string(), 60);
  ASSERT_FALSE(child.hung);
  EXPECT_EQ(child.exitCode, kIntact) << child.report;
  const std::string& said = child.report;
  std::printf("%s", said.c_str());
  ASSERT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  const std::string first = said.substr(0, said.find('\n'));
  const std::string second = said.substr(said.find('\n') + 1);
  EXPECT_NE(first.find("cannot write a salvaged store (No space left on device)"),
            std::string::npos)
      << first;
  EXPECT_NE(
      first.find("stays in place for the next launch to salvage; 49 of 50 values are readable"),
      std::string::npos)
      << first;
  EXPECT_NE(first.find("49 stored values are kept in memory"), std::string::npos) << first;
  EXPECT_EQ(first.find("moved it aside"), std::string::npos) << first;
  EXPECT_NE(second.find("moved it aside to"), std::string::npos) << second;
  EXPECT_NE(second.find("kept 49 of 50 values"), std::string::npos) << second;
}

// When the newest meta page's own description of the values' tree is damaged, the tree of the
// commit before is all there is: the count it is measured against is still the newest commit's.
TEST_F(KeyValueStoreTest, ASalvageFromTheCommitBeforeCountsWhatTheLastCommitHeld) {
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  {
    auto store = KeyValueStore::open(file());
    ASSERT_TRUE(store);
    for (int i = 0; i < 310; ++i) {
      ASSERT_TRUE(store->setString(std::string(100, 'v'), "key" + std::to_string(1000 + i)));
    }
    ASSERT_TRUE(store->setString("the last commit", "last"));
    store->close();
  }
  const std::vector<char> pristine = readBytes(file());
  uint64_t txnids[2];
  for (size_t page : {0, 1}) std::memcpy(&txnids[page], &pristine[page * pageSize + 144], 8);
  const size_t newest = txnids[1] > txnids[0] ? 1 : 0;
  // The values tree's root page number, and its depth (made 0).
  const std::pair<size_t, uint8_t> damages[] = {{128, 0x01}, {128, 0x10}, {129, 0x01}, {94, 0x02}};
  for (const auto& [at, mask] : damages) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::vector<char> bytes = pristine;
    bytes[newest * pageSize + at] ^= static_cast<char>(mask);
    const KeyValueStoreFileCheck check = KeyValueStoreFileCheck::check(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        [](std::string_view, std::span<const uint8_t>) { return true; });
    EXPECT_FALSE(check.sound);
    EXPECT_EQ(check.entries.size(), 310u);
    EXPECT_EQ(check.declaredEntries, 311u);
  }
  // The line the store says.
  std::vector<char> bytes = pristine;
  bytes[newest * pageSize + 128] ^= 0x01;
  writeBytes(file(), bytes);
  testing::internal::CaptureStderr();
  auto store = KeyValueStore::open(file());
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->count(), 310u);
  EXPECT_NE(said.find("kept 310 of 311 values"), std::string::npos) << said;
}

// A value that fails its checksum reads as missing at every read, and is reported once.
TEST_F(KeyValueStoreTest, ADamagedValueIsReportedOncePerKey) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setString("a value to damage", "key"));
  store->sync();
  std::vector<char> bytes = readBytes(file());
  const std::string needle = "a value to damage";
  const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  {
    // Written under the open store, as a failing disk would.
    std::fstream damage(file(), std::ios::binary | std::ios::in | std::ios::out);
    damage.seekp(at - bytes.begin());
    damage.put('A');
  }
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(store->getStringForKey("key"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("fails its checksum"), std::string::npos) << said;
}

TEST_F(KeyValueStoreTest, SeveralKeysChangeInOneWriteOrNotAtAll) {
  auto store = KeyValueStore::open(file());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setString("a0", "a"));
  ASSERT_TRUE(store->setString("b0", "b"));
  const std::vector<uint8_t> one = {'1'};
  EXPECT_TRUE(store->setDataForKeys({{"a", one}, {"b", std::nullopt}, {"c", one}}));
  EXPECT_EQ(store->getDataForKey("a"), one);
  EXPECT_FALSE(store->containsKey("b"));
  EXPECT_EQ(store->getDataForKey("c"), one);

  KeyValueStore::setDiskFullForTesting(true);
  EXPECT_FALSE(store->setDataForKeys({{"a", std::vector<uint8_t>{'2'}}, {"b", one}}));
  KeyValueStore::setDiskFullForTesting(false);
  EXPECT_EQ(store->getDataForKey("a"), one);
  EXPECT_FALSE(store->containsKey("b"));
  // A refused key refuses the whole write.
  EXPECT_FALSE(store->setDataForKeys({{"a", std::vector<uint8_t>{'3'}}, {"", one}}));
  EXPECT_EQ(store->getDataForKey("a"), one);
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
