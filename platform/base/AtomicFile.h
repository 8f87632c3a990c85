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

// The file's bytes, nullopt when it cannot be read (missing, a folder, a read error).
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace base
