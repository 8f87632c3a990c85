// Text with per-run attributes (font, colour, letter spacing), inline images, and paragraph
// attributes for the whole text. It is built by appending runs, which is how every caller
// composes one (an icon, some spaces, a title).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "gfx/Image.h"
#include "gfx/Rect.h"

namespace gfx {

enum class TextAlignment { kNatural, kLeft, kCenter, kRight, kJustified };

// Lines wrap at word boundaries (falling back to characters for a word longer than the line) or
// at any character. The clip and truncation modes wrap the same way but, when the text needs more
// lines than allowed, cut it off, showing an ellipsis at the head, middle or tail of the last
// line for the truncating modes. A one-line layout never wraps.
enum class LineBreakMode {
  kWordWrap,
  kCharWrap,
  kClip,
  kTruncateHead,
  kTruncateTail,
  kTruncateMiddle
};

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::kNatural;
  LineBreakMode lineBreakMode = LineBreakMode::kWordWrap;
  double lineSpacing = 0;  // extra points between one line's bottom and the next line's top
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Unset attributes fall back to the layout's defaults.
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  double kern = 0;  // extra points between characters
};

class AttributedString {
 public:
  struct Run {
    size_t start;   // byte offset into text()
    size_t length;  // bytes
    TextAttributes attributes;
    // Set for an inline image. `bounds` is its size in points and its origin relative to the
    // baseline, y growing upward, so a negative y lowers it below the baseline.
    std::optional<Image> image;
    Rect bounds;
  };

  // The character that stands for an inline image in text().
  static constexpr std::string_view kAttachmentCharacter = "\xEF\xBF\xBC";  // U+FFFC

  AttributedString() = default;
  explicit AttributedString(std::string_view text, const TextAttributes& attributes = {});

  AttributedString& append(std::string_view text, const TextAttributes& attributes = {});
  AttributedString& appendImage(const Image& image, const Rect& bounds);

  const std::string& text() const { return text_; }
  const std::vector<Run>& runs() const { return runs_; }
  bool isEmpty() const { return text_.empty(); }

  const ParagraphStyle& paragraphStyle() const { return paragraph_; }
  void setParagraphStyle(const ParagraphStyle& style) { paragraph_ = style; }

 private:
  std::string text_;
  std::vector<Run> runs_;
  ParagraphStyle paragraph_;
};

}  // namespace gfx
