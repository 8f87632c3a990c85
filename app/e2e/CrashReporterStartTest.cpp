// The crash reporter in the real program: started with no collector configured and a fresh,
// empty home, it starts (default strategy stored, start counted, device id in the container's
// keychain), writes nothing of its own outside the app's container and sends nothing: a crash an
// earlier run left is stored, and no connection is made for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/PropertyList.h"
#include "base/RunLoop.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "testing/RawReportSample.h"

namespace farview {
namespace {

namespace fs = std::filesystem;

constexpr double kDeadline = 60;

// Every path below `root` whose name says it belongs to the crash reporter or its keychain.
std::vector<fs::path> sdkPathsUnder(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find("zozod") != std::string::npos || name.find("Zozod") != std::string::npos ||
        name.find("keychain") != std::string::npos || name == "Keychains") {
      found.push_back(it->path());
    }
  }
  return found;
}

// A loopback port the program is told to use as its proxy for every web request: whatever it
// sends, to whichever host, arrives here first. Counts the connections and keeps their first line.
class ProxyWatch {
 public:
  ProxyWatch() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~ProxyWatch() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& url() const { return url_; }
  // Takes the connections that arrived so far.
  void poll() {
    for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      char line[256] = {};
      const ssize_t got = recv(client, line, sizeof line - 1, MSG_DONTWAIT);
      requests_.push_back(got > 0 ? std::string(line, static_cast<size_t>(got)) : "(nothing yet)");
      close(client);
    }
  }
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  int fd_ = -1;
  std::string url_;
  std::vector<std::string> requests_;
};

TEST(CrashReporterStartTest, StartsInsideTheContainerAndNowhereElse) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  const fs::path folder =
      fs::temp_directory_path() / ("farview-sdk-e2e-" + std::to_string(getpid()));
  fs::remove_all(folder);
  const fs::path container = folder / "container";
  const fs::path home = folder / "home";
  const fs::path xdg = folder / "xdg";
  for (const auto& dir : {home, xdg / "data", xdg / "config", xdg / "cache", xdg / "state"}) {
    fs::create_directories(dir);
  }

  std::vector<std::string> environment = {
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (xdg / "data").string(),
      "XDG_CONFIG_HOME=" + (xdg / "config").string(),
      "XDG_CACHE_HOME=" + (xdg / "cache").string(),
      "XDG_STATE_HOME=" + (xdg / "state").string(),
      "FARVIEW_HOME=" + container.string(),
      std::string("DISPLAY=") + display,
  };
  for (const char* keep : {"PATH", "FARVIEW_RESOURCES", "XAUTHORITY", "FERROLINK_LIBRARY",
                           "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep))
      environment.push_back(std::string(keep) + "=" + value);
  }
  ProxyWatch proxy;
  ASSERT_FALSE(proxy.url().empty()) << "no loopback port to watch";
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    environment.push_back(std::string(name) + "=" + proxy.url());
  }

  // A complete crash report an earlier run left: this start stores it as a record and would send
  // it to the collector, had one been configured.
  const fs::path support = container / "Library" / "Application Support";
  const fs::path crashFolder = support / "com.duvuzar.zozod/v1/ZZDDataManager/CrashData";
  fs::create_directories(crashFolder);
  const fs::path earlier = crashFolder / "zozod-data-raw-1-earlier";
  {
    const auto bytes = zozod::testing::sampleFile(3, "EARLIER-RUN");
    ASSERT_TRUE(base::writeFileAtomically(
        earlier, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  std::vector<std::string> arguments = {FARVIEW_PROGRAM};
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  const fs::path storage =
      support / "com.duvuzar.zozod/v1/ZZDDataManager/SettingData/zozod-data-keyValueStorage";
  const fs::path keychain = container / "Library" / "Keychains" / "keychain.json";
  bool exited = false;
  int status = 0;
  const double deadline = base::Clock::now() + kDeadline;
  // The earlier run's report goes once its record is stored, just before it would be sent.
  while (base::Clock::now() < deadline &&
         !(fs::exists(storage) && fs::exists(keychain) && !fs::exists(earlier))) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    proxy.poll();
    base::RunLoop::main().runOnce(0.2);
  }
  ASSERT_FALSE(exited) << "the program ended by itself with status " << status;
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  proxy.poll();
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front();
  EXPECT_FALSE(fs::exists(earlier)) << "the earlier run's report was not taken";

  ASSERT_TRUE(fs::exists(storage)) << "no store written";
  ASSERT_TRUE(fs::exists(keychain)) << "no device id in the container's keychain";
  zozod::registerRuzRecords();
  auto store = std::make_shared<zozod::ZZDDataManager>(support);
  auto strategy =
      store->fetchValueForKey(zozod::ZZDPersistentStrategy).object<zozod::ZZDRuzStrategy>();
  ASSERT_TRUE(strategy) << "the default strategy is stored";
  EXPECT_TRUE(strategy->jce_enable());
  EXPECT_EQ(strategy->jce_url(), "https://upload.zozod.invalid/ruz/sync");
  EXPECT_EQ(store->fetchStringForKey(zozod::ZZDPersistentDeviceId).size(), 36u);
  const auto package = store
                           ->fetchObjWithKey(zozod::ZZDPersistentExceptionUploadFileName,
                                             zozod::ZZDPersistenceTypeCrash)
                           .object<zozod::ZZDExceptionUploadPackage>();
  ASSERT_TRUE(package && package->jce_list() && package->jce_list()->size() == 1u)
      << "the earlier run's crash is stored, unsent";
  EXPECT_EQ(package->jce_list()->front()->jce_expuid(), "EARLIER-RUN");
  const auto keychainText = base::readFile(keychain);
  ASSERT_TRUE(keychainText);
  EXPECT_NE(keychainText->find("ruz.openuuid"), std::string::npos);

  // The start was counted in the user defaults inside the container.
  bool counted = false;
  for (const auto& entry : fs::directory_iterator(container / "Library" / "Preferences")) {
    auto text = base::readFile(entry.path());
    counted = counted || (text && text->find("com.duvuzar.zozod.exitedonstartUplimitkey") !=
                                      std::string::npos);
  }
  EXPECT_TRUE(counted);

  EXPECT_TRUE(sdkPathsUnder(home).empty()) << sdkPathsUnder(home).front();
  EXPECT_TRUE(sdkPathsUnder(xdg).empty()) << sdkPathsUnder(xdg).front();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace farview
