/*
 * Yields the pictures of a file or stream one by one, each as a QImage with its delay in
 * milliseconds, through the one call next(). openAnimation looks into the file first: an animated
 * PNG goes to FFmpeg's demuxer and decoder, everything else to Qt's QImageReader; openPnmStream
 * parses raw pictures from a FILE itself. The sources only move forward, keeping their place in
 * the reader, decoder or stream, so a sequence cannot be replayed.
 */
#include "tools/MotionSource.h"

#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace tool {

namespace {

class AnimationFile : public MotionSource {
 public:
  explicit AnimationFile(const QString& path) : FPath(path), FFile(path), FReader() {
    const QFileInfo info(path);
    if (!info.exists()) fail("no such file");
    if (info.isDir()) fail("it is a directory");
    if (!FFile.open(QIODevice::ReadOnly)) fail(FFile.errorString().toStdString());
    FReader.setDevice(&FFile);
    if (!FReader.canRead()) fail(FReader.errorString().toStdString());
  }

  std::optional<MotionFrame> next() override {
    if (FEnded) return std::nullopt;
    QImage picture = FReader.read();
    if (picture.isNull()) {
      // The first picture must be there; after it, a failed read is the end of the animation.
      if (!FRead) fail(FReader.errorString().toStdString());
      FEnded = true;
      return std::nullopt;
    }
    FRead = true;
    int delay = FReader.nextImageDelay();
    // A delay of 10 ms becomes 100 while 11 ms stays; a still picture, for which Qt reports no
    // delay, gets 100 too.
    if (delay <= kShortestDelayMs) delay = kShortDelayMs;
    // Looks ahead after each read, so a still picture or the last frame ends the sequence here and
    // the next call returns nullopt without another read.
    if (!FReader.supportsAnimation() || !FReader.canRead()) FEnded = true;
    return MotionFrame{std::move(picture), delay};
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw ToolError("cannot read the animation " +
                    printableText(QFile::encodeName(FPath).toStdString()) + ": " + why);
  }

  QString FPath;
  QFile FFile;
  // Declared after FFile, which it reads through a plain pointer: members are destroyed in reverse
  // order, so the file outlives its reader.
  QImageReader FReader;
  bool FRead = false;
  bool FEnded = false;
};

[[noreturn]] void failAnimation(const QString& path, const std::string& why) {
  throw ToolError("cannot read the animation " +
                  printableText(QFile::encodeName(path).toStdString()) + ": " + why);
}

// Whether the file is an animated PNG: a PNG whose acTL chunk comes before its first IDAT.
bool isAnimatedPng(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (file.read(8) != QByteArray(kSignature, 8)) return false;
  for (;;) {
    const QByteArray header = file.read(8);
    if (header.size() != 8) return false;
    const auto length = static_cast<quint32>(
        static_cast<quint8>(header[0]) << 24 | static_cast<quint8>(header[1]) << 16 |
        static_cast<quint8>(header[2]) << 8 | static_cast<quint8>(header[3]));
    const QByteArray type = header.mid(4, 4);
    if (type == "acTL") return true;
    if (type == "IDAT" || type == "IEND") return false;
    // Skips the chunk's data and its 4-byte checksum, which the length leaves out. IHDR, 13 bytes
    // long, has its data at offset 16, so the next header is read at 16 + 13 + 4 = 33.
    if (!file.seek(file.pos() + static_cast<qint64>(length) + 4)) return false;
  }
}

// An animated PNG through FFmpeg's libraries (Qt reads only its first picture): its demuxer
// gives each frame its own delay, its decoder composes the frames (their regions, disposal and
// blending) into whole pictures, played once.
class LibavAnimation : public MotionSource {
 public:
  explicit LibavAnimation(const QString& path) : FPath(path) {
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&FFormat, name.constData(), nullptr, nullptr) < 0)
      fail("not a picture FFmpeg can open");
    if (avformat_find_stream_info(FFormat, nullptr) < 0) fail("its frames cannot be found");
    const AVCodec* codec = nullptr;
    FStream = av_find_best_stream(FFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (FStream < 0 || !codec) fail("no pictures in it");
    FDecoder = avcodec_alloc_context3(codec);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FDecoder || !FPacket || !FFrame) fail("out of memory");
    if (avcodec_parameters_to_context(FDecoder, FFormat->streams[FStream]->codecpar) < 0 ||
        avcodec_open2(FDecoder, codec, nullptr) < 0)
      fail("its pictures cannot be decoded");
  }
  ~LibavAnimation() override {
    sws_freeContext(FScaler);
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FDecoder);
    avformat_close_input(&FFormat);
  }

  // Drains the decoder before feeding it: a packet is sent only after receive has answered EAGAIN,
  // so the decoder has room for it. One call may read several packets, or none when a frame is
  // already waiting.
  std::optional<MotionFrame> next() override {
    for (;;) {
      const int received = avcodec_receive_frame(FDecoder, FFrame);
      if (received == 0) return picture();
      if (received == AVERROR_EOF) {
        if (!FRead) fail("no pictures in it");
        return std::nullopt;
      }
      if (received != AVERROR(EAGAIN)) fail("a picture cannot be decoded");
      if (FFlushed) return std::nullopt;
      if (av_read_frame(FFormat, FPacket) < 0) {
        avcodec_send_packet(FDecoder, nullptr);  // the end: the decoder gives what it holds
        FFlushed = true;
        continue;
      }
      if (FPacket->stream_index == FStream && avcodec_send_packet(FDecoder, FPacket) < 0) {
        av_packet_unref(FPacket);
        fail("a picture cannot be decoded");
      }
      av_packet_unref(FPacket);
    }
  }

 private:
  MotionFrame picture() {
    FRead = true;
    const int width = FFrame->width, height = FFrame->height;
    QImage image(width, height, QImage::Format_RGBA8888);
    // Source and target have the same size, so only the pixel format changes. The cached context
    // is reused while size and format stay the same, and replaced when a frame differs.
    FScaler =
        sws_getCachedContext(FScaler, width, height, static_cast<AVPixelFormat>(FFrame->format),
                             width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!FScaler || image.isNull()) fail("a picture cannot be converted");
    std::array<std::uint8_t*, 4> planes{image.bits(), nullptr, nullptr, nullptr};
    std::array<int, 4> strides{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(FScaler, FFrame->data, FFrame->linesize, 0, height, planes.data(), strides.data());
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const std::int64_t duration = FFrame->duration;
#else
    const std::int64_t duration = FFrame->pkt_duration;
#endif
    // The duration counts time_base units: 4 units of 1/100 s give 0.04 s, and 40.5 truncated is
    // 40 ms. An unknown duration is 0 and so becomes 100 ms.
    const double seconds =
        static_cast<double>(duration) * av_q2d(FFormat->streams[FStream]->time_base);
    int delay = static_cast<int>(seconds * 1000.0 + 0.5);
    if (delay <= kShortestDelayMs) delay = kShortDelayMs;
    av_frame_unref(FFrame);
    return MotionFrame{std::move(image), delay};
  }

  [[noreturn]] void fail(const std::string& why) const {
    failAnimation(FPath, why);
  }

  QString FPath;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FDecoder = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  SwsContext* FScaler = nullptr;
  int FStream = -1;
  bool FRead = false;
  bool FFlushed = false;
};

class PnmStream : public MotionSource {
 public:
  // The division drops the remainder, so 30 fps gives 33 ms a picture. fps must not be 0.
  PnmStream(std::FILE* input, int fps) : FInput(input), FDelayMs(1000 / fps) {}

  std::optional<MotionFrame> next() override {
    // Blanks between pictures are skipped, and the stream may end only here; an end anywhere later
    // is a picture cut short and throws.
    int c = std::fgetc(FInput);
    while (c != EOF && std::isspace(c)) c = std::fgetc(FInput);
    if (c == EOF) return std::nullopt;
    const int kind = std::fgetc(FInput);
    if (c != 'P' || (kind != '4' && kind != '5' && kind != '6'))
      fail("a picture does not start with P4, P5 or P6 (binary PBM, PGM or PPM)");
    const long width = number(), height = number();
    const long maxval = kind == '4' ? 1 : number();
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
      fail("a picture's size is not 1 to 65535 pixels each way");
    if (maxval <= 0 || maxval > 65535) fail("a picture's maxval is not 1 to 65535");
    // One blank after the header, then the raster.
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t sample = maxval > 255 ? 2 : 1;
    // Rows of P4 are packed and padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2. Ten P6
    // pixels with maxval 65535 take 10 * 2 * 3 = 60.
    const std::size_t rowBytes = kind == '4' ? (w + 7) / 8 : w * sample * (kind == '6' ? 3 : 1);
    std::vector<unsigned char> raster(rowBytes * h);
    if (std::fread(raster.data(), 1, raster.size(), FInput) != raster.size())
      fail("the stream ends within a picture");

    QImage picture(static_cast<int>(width), static_cast<int>(height),
                   kind == '6' ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    // Scales a sample to 0 to 255, rounding to nearest: with maxval 15, a 7 gives (1785 + 7) / 15
    // = 119. Two-byte samples come highest byte first.
    const auto level = [&](const unsigned char* at) {
      const long value = sample == 2 ? (at[0] << 8 | at[1]) : at[0];
      return static_cast<unsigned char>((value * 255 + maxval / 2) / maxval);
    };
    for (std::size_t y = 0; y < h; ++y) {
      const unsigned char* row = &raster[y * rowBytes];
      unsigned char* line = picture.scanLine(static_cast<int>(y));
      for (std::size_t x = 0; x < w; ++x) {
        if (kind == '4') {
          // The leftmost pixel is the highest bit: x = 10 tests bit 0x80 >> 2 = 0x20 of byte 1.
          line[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;  // 1 is black
        } else if (kind == '5') {
          line[x] = level(row + x * sample);
        } else {
          for (std::size_t k = 0; k < 3; ++k) line[3 * x + k] = level(row + (3 * x + k) * sample);
        }
      }
    }
    return MotionFrame{std::move(picture), FDelayMs};
  }

 private:
  // A header number, after blanks and comments; ends with the one blank after it.
  long number() {
    int c = std::fgetc(FInput);
    for (;;) {
      while (c != EOF && std::isspace(c)) c = std::fgetc(FInput);
      if (c != '#') break;
      while (c != EOF && c != '\n') c = std::fgetc(FInput);
    }
    if (c == EOF || !std::isdigit(c)) fail("a picture's header is cut short or not a number");
    long value = 0;
    while (c != EOF && std::isdigit(c)) {
      // Further digits are read but not added once the value has reached 1000000, so it cannot
      // overflow and still exceeds the limits that next() checks.
      if (value < 1000000) value = value * 10 + (c - '0');
      c = std::fgetc(FInput);
    }
    // The character after the digits is already consumed; next() relies on that, since the raster
    // starts right behind it. An end of the stream passes here and fails at the next number or at
    // the raster.
    if (c != EOF && !std::isspace(c)) fail("a picture's header holds something else than numbers");
    return value;
  }

  [[noreturn]] static void fail(const std::string& why) {
    throw ToolError("cannot read the pictures on standard input: " + why);
  }

  std::FILE* FInput;
  int FDelayMs;
};

}  // namespace

std::unique_ptr<MotionSource> openAnimation(const QString& path) {
  // A file that cannot be opened is not taken for an animated PNG either, so AnimationFile gets it
  // and reports the reason.
  if (isAnimatedPng(path)) return std::make_unique<LibavAnimation>(path);
  return std::make_unique<AnimationFile>(path);
}

std::unique_ptr<MotionSource> openPnmStream(std::FILE* input, int fps) {
  return std::make_unique<PnmStream>(input, fps);
}

}  // namespace tool
