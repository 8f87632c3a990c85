// A view that shows read-only text: plain text in one font and colour, or attributed text, on one
// or more lines, centred vertically in the bounds. Its drawing is cached until the text or a
// setting changes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/AttributedString.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "gfx/TextLayout.h"
#include "ui/view/View.h"

namespace ui {

class Label : public View {
 public:
  explicit Label(const gfx::Rect& frame = {});

  const std::string& text() const;
  void setText(std::string text);
  // Attributed text replaces the plain text; its runs fall back to the label's font and colour,
  // and its own paragraph style replaces the label's alignment and line-break mode.
  const std::optional<gfx::AttributedString>& attributedText() const { return attributedText_; }
  void setAttributedText(std::optional<gfx::AttributedString> text);

  const gfx::Font& font() const { return font_; }
  void setFont(const gfx::Font& font);
  const gfx::Color& textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& color);
  gfx::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(gfx::TextAlignment alignment);
  // 0 means as many as the text needs.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  gfx::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(gfx::LineBreakMode mode);
  // Text that does not fit shrinks its font, down to minimumScaleFactor times the font size,
  // before truncating: a one-line label to fit its width, a multi-line one to fit its width and
  // height within its line limit. Such text that still overflows stays centred.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double factor);
  // The width multi-line text wraps at when sizing itself; 0 uses the current width.
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double width);

  // The factor the font is drawn at in the current bounds (1 unless shrinking to fit).
  double fontScaleForCurrentBounds() const;

  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;

 private:
  gfx::AttributedString content(double fontScale) const;
  gfx::TextLayout makeLayout(double width, double fontScale) const;
  gfx::Size measure(double width) const;
  bool fitsBounds(double fontScale) const;
  // `resized` is false for changes that leave every measured size as it was: the colour, and
  // plain text, by which the sizes are kept.
  void changed(bool resized = true);

  std::string text_;
  std::optional<gfx::AttributedString> attributedText_;
  gfx::Font font_ = gfx::Font::system(17);
  gfx::Color textColor_ = gfx::Color::kBlack;
  gfx::TextAlignment alignment_ = gfx::TextAlignment::kNatural;
  int numberOfLines_ = 1;
  gfx::LineBreakMode lineBreakMode_ = gfx::LineBreakMode::kTruncateTail;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  double preferredMaxLayoutWidth_ = 0;
  // Text layout is the costly part of measuring, and buttons and the layout engine ask again
  // for the same widths after every change of state, and titles switch among a few texts: the
  // last texts and widths asked, by age. Attributed text is forgotten whenever it is set.
  struct Measured {
    bool attributed;
    std::string text;
    double width;
    gfx::Size size;
  };
  mutable std::vector<Measured> measured_;
};

}  // namespace ui
