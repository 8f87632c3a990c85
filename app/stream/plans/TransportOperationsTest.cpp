// The transport calls the overlay and the settings overlay make: from several threads at once,
// and with no session running.
#include <cstring>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/DispatchQueue.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;

// Uses ten different functions in twelve calls, as the keyboard and mouse button ones are each
// called twice; the totals below depend on that number. The output variables are local, so threads
// running this together share none of them.
void callAllTen(const FerrolinkFunctions& t) {
  t.vivuv_send_keyboard_event(65, 3, 0);
  t.vivuv_send_keyboard_event(65, 4, 0);
  t.vivuv_send_mouse_button(7, 1);
  t.vivuv_send_mouse_button(8, 1);
  t.vivuv_send_relative_mouse_pos(-3, 4);
  t.vivuv_send_scroll_clicks(1);
  t.vivuv_do_hotkeys_function(2);
  t.vivuv_switch_monitor_capture(1);
  t.vivuv_black_remote_screen(false);
  t.vivuv_update_keymouse(2);
  NetInfo info{};
  t.vivuv_get_net_info(&info);
  uint32_t rtt = 0, variance = 0;
  t.vivuv_rtt(&rtt, &variance);
}

// The block captures locals by reference, so the test must wait on the latch before it reads the
// records or returns.
TEST(TransportOperationsTest, CallsFromTheMainThreadAndTheHighQueueAllArrive) {
  RecordingTransport fake;
  ScopedTransport scoped(RecordingTransport::functions());
  constexpr int kRounds = 200;
  std::latch done(1);
  base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([&] {
    for (int i = 0; i < kRounds; ++i) callAllTen(transport());
    done.count_down();
  });
  for (int i = 0; i < kRounds; ++i) callAllTen(transport());
  done.wait();
  // Two threads times 200 rounds times 12 calls makes 4800 records; a lost one would show here.
  EXPECT_EQ(fake.calls().size(), 2u * kRounds * 12);
  EXPECT_EQ(fake.count("vivuv_send_keyboard_event"), 4u * kRounds);
  EXPECT_EQ(fake.count("vivuv_rtt"), 2u * kRounds);
  std::set<std::thread::id> threads;
  for (const auto& call : fake.calls()) threads.insert(call.thread);
  EXPECT_EQ(threads.size(), 2u);
  // Both threads pass the same arguments, so the result does not depend on which of them called
  // last.
  EXPECT_EQ(fake.lastCall("vivuv_send_relative_mouse_pos")->args, (std::vector<int64_t>{-3, 4}));
}

TEST(TransportOperationsTest, TheStandInHostReportsZeroesWithoutASession) {
  // Loaded once and kept for the process, as the program keeps it.
  static auto* library = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    // The shared pointer is copied to the heap and not deleted, so its reference keeps the library
    // loaded. A failed open gives nullptr, which the assertion below reports with the path.
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  ASSERT_TRUE(library) << TransportLibrary::defaultPath();
  const FerrolinkFunctions& host = (*library)->functions();
  NetInfo info;
  // Filled with a non-zero pattern so that the zeroes expected below must have been written by the
  // call; the 7s further down serve the same end.
  std::memset(&info, 0xAB, sizeof info);
  host.vivuv_get_net_info(&info);
  EXPECT_EQ(info.rtt, 0u);
  EXPECT_EQ(info.lostPackets, 0u);
  EXPECT_EQ(info.receiveBytesPerSecond, 0u);
  uint32_t rtt = 7, variance = 7;
  EXPECT_EQ(host.vivuv_rtt(&rtt, &variance), 0);
  EXPECT_EQ(rtt, 0u);
  EXPECT_EQ(variance, 0u);
  // Input without a session is taken and dropped, from any thread.
  std::thread other([&] { callAllTen(host); });
  // Runs while the other thread makes the same calls; there is no result to compare, only that
  // both return.
  callAllTen(host);
  other.join();
}

}  // namespace
}  // namespace farview
