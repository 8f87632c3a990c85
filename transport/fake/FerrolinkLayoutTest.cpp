// The transport's records must match the closed library byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ferrolink/ferrolink.h"

namespace {

struct Row {
  std::string name;
  size_t offset;
  size_t size;
  size_t expectedOffset;
  size_t expectedSize;
};

#define FIELD(type, field, offset, size) \
  Row { #type "." #field, offsetof(type, field), sizeof(type::field), offset, size }
#define RECORD(type, size) \
  Row { #type, 0, sizeof(type), 0, size }

TEST(FerrolinkLayoutTest, EveryRecordAndFieldSitsWhereTheLibraryExpectsIt) {
  const Row rows[] = {
      RECORD(_StreamParams, 1320),
      FIELD(_StreamParams, client_id, 0, 32),
      FIELD(_StreamParams, service_id, 32, 32),
      FIELD(_StreamParams, auth_token, 64, 1024),
      FIELD(_StreamParams, product_version, 1088, 32),
      FIELD(_StreamParams, os_version, 1120, 32),
      FIELD(_StreamParams, ttl, 1152, 2),
      FIELD(_StreamParams, min_port, 1154, 2),
      FIELD(_StreamParams, max_port, 1156, 2),
      FIELD(_StreamParams, enable_fec, 1160, 4),
      FIELD(_StreamParams, support_codecs, 1164, 4),
      FIELD(_StreamParams, width, 1168, 4),
      FIELD(_StreamParams, height, 1172, 4),
      FIELD(_StreamParams, refresh_rate, 1176, 4),
      FIELD(_StreamParams, log_func, 1184, 8),
      FIELD(_StreamParams, audio_callbacks, 1192, 24),
      FIELD(_StreamParams, video_callbacks, 1216, 40),
      FIELD(_StreamParams, input_callbacks, 1256, 16),
      FIELD(_StreamParams, on_connected, 1272, 8),
      FIELD(_StreamParams, on_disconnected, 1280, 8),
      FIELD(_StreamParams, on_remote_host_name, 1288, 8),
      FIELD(_StreamParams, on_net_stat, 1296, 8),
      FIELD(_StreamParams, on_stream_event_, 1304, 8),
      FIELD(_StreamParams, on_controller_response, 1312, 8),

      RECORD(_StreamAudioCallback, 24),
      FIELD(_StreamAudioCallback, on_start, 0, 8),
      FIELD(_StreamAudioCallback, on_stop, 8, 8),
      FIELD(_StreamAudioCallback, on_play, 16, 8),

      RECORD(_StreamVideoCallback, 40),
      FIELD(_StreamVideoCallback, capabilities, 0, 4),
      FIELD(_StreamVideoCallback, on_start, 8, 8),
      FIELD(_StreamVideoCallback, on_stop, 16, 8),
      FIELD(_StreamVideoCallback, on_play, 24, 8),
      FIELD(_StreamVideoCallback, on_update_cursor, 32, 8),

      RECORD(_StreamInputCallback, 16),
      FIELD(_StreamInputCallback, on_switch_mouse_mode, 0, 8),
      FIELD(_StreamInputCallback, on_update_clipboard, 8, 8),

      RECORD(DecodeUnit, 48),
      FIELD(DecodeUnit, frameNumber, 0, 4),
      FIELD(DecodeUnit, frameType, 4, 4),
      FIELD(DecodeUnit, presentationTime, 32, 4),
      FIELD(DecodeUnit, fullLength, 36, 4),
      FIELD(DecodeUnit, bufferList, 40, 8),

      RECORD(DecodeBufferEntry, 24),
      FIELD(DecodeBufferEntry, next, 0, 8),
      FIELD(DecodeBufferEntry, data, 8, 8),
      FIELD(DecodeBufferEntry, length, 16, 4),
      FIELD(DecodeBufferEntry, bufferType, 20, 4),

      RECORD(NetInfo, 28),
      FIELD(NetInfo, rtt, 0, 4),
      FIELD(NetInfo, lostPackets, 16, 4),
      FIELD(NetInfo, receiveBytesPerSecond, 24, 4),

      RECORD(StreamTouchPoint, 32),
      FIELD(StreamTouchPoint, pointerId, 4, 4),
      FIELD(StreamTouchPoint, eventType, 8, 4),
      FIELD(StreamTouchPoint, x, 16, 4),
      FIELD(StreamTouchPoint, y, 20, 4),

      RECORD(AudioConfig, 8),
      FIELD(AudioConfig, sampleRate, 0, 4),
      FIELD(AudioConfig, channels, 4, 4),
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.offset, row.expectedOffset) << row.name;
    EXPECT_EQ(row.size, row.expectedSize) << row.name;
  }
}

#undef FIELD
#undef RECORD

}  // namespace
