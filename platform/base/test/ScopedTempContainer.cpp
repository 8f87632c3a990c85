#include "base/test/ScopedTempContainer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Container.h"

namespace base::test {

ScopedTempContainer::ScopedTempContainer() : previousOverride_(Container::rootOverride()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "farview-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("ScopedTempContainer: mkdtemp");
    std::abort();  // a test must never fall back to the user's real container
  }
  root_ = pattern;
  Container::setRoot(root_);
  std::string error;
  if (!Container::createDirectories(&error)) {
    std::fprintf(stderr, "ScopedTempContainer: %s\n", error.c_str());
    std::abort();
  }
}

ScopedTempContainer::~ScopedTempContainer() {
  Container::setRoot(previousOverride_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace base::test
