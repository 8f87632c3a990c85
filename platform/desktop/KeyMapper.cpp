#include "desktop/KeyMapper.h"

#include <cstring>

namespace desktop {

namespace {

constexpr char kUnshifted[] = "`1234567890-=[]\\;',./";
constexpr char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";

std::string utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return {};
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// What a keypad key types, or 0. Digits and the point type only with Num Lock on; otherwise the
// keys move the caret.
char keypadCharacter(SDL_Scancode scancode, bool numLock) {
  switch (scancode) {
    case SDL_SCANCODE_KP_DIVIDE:
      return '/';
    case SDL_SCANCODE_KP_MULTIPLY:
      return '*';
    case SDL_SCANCODE_KP_MINUS:
      return '-';
    case SDL_SCANCODE_KP_PLUS:
      return '+';
    case SDL_SCANCODE_KP_EQUALS:
      return '=';
    case SDL_SCANCODE_KP_COMMA:
      return ',';
    case SDL_SCANCODE_KP_ENTER:
      return '\r';
    case SDL_SCANCODE_KP_PERIOD:
      return numLock ? '.' : 0;
    case SDL_SCANCODE_KP_0:
      return numLock ? '0' : 0;
    default:
      if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9 && numLock) {
        return char('1' + (scancode - SDL_SCANCODE_KP_1));
      }
      return 0;
  }
}

}  // namespace

uint16_t KeyMapper::hidUsage(SDL_Scancode scancode) {
  return scancode >= 4 && scancode <= 231 ? uint16_t(scancode) : 0;
}

bool KeyMapper::isKeypad(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_NUMLOCKCLEAR && scancode <= SDL_SCANCODE_KP_PERIOD) ||
         scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA ||
         scancode == SDL_SCANCODE_KP_EQUALSAS400 ||
         (scancode >= SDL_SCANCODE_KP_00 && scancode <= SDL_SCANCODE_KP_HEXADECIMAL);
}

unsigned KeyMapper::modifierFlags(uint16_t mod, SDL_Scancode scancode) {
  unsigned flags = 0;
  if (mod & KMOD_CAPS) flags |= ui::kKeyModifierAlphaShift;
  if (mod & KMOD_SHIFT) flags |= ui::kKeyModifierShift;
  if (mod & KMOD_CTRL) flags |= ui::kKeyModifierControl;
  if (mod & KMOD_ALT) flags |= ui::kKeyModifierAlternate;
  if (mod & KMOD_GUI) flags |= ui::kKeyModifierCommand;
  if (isKeypad(scancode)) flags |= ui::kKeyModifierNumericPad;
  return flags;
}

ui::Key KeyMapper::key(const SDL_Keysym& keysym) {
  const uint16_t usage = hidUsage(keysym.scancode);
  const unsigned flags = modifierFlags(keysym.mod, keysym.scancode);
  switch (keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
      return ui::Key(usage, flags, "\r", "\r");
    case SDL_SCANCODE_BACKSPACE:
      return ui::Key(usage, flags, "\b", "\b");
    case SDL_SCANCODE_TAB:
      return ui::Key(usage, flags, "\t", "\t");
    case SDL_SCANCODE_ESCAPE:
      return ui::Key(usage, flags, "\x1b", "\x1b");
    default:
      break;
  }
  if (isKeypad(keysym.scancode)) {
    const char c = keypadCharacter(keysym.scancode, keysym.mod & KMOD_NUM);
    const std::string text = c ? std::string(1, c) : std::string();
    return ui::Key(usage, flags, text, text);
  }
  const SDL_Keycode sym = keysym.sym;
  const bool printable = !(sym & SDLK_SCANCODE_MASK) && sym >= 0x20 && sym != 0x7F &&
                         !(sym >= 0x80 && sym < 0xA0) && sym < 0x110000;
  if (!printable) return ui::Key(usage, flags, "", "");
  const std::string plain = utf8(uint32_t(sym));
  std::string typed = plain;
  const bool shift = keysym.mod & KMOD_SHIFT;
  if (sym >= 'a' && sym <= 'z') {
    // Caps Lock and Shift cancel out for letters.
    if (shift != bool(keysym.mod & KMOD_CAPS)) typed = std::string(1, char(sym - 'a' + 'A'));
  } else if (shift && sym < 0x80) {
    if (const char* at = std::strchr(kUnshifted, char(sym)); at && sym) {
      typed = std::string(1, kShifted[at - kUnshifted]);
    }
  }
  return ui::Key(usage, flags, typed, plain);
}

}  // namespace desktop
