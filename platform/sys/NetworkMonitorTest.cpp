/*
 * Needs no outside network: the hosts are loopback forms or empty, and the monitor test checks
 * start and stop, not a change report.
 */
#include "sys/NetworkMonitor.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(NetworkMonitorTest, LoopbackIsReachableWithoutAnyLookup) {
  for (const char* host : {"127.0.0.1", "127.3.4.5", "::1", "[::1]", "localhost", "LOCALHOST"}) {
    EXPECT_EQ(NetworkMonitor::currentFlags(host), NetworkMonitor::kReachable) << host;
  }
  EXPECT_EQ(NetworkMonitor::currentFlags(""), 0u);
}

TEST(NetworkMonitorTest, StartsAndStopsOnARealNetlinkSocket) {
  NetworkMonitor monitor("127.0.0.1", [](uint32_t) {});
  EXPECT_TRUE(monitor.start());
  EXPECT_TRUE(monitor.start());  // already running
  monitor.stop();
  // Finds no thread and both descriptors at -1, so it must return quietly.
  monitor.stop();
}

}  // namespace
}  // namespace sys
