// A one-line editable text. A tap makes it the first responder; typed text then arrives through
// insertText() and Backspace through deleteBackward(), Return through insertText("\n"). Every
// edit the user makes is offered to the delegate first as a replacement of a range counted in
// UTF-16 units, and reported with the editing-changed event. Text set from code is neither
// offered nor reported.
//
// The caret and selection are UTF-16 ranges that never split a character: Backspace removes the
// whole character (grapheme cluster) before the caret, an emoji included.
//
// An input method composes through setMarkedText(): the marked text is shown underlined at the
// caret but is not part of text() and does not reach the delegate until it is committed, by
// insertText() (what the input method finally chose) or unmarkText() (the marked text as it is).
// The commit is offered to the delegate as the replacement of the range the composition covers.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/AttributedString.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/control/Control.h"
#include "ui/event/KeyCommandProvider.h"
#include "ui/event/KeyInput.h"

namespace ui {

class Button;
class TextField;

// A range of text in UTF-16 code units.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

enum class TextBorderStyle { kNone, kLine, kBezel, kRoundedRect };

// When an accessory view (the clear button, the left or right view) shows.
enum class TextFieldViewMode { kNever, kWhileEditing, kUnlessEditing, kAlways };

// Kept for the host's on-screen keyboard, which picks its layout and return key from them.
enum class KeyboardType {
  kDefault,
  kAsciiCapable,
  kNumbersAndPunctuation,
  kUrl,
  kNumberPad,
  kPhonePad,
  kNamePhonePad,
  kEmailAddress,
  kDecimalPad,
  kWebSearch,
  kAsciiCapableNumberPad,
};
enum class ReturnKeyType { kDefault, kGo, kJoin, kNext, kRoute, kSearch, kSend, kDone, kContinue };
// Also kept for the host's on-screen keyboard; a hardware keyboard's text is never changed.
enum class TextAutocorrectionType { kDefault, kNo, kYes };
enum class TextAutocapitalizationType { kNone, kWords, kSentences, kAllCharacters };
enum class TextSpellCheckingType { kDefault, kNo, kYes };

// Every method is optional.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& /*field*/) { return true; }
  virtual void textFieldDidBeginEditing(TextField& /*field*/) {}
  virtual bool textFieldShouldEndEditing(TextField& /*field*/) { return true; }
  virtual void textFieldDidEndEditing(TextField& /*field*/) {}
  // `range` of text() is about to become `replacement`; false keeps the text as it is.
  virtual bool shouldChangeCharactersInRange(TextField& /*field*/, TextRange /*range*/,
                                             const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& /*field*/) { return true; }
  // Return was pressed; true lets the field report editing-did-end-on-exit.
  virtual bool textFieldShouldReturn(TextField& /*field*/) { return true; }
};

class TextField : public Control, public KeyInput, public KeyCommandProvider {
 public:
  // Posted on the default notification centre with the field as the object.
  static constexpr const char* kTextDidBeginEditingNotification =
      "TextFieldTextDidBeginEditingNotification";
  static constexpr const char* kTextDidEndEditingNotification =
      "TextFieldTextDidEndEditingNotification";
  static constexpr const char* kTextDidChangeNotification = "TextFieldTextDidChangeNotification";

  explicit TextField(const gfx::Rect& frame = {});
  ~TextField() override;

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }

  // The committed text. Setting it ends any composition and puts the caret at the end.
  std::string text() const;
  void setText(const std::string& text);
  bool hasText() const override { return !text_.empty(); }

  // Shown while the field is empty and nothing is being composed. The attributed form replaces
  // the plain one; its runs fall back to the field's font and the placeholder grey.
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  const std::optional<gfx::AttributedString>& attributedPlaceholder() const {
    return attributedPlaceholder_;
  }
  void setAttributedPlaceholder(std::optional<gfx::AttributedString> placeholder);

  const gfx::Font& font() const { return font_; }
  void setFont(const gfx::Font& font);
  const gfx::Color& textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& color);
  gfx::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(gfx::TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  // Text too wide for the field shrinks, down to the minimum font size, before it scrolls.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double size);

  // Secure entry shows a bullet for each character.
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);
  // What the field shows for its committed text: the text, or bullets.
  std::string displayedText() const;

  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  TextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }
  void setAutocorrectionType(TextAutocorrectionType type) { autocorrectionType_ = type; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
  void setAutocapitalizationType(TextAutocapitalizationType type) {
    autocapitalizationType_ = type;
  }
  TextSpellCheckingType spellCheckingType() const { return spellCheckingType_; }
  void setSpellCheckingType(TextSpellCheckingType type) { spellCheckingType_ = type; }
  bool enablesReturnKeyAutomatically() const { return enablesReturnKeyAutomatically_; }
  void setEnablesReturnKeyAutomatically(bool on) { enablesReturnKeyAutomatically_ = on; }

  // The clear button appears, when its mode allows, only while there is text.
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  const std::shared_ptr<Button>& clearButton() const { return clearButton_; }
  // Views at the ends of the field, at their own frame's size, vertically centred.
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(const std::shared_ptr<View>& view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(const std::shared_ptr<View>& view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);

  // A field that is disabled while editing stops editing.
  void setEnabled(bool enabled) override;

  bool isEditing() const { return editing_; }
  // In UTF-16 units of text(); moved to the nearest character boundaries at or before each end.
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange range);
  void selectAll();
  // Ctrl+A (or Command+A) selects all the text while the field is editing.
  std::vector<KeyCommand> keyCommands() override;

  // Input-method composition. `selectedRange` is the input method's caret (or selection) within
  // the marked text, in UTF-16 units. Empty marked text cancels the composition.
  void setMarkedText(const std::string& markedText, TextRange selectedRange = {});
  void unmarkText();
  bool hasMarkedText() const { return composition_.has_value(); }
  std::string markedText() const;
  // Where the composition sits in text(), as the range it will replace.
  std::optional<TextRange> markedTextRange() const;

  // KeyInput.
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  // Editing begins only through becoming the first responder, with the delegate's consent.
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Where the parts go, in bounds coordinates; overridable.
  virtual gfx::Rect borderRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect editingRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect placeholderRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect clearButtonRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect leftViewRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect rightViewRectForBounds(const gfx::Rect& bounds) const;
  // The caret's rectangle in bounds coordinates, for a UTF-16 position in text().
  gfx::Rect caretRectForPosition(size_t position) const;

  gfx::Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  void tintColorDidChange() override { setNeedsDisplay(); }
  void willMoveToWindow(const std::shared_ptr<Window>& newWindow) override;
  void touchesEnded(const Touches& touches, const Event& event) override;

 private:
  struct Composition {
    TextRange replaced;  // in text_
    std::u16string marked;
    TextRange selection;  // within `marked`
  };
  // What is drawn: the committed text (or bullets) with the marked text in place.
  struct Display {
    std::u16string text;
    TextRange marked;  // within `text`; empty when not composing
    size_t caret;
  };

  // Offers the change to the delegate and applies it; true when applied.
  bool replace(TextRange range, const std::u16string& replacement);
  void handleReturn();
  // Ends editing without asking the delegate (the field leaves its window).
  void finishEditing();
  void postNotification(const char* name);
  // Position in the displayed text of a UTF-16 position in text().
  size_t displayPosition(size_t position) const;
  void textChanged();
  void contentChanged();
  Display display() const;
  bool showsView(TextFieldViewMode mode) const;
  bool showsClearButton() const;
  void clearTapped();
  void placeCaretAt(gfx::Point point);
  double fontScaleFor(const std::u16string& text, double width) const;
  // Width of the first `units` of the displayed text at `scale` of the font.
  double widthOf(const std::u16string& text, size_t units, double scale) const;
  // Where the displayed text starts, scrolled so that the caret stays in `rect` while editing.
  double textOrigin(const Display& shown, const gfx::Rect& rect, double scale) const;

  std::weak_ptr<TextFieldDelegate> delegate_;
  std::u16string text_;
  std::string placeholder_;
  std::optional<gfx::AttributedString> attributedPlaceholder_;
  gfx::Font font_ = gfx::Font::system(17);
  gfx::Color textColor_ = gfx::Color::kBlack;
  gfx::TextAlignment alignment_ = gfx::TextAlignment::kNatural;
  TextBorderStyle borderStyle_ = TextBorderStyle::kNone;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  bool secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::kDefault;
  TextAutocorrectionType autocorrectionType_ = TextAutocorrectionType::kDefault;
  TextAutocapitalizationType autocapitalizationType_ = TextAutocapitalizationType::kSentences;
  TextSpellCheckingType spellCheckingType_ = TextSpellCheckingType::kDefault;
  ReturnKeyType returnKeyType_ = ReturnKeyType::kDefault;
  bool enablesReturnKeyAutomatically_ = false;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::kNever;
  std::shared_ptr<Button> clearButton_;
  std::shared_ptr<View> leftView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::kNever;
  std::shared_ptr<View> rightView_;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::kNever;

  bool editing_ = false;
  TextRange selection_;
  std::optional<Composition> composition_;
};

}  // namespace ui
