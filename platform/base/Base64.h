// Standard-alphabet Base64 with mandatory padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string base64Encode(std::string_view bytes);

// Decodes only canonical input: standard alphabet, length a multiple of four, '=' only as the
// final one or two characters, no line breaks or other characters. nullopt otherwise.
std::optional<std::string> base64DecodeStrict(std::string_view text);

}  // namespace base
