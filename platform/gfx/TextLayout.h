// Attributed text laid out into lines: measured once, then drawn any number of times at any
// scale with exactly the measured geometry. A layout belongs to the thread that made it.
#pragma once

#include <cmath>
#include <string_view>

#include <pango/pango.h>

#include "gfx/AttributedString.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace gfx {

class Context;

struct TextLayoutOptions {
  // Lines wrap at this width; infinite means one line per paragraph.
  double maxWidth = INFINITY;
  // At most this many lines are shown; 0 means no limit.
  int maxLines = 0;
  // For runs that set no font or colour.
  Font font = Font::system(17);
  Color color = Color::kBlack;
};

class TextLayout {
 public:
  using Options = TextLayoutOptions;

  explicit TextLayout(const AttributedString& text, const Options& options = {});
  // Plain text in one font and colour, with a paragraph style.
  TextLayout(std::string_view text, const Options& options, const ParagraphStyle& style = {});
  ~TextLayout();
  TextLayout(TextLayout&& other) noexcept;
  TextLayout& operator=(TextLayout&& other) noexcept;
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Width and height of the shown lines in points: the width of the widest line, never more than
  // the width limit; the height of the lines including the spacing between them.
  Size size() const { return size_; }
  int lineCount() const { return lineCount_; }
  // Distance from the top of the layout to the first line's baseline.
  double firstBaseline() const;
  // True when text was cut off or replaced by an ellipsis.
  bool isTruncated() const { return truncated_; }
  // The box the drawn glyphs cover, from the layout's top-left corner, in points; null when
  // nothing is drawn. Glyphs need not fill their line boxes (CJK fonts leave room above).
  Rect inkBounds() const;
  // Characters that no installed font could show (drawn as boxes).
  int unknownGlyphCount() const;

  // Drawn with its top-left corner at `origin` in the context's user space; lines are aligned
  // within the width limit, or within the widest line when there is none.
  void draw(Context& context, Point origin) const;

  static Size measure(const AttributedString& text, const Options& options = {});

 private:
  void build(const AttributedString& text, const Options& options);

  PangoLayout* layout_ = nullptr;
  Size size_;
  int lineCount_ = 0;
  bool truncated_ = false;
  // Hidden lines are left in the Pango layout and clipped away when drawing.
  double clipWidth_ = INFINITY;
  double clipHeight_ = INFINITY;
};

}  // namespace gfx
