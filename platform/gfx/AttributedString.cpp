#include "gfx/AttributedString.h"

#include <glib.h>

namespace gfx {
namespace {

// Text reaches the shaper only as valid UTF-8 without NULs: invalid bytes become U+FFFD here, so
// run offsets stay true to the stored text.
std::string sanitized(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      clean += "\xEF\xBF\xBD";
    } else {
      clean += c;
    }
  }
  if (g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) return clean;
  gchar* valid = g_utf8_make_valid(clean.data(), static_cast<gssize>(clean.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes) {
  append(text, attributes);
}

AttributedString& AttributedString::append(std::string_view text,
                                           const TextAttributes& attributes) {
  if (text.empty()) return *this;
  std::string clean = sanitized(text);
  runs_.push_back({text_.size(), clean.size(), attributes, std::nullopt, {}});
  text_ += clean;
  return *this;
}

AttributedString& AttributedString::appendImage(const Image& image, const Rect& bounds) {
  runs_.push_back({text_.size(), kAttachmentCharacter.size(), {}, image, bounds});
  text_ += kAttachmentCharacter;
  return *this;
}

}  // namespace gfx
