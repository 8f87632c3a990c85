#include <gtest/gtest.h>

#include <ferrolink/ferrolink.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(FerrolinkExportsTest, LibraryExportsExactlyTheTransportEntryPoints) {
#define FERROLINK_NAME(ret, name, params, args) #name,
  std::set<std::string> expected = {FERROLINK_FUNCTIONS(FERROLINK_NAME)};
#undef FERROLINK_NAME
  ASSERT_EQ(expected.size(), 22u);

  std::string command = std::string("nm -D --defined-only ") + FERROLINK_LIBRARY_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // Code and data a client could bind to; the version node is not a symbol of ours.
    if (!name.empty() && type != "A") exported.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(exported, expected);
}

}  // namespace
