#include "base/Bundle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/PropertyList.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// How many folders above the executable are searched for "resources/Info.plist"; enough for a
// build tree's nested target folders.
constexpr int kSearchDepth = 5;

// A relative path made only of plain components, so a lookup stays inside the bundle.
bool isContainedRelativePath(const fs::path& path) {
  if (path.is_absolute() || path.has_root_name()) return false;
  for (const fs::path& part : path) {
    if (part == "..") return false;
  }
  return true;
}

std::string fileUrl(const fs::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0x0F];
    }
  }
  return url;
}

Value readInfoDictionary(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Value::object();
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<Value> parsed = PropertyList::parse(bytes);
  if (!parsed || !parsed->is_object()) return Value::object();
  return *std::move(parsed);
}

}  // namespace

std::shared_ptr<Bundle> Bundle::mainBundle() {
  // Never destroyed: background queues may still reach it while the process exits.
  static const std::shared_ptr<Bundle>& bundle = *new std::shared_ptr<Bundle>([] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path(ec) : exe.parent_path();
    const char* env = std::getenv("FARVIEW_RESOURCES");
    return std::shared_ptr<Bundle>(new Bundle(locateResources(dir, env ? env : "")));
  }());
  return bundle;
}

fs::path Bundle::locateResources(const fs::path& executableDir, std::string_view overridePath) {
  if (!overridePath.empty()) return fs::absolute(fs::path(overridePath));
  std::error_code ec;
  fs::path dir = executableDir;
  for (int level = 0; level <= kSearchDepth && !dir.empty(); ++level) {
    for (const fs::path& candidate : {dir / "resources", dir / "share/farview/resources"}) {
      if (fs::is_regular_file(candidate / "Info.plist", ec)) return candidate;
    }
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return executableDir;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  return std::shared_ptr<Bundle>(new Bundle(fs::absolute(path, ec)));
}

const Value& Bundle::infoDictionary() const {
  std::call_once(infoOnce_, [this] { info_ = readInfoDictionary(path_ / "Info.plist"); });
  return info_;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return member(infoDictionary(), key);
}

std::string Bundle::bundleIdentifier() const {
  return getString(infoDictionary(), "CFBundleIdentifier");
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view directory) const {
  if (name.empty()) return std::nullopt;
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  std::string fileName(name);
  if (!type.empty()) fileName.append(".").append(type);
  fs::path relative = fs::path(directory) / fileName;
  if (!isContainedRelativePath(relative)) return std::nullopt;
  fs::path candidate = path_ / relative;
  std::error_code ec;
  if (!fs::exists(candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<std::string> Bundle::urlForResource(std::string_view name, std::string_view type,
                                                  std::string_view directory) const {
  std::optional<fs::path> path = pathForResource(name, type, directory);
  if (!path) return std::nullopt;
  return fileUrl(*path);
}

std::shared_ptr<Bundle> Bundle::bundleNamed(std::string_view name) const {
  std::optional<fs::path> path = pathForResource(name, "bundle");
  return path ? bundleWithPath(*path) : nullptr;
}

std::optional<ImageResource> Bundle::imageResource(std::string_view name,
                                                   double screenScale) const {
  bool allowBitmap = true, allowVector = true;
  std::string base(name);
  if (base.size() > 4 && base.ends_with(".png")) {
    allowVector = false;
    base.resize(base.size() - 4);
  } else if (base.size() > 4 && base.ends_with(".svg")) {
    allowBitmap = false;
    base.resize(base.size() - 4);
  }
  int preferred = std::isfinite(screenScale) ? int(std::lround(screenScale)) : 1;
  preferred = std::clamp(preferred, 1, 3);

  auto bitmap = [&](int scale) -> std::optional<ImageResource> {
    if (!allowBitmap) return std::nullopt;
    std::string file = scale == 1 ? base : base + "@" + std::to_string(scale) + "x";
    std::optional<fs::path> path = pathForResource(file, "png");
    if (!path) return std::nullopt;
    return ImageResource{*path, double(scale), false};
  };

  if (auto found = bitmap(preferred)) return found;
  if (allowVector) {
    if (std::optional<fs::path> path = pathForResource(base, "svg")) {
      return ImageResource{*path, double(preferred), true};
    }
  }
  // A larger bitmap scaled down looks better than a smaller one scaled up.
  for (int scale = preferred + 1; scale <= 3; ++scale) {
    if (auto found = bitmap(scale)) return found;
  }
  for (int scale = preferred - 1; scale >= 1; --scale) {
    if (auto found = bitmap(scale)) return found;
  }
  return std::nullopt;
}

}  // namespace base
