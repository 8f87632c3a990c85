#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

// Alpha of the pixel at (x, y) counted from the top, in bottom-up rows.
uint8_t alphaAt(const RecordedCursor& c, int x, int y) {
  size_t row = static_cast<size_t>(c.height - 1 - y);
  return c.data[54 + (row * c.width + x) * 4 + 3];
}

size_t imageCount(const CallbackRecorder::Record& r) {
  size_t n = 0;
  for (const auto& c : r.cursors) n += c.hasImage;
  return n;
}

const RecordedCursor* firstImage(const CallbackRecorder::Record& r) {
  for (const auto& c : r.cursors) {
    if (c.hasImage) return &c;
  }
  return nullptr;
}

const RecordedCursor* lastImage(const CallbackRecorder::Record& r) {
  for (auto it = r.cursors.rbegin(); it != r.cursors.rend(); ++it) {
    if (it->hasImage) return &*it;
  }
  return nullptr;
}

using CursorTest = SessionFixture;

TEST_F(CursorTest, ImageIsABottomUpPremultipliedBitmapWithItsHeader) {
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return imageCount(r) >= 1; }));
  RecordedCursor c = *firstImage(recorder().snapshot());
  ASSERT_EQ(c.width, 32);
  ASSERT_EQ(c.height, 32);
  EXPECT_EQ(c.hotX, 1);
  EXPECT_EQ(c.hotY, 1);
  // The pointer starts in the middle of the 320x240 screen.
  EXPECT_EQ(c.x, 160);
  EXPECT_EQ(c.y, 120);
  const std::vector<uint8_t>& d = c.data;
  EXPECT_EQ(d[0], 'B');
  EXPECT_EQ(d[1], 'M');
  EXPECT_EQ(le32(d, 2), 54u + 32 * 32 * 4);  // file size
  EXPECT_EQ(le32(d, 10), 54u);               // pixel offset
  EXPECT_EQ(le32(d, 14), 40u);               // info header size
  EXPECT_EQ(le32(d, 18), 32u);
  EXPECT_EQ(le32(d, 22), 32u);  // positive: bottom row first
  EXPECT_EQ(d[28], 32);         // bits per pixel
  // The arrow's tip is at the top left: in the last rows of the data, not the first.
  EXPECT_GT(alphaAt(c, 2, 2), 0);
  EXPECT_EQ(alphaAt(c, 2, 30), 0);
  EXPECT_EQ(alphaAt(c, 30, 2), 0);
  for (size_t i = 54; i < d.size(); i += 4) {
    ASSERT_LE(std::max({d[i], d[i + 1], d[i + 2]}), d[i + 3]) << "not premultiplied at " << i;
  }
}

// Input is handled in order, so a report of a move made after some calls shows that the host
// has answered those calls.
bool reportedAt(const CallbackRecorder::Record& r, int x) {
  for (const auto& c : r.cursors) {
    if (c.x == x) return true;
  }
  return false;
}

TEST_F(CursorTest, ImagesComeAgainOnlyAfterFormatOneAndPatternZero) {
  // The recorder asks for images when the video starts; a move right after marks the end.
  recorder().onVideoStart = [] { vivuv_send_relative_mouse_pos(1, 0); };
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return reportedAt(r, 161); }));
  size_t images = imageCount(recorder().snapshot());
  ASSERT_GE(images, 1u);

  // Another format turns images off.
  vivuv_switch_cursor_format(2);
  vivuv_switch_cursor_pattern(0);
  vivuv_send_relative_mouse_pos(5, 0);
  ASSERT_TRUE(waitFor([](const Record& r) { return reportedAt(r, 166); }));
  Record r = recorder().snapshot();
  EXPECT_EQ(imageCount(r), images);
  EXPECT_FALSE(r.cursors.back().hasImage);
  EXPECT_EQ(r.cursors.back().y, 120);

  vivuv_switch_cursor_format(1);
  vivuv_switch_cursor_pattern(0);
  vivuv_send_relative_mouse_pos(1, 0);
  ASSERT_TRUE(waitFor([](const Record& r) { return reportedAt(r, 167); }));
  EXPECT_EQ(imageCount(recorder().snapshot()), images + 1);
}

TEST_F(CursorTest, TextAreaShowsABeamAndTheGameHidesThePointer) {
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return imageCount(r) >= 1 && !r.mouseModes.empty(); }));
  EXPECT_EQ(recorder().snapshot().mouseModes.front(), 1);

  vivuv_send_absolute_mouse_pos(60, 60, 320, 240);  // inside the text window
  ASSERT_TRUE(waitFor([](const Record& r) { return lastImage(r)->hotX == 16; }));
  RecordedCursor beam = *lastImage(recorder().snapshot());
  EXPECT_EQ(beam.hotY, 16);
  EXPECT_EQ(std::make_pair(beam.x, beam.y), std::make_pair(60, 60));

  vivuv_switch_monitor_capture(2);
  ASSERT_TRUE(waitFor([](const Record& r) { return r.mouseModes.back() == 0; }));
  vivuv_switch_monitor_capture(1);
  ASSERT_TRUE(waitFor([](const Record& r) { return r.mouseModes.back() == 1; }));
}

struct CursorFaultCase {
  const char* name;
  const char* config;
  int width;
  int height;
  size_t dataSize;

  friend void PrintTo(const CursorFaultCase& c, std::ostream* out) { *out << c.name; }
};

class CursorFaultTest : public SessionFixture,
                        public ::testing::WithParamInterface<CursorFaultCase> {};

TEST_P(CursorFaultTest, FirstImageCarriesTheFaultAndLaterOnesAreSound) {
  const CursorFaultCase& c = GetParam();
  connect("office-pc", "1234", c.config);
  ASSERT_TRUE(waitFor([](const Record& r) { return imageCount(r) >= 1; }));
  RecordedCursor faulty = *firstImage(recorder().snapshot());
  EXPECT_EQ(faulty.width, c.width);
  EXPECT_EQ(faulty.height, c.height);
  ASSERT_EQ(faulty.data.size(), c.dataSize);
  EXPECT_EQ(faulty.data[0], 'B');

  size_t images = imageCount(recorder().snapshot());
  vivuv_switch_cursor_format(1);
  vivuv_switch_cursor_pattern(0);
  ASSERT_TRUE(waitFor([&](const Record& r) { return imageCount(r) > images; }));
  EXPECT_EQ(lastImage(recorder().snapshot())->width, 32);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CursorFaultTest,
    ::testing::Values(CursorFaultCase{"Oversized", "cursor_fault = oversized\n", 1024, 1024,
                                      54 + 1024 * 1024 * 4},
                      // A negative size comes with the header only.
                      CursorFaultCase{"Negative", "cursor_fault = negative\n", -32, -32, 54}),
    [](const ::testing::TestParamInfo<CursorFaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ferrolink::testing
