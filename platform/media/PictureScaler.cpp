#include "media/PictureScaler.h"

#include <sys/mman.h>

#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/FfmpegLibraries.h"

namespace media {

namespace {

// Pictures are large (8 MB at 1080p) and made on a thread of their own. Taken from the heap they
// land in that thread's malloc arena, whose holes outlive the session and keep the process's
// resident size growing from one stream to the next; mapped directly, each goes back whole.
void* mapBlock(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmapBlock(void* block, size_t size) { munmap(block, size); }

}  // namespace

struct PictureScaler::Pool {
  std::mutex mutex;
  size_t bytes = 0;
  std::vector<void*> free;

  ~Pool() {
    for (void* block : free) unmapBlock(block, bytes);
  }
  void* take(size_t size) {
    {
      std::lock_guard lock(mutex);
      if (size != bytes) {
        for (void* block : free) unmapBlock(block, bytes);
        free.clear();
        bytes = size;
      } else if (!free.empty()) {
        void* block = free.back();
        free.pop_back();
        return block;
      }
    }
    return mapBlock(size);
  }
  void give(void* block, size_t size) {
    {
      std::lock_guard lock(mutex);
      // Pictures are made one after the other, each replacing the last: one spare block is
      // enough to reuse, and more would only hold memory (33 MB a picture at 4K).
      if (size == bytes && free.empty()) {
        free.push_back(block);
        return;
      }
    }
    unmapBlock(block, size);
  }
};

namespace {

int coefficientsOf(ColorMatrix matrix) {
  switch (matrix) {
    case ColorMatrix::bt601:
      return SWS_CS_ITU601;
    case ColorMatrix::bt709:
      return SWS_CS_ITU709;
    case ColorMatrix::bt2020:
      return SWS_CS_BT2020;
  }
  return SWS_CS_ITU709;
}

// Slices of the picture are converted on a few threads at once: a 1080p picture takes several
// milliseconds on one core, all of it added to the picture's way to the screen.
constexpr int kScalerThreads = 4;

SwsContext* makeContext(int sourceWidth, int sourceHeight, int width, int height) {
  SwsContext* context = sws_alloc_context();
  if (!context) return nullptr;
  const bool set = av_opt_set_int(context, "srcw", sourceWidth, 0) >= 0 &&
                   av_opt_set_int(context, "srch", sourceHeight, 0) >= 0 &&
                   av_opt_set_int(context, "src_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", width, 0) >= 0 &&
                   av_opt_set_int(context, "dsth", height, 0) >= 0 &&
                   av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGR0, 0) >= 0 &&
                   av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                   av_opt_set_int(context, "threads", kScalerThreads, 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

}  // namespace

PictureScaler::PictureScaler() : pool_(std::make_shared<Pool>()) {}

PictureScaler::~PictureScaler() {
  if (context_) sws_freeContext(context_);
}

std::shared_ptr<const RgbPicture> PictureScaler::scale(
    const std::shared_ptr<const DecodedFrame>& source, int width, int height) {
  if (!source) return nullptr;
  const int sourceWidth = source->dimensions.width;
  const int sourceHeight = source->dimensions.height;
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 || width > kMaximumSide ||
      height > kMaximumSide) {
    return nullptr;
  }
  for (const DecodedFrame::Plane& plane : source->planes) {
    if (!plane.data) return nullptr;
  }
  if (!context_ || sourceWidth != sourceWidth_ || sourceHeight != sourceHeight_ ||
      width != width_ || height != height_) {
    // Pictures come from a decoder, which needs the same libraries: this only keeps a scaler
    // given pictures from elsewhere from calling into nothing.
    if (ffmpeg::scalingUnavailable()) return nullptr;
    if (context_) sws_freeContext(context_);
    context_ = makeContext(sourceWidth, sourceHeight, width, height);
    if (!context_) return nullptr;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    width_ = width;
    height_ = height;
    matrix_ = range_ = -1;
  }
  const int matrix = coefficientsOf(source->colorMatrix);
  const int range = source->fullRange ? 1 : 0;
  if (matrix != matrix_ || range != range_) {
    sws_setColorspaceDetails(context_, sws_getCoefficients(matrix), range,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    matrix_ = matrix;
    range_ = range;
  }

  // Rows start on 64-byte boundaries for the scaler's vector code.
  const int stride = (width * 4 + 63) & ~63;
  const size_t bytes = size_t(stride) * size_t(height);
  void* block = pool_->take(bytes);
  if (!block) return nullptr;
  std::weak_ptr<Pool> weakPool = pool_;
  std::shared_ptr<void> storage(block, [weakPool, bytes](void* b) {
    if (auto pool = weakPool.lock()) {
      pool->give(b, bytes);
    } else {
      unmapBlock(b, bytes);
    }
  });

  const uint8_t* const planes[4] = {source->planes[0].data, source->planes[1].data,
                                    source->planes[2].data, nullptr};
  const int strides[4] = {source->planes[0].stride, source->planes[1].stride,
                          source->planes[2].stride, 0};
  uint8_t* const out[4] = {static_cast<uint8_t*>(block), nullptr, nullptr, nullptr};
  const int outStrides[4] = {stride, 0, 0, 0};
  if (sws_scale(context_, planes, strides, 0, sourceHeight, out, outStrides) != height) {
    return nullptr;
  }
  auto picture = std::make_shared<RgbPicture>();
  picture->width = width;
  picture->height = height;
  picture->stride = stride;
  picture->pixels = static_cast<const uint8_t*>(block);
  picture->source = source;
  picture->storage = std::move(storage);
  return picture;
}

}  // namespace media
