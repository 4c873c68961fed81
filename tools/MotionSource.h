#pragma once

#include <QImage>
#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

namespace tool {

// A picture of a moving sequence and how long it stays.
struct MotionFrame {
  QImage picture;
  int delayMs = 0;
};

// The pictures of an animation or a stream, one after the other. Throws ToolError when a picture
// cannot be read.
class MotionSource {
 public:
  virtual ~MotionSource() = default;
  // The next picture, or nullopt at the end.
  virtual std::optional<MotionFrame> next() = 0;
};

// An animated picture file, each frame with its own delay: GIF, WebP (with Qt's image format
// plugins) or any other that Qt reads as an animation (a still picture is one frame) through Qt's
// image readers; an animated PNG (APNG), which Qt reads only the first picture of, through
// FFmpeg's libraries. Played once. A frame delay of 10 ms or less counts as 100 ms, as web
// browsers show such pictures. Throws ToolError when the file cannot be read.
std::unique_ptr<MotionSource> openAnimation(const QString& path);

// A stream of binary PBM, PGM or PPM pictures (P4, P5, P6; any size, maxval up to 65535) one
// after the other, as ffmpeg's image2pipe writes them, each lasting 1000 / Fps ms.
std::unique_ptr<MotionSource> openPnmStream(std::FILE* input, int fps);

// Frames whose delays are at most this are shown for kShortDelayMs.
inline constexpr int kShortestDelayMs = 10;
inline constexpr int kShortDelayMs = 100;

}  // namespace tool
