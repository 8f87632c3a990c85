// Shared access to Pango. Pango objects are not thread-safe, so each thread shapes text with its
// own font map and context, made on first use and released when the thread ends. The context
// turns hinting off and keeps fractional glyph positions, so a measurement depends only on the
// text and fonts: the same on every run, on every thread, and at every drawing scale.
#pragma once

#include <pango/pango.h>

namespace gfx {

class Font;

class TextEngine {
 public:
  // This thread's context. Layouts made from it belong to this thread.
  static PangoContext* context();
  // A new description of `font`; the caller frees it with pango_font_description_free.
  static PangoFontDescription* describe(const Font& font);
};

}  // namespace gfx
