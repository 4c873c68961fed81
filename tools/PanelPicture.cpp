#include "PanelPicture.h"

#include "PrintableText.h"
#include "ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace tool {

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

}  // namespace

QImage frameImage(const picture::Frame& frame) {
  QImage image(picture::kWidth, picture::kHeight, QImage::Format_RGB32);
  for (int y = 0; y < picture::kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture::kWidth; ++x) {
      const bool lit = (frame[static_cast<std::size_t>(y * picture::kWidth / 8 + x / 8)] &
                        (0x80u >> (x % 8))) != 0;
      line[x] = lit ? kBlack : kWhite;
    }
  }
  return image;
}

QImage panelFrame(const QImage& picture, const PictureStyle& style) {
  // Grey pictures as they are; every other one as non-premultiplied RGBA, which the fitting
  // reads with its alpha.
  const bool grey = picture.isGrayscale() && !picture.hasAlphaChannel();
  const QImage pixels =
      picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
  const picture::PixelBuffer buffer{pixels.constBits(), pixels.width(), pixels.height(),
                                    static_cast<std::size_t>(pixels.bytesPerLine()),
                                    grey ? picture::PixelFormat::Grey : picture::PixelFormat::Rgba};
  return frameImage(picture::pictureFrame(buffer, style.dither, style.invert));
}

QImage loadPanelFrame(const QString& path, const PictureStyle& style) {
  const auto fail = [&](const QString& why) {
    throw ToolError("cannot read the picture " +
                    printableText(QFile::encodeName(path).toStdString()) + ": " +
                    why.toStdString());
  };
  const QFileInfo info(path);
  if (!info.exists()) fail(QStringLiteral("no such file"));
  if (info.isDir()) fail(QStringLiteral("it is a directory"));
  // Opened here, so that a file that can't be opened says why (the reader only says it found no
  // file).
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
  QImageReader reader(&file);
  const QImage picture = reader.read();
  if (picture.isNull()) fail(reader.errorString());
  return panelFrame(picture, style);
}

}  // namespace tool
