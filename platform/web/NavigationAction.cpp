#include "web/NavigationAction.h"

#include <strings.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <string_view>

#include "base/Strings.h"

namespace web {
namespace {

// The decoded path of a file:// URL without its query and fragment; none for any other URL, or
// for a path whose decoding could name another folder than it seems to.
std::optional<std::string> filePath(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.size() < kScheme.size() || strncasecmp(url.data(), kScheme.data(), kScheme.size()) != 0) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  if (url.size() >= 9 && strncasecmp(url.data(), "localhost", 9) == 0) url.remove_prefix(9);
  url = url.substr(0, url.find_first_of("?#"));
  if (url.empty() || url.front() != '/') return std::nullopt;
  const std::string lower = base::toLower(url);
  for (std::string_view bad : {"%2f", "%5c", "%00", "\\"}) {
    if (lower.find(bad) != std::string::npos) return std::nullopt;
  }
  std::optional<std::string> path = base::removingPercentEncoding(url);
  if (!path) return std::nullopt;
  // The engine resolves dot segments before it asks; one left here is an attempt to climb out.
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find('/', start);
    if (end == std::string::npos) end = path->size();
    const std::string_view segment(path->data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

bool isPathInFolder(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (path == folder) return true;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// The path with every link in it followed, as far as it exists.
std::string resolved(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  return error ? std::string() : real.string();
}

}  // namespace

bool isURLInFolder(const std::string& url, const std::string& folderURL) {
  std::optional<std::string> path = filePath(url);
  std::optional<std::string> folder = filePath(folderURL);
  if (!path || !folder || !isPathInFolder(*path, *folder)) return false;
  // The file it names, not only its name, lies inside: a link in the folder to a file elsewhere
  // leads out of it.
  const std::string realPath = resolved(*path);
  const std::string realFolder = resolved(*folder);
  return !realPath.empty() && !realFolder.empty() && isPathInFolder(realPath, realFolder);
}

}  // namespace web
