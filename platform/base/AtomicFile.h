// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Writes to a temporary file beside `path`, flushes it to disk and renames it over `path`, so a
// reader or a crash sees either the old contents or the new ones, never a mix. False, with the
// reason in `error`, when any step fails; the old file is then untouched. The file is the owner's
// alone: mode 0600, or less under a stricter umask.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);

// Removes the temporary files writeFileAtomically left in `folder` (not below it) for targets whose
// names begin with `prefix`: a writer that died between creating its file and renaming it. A file
// modified within the last `minimumAge` seconds may belong to a live writer and stays. Returns
// how many were removed.
size_t removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix,
                                    double minimumAge);

// The file's bytes, nullopt when it cannot be read (missing, a folder, a read error). No bound:
// for files the program makes itself or the system's own (/proc); a file of the user's data
// folder is read with readDataFile.
std::optional<std::string> readFile(const std::filesystem::path& path);

// What reading a file of the user's data folder found.
struct DataFileRead {
  // The contents, when the file was read.
  std::optional<std::string> bytes;
  // Why the file there cannot be used: not a regular file (a folder, a device, a FIFO, or a link
  // to one), larger than the bound, or unreadable. Empty when it was read or is simply missing.
  std::string problem;
};

// Reads at most `limit` bytes of a file the user's data folder holds, and never waits on
// anything but a regular file: a huge file, /dev/zero or a FIFO in a file's place cannot hold
// the program.
DataFileRead readDataFile(const std::filesystem::path& path, size_t limit);

// readDataFile, with a file that cannot be used set aside as "<file>.damaged-<time>" (so that the
// next save can take its place) and one line on stderr starting with `who`. nullopt when the file
// is missing or was set aside.
std::optional<std::string> readDataFileOrSetAside(const std::filesystem::path& path, size_t limit,
                                                  std::string_view who);

}  // namespace base
