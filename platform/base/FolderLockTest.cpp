#include "base/FolderLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

// Another process's hold on the lock file: a lock through a description of its own conflicts
// with this process's the way another process's does.
class OtherHolder {
 public:
  explicit OtherHolder(const std::filesystem::path& folder)
      : fd_(::open((folder / FolderLock::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                   0600)) {}
  ~OtherHolder() { ::close(fd_); }
  bool tryLock() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

TEST(FolderLockTest, OneProcessPerFolderUntilItEnds) {
  test::ScopedTempContainer container;
  const auto folder = container.root();
  std::string error;
  {
    OtherHolder other(folder);
    ASSERT_TRUE(other.tryLock());
    EXPECT_FALSE(FolderLock::acquire(folder, &error));
    EXPECT_NE(error.find("another running Farview is using"), std::string::npos) << error;
  }  // the other process ended: its lock went with it
  ASSERT_TRUE(FolderLock::acquire(folder, &error)) << error;
  EXPECT_TRUE(FolderLock::acquire(folder));  // this process again: still its own
  OtherHolder later(folder);
  EXPECT_FALSE(later.tryLock());

  EXPECT_FALSE(FolderLock::acquire(folder / "missing" / "deeper", &error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
}

}  // namespace
}  // namespace base
