// Keeps a damaged file for inspection under a name of its own: "<file>.<suffix>-<UTC time>",
// so that a later damage event never overwrites an earlier copy. Only the newest few copies of a
// file are kept.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

inline constexpr size_t kSetAsideCopiesKept = 5;

// Renames `file` aside and returns the new path; empty with `error` set when it cannot be moved.
std::filesystem::path setFileAside(const std::filesystem::path& file, std::string_view suffix,
                                   std::error_code& error);

// "<stem>-<UTC YYYYMMDDTHHMMSSZ>", with "-2", "-3"… when taken; `taken` says whether a name is in
// use. Used for keys of a store as well as for file names.
std::string timeStampedName(std::string_view stem,
                            const std::function<bool(const std::string&)>& taken);

}  // namespace base
