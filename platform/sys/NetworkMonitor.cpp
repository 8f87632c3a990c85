/*
 * Answers whether a host looks reachable, and repeats the answer when the kernel reports a network
 * change. currentFlags() is stateless and sorts the host into loopback, IP literal or name.
 * start() subscribes a netlink socket and launches run(), which polls it together with an eventfd;
 * stop() writes to the eventfd, joins the thread and then closes both descriptors. The callback is
 * not called for the state at start, just after changes.
 */
#include "sys/NetworkMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sys {
namespace {

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A UDP connect() sends nothing; it only asks the kernel for a route.
bool routeExists(const sockaddr* address, socklen_t length) {
  const int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, address, length) == 0;
  ::close(fd);
  return ok;
}

bool defaultRouteExists() {
  {
    // One route per line, with interface, destination, gateway and hexadecimal flags first.
    // Destination "00000000" is the default route, and flags "0003" have bit 0 set, so that route
    // is up.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
      std::istringstream fields(line);
      std::string interface, destination, gateway, flags;
      if (fields >> interface >> destination >> gateway >> flags && destination == "00000000" &&
          (std::stoul(flags, nullptr, 16) & 1u /* RTF_UP */)) {
        return true;
      }
    }
  }
  // This table has no header line. The destination is 32 hex digits, so all zeros with prefix "00"
  // is ::/0. The kernel can list an unreachable default on lo, which must not count.
  std::ifstream routes6("/proc/net/ipv6_route");
  std::string line;
  while (std::getline(routes6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, ref, use, flags, dev;
    if (fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> ref >>
            use >> flags >> dev &&
        destination == std::string(32, '0') && prefix == "00" && dev != "lo") {
      return true;
    }
  }
  return false;
}

bool nonLoopbackInterfaceUp() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool up = false;
  for (auto* entry = list; entry && !up; entry = entry->ifa_next) {
    // ifa_addr can be null for an interface without an address. Entries of other families, such as
    // AF_PACKET, are passed over too, so a link without an IP address does not count as up.
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING) &&
         !(entry->ifa_flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return up;
}

}  // namespace

uint32_t NetworkMonitor::currentFlags(const std::string& rawHost) {
  std::string host = rawHost;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // "[::1]" becomes "::1", since inet_pton does not accept the brackets.
    host = host.substr(1, host.size() - 2);
  }
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (host.empty()) return 0;
  if (host == "localhost" || endsWith(host, ".localhost")) return kReachable;

  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(9);
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    if ((ntohl(v4.sin_addr.s_addr) >> 24) == 127) return kReachable;
    return routeExists(reinterpret_cast<sockaddr*>(&v4), sizeof v4) ? kReachable : 0;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(9);
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return kReachable;
    return routeExists(reinterpret_cast<sockaddr*>(&v6), sizeof v6) ? kReachable : 0;
  }
  // Neither kind of literal matched, so it is a name; without resolving it, the general state of
  // the network is the best answer.
  return nonLoopbackInterfaceUp() && defaultRouteExists() ? kReachable : 0;
}

NetworkMonitor::NetworkMonitor(std::string host, Callback callback)
    : host_(std::move(host)), callback_(std::move(callback)) {}

NetworkMonitor::~NetworkMonitor() { stop(); }

bool NetworkMonitor::start() {
  // A running monitor is left as it is, so a second start() opens no further descriptors.
  if (thread_.joinable()) return true;
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socket_ < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The subscription is in place before the thread exists, so a change in between waits in the
  // socket's queue. On failure both descriptors return to -1, and start() can be tried again.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || wake_ < 0) {
    ::close(socket_);
    socket_ = -1;
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void NetworkMonitor::stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    // Join before closing: run() still polls both descriptors until it sees the wake-up.
    thread_.join();
  }
  if (socket_ >= 0) ::close(socket_);
  if (wake_ >= 0) ::close(wake_);
  // With both at -1 a repeated stop() does nothing, and a later start() begins afresh.
  socket_ = wake_ = -1;
}

void NetworkMonitor::run() {
  char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop wins over changes still queued.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // Drain what is there; the content does not matter, only that something changed.
    while (::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    // One call per drained batch: several messages from one change give a single recomputation.
    if (callback_) callback_(currentFlags(host_));
  }
}

}  // namespace sys
