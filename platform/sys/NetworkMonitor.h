// Watches the machine's network through a netlink route socket and works out whether a host is
// reachable, without ever resolving a name: a loopback address or "localhost" is reachable; an IP
// literal is reachable when the kernel has a route to it; a name is reachable when some
// non-loopback interface is up with an address and a default route exists.
//
// The answer is given as reachability flags (the bits below), recomputed on every link, address
// or route change and handed to the callback on the monitor's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace sys {

class NetworkMonitor {
 public:
  static constexpr uint32_t kReachable = 1u << 1;
  static constexpr uint32_t kConnectionRequired = 1u << 2;
  static constexpr uint32_t kConnectionOnTraffic = 1u << 3;
  static constexpr uint32_t kInterventionRequired = 1u << 4;
  static constexpr uint32_t kConnectionOnDemand = 1u << 5;
  static constexpr uint32_t kIsWWAN = 1u << 18;

  using Callback = std::function<void(uint32_t flags)>;

  // `host` is a URL's host: a name, an IPv4 literal or an IPv6 literal (brackets allowed).
  NetworkMonitor(std::string host, Callback callback);
  // Stops and joins the thread; so never destroy the monitor from inside its own callback.
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // Opens the netlink socket and starts the thread. False when the socket cannot be opened (the
  // flags are then never updated).
  bool start();
  void stop();

  // The flags for `host` now.
  static uint32_t currentFlags(const std::string& host);

 private:
  void run();

  const std::string host_;
  const Callback callback_;
  int socket_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace sys
