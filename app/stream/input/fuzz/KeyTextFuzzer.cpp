// Fuzz target for text that becomes keys: the first byte picks a soft-keyboard edit or a key
// command (and the command's modifier flags); the rest is the text, any bytes at all. Nothing may
// crash, and each text must be typed key by key (every byte a key of its own) or pasted whole
// with its exact bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "stream/input/KeyboardSupport.h"
#include "ui/event/Key.h"

namespace {

using farview::KeyboardSupport;
using farview::TranslatedKeyEvent;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

void checkModifier(const TranslatedKeyEvent& event) {
  const bool valid = (event.modifierKeycode == 0 && event.modifierFlags == 0) ||
                     (event.modifierKeycode == 16 && event.modifierFlags == 1) ||
                     (event.modifierKeycode == 17 && event.modifierFlags == 2) ||
                     (event.modifierKeycode == 18 && event.modifierFlags == 4) ||
                     (event.modifierKeycode == 91 && event.modifierFlags == 8);
  if (!valid) fail("a translation holds a modifier that is not one of the four");
}

void checkTyped(std::string_view text, const KeyboardSupport::TextInput& input) {
  if (!input.taps.empty() && !input.paste.empty()) fail("both typed and pasted");
  if (!input.paste.empty()) {
    if (input.paste != text) fail("the paste is not the text's exact bytes");
    return;
  }
  if (input.taps.size() != text.size()) fail("not one key per character");
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) fail("a byte outside ASCII was typed");
    if (input.taps[i] != KeyboardSupport::translateKeyEvent(byte, 0)) fail("a key is not its own");
    if (input.taps[i].keycode == 0) fail("a key without a code was typed");
    checkModifier(input.taps[i]);
  }
}

constexpr unsigned kFlags[] = {0,
                               ui::kKeyModifierAlphaShift,
                               ui::kKeyModifierShift,
                               ui::kKeyModifierControl,
                               ui::kKeyModifierAlternate,
                               ui::kKeyModifierCommand,
                               ui::kKeyModifierNumericPad,
                               ui::kKeyModifierShift | ui::kKeyModifierAlternate};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (selector & 1) {
    // A key command: its first character with some modifier flags.
    const char16_t c = KeyboardSupport::firstUtf16Unit(text);
    const TranslatedKeyEvent event =
        KeyboardSupport::translateKeyEvent(c, kFlags[(selector >> 1) & 7]);
    checkModifier(event);
    if (c >= 0x7F && event.keycode != 0) fail("a character beyond ASCII has a key");
    return 0;
  }
  // A soft-keyboard edit: the field's text, guard character first.
  const auto input = KeyboardSupport::softKeyboardText(text);
  if (text.empty()) {
    if (input.taps.size() != 1 || input.taps[0].keycode != 8)
      fail("an empty field is not Backspace");
    return 0;
  }
  size_t guard = 1;
  while (guard < text.size() && (static_cast<unsigned char>(text[guard]) & 0xC0) == 0x80) ++guard;
  checkTyped(text.substr(std::min(guard, text.size())), input);
  // Plain text too, as an input method commits it.
  checkTyped(text, KeyboardSupport::textInput(text));
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }
