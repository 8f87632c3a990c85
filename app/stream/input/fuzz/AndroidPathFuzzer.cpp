// Fuzz target for the path-string parser: any text parses without crashing or hanging, the
// hand-written scanner gives exactly the tokens of the regular expression it replaces, and every
// point of every parse is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "stream/input/AndroidPath.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& input) {
  std::fprintf(stderr, "fuzz property violated: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

const std::regex& tokenPattern() {
  static const std::regex pattern("[A-Za-z]|-?\\d*\\.?\\d+", std::regex::ECMAScript);
  return pattern;
}

void checkFinite(const gfx::Path& path, const std::string& input) {
  for (const auto& element : path.elements()) {
    for (const auto& p : element.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) fail("a point is not finite", input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string input(reinterpret_cast<const char*>(bytes), size);

  std::vector<std::string> tokens = farview::TouchVirtualMousePathTokens(input);
  // std::regex recurses per character; longer inputs would only test its stack.
  if (size <= 256) {
    std::vector<std::string> expected;
    for (std::sregex_iterator it(input.begin(), input.end(), tokenPattern()), end; it != end;
         ++it) {
      expected.push_back(it->str());
    }
    if (tokens != expected) fail("tokens differ from the regular expression's matches", input);
  }

  checkFinite(farview::BezierPathFromAndroidPath(input), input);
  checkFinite(farview::BezierPathFromAndroidPath(input, {.relativeCommands = false}), input);
  checkFinite(farview::TouchVirtualMouseEvenOddBezierPathFromAndroidPath(input), input);
  return 0;
}
