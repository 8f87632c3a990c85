/*
 * Collects finished traces into batches, mirrors each open batch in a cache file and posts it when
 * it is full or an immediate trace arrives. Batch state is touched only by operations on a queue
 * that runs one at a time, so it has no lock; callers on other threads only pass the waiting
 * counter. A successful post deletes its file, and any other outcome leaves the file for the scan
 * that the next queue runs at construction. Posts finish on their own, so a separate counter of
 * sends keeps the queue alive until they have.
 */
#include "modules/trace/ZZDTraceReportQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/PropertyList.h"
#include "base/Random.h"
#include "base/Semaphore.h"
#include "base/Strings.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDHttpRequest.h"
#include "core/util/ZZDHelper.h"
#include "modules/trace/ZZDTrace.h"

namespace fs = std::filesystem;

namespace zozod {
namespace {

// A cache file holds a bounded list of trace reports: far beyond that it is not one.
constexpr size_t kMaxCacheFileSize = size_t{16} << 20;

std::mutex gSharedTraceReportQueueMutex;
std::shared_ptr<ZZDTraceReportQueue> gSharedTraceReportQueue;
std::mutex gURLMutex;
std::optional<std::string> gServerURL;

// Clearing the top bit keeps the result between 0 and 2147483647: four bytes of 0xff give the
// maximum, not -1.
int32_t randomDc() {
  const std::string bytes = base::randomBytes(4);
  uint32_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return static_cast<int32_t>(value & 0x7fffffff);
}

// Keys and values keep their own '&', '=' and '+' as escapes, so each pair reads back whole.
std::string encodePart(std::string_view text) {
  return base::addingPercentEncodingForURLQuery(text, "&=+");
}

// Strings are taken as they are, since JSON text would put quotes around them. Booleans become 1
// or 0, and whatever is neither string, boolean nor integer falls back to its JSON text.
std::string valueText(const base::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  return base::toJsonString(value);
}

}  // namespace

std::shared_ptr<ZZDTraceReportQueue> ZZDTraceReportQueue::sharedQueue() {
  std::lock_guard lock(gSharedTraceReportQueueMutex);
  if (!gSharedTraceReportQueue) gSharedTraceReportQueue = std::make_shared<ZZDTraceReportQueue>();
  return gSharedTraceReportQueue;
}

// The previous queue goes back to the caller, so if it is dropped, its destructor waits for its
// work after this mutex has been released.
std::shared_ptr<ZZDTraceReportQueue> ZZDTraceReportQueue::exchangeShared(
    std::shared_ptr<ZZDTraceReportQueue> queue) {
  std::lock_guard lock(gSharedTraceReportQueueMutex);
  std::swap(gSharedTraceReportQueue, queue);
  return queue;
}

// An override set by setServerURL() wins, then a non-empty environment variable, then the default.
// Setting nullopt brings the last two back into play.
std::string ZZDTraceReportQueue::serverURL() {
  {
    std::lock_guard lock(gURLMutex);
    if (gServerURL) return *gServerURL;
  }
  if (const char* url = std::getenv(kServerURLEnvironment); url && *url) return url;
  return kDefaultServerURL;
}

void ZZDTraceReportQueue::setServerURL(std::optional<std::string> url) {
  std::lock_guard lock(gURLMutex);
  gServerURL = std::move(url);
}

ZZDTraceReportQueue::ZZDTraceReportQueue() : queue_("Zozod.Trace.Report") {
  // One operation at a time is what lets `cacheTraces_` and `cacheFilePath_` go without a lock.
  // The scan is queued before any trace can be, so it lists files left by earlier queues and not a
  // batch opened by this one.
  queue_.setMaxConcurrentOperationCount(1);
  queue_.addOperationWithBlock([this] { checkAndReportCacheFiles(); });
}

ZZDTraceReportQueue::~ZZDTraceReportQueue() {
  // The order matters: queued operations may still start sends, so they have to end before the
  // send counter is tested. There is no time limit here, because each completion handler uses
  // `this`.
  queue_.waitUntilAllOperationsAreFinished();
  std::unique_lock lock(sendsMutex_);
  sendsDone_.wait(lock, [&] { return sendsInFlight_ == 0; });
}

void ZZDTraceReportQueue::waitUntilIdle() {
  queue_.waitUntilAllOperationsAreFinished();
  std::unique_lock lock(sendsMutex_);
  // Unlike the destructor, gives up on sends after the request timeout plus 5 seconds; the wait
  // for queued operations above has no limit.
  sendsDone_.wait_for(lock, std::chrono::seconds(kTimeoutSeconds + 5),
                      [&] { return sendsInFlight_ == 0; });
}

fs::path ZZDTraceReportQueue::cacheFolder() const {
  return ZZDDataManager::sharedManager()->folderPathForPersistenceType(ZZDPersistenceTypeTrace);
}

bool ZZDTraceReportQueue::addLogTraceToQueue(const base::Value& trace, bool immediately) {
  if (trace.is_null()) return false;
  return sharedQueue()->enqueue(trace, immediately);
}

bool ZZDTraceReportQueue::enqueue(base::Value trace, bool immediately) {
  // Adding first and undoing on refusal keeps the limit exact when several threads enqueue at
  // once: the caller that finds the maximum already waiting is turned away.
  if (waiting_.fetch_add(1) >= kMaxQueuedTraces) {
    waiting_.fetch_sub(1);
    ZZDConstants::consoleLogf("[Zozod][Error] Trace dropped: %zu traces are waiting already",
                              kMaxQueuedTraces);
    return false;
  }
  ZZDConstants::consoleLogf("[Zozod][Info] Log Trace:%s\n", base::toJsonString(trace).c_str());
  queue_.addOperationWithBlock([this, trace = std::move(trace), immediately]() mutable {
    // Counted down when the operation starts, so the limit covers traces still waiting and not the
    // one being written. A true result from enqueue() therefore means accepted, not sent.
    waiting_.fetch_sub(1);
    addTrace(std::move(trace), immediately);
  });
  return true;
}

void ZZDTraceReportQueue::addTrace(base::Value trace, bool immediately) {
  const base::Value base = ZZDTrace::baseInfos();
  // The shared facts replace any key of the same name in the trace.
  for (const auto& [key, value] : base.items()) trace[key] = value;
  // The first trace of a batch makes room in the folder and picks a fresh file name; later ones
  // reuse both the list and the file.
  if (!cacheTraces_) {
    trimCacheFiles();
    cacheTraces_.emplace();
    cacheFilePath_ = cacheFolder() / ZZDHelper::generateUUID();
  }
  cacheTraces_->push_back(std::move(trace));
  std::error_code ec;
  fs::create_directories(cacheFilePath_.parent_path(), ec);
  // The whole batch is rewritten for each trace, so a process that ends before the batch is full
  // leaves its traces on disk for the next scan. If the write fails, the batch stays in memory and
  // is still sent.
  const auto bytes = base::PropertyList::toBinary(base::Value(*cacheTraces_));
  std::string error;
  if (!bytes || !base::writeFileAtomically(cacheFilePath_, *bytes, &error)) {
    ZZDConstants::consoleLogf("[Zozod][Error] Trace cache not written: %s", error.c_str());
  }
  // An immediate trace takes the traces gathered before it along. The batch is closed without
  // waiting for the answer, and since the next one gets a new file, the completion can delete this
  // path without touching later traces.
  if (cacheTraces_->size() >= kBatchSize || immediately) {
    batchReportTrace(*cacheTraces_, cacheFilePath_, false);
    cacheTraces_.reset();
    cacheFilePath_.clear();
  }
}

void ZZDTraceReportQueue::trimCacheFiles() {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(cacheFolder(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    files.emplace_back(entry.last_write_time(ec), entry.path());
  }
  if (files.size() < kMaxCacheFiles) return;
  // Pairs sort by write time first, so the oldest files are at the front; equal times are ordered
  // by path.
  std::sort(files.begin(), files.end());
  // Room for the batch about to open.
  const size_t excess = files.size() - (kMaxCacheFiles - 1);
  for (size_t i = 0; i < excess; ++i) fs::remove(files[i].second, ec);
  ZZDConstants::consoleLogf("[Zozod][Error] Trace cache full: %zu oldest files removed", excess);
}

void ZZDTraceReportQueue::checkAndReportCacheFiles() {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(cacheFolder(), ec)) {
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  ZZDConstants::consoleLogf("[Zozod][Info] cacheFiles count: %zu", files.size());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::optional<base::Value> list;
    if (auto bytes = base::readDataFile(path, kMaxCacheFileSize).bytes) {
      list = base::PropertyList::parse(*bytes);
    }
    // A file that gives no array can never be sent, so it is deleted instead of being tried again
    // at every start.
    if (!list || !list->is_array()) {
      fs::remove(path, ec);
      continue;
    }
    std::vector<base::Value> traces(list->begin(), list->end());
    // Waits for each answer, so leftover files go out one after another, and new traces stay
    // queued until the scan is through.
    batchReportTrace(traces, path, true);
  }
}

void ZZDTraceReportQueue::batchReportTrace(const std::vector<base::Value>& traces,
                                           const fs::path& path, bool wait) {
  const std::string body = batchBody(traces);
  // Shared with the completion handler, because the wait below may time out and return before the
  // handler signals.
  auto done = std::make_shared<base::Semaphore>(0);
  {
    std::lock_guard lock(sendsMutex_);
    // Counted before the request starts; a completion that came first would otherwise bring the
    // counter below zero.
    ++sendsInFlight_;
  }
  auto request = ZZDHttpRequest::initWithUrlString(
      serverURL(), Bytes(body.begin(), body.end()), {{"Atta-Type", "batch-report"}},
      [this, path, done](const Bytes& data, const std::optional<ZZDHttpResponse>& response,
                         const std::optional<ZZDError>& error) {
        if (error) {
          ZZDConstants::consoleLogf("[Zozod][Info] POST to Atta Error: %lld, %s",
                                    static_cast<long long>(error->code),
                                    error->localizedDescription.c_str());
        } else if (response && response->statusCode == 200 && data.size() == 2) {
          ZZDConstants::consoleLog("[Zozod][Info] POST to Atta Succeed.");
          std::error_code ec;
          fs::remove(path, ec);
          ZZDConstants::consoleLogf("[Zozod][Info] cacheFiles removed, path is: %s",
                                    path.c_str());
        } else {
          const std::string text(data.begin(), data.begin() + std::min<size_t>(data.size(), 200));
          ZZDConstants::consoleLogf("[Zozod][Info] POST to Atta Response Error:%s",
                                    base::logExcerpt(text).c_str());
        }
        done->signal();
        // Has to be the last use of `this`: once the counter reaches zero, a waiting destructor
        // may go on and the queue may be gone.
        sendFinished();
      });
  request->setRawHeader("Content-Type", "application/json");
  request->setTimeoutSeconds(kTimeoutSeconds);
  request->start();
  // The extra 5 seconds give the request's own timeout the chance to report first.
  if (wait) done->wait(kTimeoutSeconds + 5);
}

void ZZDTraceReportQueue::sendFinished() {
  std::lock_guard lock(sendsMutex_);
  --sendsInFlight_;
  // Notifies while still holding the lock, so the destructor cannot wake and destroy the condition
  // variable before this call is done with it.
  sendsDone_.notify_all();
}

std::string ZZDTraceReportQueue::formatDate(double wallTime) {
  const auto seconds = static_cast<time_t>(std::floor(wallTime));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Example: a trace holding only k = "a&b" with dc 7 becomes "k=a%26b&_dc=7". Each pair is written
// with a leading '&', and the first one is cut off afterwards.
std::string ZZDTraceReportQueue::encodeTrace(const base::Value& trace, int32_t dc) {
  std::string text;
  for (const auto& [key, value] : trace.items()) {
    text += '&';
    text += encodePart(key);
    text += '=';
    text += encodePart(valueText(value));
  }
  if (!text.empty()) text.erase(0, 1);
  return text + "&_dc=" + std::to_string(dc);
}

std::string ZZDTraceReportQueue::batchBody(const std::vector<base::Value>& traces) {
  const std::string uploadTime = formatDate(base::Clock::wallTime());
  base::Value datas = base::Value::array();
  // Works on a copy, so the upload time never enters the cached batch, and a file sent again later
  // gets the time of that attempt. All traces of one body share the time, but each draws its own
  // random number.
  for (base::Value trace : traces) {
    trace["upload_time"] = uploadTime;
    datas.push_back(encodeTrace(trace, randomDc()));
  }
  return base::toJsonString(base::Value{{"attaid", "9p894358198"},
                                        {"token", "5830164297"},
                                        {"type", "batch"},
                                        {"version", "v1.0.0"},
                                        {"datas", std::move(datas)}});
}

}  // namespace zozod
