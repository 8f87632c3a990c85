// FFmpeg's libraries, opened when video or sound first needs them: linked, they and the codec
// libraries they bring cost every start of the program, streaming or not. The functions the
// program calls in them are forwarded (FfmpegLibraries.cpp); each feature checks here first.
#pragma once

#include <optional>
#include <string>

#include "base/LazyLibrary.h"

namespace media::ffmpeg {

base::LazyLibrary& avcodec();
base::LazyLibrary& avutil();
base::LazyLibrary& swscale();
base::LazyLibrary& swresample();

// Why pictures cannot be decoded (libavcodec, libavutil, libswscale), scaled (libswscale,
// libavutil) or sound resampled (libswresample, libavutil) here, loading what they need; nothing
// when they can. The first time each cannot, stderr says why. Any thread.
std::optional<std::string> decodingUnavailable();
std::optional<std::string> scalingUnavailable();
std::optional<std::string> resamplingUnavailable();

}  // namespace media::ffmpeg
