#include "web/FileLoadJudge.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <system_error>

namespace web {

namespace fs = std::filesystem;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Whether `path` is `folder` or lies below it, component by component.
bool isWithin(const fs::path& path, const fs::path& folder) {
  auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator gives the folder an empty last component.
  return end == folder.end() || (std::next(end) == folder.end() && end->empty());
}

}  // namespace

std::optional<ConfinedFolder> confinedFolder(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::canonical(folder, error);
  if (error) return std::nullopt;
  return ConfinedFolder{folder.lexically_normal(), std::move(real)};
}

std::optional<fs::path> filePathOfURL(std::string_view url) {
  if (!startsWith(url, "file://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !(host.size() == 9 && startsWith(host, "localhost"))) return std::nullopt;
  std::string path;
  for (size_t i = slash; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hexDigit(rest[i + 1]);
    const int low = hexDigit(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = char(high * 16 + low);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return fs::path(path);
}

namespace {

// `path` with its leading components that name `folder` (by its text, "." and repeated separators
// aside) put in place by the folder's resolved path, the rest as written; nullopt when it does not
// start with the folder that way.
std::optional<fs::path> throughResolvedFolder(const fs::path& path, const ConfinedFolder& folder) {
  auto part = path.begin();
  for (const fs::path& component : folder.path) {
    if (component.empty()) break;  // a trailing separator
    while (part != path.end() && (*part == "." || part->empty())) ++part;
    if (part == path.end() || *part != component) return std::nullopt;
    ++part;
  }
  fs::path result = folder.realPath;
  for (; part != path.end(); ++part) result /= *part;
  return result;
}

}  // namespace

bool leavesConfinedFolder(std::string_view url, const std::vector<ConfinedFolder>& folders) {
  const std::optional<fs::path> path = filePathOfURL(url);
  if (!path) return false;
  const fs::path normal = path->lexically_normal();
  for (const ConfinedFolder& folder : folders) {
    if (!isWithin(normal, folder.path) && !isWithin(normal, folder.realPath)) continue;
    // The path as the loader will open it: the system resolves a link before a ".." after it.
    std::error_code error;
    fs::path reached = fs::canonical(*path, error);
    if (error) {
      // A page process in a sandbox may see the folder only by its resolved path (the link that
      // names it is not mounted there): resolve the rest from that path, as the system would once
      // it had followed the folder's link.
      const std::optional<fs::path> through = throughResolvedFolder(*path, folder);
      if (!through) return true;
      error.clear();
      reached = fs::canonical(*through, error);
      if (error) return true;
    }
    if (!isWithin(reached, folder.realPath)) return true;
  }
  return false;
}

}  // namespace web
