// ICU text from UTF-8, for the helpers that format and parse through ICU.
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <string_view>

namespace farview::kit {

inline icu::UnicodeString unicodeFromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace farview::kit
