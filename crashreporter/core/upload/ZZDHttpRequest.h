// A POST over HTTP(S), run by one shared libcurl worker thread for every request of the process.
// Requests time out after 120 s, never use a cache, send their headers form-encoded and carry
// "tls: 1" when the URL is https. Certificates are always checked; a session setting can name
// an extra CA file (tests trust their own certificate that way).
//
// A host under ".invalid" is refused before any lookup, as a transport error: the SDK's built-in
// endpoints are such names, so a run without a configured collector sends nothing at all.
//
// Reports hold what the user did and where: they go over https, or over plain http only to this
// machine (a loopback address or "localhost"), never through a proxy then. Any other URL is
// refused before any lookup with kErrorInsecureConnection, and libcurl is held to that scheme.
//
// libcurl is opened with the first request that is not refused so (ZZDCurlLibrary.h); where it
// cannot be, requests fail with kErrorCannotConnect, saying why.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/jce/ZZDJceStream.h"
#include "core/util/ZZDError.h"

namespace zozod {

struct ZZDHttpResponse {
  long statusCode = 0;
  // Lower-case names.
  std::map<std::string, std::string> headers;
  // -1 when the reply did not say.
  int64_t expectedContentLength = -1;

  std::optional<std::string> header(std::string_view name) const;
};

inline constexpr const char* kURLErrorDomain = "com.duvuzar.zozod.transport";

class ZZDHttpRequest : public std::enable_shared_from_this<ZZDHttpRequest> {
 public:
  // Bodies larger than this are not read to the end: the reply is handed over with one byte
  // more than the limit, which callers treat as invalid.
  static constexpr size_t kMaxBodySize = size_t{1} << 20;
  static constexpr long kTimeoutSeconds = 120;
  // Transport errors (domain kURLErrorDomain).
  static constexpr int64_t kErrorCannotFindHost = -1003;
  static constexpr int64_t kErrorCannotConnect = -1004;
  static constexpr int64_t kErrorTimedOut = -1001;
  static constexpr int64_t kErrorServerCertificateUntrusted = -1202;
  static constexpr int64_t kErrorInsecureConnection = -1022;
  static constexpr int64_t kErrorUnknown = -1;

  using Completion = std::function<void(const Bytes& data,
                                        const std::optional<ZZDHttpResponse>& response,
                                        const std::optional<ZZDError>& error)>;

  // No URL: the upload endpoint of the moment.
  static std::shared_ptr<ZZDHttpRequest> initWithUrlString(
      std::optional<std::string> url, Bytes body, const std::map<std::string, std::string>& headers,
      Completion completion);

  // Opens libcurl now when this request will use it (one not refused before any lookup), so that
  // a caller timing the request leaves the opening out. Any thread.
  void prepare() const;
  // Opens libcurl and starts the worker now when a request to `url` would use them (one not
  // refused before any lookup), so that a send at a crash does neither for the first time: opening
  // a library takes the dynamic loader's lock, which the crashed thread may hold. Any thread.
  static void prepareWorkerFor(const std::string& url);
  // Nothing when already loading or without a completion. The completion runs once, on the
  // worker thread (a refused request's on a thread of its own), unless the request was cancelled
  // first.
  void start();
  void cancel();
  // Before start(): a shorter whole-request limit than kTimeoutSeconds.
  void setTimeoutSeconds(long seconds) { timeoutSeconds_ = seconds; }
  // Before start(): a header sent as given, not form-encoded (a content type).
  void setRawHeader(const std::string& name, std::string value) { headers_[name] = std::move(value); }
  bool isLoading() const { return loading_.load(); }

  const std::string& url() const { return url_; }
  // As sent: form-encoded values, "tls" included.
  const std::map<std::string, std::string>& headers() const { return headers_; }

  // Letters, digits and "*-._" stay, a blank becomes "+", everything else is %XX of its UTF-8.
  static std::string stringByAddingPercentEncodingForFormData(std::string_view text);
  // An extra CA file trusted by every later request ("" for the system's store only).
  static void setCAFile(std::string path);
  static bool isReservedInvalidHost(const std::string& url);
  // https with a host, or http to a loopback host.
  static bool isPermittedUploadURL(const std::string& url);
  // How many requests this process has handed to the network (each one a host lookup unless the
  // URL names an address): tests tell a request refused before any lookup by it.
  static size_t requestsHandedToTheNetwork();

 private:
  friend class ZZDCurlSession;
  ZZDHttpRequest() = default;
  void complete(const Bytes& data, const std::optional<ZZDHttpResponse>& response,
                const std::optional<ZZDError>& error);
  // A request refused before it reaches the network completes with `error`, as a failure would.
  void failLater(ZZDError error);

  std::string url_;
  Bytes body_;
  std::map<std::string, std::string> headers_;
  std::mutex mutex_;
  Completion completion_;
  std::atomic<bool> loading_{false};
  bool handedToWorker_ = false;  // under mutex_
  long timeoutSeconds_ = kTimeoutSeconds;
};

}  // namespace zozod
