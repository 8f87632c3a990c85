// Turns SDL's key reports into the program's keys: SDL scancodes 4 to 231 are the USB HID usages of
// the keyboard page, so they travel unchanged; modifier state becomes the key modifier flags.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "ui/event/Key.h"

namespace desktop {

class KeyMapper {
 public:
  // The HID usage of a scancode; 0 for scancodes outside the keyboard page (media keys, Mode).
  static uint16_t hidUsage(SDL_Scancode scancode);
  // Keys of the numeric keypad; they carry the numeric-pad flag whatever Num Lock says.
  static bool isKeypad(SDL_Scancode scancode);
  // Key modifier flags for SDL's modifier state on a key: Caps Lock, Shift, Control, Alt and GUI,
  // and the numeric-pad flag when the key is on the keypad.
  static unsigned modifierFlags(uint16_t sdlModifiers, SDL_Scancode scancode);
  // The key of a key report, with the texts it types. SDL reports the unshifted character of the
  // active layout; the shifted one is worked out for letters and the US punctuation row, which is
  // what shortcuts compare. Typed text itself arrives separately, from the layout and input method.
  static ui::Key key(const SDL_Keysym& keysym);
};

}  // namespace desktop
