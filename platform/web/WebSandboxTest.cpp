#include "web/WebSandbox.h"

#include <gtest/gtest.h>

namespace web::sandbox {
namespace {

// The socket the engine's D-Bus proxy would bind, from the address forms a session announces.
TEST(WebSandboxTest, SocketPathOfAnAddressIsItsFirstUnixPath) {
  struct Case {
    const char* address;
    const char* path;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:path=/tmp/at-spi/bus_0,guid=0123abcd", "/tmp/at-spi/bus_0"},
      {"unix:guid=0123abcd,path=/tmp/bus", "/tmp/bus"},
      {"unix:path=/tmp/my%20bus", "/tmp/my bus"},
      {"unix:path=/tmp/first;unix:path=/tmp/second", "/tmp/first"},
      {"unix:abstract=/tmp/dbus-XYZ,guid=1", ""},
      {"tcp:host=127.0.0.1,port=1", ""},
      {"unix:tmpdir=/tmp", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(socketPathOf(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace web::sandbox
