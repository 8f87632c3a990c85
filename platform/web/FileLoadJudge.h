// Whether a page's load of a file stays in the folder the page is kept in, judged by the file the
// load really reaches: its address decoded and normalised, and every link on the way resolved at
// the time of the load, so that a link that leads out is refused by any address and a link made
// while the page runs is seen. Standard C++ only: the page engine's processes run it too
// (WebProcessExtension.cpp), without the rest of the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// A folder a page is kept in: as the page's addresses name it, and with its links resolved.
struct ConfinedFolder {
  std::filesystem::path path;
  std::filesystem::path realPath;
};

// The folder as a ConfinedFolder; nullopt when it does not exist.
std::optional<ConfinedFolder> confinedFolder(const std::filesystem::path& folder);

// The path a file: address names, its escapes decoded and its query and fragment dropped; nullopt
// for another scheme, another host than none or localhost, a bad escape or an escaped NUL.
std::optional<std::filesystem::path> filePathOfURL(std::string_view url);

// Whether loading `url` must be refused: a file: address whose path lies, by its text, inside one
// of `folders` (after "." and ".." and repeated separators are normalised) while the file it
// reaches lies outside that folder, or cannot be resolved. Addresses outside every folder are not
// judged here (the page's other rules refuse them).
bool leavesConfinedFolder(std::string_view url, const std::vector<ConfinedFolder>& folders);

}  // namespace web
