#include "web/WebSandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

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

// Started ahead or not, the checks come to the same answer, and an answer taken once is not taken
// again by the next check.
TEST(WebSandboxTest, ChecksStartedAheadAnswerAsTheDirectOnes) {
  const char* saved = std::getenv("AT_SPI_BUS_ADDRESS");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const char* accessibility : {static_cast<const char*>(nullptr),
                                    "unix:path=/nonexistent/farview-test/at-spi-bus"}) {
    if (accessibility) {
      setenv("AT_SPI_BUS_ADDRESS", accessibility, 1);
    } else {
      unsetenv("AT_SPI_BUS_ADDRESS");
    }
    const std::string direct = preconditionProblem();
    checkPreconditionsAhead();
    EXPECT_EQ(preconditionProblem(), direct) << (accessibility ? accessibility : "(none)");
    EXPECT_EQ(preconditionProblem(), direct) << (accessibility ? accessibility : "(none)");
    if (accessibility && direct.find("namespaces") == std::string::npos &&
        direct.find("installed") == std::string::npos) {
      EXPECT_NE(direct.find("/nonexistent/farview-test/at-spi-bus"), std::string::npos) << direct;
    }
  }
  if (previous) {
    setenv("AT_SPI_BUS_ADDRESS", previous->c_str(), 1);
  } else {
    unsetenv("AT_SPI_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace web::sandbox
