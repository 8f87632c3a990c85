#include "core/jce/ZZDJceStream.h"

#include "core/jce/ZZDJceException.h"

namespace zozod {

std::string describeBytes(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "<";
  out.reserve(bytes.size() * 2 + bytes.size() / 4 + 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  out += '>';
  return out;
}

std::string ZZDJceStream::description() const {
  int32_t size = contentSize();
  if (cursor_ > size) wupFail("-[ZZDJceStream description]", 44, "_cursor <= originData.length");
  const std::uint8_t* bytes = streamBytes();
  ByteView all(bytes, bytes ? static_cast<size_t>(size) : 0);
  return describeBytes(all.first(static_cast<size_t>(cursor_))) + " ^cursor " +
         describeBytes(all.subspan(static_cast<size_t>(cursor_)));
}

}  // namespace zozod
