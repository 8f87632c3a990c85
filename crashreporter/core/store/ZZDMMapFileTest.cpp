/*
 * Checks the mapped record file from three sides: the bytes and lengths it produces, the files it
 * refuses, and what remains when the writing process dies. Cases that could kill a process or
 * change its limits run in a child, and the parent judges them by exit status or by the file left
 * behind. The child test at the end does real work only when the parent passes it a path through
 * the environment.
 */
#include "core/store/ZZDMMapFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/test/SmallDisk.h"
#include "testing/ChildProcess.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

class ZZDMMapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zozod-mmap-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "ZozodAppStateInfo.data").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(ZZDMMapFileTest, RecordRoundTripWithTheMagicOverItsHead) {
  const auto page = static_cast<uintmax_t>(::sysconf(_SC_PAGESIZE));
  uint8_t record[56];
  // Bytes run from 1 to 56, none of them zero, so a file that was only zero-filled cannot pass the
  // comparison.
  for (int i = 0; i < 56; ++i) record[i] = static_cast<uint8_t>(i + 1);
  {
    auto writer = ZZDMMapFile::createZZDMMapFile(path_, 56);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->writeZZDMMapFile(record));
  }
  // The record takes 56 bytes, but the file is one whole page: 56 / page is 0, plus 1.
  EXPECT_EQ(fs::file_size(path_), page);
  auto reader = ZZDMMapFile::openZZDMMapFile(path_, 56);
  ASSERT_TRUE(reader);
  uint8_t back[56];
  ASSERT_TRUE(reader->readZZDMMapFile(back));
  // kMagic as it lies in memory on a little-endian machine, lowest byte first. The record's own
  // first eight bytes are lost, so only the 48 from offset 8 are compared with the input.
  const uint8_t magic[8] = {0xBC, 0xAB, 0x30, 0x52, 0x4D, 0x41, 0x20, 0x64};
  EXPECT_EQ(std::memcmp(back, magic, 8), 0);
  EXPECT_EQ(std::memcmp(back + 8, record + 8, 48), 0);

  // A record of exactly one page takes two.
  auto pageSized = ZZDMMapFile::createZZDMMapFile((dir_ / "page").string(), page);
  ASSERT_TRUE(pageSized);
  EXPECT_EQ(fs::file_size(dir_ / "page"), 2 * page);
  EXPECT_FALSE(pageSized->writeZZDMMapFile(record));  // only 56-byte records
}

TEST_F(ZZDMMapFileTest, RefusedFiles) {
  EXPECT_FALSE(ZZDMMapFile::createZZDMMapFile(path_, 4));  // made and mapped, but too small
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_FALSE(ZZDMMapFile::openZZDMMapFile((dir_ / "missing").string(), 56));
  std::ofstream(dir_ / "empty").close();
  EXPECT_FALSE(ZZDMMapFile::openZZDMMapFile((dir_ / "empty").string(), 56));
  {
    // Leaves a valid one-page file behind, so each refusal below has a single cause.
    auto writer = ZZDMMapFile::createZZDMMapFile(path_, 56);
    ASSERT_TRUE(writer);
  }
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_FALSE(ZZDMMapFile::openZZDMMapFile(path_, page + 1));  // larger than the file
  // Opening for both input and output keeps the existing content, so only the first eight bytes
  // change and the length still passes.
  std::fstream(path_, std::ios::in | std::ios::out | std::ios::binary).write("XXXXXXXX", 8);
  EXPECT_FALSE(ZZDMMapFile::openZZDMMapFile(path_, 56));  // wrong magic
}

TEST_F(ZZDMMapFileTest, AFullDiskRefusesTheFileInsteadOfFaulting) {
  // On a full small disk where the test may mount one, else under a file size limit: either way
  // the blocks cannot be reserved, and nothing is mapped (a store into an unbacked page of a
  // shared mapping would end the process with SIGBUS).
  const fs::path disk = dir_ / "small";
  // The mount or the limit is applied in the child, and a fatal signal there becomes a failed
  // check here. Exit status 0 means the file was refused, 1 that it was mapped, and 3 that the
  // limit could not be set.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::string path;
    if (base::test::mountSmallDisk(disk, 64 * 1024)) {
      base::test::fillDisk(disk);
      path = (disk / "ZozodAppStateInfo.data").string();
    } else {
      ::signal(SIGXFSZ, SIG_IGN);
      // The limit of 1024 bytes is smaller than a page, so reserving even one page for the 56-byte
      // record fails. With SIGXFSZ ignored, going over the limit comes back as an error instead of
      // ending the child.
      rlimit small{0, 0};
      if (::getrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
      small.rlim_cur = 1024;
      if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
      path = path_;
    }
    auto file = ZZDMMapFile::createZZDMMapFile(path, 56);
    ::_exit(file ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ZZDMMapFileChild, WriteAndWait) {
  const char* path = std::getenv("ZOZOD_CHILD_MMAP");
  if (!path) GTEST_SKIP() << "runs only as a child";
  auto writer = ZZDMMapFile::createZZDMMapFile(path, 56);
  uint8_t record[56] = {};
  // Exactly eight characters without the terminator, placed behind the head that the magic
  // overwrites.
  std::memcpy(record + 8, "survives", 8);
  writer->writeZZDMMapFile(record);
  // Created only after the record is stored, so once the parent sees this file it can kill the
  // child.
  std::ofstream(std::string(path) + ".written").close();
  // Keeps the writer alive, so its destructor does not unmap the file before the kill.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(ZZDMMapFileTest, ARecordSurvivesSigkill) {
  const pid_t child =
      testing::spawnTestChild("ZZDMMapFileChild.WriteAndWait", {"ZOZOD_CHILD_MMAP=" + path_});
  ASSERT_GT(child, 0);
  // Polls for at most 2000 sleeps of 5 ms, about ten seconds, and then goes on even if the marker
  // never came; the checks below would then decide.
  for (int i = 0; i < 2000 && !fs::exists(path_ + ".written"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(testing::killTestChild(child));
  auto reader = ZZDMMapFile::openZZDMMapFile(path_, 56);
  ASSERT_TRUE(reader);
  uint8_t back[56];
  ASSERT_TRUE(reader->readZZDMMapFile(back));
  // The length is given explicitly because the stored text has no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 8), 8), "survives");
}

}  // namespace
}  // namespace zozod
