#include "base/SetAside.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/Clock.h"

namespace base {

std::string timeStampedName(std::string_view stem,
                            const std::function<bool(const std::string&)>& taken) {
  const double now = Clock::wallTime();
  const auto seconds = static_cast<std::time_t>(std::floor(now));
  const int milliseconds = std::clamp(static_cast<int>((now - std::floor(now)) * 1000), 0, 999);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", milliseconds);
  const std::string base = std::string(stem) + "-" + stamp + fraction;
  std::string name = base;
  // Zero-padded so that the names keep sorting in the order they were made.
  for (int n = 2; taken(name); ++n) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "-%03d", n);
    name = base + counter;
  }
  return name;
}

std::filesystem::path setFileAside(const std::filesystem::path& file, std::string_view suffix,
                                   std::error_code& error) {
  namespace fs = std::filesystem;
  const std::string stem = file.filename().string() + "." + std::string(suffix);
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::vector<std::string> existing;
  std::error_code listError;
  for (const auto& entry : fs::directory_iterator(folder, listError)) {
    const std::string entryName = entry.path().filename().string();
    if (entryName.starts_with(stem + "-")) existing.push_back(entryName);
  }
  // A name is taken when a copy sorts at or after it: the newest copy must sort last.
  const std::string name = timeStampedName(stem, [&](const std::string& candidate) {
    return std::any_of(existing.begin(), existing.end(),
                       [&](const std::string& copy) { return copy >= candidate; });
  });
  const fs::path aside = file.parent_path() / name;
  fs::rename(file, aside, error);
  if (error) return {};

  // The time stamps sort as text, so the oldest copies come first.
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder, listError)) {
    const std::string entryName = entry.path().filename().string();
    if (entryName.starts_with(stem + "-")) copies.push_back(entry.path());
  }
  std::sort(copies.begin(), copies.end());
  for (size_t i = 0; i + kSetAsideCopiesKept < copies.size(); ++i) {
    std::error_code ignored;
    fs::remove(copies[i], ignored);
  }
  return aside;
}

}  // namespace base
