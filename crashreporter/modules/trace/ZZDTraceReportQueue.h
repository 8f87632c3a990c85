// Traces are cached in property-list files, one per open batch, and posted as JSON batches of 10
// (or at once for an immediate trace) to the trace collector's "/kv". A batch that was not
// accepted stays in its file and goes again, one file at a time, after the next launch. The cache
// is bounded: at most 100 files (the oldest go when a batch opens) and 200 traces waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/OperationQueue.h"
#include "base/Value.h"

namespace zozod {

class ZZDTraceReportQueue {
 public:
  static constexpr size_t kBatchSize = 10;
  static constexpr size_t kMaxCacheFiles = 100;
  static constexpr size_t kMaxQueuedTraces = 200;
  static constexpr long kTimeoutSeconds = 30;
  // A reserved name that never resolves: without a configured collector nothing is sent.
  static constexpr const char* kDefaultServerURL = "https://trace.zozod.invalid/kv";
  static constexpr const char* kServerURLEnvironment = "FARVIEW_TRACE_SERVER_URL";

  // Made with the first trace of a run; making it queues the send of what earlier runs left.
  static std::shared_ptr<ZZDTraceReportQueue> sharedQueue();
  static std::shared_ptr<ZZDTraceReportQueue> exchangeShared(
      std::shared_ptr<ZZDTraceReportQueue> queue);

  // The set URL, else $FARVIEW_TRACE_SERVER_URL, else the default.
  static std::string serverURL();
  static void setServerURL(std::optional<std::string> url);

  // False for a null trace or when 200 traces already wait (the trace is dropped).
  static bool addLogTraceToQueue(const base::Value& trace, bool immediately);

  ZZDTraceReportQueue();
  ~ZZDTraceReportQueue();

  // Tests: waits until the queued work is done and every send has its answer.
  void waitUntilIdle();
  std::filesystem::path cacheFolder() const;

  // "yyyy-MM-dd HH:mm:ss" in local time.
  static std::string formatDate(double wallTime);
  // One trace as its query-style data string, "_dc" = `dc` appended.
  static std::string encodeTrace(const base::Value& trace, int32_t dc);
  // The JSON body of a batch (each trace gains "upload_time").
  static std::string batchBody(const std::vector<base::Value>& traces);

 private:
  bool enqueue(base::Value trace, bool immediately);
  void addTrace(base::Value trace, bool immediately);
  void checkAndReportCacheFiles();
  // Posts the batch; its file goes once the collector accepted it. `wait`: returns after the
  // answer.
  void batchReportTrace(const std::vector<base::Value>& traces, const std::filesystem::path& path,
                        bool wait);
  void trimCacheFiles();
  void sendFinished();

  base::OperationQueue queue_;
  std::atomic<size_t> waiting_{0};
  // The open batch: on the queue only.
  std::optional<std::vector<base::Value>> cacheTraces_;
  std::filesystem::path cacheFilePath_;

  std::mutex sendsMutex_;
  std::condition_variable sendsDone_;
  size_t sendsInFlight_ = 0;
};

}  // namespace zozod
