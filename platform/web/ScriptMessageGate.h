// What a page may post to the program, judged before any of it is read. A page can post without
// end, and each message costs the main loop what it takes to copy, read and hand on: so the gate
// lets through only so many messages and characters a second (a burst, then a steady rate), no
// message longer than kMaxScriptMessageLength characters, and no more text waiting to be read than
// a few messages' worth. What passes is read off the main thread (read()), where a message with
// more values or deeper nesting than any page needs is refused before it is parsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"
#include "web/WebViewBackend.h"

namespace web {

class ScriptMessageGate {
 public:
  // Messages a page may post: this many at once, refilled at this many a second.
  static constexpr double kMessageBurst = 40;
  static constexpr double kMessagesPerSecond = 20;
  // Bytes of JSON text (UTF-8: up to three per character): the largest message at once, refilled
  // at a steady rate.
  static constexpr double kByteBurst = 3.0 * kMaxScriptMessageLength + 4096;
  static constexpr double kBytesPerSecond = 1.0 * kMaxScriptMessageLength;
  // Text let through but not yet read (and handed on) at any one time.
  static constexpr size_t kMaxPendingBytes = 4 * kMaxScriptMessageLength;
  // What a message may hold: values (each object, array, string, number, literal) and nesting.
  static constexpr size_t kMaxValues = 10000;
  static constexpr size_t kMaxDepth = 64;

  // Why a message was dropped; each is a line a person reads.
  static constexpr char kTooLarge[] = "larger than 1048576 characters";  // kMaxScriptMessageLength
  static constexpr char kTooFast[] = "more than the page may post a second";
  static constexpr char kTooComplex[] = "more than 10000 values or nested deeper than 64";

  // On the main thread, before the text is copied out of the engine: whether one more message may
  // come now. Takes it from the budget when it may. Null when it may, else why not.
  const char* admitMessage();
  // Then, with the text's size: whether it may be read. Takes its bytes from the budget and
  // counts them as pending until done(). Null when it may, else why not.
  const char* admitText(size_t bytes);
  // A message admitted by admitText() has been read and handed on (or dropped).
  void done(size_t bytes);
  size_t pendingBytes() const { return pending_; }

  // Reads an admitted message's JSON text, on any thread. Null for text that is not JSON; with
  // `tooComplex` set (and null) for text over kMaxValues or kMaxDepth, which is not parsed.
  static std::optional<base::Value> read(std::string_view json, bool* tooComplex);

 private:
  void refill();

  double messages_ = kMessageBurst;
  double bytes_ = kByteBurst;
  double refilledAt_ = -1;
  size_t pending_ = 0;
};

}  // namespace web
