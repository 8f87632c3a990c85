#include "web/ScriptMessageGate.h"

#include <algorithm>
#include <string>

#include "base/Clock.h"

namespace web {

void ScriptMessageGate::refill() {
  const double now = base::Clock::now();
  if (refilledAt_ >= 0 && now > refilledAt_) {
    const double elapsed = now - refilledAt_;
    messages_ = std::min(kMessageBurst, messages_ + elapsed * kMessagesPerSecond);
    bytes_ = std::min(kByteBurst, bytes_ + elapsed * kBytesPerSecond);
  }
  refilledAt_ = now;
}

const char* ScriptMessageGate::admitMessage() {
  refill();
  if (messages_ < 1) return kTooFast;
  messages_ -= 1;
  return nullptr;
}

const char* ScriptMessageGate::admitText(size_t bytes) {
  // JSON text takes at most three bytes per character of the page's own text.
  if (bytes > 3 * kMaxScriptMessageLength) return kTooLarge;
  refill();
  if (double(bytes) > bytes_ || pending_ + bytes > kMaxPendingBytes) return kTooFast;
  bytes_ -= double(bytes);
  pending_ += bytes;
  return nullptr;
}

void ScriptMessageGate::done(size_t bytes) { pending_ -= std::min(pending_, bytes); }

const char* ScriptMessageGate::admitPiece(std::string_view channel, size_t index) {
  if (index == 0) {
    dropIncomplete();
    pieces_ = Pieces{std::string(channel), 0, {}, admitMessage()};
    return pieces_->dropped;
  }
  if (!pieces_ || pieces_->channel != channel || pieces_->next + 1 != index) {
    dropIncomplete();
    return kBadPieces;
  }
  pieces_->next = index;
  return pieces_->dropped;
}

const char* ScriptMessageGate::takePiece(std::string_view text, bool last, std::string* whole) {
  if (!pieces_ || pieces_->dropped) return kBadPieces;
  const char* why = pieces_->text.size() + text.size() > 3 * kMaxScriptMessageLength
                        ? kTooLarge
                        : admitText(text.size());
  if (why) {
    // Kept without its text, so that its remaining pieces are known for what they are.
    done(pieces_->text.size());
    std::string().swap(pieces_->text);
    pieces_->dropped = why;
    return why;
  }
  pieces_->text += text;
  if (last) {
    *whole = std::move(pieces_->text);
    pieces_.reset();
  }
  return nullptr;
}

void ScriptMessageGate::dropIncomplete() {
  if (pieces_ && !pieces_->dropped) done(pieces_->text.size());
  pieces_.reset();
}

std::optional<base::Value> ScriptMessageGate::read(std::string_view json, bool* tooComplex) {
  if (tooComplex) *tooComplex = false;
  // One pass over the text, outside its strings: containers and separators bound the number of
  // values from above, brackets give the nesting. Malformed text is left to the parser.
  size_t values = 1;
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        ++values;
        if (++depth > kMaxDepth) values = kMaxValues + 1;
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      case ',':
      case ':':
        ++values;
        break;
      default:
        break;
    }
    if (values > kMaxValues) {
      if (tooComplex) *tooComplex = true;
      return std::nullopt;
    }
  }
  return base::parseJson(json);
}

}  // namespace web
