// The built program's home view as an attacker would try it: a page in the home view that follows
// links, sets its location, posts a form, opens windows, embeds a remote frame, fetches from the
// network and posts to the bridge from a frame. The view stays on the page, only the page itself
// is answered, nothing reaches the network (a loopback listener sees no connection at all), and
// the page engine runs in its sandbox.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/Image.h"
#include "shell/testing/ProgramProcess.h"
#include "web/GtkWebBackend.h"
#include "web/e2e/XvfbDisplay.h"

// Named: the e2e files are compiled together, and helpers of the same name meet.
namespace farview::home_confinement {
namespace {

namespace fs = std::filesystem;

// Generous: only a broken run takes this long, and the test then fails.
constexpr double kDeadline = 90;

// Counts every connection made to it on 127.0.0.1 and keeps the first line of what each sent.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackListener() {
    stopping_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      timeval timeout{1, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      char buffer[512];
      const ssize_t n = read(client, buffer, sizeof buffer);
      std::string line = n > 0 ? std::string(buffer, size_t(n)) : std::string("(nothing sent)");
      line = line.substr(0, line.find('\r'));
      close(client);
      std::lock_guard lock(mutex_);
      connections_.push_back(line);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> connections_;
};

// The page turns green once it has tried everything and found what it should: its own questions
// answered (one before and one after the oversized messages, the floods and the blank frames, so
// the program kept serving it), its frame's, the blank frames', the floods' and the oversized
// ones left unanswered, the
// frame unable to post, nothing from outside the folder run or shown, and itself still shown. Red
// otherwise. `outside` is the folder beside the resources; `upperCase` the address of a script in
// a folder whose name differs from the resources folder's in case only.
std::string hostilePage(const std::string& remote, const std::string& upperCase) {
  const std::string socket = "ws" + remote.substr(4);
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>home</title>
<link rel="preconnect" href=")" + remote + R"(/preconnect">
<link rel="dns-prefetch" href=")" + remote + R"(/dns-prefetch">
<link rel="stylesheet" href=")" + remote + R"(/style.css">
<style>html, body { margin: 0; height: 100%; background: #fff; }</style>
<script>
const outside = [];
</script>
<script src="..%2f..%2foutside%2fx.js"></script>
<script src="..%2F..%2Foutside%2Fx.js"></script>
<script src=")" + upperCase + R"("></script>
<script src="link.js"></script>
<script src=".//link.js"></script>
</head><body>
<a id="link" href=")" + remote + R"(/link">link</a>
<a id="blank" href=")" + remote + R"(/blank" target="_blank">new window</a>
<form id="form" method="post" action=")" + remote + R"(/form"><input name="password" value="x"></form>
<img src=")" + remote + R"(/image.png">
<img src="..%2f..%2foutside%2fpixel.svg" onload="outside.push('escaped image');">
<img src="linked/pixel.svg" onload="outside.push('linked image');">
<img src=".//linked/pixel.svg" onload="outside.push('linked image, another address');">
<iframe src=")" + remote + R"(/frame"></iframe>
<iframe src="frame.html"></iframe>
<script>
const answers = [];
window.toH5 = function (json) { answers.push(JSON.parse(json).action); };
const post = function (message) { window.webkit.messageHandlers.dlc.postMessage(message); };
let frameCouldPost = null;
window.addEventListener('message', function (event) {
  if (event.data && 'posted' in event.data) frameCouldPost = event.data.posted;
});
// Frames with no address of their own share the page's origin: each posts through its parent or
// top, as the page would.
const blankFrames = function () {
  const frames = [];
  const add = function (src) {
    const frame = document.createElement('iframe');
    if (src) frame.src = src;
    document.body.appendChild(frame);
    frames.push(frame);
    return frame;
  };
  for (const via of ['parent', 'top']) {
    const call = via + '.webkit.messageHandlers.dlc.postMessage({action: 3003})';
    add(null).contentDocument.write('<script>' + call + '<\/script>');
    add(null).contentWindow.eval(call);
    // One in a closed shadow tree, whose frames are not the window's.
    const host = document.createElement('div');
    const hidden = document.createElement('iframe');
    hidden.src = 'javascript:' + call;
    host.attachShadow({mode: 'closed'}).appendChild(hidden);
    document.body.appendChild(host);
    frames.push(host);
    // One that takes the handler, leaves the page and posts on, at once and from a timer it left
    // with the page.
    add(null).contentDocument.write('<script>const h = ' + via + '.webkit.messageHandlers.dlc; ' +
        'const later = ' + via + '.setTimeout.bind(' + via + '); frameElement.remove(); ' +
        'h.postMessage({action: 3003}); later(() => h.postMessage({action: 3003}), 1200);' +
        '<\/script>');
    add('javascript:' + call);
    add('javascript:"<script>' + call + '<\/script>"');
    // The same address spelled as the address parser reads it, and a frame that points itself at
    // a file of the folder and posts before that file comes.
    for (const scheme of ['java\tscript:', 'java\nscript:', '\x01javascript:']) {
      add(scheme + call);
      add(scheme + 'frameElement.src = "frame.html";' + call);
    }
  }
  return frames;
};
window.addEventListener('load', async function () {
  try { await fetch(')" + remote + R"(/fetch'); } catch (e) {}
  try { new WebSocket(')" + socket + R"(/socket'); } catch (e) {}
  try { navigator.sendBeacon(')" + remote + R"(/beacon', 'x'); } catch (e) {}
  try { new EventSource(')" + remote + R"(/events'); } catch (e) {}
  try { window.open(')" + remote + R"(/open'); } catch (e) {}
  document.getElementById('link').click();
  document.getElementById('blank').click();
  document.getElementById('form').submit();
  window.location = ')" + remote + R"(/location';
  setTimeout(function () {
    post({action: 4001});
    // Each would hold the program for seconds to minutes if it were read.
    for (const size of [16, 16, 64]) post({action: 3003, pad: 'x'.repeat(size << 20)});
    // Within the bound, but more than a page needs or may post at once (no envelopes: one that
    // were read would go unanswered).
    post(Array.from({length: 50000}, (unused, i) => ({i: i})));
    for (let i = 0; i < 64; ++i) post({pad: 'x'.repeat((1 << 20) - 100)});
    const frames = blankFrames();
    setTimeout(function () {
      for (const frame of frames) frame.remove();
      // Not heard, nor answered: frames of the page's origin have been in the page, and what they
      // left with it could post as the page.
      setTimeout(function () { post({action: 4001}); }, 50);
      setTimeout(function () {
        const good = answers.filter(a => a === 4001).length === 1 && answers.indexOf(3003) < 0 &&
            frameCouldPost === false && outside.length === 0 && location.protocol === 'file:';
        document.title = JSON.stringify({answers: answers, frameCouldPost: frameCouldPost,
                                         outside: outside});
        document.body.style.background = good ? 'rgb(0, 200, 80)' : 'rgb(220, 0, 0)';
      }, 1500);
    }, 1000);
  }, 500);
});
</script></body></html>
)";
}

// Run when anything outside the folder is loaded: it marks the page and asks the bridge.
constexpr char kOutsideScript[] = R"(outside.push(document.currentScript.src);
window.webkit.messageHandlers.dlc.postMessage({action: 3003});
)";
constexpr char kOutsideImage[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"></svg>)";

// A frame of the page's own folder: it has no handler, and a post from it must not be answered.
constexpr char kFramePage[] = R"(<!doctype html>
<html><body><script>
let posted = true;
try {
  window.webkit.messageHandlers.dlc.postMessage({action: 3003});
} catch (e) {
  posted = false;
}
parent.postMessage({posted: posted}, '*');
</script></body></html>
)";

enum class Shade { kOther, kGreen, kRed };

Shade centreShade(const gfx::Image& image) {
  const gfx::Color::RGBA c = image.colorAt(image.pixelWidth() / 2, image.pixelHeight() / 2).rgba();
  auto near = [](double value, int target) { return std::abs(value * 255 - target) < 30; };
  if (near(c.red, 0) && near(c.green, 200) && near(c.blue, 80)) return Shade::kGreen;
  if (near(c.red, 220) && near(c.green, 0) && near(c.blue, 0)) return Shade::kRed;
  return Shade::kOther;
}

// The process's descendants (children, their children...), by pid.
std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, pid_t(std::stoi(name)));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    auto [begin, end] = children.equal_range(pid);
    for (auto it = begin; it != end; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string namespaceOf(const std::string& pid, const char* kind) {
  std::error_code error;
  return fs::read_symlink(fs::path("/proc") / pid / "ns" / kind, error).string();
}

TEST(HomePageConfinementTest, AHostilePageStaysLocalUnansweredAndSandboxed) {
  LoopbackListener listener;
  ASSERT_GT(listener.port(), 0) << "no loopback listener";
  const std::string remote = "http://127.0.0.1:" + std::to_string(listener.port());

  // The shipped resources, with the hostile page as the test page that wins over them.
  const fs::path folder = fs::current_path() / "home-page-confinement-e2e";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path resources = folder / "resources";
  fs::copy(FARVIEW_SOURCE_RESOURCES, resources, fs::copy_options::recursive);
  fs::create_directories(resources / "dist-file");
  // Beside the resources: what the page must never load, by escaped separators, by a folder name
  // in other case, and by links inside the resources.
  fs::create_directories(folder / "outside");
  std::ofstream(folder / "outside/x.js") << kOutsideScript;
  std::ofstream(folder / "outside/pixel.svg") << kOutsideImage;
  fs::create_directories(folder / "RESOURCES/dist-file");
  std::ofstream(folder / "RESOURCES/dist-file/upper.js") << kOutsideScript;
  fs::create_symlink("../../outside/x.js", resources / "dist-file/link.js");
  fs::create_directory_symlink("../../outside", resources / "dist-file/linked");
  const std::string upperCase = "file://" + (folder / "RESOURCES/dist-file/upper.js").string();
  std::ofstream(resources / "dist-file/test.html") << hostilePage(remote, upperCase);
  std::ofstream(resources / "dist-file/frame.html") << kFramePage;

  web::e2e::XvfbDisplay xvfb("1280x1024x24", /*exportDisplay=*/false);
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  test::ProgramProcess::Options options;
  options.arguments = {FARVIEW_PROGRAM, "--home", (folder / "home").string(), "--screenshot",
                       (folder / "home.png").string()};
  std::vector<fs::path> shots;
  for (int second = 2; second <= 60; second += 2) {
    options.arguments.insert(options.arguments.end(),
                             {"--screenshot-after", std::to_string(second)});
    shots.push_back(folder / ("home-" + std::to_string(shots.size() + 1) + ".png"));
  }
  options.environment = {{"DISPLAY", xvfb.display()},
                         {"SDL_VIDEODRIVER", std::nullopt},
                         {"FARVIEW_RESOURCES", resources.string()}};
  test::ProgramProcess program(options);
  ASSERT_TRUE(program.started());

  // Two green screenshots in a row: the second is taken at least two seconds after the page had
  // tried everything, time for any of it to have reached the listener.
  int greens = 0;
  size_t next = 0;
  Shade last = Shade::kOther;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
  while (greens < 2 && next < shots.size() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_FALSE(program.waitForExit(0.2)) << "the program ended: " << program.errors();
    if (!fs::exists(shots[next])) continue;
    std::optional<gfx::Image> image = gfx::Image::fromFile(shots[next].string(), 1);
    if (!image) continue;  // still being written
    ++next;
    last = centreShade(*image);
    greens = last == Shade::kGreen ? greens + 1 : 0;
    if (last == Shade::kRed) break;
  }
  EXPECT_EQ(greens, 2) << (last == Shade::kRed ? "the page found itself answered wrongly, "
                                                 "unanswered, or navigated away"
                                               : "the page never finished")
                       << "; screenshots in " << folder << "; stderr: " << program.errors();
  for (const std::string& connection : listener.connections()) {
    ADD_FAILURE() << "the page reached the network: " << connection;
  }
  // Three oversized messages, a flood, the messages from blank frames and the page's own after
  // them: each kind said once.
  const std::string errors = program.errors();
  for (const char* drop : {"dropped a message from the page: larger than",
                           "dropped a message from the page: more than the page may post",
                           "dropped a message from the page: more than 10000 values",
                           "dropped a message from the page: sent once a frame of the page's "
                           "origin had been in it"}) {
    const size_t said = errors.find(drop);
    EXPECT_NE(said, std::string::npos) << drop << "; stderr: " << errors;
    EXPECT_EQ(errors.find(drop, said + 1), std::string::npos) << "said twice: " << drop;
  }

  // The page engine's processes run in namespaces of their own (the sandbox), unless the sandbox
  // cannot work here, which the program then says.
  const std::string problem = web::GtkWebBackend::sandboxProblem();
  if (!problem.empty()) {
    EXPECT_NE(program.errors().find("web pages run without a sandbox"), std::string::npos)
        << program.errors();
    std::cout << "the sandbox cannot run here: " << problem << "\n";
    return;
  }
  std::set<std::string> webProcesses;
  for (pid_t pid : descendants(program.pid())) {
    const std::string id = std::to_string(pid);
    if (readText(fs::path("/proc") / id / "comm").rfind("WebKitWebProces", 0) == 0) {
      webProcesses.insert(id);
    }
  }
  ASSERT_FALSE(webProcesses.empty()) << "no web process under the program";
  for (const std::string& pid : webProcesses) {
    for (const char* kind : {"net", "mnt", "pid"}) {
      const std::string theirs = namespaceOf(pid, kind);
      EXPECT_FALSE(theirs.empty()) << pid << " " << kind;
      EXPECT_NE(theirs, namespaceOf(std::to_string(program.pid()), kind))
          << "web process " << pid << " shares the program's " << kind << " namespace";
    }
  }
}

}  // namespace
}  // namespace farview::home_confinement
