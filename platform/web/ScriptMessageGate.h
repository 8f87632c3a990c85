// What a page may post to the program, judged before any of it is read. A page can post without
// end, and each message costs the main loop what it takes to copy, read and hand on: so the gate
// lets through only so many messages and characters a second (a burst, then a steady rate), no
// message longer than kMaxScriptMessageLength characters, and no more text waiting to be read than
// a few messages' worth. What passes is read off the main thread (read()), where a message with
// more values or deeper nesting than any page needs is refused before it is parsed. A long message
// comes in pieces, each in a main-loop turn of its own (copying a million characters out of the
// engine at once holds the loop for tens of milliseconds); the gate puts them back together within
// the same bounds.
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
  static constexpr char kBadPieces[] = "pieces of a message out of order";

  // On the main thread, before the text is copied out of the engine: whether one more message may
  // come now. Takes it from the budget when it may. Null when it may, else why not.
  const char* admitMessage();
  // Then, with the text's size: whether it may be read. Takes its bytes from the budget and
  // counts them as pending until done(). Null when it may, else why not.
  const char* admitText(size_t bytes);
  // A message admitted by admitText() has been read and handed on (or dropped).
  void done(size_t bytes);
  size_t pendingBytes() const { return pending_; }

  // A message in pieces on `channel`: piece 0 starts it (and drops one left incomplete), then 1,
  // 2, ... until the one marked last. Before a piece's text is copied: whether it may come. Piece
  // 0 takes a message from the budget. Null when it may; else why not, and the message is dropped
  // with the rest of its pieces (the same reason again for each). A piece out of order drops the
  // incomplete message too.
  const char* admitPiece(std::string_view channel, size_t index);
  // Then the admitted piece's text, whose bytes come out of the budget and count as pending. Null
  // when taken; else why not, and the message is dropped. When the last piece is taken the whole
  // text is moved to `whole`, pending until done().
  const char* takePiece(std::string_view text, bool last, std::string* whole);
  // Drops a message left incomplete (the page went away, or its pieces came out of order).
  void dropIncomplete();

  // Reads an admitted message's JSON text, on any thread. Null for text that is not JSON; with
  // `tooComplex` set (and null) for text over kMaxValues or kMaxDepth, which is not parsed.
  static std::optional<base::Value> read(std::string_view json, bool* tooComplex);

 private:
  void refill();

  struct Pieces {
    std::string channel;
    size_t next;
    std::string text;
    // Why the message was dropped: its remaining pieces are dropped for the same reason.
    const char* dropped;
  };

  double messages_ = kMessageBurst;
  double bytes_ = kByteBurst;
  double refilledAt_ = -1;
  size_t pending_ = 0;
  std::optional<Pieces> pieces_;
};

}  // namespace web
