/*
 * Takes a POST from creation to exactly one completion, with libcurl driven from a single
 * background thread. A request is built with its headers already encoded, and start() then checks
 * it in order: reserved host, readiness at a crash, library loaded, permitted URL. A refusal goes
 * to failLater(); otherwise a Transfer is queued to the shared session, whose thread owns the curl
 * handles. Callers reach that thread only through two queues under a mutex and a wakeup. Worker,
 * refusal and cancel() all settle under the request's own mutex, so whichever comes first decides
 * whether the completion runs.
 */
#include "core/upload/ZZDHttpRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

#include "core/env/ZZDReachability.h"
#include "core/manager/ZZDConstants.h"
#include "core/upload/ZZDCurlLibrary.h"
#include "sys/CrashSignals.h"

namespace zozod {

namespace {

// Bytes go through unsigned char because std::tolower is undefined for negative values, which a
// plain char holding UTF-8 can have.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Guards gCAFile, which setCAFile() may replace while another thread is in start(). Readers take a
// copy through caFile(), so no reference outlives the lock.
std::mutex gCAMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::string& gCAFile = *new std::string;

std::string caFile() {
  std::lock_guard lock(gCAMutex);
  return gCAFile;
}

ZZDError transportError(int64_t code, std::string text) {
  return ZZDError{kURLErrorDomain, code, std::move(text)};
}

// The scheme and host libcurl itself would use (lower case, IPv6 without brackets); none for what
// it cannot parse.
std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  // With flags 0 libcurl neither guesses a missing scheme nor accepts one it does not support, so
  // "example.com/x" gives no parts. A failure part way leaves the later pointers null, which
  // curl_free accepts, so one cleanup path serves all outcomes.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string name = lower(host);
    // inet_pton in isLoopbackHost() takes an IPv6 address only without brackets: "[::1]" becomes
    // "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    parts.emplace(lower(scheme), std::move(name));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(handle);
  return parts;
}

// Judges the text alone and resolves nothing, so a name other than "localhost" is refused even if
// it would resolve to this machine. Expects the lower-case, bracket-free host that schemeAndHost()
// gives.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

std::optional<std::string> ZZDHttpResponse::header(std::string_view name) const {
  // onHeader() stores names in lower case, so lowering the asked name makes the lookup ignore
  // case.
  auto it = headers.find(lower(std::string(name)));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// One transfer on the shared worker.
struct Transfer {
  // Keeps the request alive while libcurl reads its body in place, even if the caller has dropped
  // its own reference.
  std::shared_ptr<ZZDHttpRequest> request;
  CURL* easy = nullptr;
  // libcurl uses this list without copying it, so it is freed in end(), after the easy handle is
  // gone.
  curl_slist* headerList = nullptr;
  Bytes body;
  // Tells the write error that onBody() provokes on purpose from a real one; finished() reports
  // the first as a reply.
  bool overflowed = false;
  ZZDHttpResponse response;
  // Path copied when the request starts, so a later setCAFile() does not affect a transfer already
  // queued.
  std::string caFile;
};

// The process's one libcurl worker: a thread driving a curl_multi handle.
class ZZDCurlSession {
 public:
  static ZZDCurlSession& shared() {
    // Never destroyed: requests may still be running while the process exits.
    static ZZDCurlSession* session = [] {
      auto* made = new ZZDCurlSession();
      // Stored only after the constructor has returned, with release order, so a thread that sees
      // true in isMade() also sees a complete session. isMade() itself never creates one, which
      // the check at a crash relies on.
      gSessionMade.store(true, std::memory_order_release);
      return made;
    }();
    return *session;
  }
  static bool isMade() { return gSessionMade.load(std::memory_order_acquire); }

  void add(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      adds_.push_back(std::move(transfer));
    }
    // Cuts short the poll in run(), which could otherwise leave the new transfer waiting for up to
    // a second.
    curl_multi_wakeup(multi_);
  }
  // The pointer is only compared with those of running transfers, never followed, so a request
  // that has already finished is simply not found.
  void remove(const ZZDHttpRequest* request) {
    {
      std::lock_guard lock(mutex_);
      removals_.push_back(request);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  ZZDCurlSession() {
    // Global setup comes before any other libcurl call, and the thread starts last because run()
    // uses multi_ at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    std::thread([this] { run(); }).detach();
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Leaves room for one byte over the limit, so a caller can tell a too large reply by its size.
    // With the limit of 1048576, a body of 1048570 bytes has room for 7 more: a chunk of 100 adds
    // 7 and sets overflowed. The body never exceeds the limit by more than that byte, so the
    // subtraction cannot wrap.
    const size_t room = ZZDHttpRequest::kMaxBodySize + 1 - transfer->body.size();
    transfer->body.insert(transfer->body.end(), data, data + std::min(bytes, room));
    if (bytes > room) {
      transfer->overflowed = true;
      return 0;  // stop reading: it is too large to be a reply of ours
    }
    return bytes;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl passes a header line without a terminating null, so its length must be given.
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      transfer->response.headers.clear();  // a new response (after an interim one)
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      // Trims the blanks around the value and the line end: "Content-Type: text/html\r\n" is
      // stored as "content-type" with "text/html". A value of blanks alone becomes empty, and a
      // repeated name keeps the last value.
      const auto first = value.find_first_not_of(" \t");
      const auto last = value.find_last_not_of(" \t\r\n");
      value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
      transfer->response.headers[name] = value;
    }
    return size * count;
  }

  // Runs on the worker thread only, as do end() and finished(): the curl handles and running_ have
  // no lock.
  void begin(const std::shared_ptr<Transfer>& transfer) {
    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    const ZZDHttpRequest& request = *transfer->request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url_.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl keeps this pointer rather than a copy. The body must stay unchanged until end(), and
    // the transfer's reference to the request keeps it allocated.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body_.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body_.size()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, request.timeoutSeconds_);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Held to the scheme the URL was let through with, whatever it or a redirect says later.
    const bool plain = lower(request.url_).rfind("http:", 0) == 0;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Plain http stays on this machine: a proxy from the environment would carry it off.
    if (plain) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate names the host asked for, besides the
    // chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transfer->caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, transfer->caFile.c_str());
    // An empty "Expect:" stops libcurl waiting for "100 Continue" before larger bodies.
    transfer->headerList = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.headers_) {
      std::string line;
      line.reserve(name.size() + value.size() + 2);
      line.append(name).append(": ").append(value);
      transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // Lets finished() get from the easy handle back to its transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_multi_add_handle(multi_, easy);
    running_.push_back(transfer);
  }

  // The handle leaves the multi handle before it is cleaned up, the order libcurl requires. The
  // transfer itself stays valid; callers drop it from running_ themselves.
  void end(Transfer* transfer) {
    curl_multi_remove_handle(multi_, transfer->easy);
    curl_easy_cleanup(transfer->easy);
    curl_slist_free_all(transfer->headerList);
    transfer->easy = nullptr;
  }

  void finished(CURL* easy, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    auto it = std::find_if(running_.begin(), running_.end(),
                           [raw](const auto& t) { return t.get() == raw; });
    if (it == running_.end()) return;
    // Holds the transfer past the erase below, which may drop the last other reference while its
    // body and response are still needed.
    std::shared_ptr<Transfer> transfer = *it;
    running_.erase(it);
    // Status and length must be read before end() destroys the easy handle. The length stays -1
    // when the reply did not state one.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer->response.statusCode);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer->response.expectedContentLength = length;
    end(transfer.get());
    // A reply with an HTTP error status also arrives here as CURLE_OK, so callers must look at
    // statusCode. An overflowed body is handed over as a reply too, one byte over the limit.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer->overflowed)) {
      transfer->request->complete(transfer->body, transfer->response, std::nullopt);
      return;
    }
    int64_t errorCode = ZZDHttpRequest::kErrorUnknown;
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
        errorCode = ZZDHttpRequest::kErrorCannotFindHost;
        break;
      case CURLE_COULDNT_CONNECT:
        errorCode = ZZDHttpRequest::kErrorCannotConnect;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        errorCode = ZZDHttpRequest::kErrorTimedOut;
        break;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        errorCode = ZZDHttpRequest::kErrorServerCertificateUntrusted;
        break;
      default:
        break;
    }
    transfer->request->complete({}, std::nullopt,
                                transportError(errorCode, curl_easy_strerror(code)));
  }

  void run() {
    for (;;) {
      std::deque<std::shared_ptr<Transfer>> adds;
      std::vector<const ZZDHttpRequest*> removals;
      {
        // The queues are swapped out so that no libcurl call or completion runs under the lock; a
        // completion can therefore start or cancel requests.
        std::lock_guard lock(mutex_);
        adds.swap(adds_);
        removals.swap(removals_);
      }
      // Additions go before removals, so a request both added and cancelled since the last round
      // is found in running_ and ended.
      for (auto& transfer : adds) begin(transfer);
      for (const ZZDHttpRequest* request : removals) {
        auto it = std::find_if(running_.begin(), running_.end(),
                               [request](const auto& t) { return t->request.get() == request; });
        if (it == running_.end()) continue;
        end(it->get());
        running_.erase(it);
      }
      int stillRunning = 0;
      curl_multi_perform(multi_, &stillRunning);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
      }
      // Waits for socket activity, a wakeup or one second. A wakeup sent before the poll begins
      // still ends it, so nothing queued in between is missed.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  static inline std::atomic<bool> gSessionMade{false};
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Transfer>> adds_;
  std::vector<const ZZDHttpRequest*> removals_;
  std::vector<std::shared_ptr<Transfer>> running_;  // worker thread only
};

std::shared_ptr<ZZDHttpRequest> ZZDHttpRequest::initWithUrlString(
    std::optional<std::string> url, Bytes body, const std::map<std::string, std::string>& headers,
    Completion completion) {
  std::shared_ptr<ZZDHttpRequest> request(new ZZDHttpRequest());
  request->completion_ = std::move(completion);
  request->url_ = url ? *url : ZZDConstants::defaultTLSRequestUrl();
  ZZDConstants::consoleLogf("[Zozod][Debug] Requesting with url %s", request->url_.c_str());
  // Set before the caller's headers are copied, so a "tls" entry among those replaces it.
  if (lower(request->url_).rfind("https:", 0) == 0) request->headers_.emplace("tls", std::string(1, '1'));
  for (const auto& [name, value] : headers) {
    request->headers_[name] = stringByAddingPercentEncodingForFormData(value);
  }
  request->body_ = std::move(body);
  return request;
}

namespace {
std::atomic<size_t> gHandedToTheNetwork{0};
}  // namespace

size_t ZZDHttpRequest::requestsHandedToTheNetwork() { return gHandedToTheNetwork.load(); }

bool ZZDHttpRequest::isReservedInvalidHost(const std::string& url) {
  // A trailing dot only marks a name as fully qualified, so "a.invalid." is treated as
  // "a.invalid". The dot in the suffix keeps "notinvalid" from matching.
  std::string host = lower(ZZDReachability::hostOfUrl(url));
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host == "invalid" ||
         (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0);
}

bool ZZDHttpRequest::isPermittedUploadURL(const std::string& url) {
  // Parses with libcurl, so the library must be loaded first, as start() and prepareWorkerFor()
  // do.
  const auto parts = schemeAndHost(url);
  if (!parts || parts->second.empty()) return false;
  if (parts->first == "https") return true;
  return parts->first == "http" && isLoopbackHost(parts->second);
}

void ZZDHttpRequest::prepare() const {
  if (!isReservedInvalidHost(url_)) curlLibrary().load();
}

void ZZDHttpRequest::prepareWorkerFor(const std::string& url) {
  // The order matters: a reserved host must not open the library, and the URL check needs it open.
  if (isReservedInvalidHost(url) || !curlLibrary().load() || !isPermittedUploadURL(url)) return;
  ZZDCurlSession::shared();
}

void ZZDHttpRequest::start() {
  {
    std::lock_guard lock(mutex_);
    // Tested and set under the mutex, so of two simultaneous calls only one goes on. A completed
    // or cancelled request has no completion left and cannot be started again.
    if (loading_.load() || !completion_) return;
    loading_.store(true);
  }
  if (isReservedInvalidHost(url_)) {
    failLater(transportError(kErrorCannotFindHost,
                             "A server with the specified hostname could not be found."));
    return;
  }
  // At a crash, libcurl and the worker are used only when ready: opening the library (or starting
  // the worker, which sets libcurl up) then may wait for the loader's lock, held by the crashed
  // thread. The report stays for the next launch.
  if (sys::CrashSignals::hasIncident() && !(curlLibrary().isLoaded() && ZZDCurlSession::isMade())) {
    failLater(transportError(kErrorCannotConnect,
                             "The report was not sent at the crash: the network library was not "
                             "ready yet."));
    return;
  }
  // Without libcurl nothing can be sent: a network failure, so the report stays for a later try.
  if (!curlLibrary().load()) {
    failLater(transportError(kErrorCannotConnect, "The report was not sent: " + curlLibrary().error()));
    return;
  }
  if (!isPermittedUploadURL(url_)) {
    failLater(transportError(kErrorInsecureConnection,
                             "The report was not sent: only https, or http to this machine, is used."));
    return;
  }
  auto transfer = std::make_shared<Transfer>();
  transfer->request = shared_from_this();
  transfer->caFile = caFile();
  gHandedToTheNetwork.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    handedToWorker_ = true;
  }
  ZZDCurlSession::shared().add(std::move(transfer));
}

// On a thread of its own, never inline in start(), and without the worker: a run whose requests
// are all refused (the built-in endpoints) never loads libcurl.
void ZZDHttpRequest::failLater(ZZDError error) {
  // The captured reference keeps the request alive until the thread has run. A cancel() before
  // then leaves complete() without a callback to run.
  std::thread([request = shared_from_this(), error = std::move(error)] {
    request->complete({}, std::nullopt, error);
  }).detach();
}

// The completion is dropped without being called, so the caller gets no notice of the
// cancellation.
void ZZDHttpRequest::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (!loading_.load()) return;
    loading_.store(false);
    completion_ = nullptr;
    if (!handedToWorker_) return;
  }
  ZZDCurlSession::shared().remove(this);
}

void ZZDHttpRequest::complete(const Bytes& data, const std::optional<ZZDHttpResponse>& response,
                              const std::optional<ZZDError>& error) {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock but called after it, so the callback may use the request, cancel()
    // included, without deadlock. For a sent request it runs on the worker, and a slow callback
    // holds up the other transfers.
    if (loading_.load()) completion = std::move(completion_);
    completion_ = nullptr;
    loading_.store(false);
  }
  if (completion) completion(data, response, error);
}

std::string ZZDHttpRequest::stringByAddingPercentEncodingForFormData(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // Writes the high then the low half of the byte: "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void ZZDHttpRequest::setCAFile(std::string path) {
  std::lock_guard lock(gCAMutex);
  gCAFile = std::move(path);
}

}  // namespace zozod
