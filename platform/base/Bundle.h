// A folder of resources shipped with the program: Info.plist, files found by name, type and
// subfolder, nested NAME.bundle folders and images at several scales.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace base {

// Where an image file was found. No pixels: decoding belongs to the graphics layer.
struct ImageResource {
  std::filesystem::path path;
  // 1, 2 or 3 for a bitmap (from its @Nx suffix); the scale it should be rendered at for SVG.
  double scale = 1;
  bool isVector = false;
};

class Bundle {
 public:
  // The program's resources folder, located once (see locateResources).
  static std::shared_ptr<Bundle> mainBundle();

  // The rule behind mainBundle(): `overridePath` ($FARVIEW_RESOURCES) when not empty; else the
  // first "resources" folder holding an Info.plist beside the executable or in one of the folders
  // above it (which finds the source tree's resources from a build tree), or an installed
  // "share/farview/resources"; else the executable's own folder.
  static std::filesystem::path locateResources(const std::filesystem::path& executableDir,
                                               std::string_view overridePath);

  // nullptr when the path is not a folder.
  static std::shared_ptr<Bundle> bundleWithPath(const std::filesystem::path& path);

  const std::filesystem::path& bundlePath() const { return path_; }

  // Info.plist read as a dictionary. A missing, damaged or non-dictionary file gives an empty one.
  const Value& infoDictionary() const;
  // The Info.plist value under `key`, null when absent.
  Value objectForInfoDictionaryKey(std::string_view key) const;
  // CFBundleIdentifier, empty when absent.
  std::string bundleIdentifier() const;

  // The file or folder "<directory>/<name>.<type>" inside the bundle (no type: "<name>"), when it
  // exists. Names and folders that would lead outside the bundle ("..", absolute paths) find
  // nothing.
  std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                       std::string_view type = {},
                                                       std::string_view directory = {}) const;
  // The same as a file:// URL.
  std::optional<std::string> urlForResource(std::string_view name, std::string_view type = {},
                                            std::string_view directory = {}) const;

  // The nested bundle "<name>.bundle" at the top of this one.
  std::shared_ptr<Bundle> bundleNamed(std::string_view name) const;

  // Finds NAME.png, NAME@2x.png, NAME@3x.png or NAME.svg ("NAME" may carry a folder, and a
  // ".png" or ".svg" extension that restricts the search). The bitmap made for the screen's scale
  // wins, then the vector image, then larger bitmaps, then smaller ones.
  std::optional<ImageResource> imageResource(std::string_view name, double screenScale = 1) const;

 private:
  explicit Bundle(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  mutable std::once_flag infoOnce_;
  mutable Value info_;
};

}  // namespace base
