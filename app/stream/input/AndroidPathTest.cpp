/*
 * Checks how path strings split into tokens, which path those tokens give, where a malformed
 * string stops, and that neither the fill rule nor the locale changes the points. The table tests
 * compare short text forms, the joined tokens and the output of describePath, so a new case is one
 * row. The locale test swaps LC_NUMERIC, which the whole process shares, and therefore restores it
 * through a scoped object.
 */
#include "stream/input/AndroidPath.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/TestPathText.h"

namespace farview {
namespace {

// Puts a bar between tokens so that the split itself is compared: "1.5.5" must show as "1.5|.5".
std::string joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : "|") + t;
  return out;
}

// A number ends where the pattern can no longer match, so "1..5" gives 1, then .5 from the second
// point, and "--1" loses only its first minus. There are no exponents: the e of "1e5" is a letter
// token of its own.
TEST(AndroidPathTest, Tokens) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", ""},           {" ,+;", ""},
      {"1-2", "1|-2"},    {"1.5.5", "1.5|.5"},
      {"-.5", "-.5"},     {"1e5", "1|e|5"},
      {"1e-3", "1|e|-3"}, {"5e3", "5|e|3"},
      {"1.", "1"},        {"1..5", "1|.5"},
      {"-", ""},          {"--1", "-1"},
      {"10-5", "10|-5"},  {"M0.611,12Z", "M|0.611|12|Z"},
      {"é9", "9"},  // bytes outside ASCII only separate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joined(TouchVirtualMousePathTokens(c.text)), c.tokens) << c.text;
  }
  EXPECT_TRUE(TouchVirtualMouseTokenIsCommand("e"));
  EXPECT_FALSE(TouchVirtualMouseTokenIsCommand("1"));
  EXPECT_FALSE(TouchVirtualMouseTokenIsCommand("ab"));
  EXPECT_FALSE(TouchVirtualMouseTokenIsCommand(""));
}

// A letter standing where a number is due is used up and reads 0: "M1e5,2" moves to 1,0 and then
// draws to 5,2, and the Z of "C1 2 3 4 5 Z" becomes the last y instead of closing. A segment whose
// tokens run out is dropped. After Z the current point is the subpath's start, so "M0,0L1,1Z l2,0"
// draws to 2,0.
TEST(AndroidPathTest, Parses) {
  struct Case {
    std::string text;
    const char* path;
    bool relative = true;
  } cases[] = {
      {"", ""},
      {" , ", ""},
      {"5,5 L1,1", ""},
      {"M0,0 10,0 10,10Z", "M0,0 L10,0 L10,10 Z"},
      {"M1,2 3", "M1,2"},
      {"M0,0 L1,2,3", "M0,0 L1,2"},
      {"M0,0Z5", "M0,0 Z"},
      {"M0,0Q1,1L2,2", "M0,0"},
      {"M0,0L1,1Z l2,0", "M0,0 L1,1 Z L2,0"},
      {"M10,10h5v5H0V0", "M10,10 L15,10 L15,15 L0,15 L0,0"},
      {"M0,0C1,2 3,4 5,6", "M0,0 C1,2 3,4 5,6"},
      {"M1,1c1,1 2,2 3,3", "M1,1 C2,2 3,3 4,4"},
      {"M1e5,2", "M1,0 L5,2"},
      {"M0,0L5", "M0,0"},
      {"M0,0L1,1Z3", "M0,0 L1,1 Z"},
      {"M0,0C1,2,3", "M0,0"},
      {"M0,0L1e-3", "M0,0 L1,0"},
      {"M0,0C1 2 3 4 5 Z", "M0,0 C1,2 3,4 5,0"},
      {"M0,0C1,2 3,4 5,6 7,8 9,10 11,12", "M0,0 C1,2 3,4 5,6 C7,8 9,10 11,12"},
      {"M1,1 2,2 3,3", "M1,1 L2,2 L3,3"},
      {"M0,0H5V5Z", "M0,0 L5,0 L5,5 Z"},
      {"M10,10c1,0 2,0 3,3", "M10,10 C11,10 12,10 13,13"},
      {"m1,1 l2,0 0,2", "M1,1 L3,1 L3,3"},
      {"m1,1 l2,0 0,2", "", false},
      {"M1,1 l2,0", "M1,1", false},
      {"m1,1 2,0 0,2", "M1,1 L3,1 L3,3"},
      {"M1.5.5-.5,2", "M1.5,0.5 L-0.5,2"},
      // A segment before any move starts at the origin.
      {"L3,4", "M0,0 L3,4"},
      {"Z", ""},
      // Far beyond a double's range ends the parse; far below it reads 0.
      {"M1,1L" + std::string(400, '9') + ",1", "M1,1"},
      {"M1,1L0." + std::string(400, '0') + "1,2", "M1,1 L0,2"},
  };
  for (const auto& c : cases) {
    gfx::Path path = BezierPathFromAndroidPath(c.text, {.relativeCommands = c.relative});
    EXPECT_EQ(gfx::describePath(path), c.path)
        << c.text << (c.relative ? "" : " (absolute only)");
  }
}

// Each number, 1e308, fits a double, but the relative sum 2e308 does not, so only the move
// remains. The zeros are written out because the format has no exponents.
TEST(AndroidPathTest, RelativeSumsBeyondRangeEndTheParse) {
  std::string big = "1" + std::string(308, '0');
  gfx::Path path = BezierPathFromAndroidPath("m" + big + ",0 l" + big + ",0 1,0");
  EXPECT_EQ(path.elements().size(), 1u);
  for (const auto& e : path.elements()) EXPECT_TRUE(std::isfinite(e.points[0].x));
}

TEST(AndroidPathTest, FillRule) {
  EXPECT_EQ(BezierPathFromAndroidPath("M0,0H1V1Z").fillRule(), gfx::FillRule::kNonZero);
  gfx::Path evenOdd = TouchVirtualMouseEvenOddBezierPathFromAndroidPath("M0,0H1V1Z");
  EXPECT_EQ(evenOdd.fillRule(), gfx::FillRule::kEvenOdd);
  EXPECT_EQ(gfx::describePath(evenOdd), "M0,0 L1,0 L1,1 Z");
}

// Switches LC_NUMERIC to German (a decimal comma) for its lifetime. The build makes that locale
// in "locales" at the build root, which ctest names in LOCPATH; run by hand, the test looks for
// that folder itself (from the working folder and the executable's), or the system's own.
class GermanNumbers {
 public:
  // The name is copied because a later setlocale call may overwrite the string it returned.
  GermanNumbers() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, kName) != nullptr;
    if (active_ || std::getenv("LOCPATH")) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> starts = {fs::current_path(ec)};
    for (fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path(); !dir.empty();
         dir = dir.parent_path()) {
      starts.push_back(dir);
      // The root is its own parent, so without this the walk up would never end.
      if (dir == dir.root_path()) break;
    }
    for (const fs::path& dir : starts) {
      if (!fs::exists(dir / "locales" / kName / "LC_NUMERIC", ec)) continue;
      setenv("LOCPATH", (dir / "locales").c_str(), 1);
      active_ = std::setlocale(LC_NUMERIC, kName) != nullptr;
      // LOCPATH was unset on entry, as checked above, so removing it restores the environment.
      unsetenv("LOCPATH");
      if (active_) return;
    }
  }
  ~GermanNumbers() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  bool active() const { return active_; }

  static constexpr const char* kName = "de_DE.UTF-8";

 private:
  std::string saved_;
  bool active_ = false;
};

// GTK sets LC_NUMERIC from the user's locale; a decimal comma must not cut coordinates short.
TEST(AndroidPathTest, DecimalCommaLocaleReadsTheSamePoints) {
  const char* text = "M0.611,12.5C1.25,2.5 3.75,4 5.5,6.25";
  std::string before = gfx::describePath(BezierPathFromAndroidPath(text));
  // Declared outside the block so that describePath runs after the locale is restored and only the
  // parse sees the decimal comma.
  gfx::Path parsed;
  {
    GermanNumbers german;
    if (!german.active()) {
      GTEST_SKIP() << "no " << GermanNumbers::kName << " locale: the build makes one in "
                   << "<build>/locales (target farview_test_locales); name it in LOCPATH";
    }
    parsed = BezierPathFromAndroidPath(text);
  }
  std::string under = gfx::describePath(parsed);
  EXPECT_EQ(under, before);
  // The fixed text catches a parse that is wrong in the same way under both locales.
  EXPECT_EQ(under, "M0.611,12.5 C1.25,2.5 3.75,4 5.5,6.25");
}

}  // namespace
}  // namespace farview
