// Where the overlay's stored snapshots live. A build that rewrites source paths relative to its
// tree (a shared compiler cache) leaves __FILE__ relative to the build folder, so when that does
// not lead to the file the source tree is found from the resources folder beside it.
#pragma once

#include <filesystem>
#include <string>

#include "base/Bundle.h"

namespace farview::overlay_testing {

inline std::filesystem::path overlayGoldenPath(const std::string& name) {
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path().parent_path();
  if (!std::filesystem::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "overlay";
  }
  return here / "testdata" / name;
}

}  // namespace farview::overlay_testing
