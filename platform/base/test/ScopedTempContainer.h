// Gives a test a fresh, empty app container for its lifetime.
#pragma once

#include <filesystem>

namespace base::test {

class ScopedTempContainer {
 public:
  // Creates a new folder under the system's temporary folder and makes it the container root.
  ScopedTempContainer();
  // Restores the previous root and deletes the folder with everything in it.
  ~ScopedTempContainer();

  ScopedTempContainer(const ScopedTempContainer&) = delete;
  ScopedTempContainer& operator=(const ScopedTempContainer&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previousOverride_;
};

}  // namespace base::test
