#include "MotionSource.h"

#include "PrintableText.h"
#include "ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cctype>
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
    if (delay <= kShortestDelayMs) delay = kShortDelayMs;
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
  QImageReader FReader;
  bool FRead = false;
  bool FEnded = false;
};

class PnmStream : public MotionSource {
 public:
  PnmStream(std::FILE* input, int fps) : FInput(input), FDelayMs(1000 / fps) {}

  std::optional<MotionFrame> next() override {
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
    const std::size_t rowBytes = kind == '4' ? (w + 7) / 8 : w * sample * (kind == '6' ? 3 : 1);
    std::vector<unsigned char> raster(rowBytes * h);
    if (std::fread(raster.data(), 1, raster.size(), FInput) != raster.size())
      fail("the stream ends within a picture");

    QImage picture(static_cast<int>(width), static_cast<int>(height),
                   kind == '6' ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const auto level = [&](const unsigned char* at) {
      const long value = sample == 2 ? (at[0] << 8 | at[1]) : at[0];
      return static_cast<unsigned char>((value * 255 + maxval / 2) / maxval);
    };
    for (std::size_t y = 0; y < h; ++y) {
      const unsigned char* row = &raster[y * rowBytes];
      unsigned char* line = picture.scanLine(static_cast<int>(y));
      for (std::size_t x = 0; x < w; ++x) {
        if (kind == '4') {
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
      if (value < 1000000) value = value * 10 + (c - '0');
      c = std::fgetc(FInput);
    }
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
  return std::make_unique<AnimationFile>(path);
}

std::unique_ptr<MotionSource> openPnmStream(std::FILE* input, int fps) {
  return std::make_unique<PnmStream>(input, fps);
}

}  // namespace tool
