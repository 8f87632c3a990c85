#include "stream/session/TransportLibrary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ferrolink/RecordingTransport.h"

namespace farview {
namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string executableFolder() {
  char buffer[4096] = {};
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string path(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

TEST(TransportLibraryTest, PathComesFromTheEnvironmentElseBesideTheExecutable) {
  {
    ScopedEnv env("FERROLINK_LIBRARY", "/opt/transport/libcustom.so");
    EXPECT_EQ(TransportLibrary::defaultPath(), "/opt/transport/libcustom.so");
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env("FERROLINK_LIBRARY", unset);
    EXPECT_EQ(TransportLibrary::defaultPath(), executableFolder() + "libferrolink.so");
  }
}

TEST(TransportLibraryTest, MissingFileIsAnErrorNamingThePath) {
  auto result = TransportLibrary::open("/nonexistent/folder/libferrolink.so");
  auto* error = std::get_if<TransportLoadError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, TransportLoadError::Kind::kLibraryNotLoaded);
  EXPECT_EQ(error->path, "/nonexistent/folder/libferrolink.so");
  EXPECT_FALSE(error->detail.empty());
  EXPECT_NE(error->message().find("/nonexistent/folder/libferrolink.so"), std::string::npos);
}

TEST(TransportLibraryTest, FileThatIsNotALibraryIsAnError) {
  auto result = TransportLibrary::open("/proc/self/status");
  auto* error = std::get_if<TransportLoadError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, TransportLoadError::Kind::kLibraryNotLoaded);
}

TEST(TransportLibraryTest, LibraryWithoutTheEntryPointsNamesTheFirstMissingOne) {
  // Any real shared library that is not the transport will do.
  auto result = TransportLibrary::open("libm.so.6");
  auto* error = std::get_if<TransportLoadError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, TransportLoadError::Kind::kMissingSymbol);
  EXPECT_EQ(error->symbol, "vivuv_connect");
  EXPECT_NE(error->message().find("vivuv_connect"), std::string::npos);
}

TEST(TransportLibraryTest, FailedLoadLeavesTheNoOpTableCurrentAndCanBeRetried) {
  ScopedEnv env("FERROLINK_LIBRARY", "/nonexistent/libferrolink.so");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto error = loadTransport();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path, "/nonexistent/libferrolink.so");
    EXPECT_EQ(&transport(), &noopTransport());
  }
}

TEST(TransportLibraryTest, NoOpTableAnswersEveryCallHarmlessly) {
  const FerrolinkFunctions& table = transport();
  ASSERT_EQ(&table, &noopTransport());
#define EXPECT_ENTRY(ret, name, params, args) EXPECT_NE(table.name, nullptr) << #name;
  FERROLINK_FUNCTIONS(EXPECT_ENTRY)
#undef EXPECT_ENTRY

  _StreamParams params{};
  EXPECT_EQ(table.vivuv_connect(&params), -1);
  EXPECT_EQ(table.vivuv_connect(nullptr), -1);

  uint32_t rtt = 77, variance = 88;
  EXPECT_EQ(table.vivuv_rtt(&rtt, &variance), 0);
  EXPECT_EQ(rtt, 0u);
  EXPECT_EQ(variance, 0u);
  EXPECT_EQ(table.vivuv_rtt(nullptr, nullptr), 0);

  NetInfo info;
  std::memset(&info, 0xab, sizeof(info));
  table.vivuv_get_net_info(&info);
  EXPECT_EQ(info.rtt, 0u);
  EXPECT_EQ(info.lostPackets, 0u);
  EXPECT_EQ(info.receiveBytesPerSecond, 0u);
  table.vivuv_get_net_info(nullptr);

  StreamTouchPoint point{};
  table.vivuv_send_keyboard_event(static_cast<int16_t>(0x8041), 3, 1);
  table.vivuv_send_touch_events(&point, 1);
  table.vivuv_send_touch_events(nullptr, 5);
  table.vivuv_paste_text(nullptr, 10);
  table.vivuv_close();
  table.vivuv_close();
}

int tableMarkerConnect(_StreamParams*) { return 42; }

TEST(TransportLibraryTest, ScopedTransportInstallsAndRestoresNested) {
  FerrolinkFunctions outer = noopTransport();
  outer.vivuv_connect = &tableMarkerConnect;
  FerrolinkFunctions inner = noopTransport();
  {
    ScopedTransport installOuter(outer);
    EXPECT_EQ(transport().vivuv_connect(nullptr), 42);
    {
      ScopedTransport installInner(inner);
      EXPECT_EQ(&transport(), &inner);
    }
    EXPECT_EQ(&transport(), &outer);
  }
  EXPECT_EQ(&transport(), &noopTransport());
}

TEST(TransportLibraryTest, InstalledRecordingFakeReceivesTheAppsCalls) {
  ferrolink::testing::RecordingTransport fake;
  ScopedTransport install(ferrolink::testing::RecordingTransport::functions());
  transport().vivuv_send_mouse_button(7, 1);
  auto call = fake.lastCall("vivuv_send_mouse_button");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, (std::vector<int64_t>{7, 1}));
}

}  // namespace
}  // namespace farview
