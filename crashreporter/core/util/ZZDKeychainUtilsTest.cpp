/*
 * Runs the keychain store through its public calls and checks the answers against what lies on
 * disk. The fixture points the store's process-wide directory setting at a folder of the test's
 * own and puts the default back afterwards, so two of these tests must not overlap within one
 * process. Some tests look past the interface at keychain.json itself: its inode, its permissions,
 * or damage written into it by hand. The lock test sets a rival holder of keychain.lock against
 * the store and measures the waits in virtual time.
 */
#include "core/util/ZZDKeychainUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/Container.h"
#include "base/DispatchQueue.h"
#include "base/test/TaskEnvironment.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

class ZZDKeychainUtilsTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep parallel test processes apart. Only leftovers are
  // cleared here: the folder is not created, so the first store has to make it, parent included.
  ZZDKeychainUtilsTest()
      : directory_(fs::temp_directory_path() /
                   ("zozod-keychain-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                   "store") {
    fs::remove_all(directory_.parent_path());
    ZZDKeychainUtils::setStoreDirectory(directory_);
  }
  // The directory setting is static and outlives the fixture; left alone, it would send later
  // calls in this process to a deleted folder.
  ~ZZDKeychainUtilsTest() override {
    ZZDKeychainUtils::setStoreDirectory({});
    fs::remove_all(directory_.parent_path());
  }

  // Tells whether the store was written: an atomic write puts a new file in the old one's place,
  // so an unchanged inode means no write took place. When the file is missing, the zeroed struct
  // makes this 0.
  ino_t storeInode() const {
    struct stat st {};
    ::stat((directory_ / "keychain.json").c_str(), &st);
    return st.st_ino;
  }

  // The store's own folder. Its parent belongs to this test alone, and that is what gets removed.
  fs::path directory_;
};

TEST_F(ZZDKeychainUtilsTest, MissingItemsAndArguments) {
  ZZDError error;
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service", &error),
            std::nullopt);
  EXPECT_EQ(error.code, 0);  // not found is no error

  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername(std::nullopt, "ruz.service", &error),
            std::nullopt);
  EXPECT_EQ(error.code, ZZDKeychainUtils::kMissingArgument);
  EXPECT_EQ(error.domain, "com.duvuzar.zozod.error");
  EXPECT_FALSE(ZZDKeychainUtils::storeUsername("a", std::nullopt, "s", true, &error));
  EXPECT_EQ(error.code, ZZDKeychainUtils::kMissingArgument);
  // Unlike reading, deleting an item that is not there fails and reports it as not found.
  EXPECT_FALSE(ZZDKeychainUtils::deleteItemForUsername("a", "s", &error));
  EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecItemNotFound);
}

TEST_F(ZZDKeychainUtilsTest, StoresWriteOnlyWhatChanges) {
  ZZDError error;
  ASSERT_TRUE(
      ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-1", "ruz.service", false, &error));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), "device-1");
  ino_t first = storeInode();

  // The same password again, or another without updateExisting: YES, and the file is untouched.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-1", "ruz.service", true));
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-2", "ruz.service", false));
  EXPECT_EQ(storeInode(), first);
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), "device-1");

  // It takes both a different password and updateExisting to replace a stored value.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-2", "ruz.service", true));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), "device-2");

  // Items are keyed by account and service together.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.qimei", "q", "duvuzar.roz.analytics", false));
  // Stored even though updateExisting is false: the flag matters only for an item with the same
  // account and service, and this account was known under the other service only.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.qimei", "other", "ruz.service", false));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.qimei", "duvuzar.roz.analytics"), "q");

  // With this item deleted, ruz.qimei is the last one under ruz.service, so the purge below still
  // has something to remove, while the same account under the other service must survive it.
  EXPECT_TRUE(ZZDKeychainUtils::deleteItemForUsername("ruz.openuuid", "ruz.service"));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), std::nullopt);
  EXPECT_TRUE(ZZDKeychainUtils::purgeItemsForServiceName("ruz.service"));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.qimei", "ruz.service"), std::nullopt);
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.qimei", "duvuzar.roz.analytics"), "q");
}

TEST_F(ZZDKeychainUtilsTest, OnlyTheUserCanReadTheStoreAndItLivesInTheContainer) {
  ASSERT_TRUE(ZZDKeychainUtils::storeUsername("a", "secret", "s", false));
  // The mask drops the set-id and sticky bits, leaving 0700 to compare for the folder and 0600 for
  // the file.
  EXPECT_EQ(fs::status(directory_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(directory_ / "keychain.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ZZDKeychainUtils::setStoreDirectory({});
  EXPECT_EQ(ZZDKeychainUtils::storeDirectory(), base::Container::libraryDirectory() / "Keychains");
}

TEST_F(ZZDKeychainUtilsTest, AStoreThatCannotBeReadIsNeverReplaced) {
  ASSERT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device", "ruz.service", false));
  // A folder where the file should be: reading fails with an I/O error, not a parse error.
  fs::remove(directory_ / "keychain.json");
  // The inner folder x doubles as a marker: if it is still there at the end, the failed store
  // neither removed nor replaced what it could not read.
  fs::create_directories(directory_ / "keychain.json" / "x");
  ZZDError error;
  EXPECT_FALSE(ZZDKeychainUtils::storeUsername("a", "x", "s", false, &error));
  EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecIO);
  EXPECT_TRUE(fs::exists(directory_ / "keychain.json" / "x"));
}

TEST_F(ZZDKeychainUtilsTest, DamagedStoreOrItem) {
  fs::create_directories(directory_);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // store reads it.
  std::ofstream(directory_ / "keychain.json") << "not json";
  ZZDError error;
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("a", "s", &error), std::nullopt);
  EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecDecode);
  // Storing replaces the unreadable store rather than failing for ever.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("a", "x", "s", false, &error));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("a", "s"), "x");

  // An item whose password is not text is replaced on the next store.
  std::ofstream(directory_ / "keychain.json")
      << R"({"items":[{"service":"s","account":"a","label":"s","data":"/w=="}]})";
  // This time the file parses and the item is found, so the error is the item's
  // kUnreadablePassword and not the whole store's kErrSecDecode.
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("a", "s", &error), std::nullopt);
  EXPECT_EQ(error.code, ZZDKeychainUtils::kUnreadablePassword);
  // Goes through without updateExisting: an unreadable password does not count as an existing one
  // to be kept.
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("a", "y", "s", false));
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("a", "s"), "y");
}

// Another holder of the store's lock, as another process would be. Locks of this kind belong to
// each opening of the file, so this one stands against the store's own in this process too.
class OtherLockHolder {
 public:
  // The folder must exist already, as open creates only the file. LOCK_NB makes a lock that is
  // already taken fail the expectation at once instead of blocking the test.
  OtherLockHolder(const fs::path& directory, int operation)
      : fd_(::open((directory / "keychain.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
  }
  ~OtherLockHolder() { release(); }
  // Closing the descriptor gives up the lock. Setting fd_ to -1 makes a second call do nothing, so
  // the destructor cannot close a number that has since been reused for another file.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(ZZDKeychainUtilsTest, AHeldLockFailsTheCallAfterTheTimeoutInsteadOfHanging) {
  base::test::TaskEnvironment env;
  // Creates the folder the rival holder needs for its lock file, and the item that a read under a
  // shared lock should find.
  ASSERT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-1", "ruz.service", false));
  const double timeout = ZZDKeychainUtils::kLockTimeout;
  // The lock is tried again every few milliseconds.
  constexpr double kRetryGap = 0.01;
  // How long a call took, in virtual time.
  double start = 0;
  auto took = [&] { return env.elapsed() - start; };

  struct Case {
    const char* what;
    int held;
    bool readGoes;
  };
  // Shared locks admit one another and an exclusive one admits nobody, so the two rows show that
  // reads take the lock shared and changes take it exclusively.
  const Case cases[] = {
      {"held to change the store: nothing goes", LOCK_EX, false},
      {"held to read it: reading goes at once, changing waits", LOCK_SH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one round: its destructor frees the lock before the next round asks for a
    // different kind.
    OtherLockHolder other(directory_, c.held);
    ZZDError error;
    start = env.elapsed();
    const auto read =
        ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service", &error);
    if (c.readGoes) {
      EXPECT_EQ(read, "device-1");
      EXPECT_EQ(error.code, 0);
      EXPECT_EQ(took(), 0);
    } else {
      EXPECT_EQ(read, std::nullopt);
      EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecIO);
      EXPECT_NEAR(took(), timeout, kRetryGap);
    }

    start = env.elapsed();
    // Cleared so that the code checked below comes from this call and not from an earlier one.
    error = {};
    EXPECT_FALSE(
        ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-2", "ruz.service", true, &error));
    EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecIO);
    EXPECT_NEAR(took(), timeout, kRetryGap);

    start = env.elapsed();
    error = {};
    EXPECT_FALSE(ZZDKeychainUtils::purgeItemsForServiceName("ruz.service", &error));
    EXPECT_EQ(error.code, ZZDKeychainUtils::kErrSecIO);
    EXPECT_NEAR(took(), timeout, kRetryGap);
  }

  // Nothing was changed, and with the lock free the calls go at once.
  start = env.elapsed();
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), "device-1");
  EXPECT_EQ(took(), 0);

  // A holder letting go while a call waits: the call goes on then.
  OtherLockHolder other(directory_, LOCK_EX);
  // Queued before the store call starts to wait, and due after 2 s, well within the 5 s limit. The
  // task refers to a local, which is still alive when it runs because the store call cannot
  // succeed before the release.
  base::DispatchQueue::global().after(2, [&] { other.release(); });
  start = env.elapsed();
  EXPECT_TRUE(ZZDKeychainUtils::storeUsername("ruz.openuuid", "device-2", "ruz.service", true));
  EXPECT_NEAR(took(), 2, kRetryGap);
  EXPECT_EQ(ZZDKeychainUtils::getPasswordForUsername("ruz.openuuid", "ruz.service"), "device-2");
}

}  // namespace
}  // namespace zozod
