/*
 * Turns a picture into a 128x64 frame of pure black and white. loadPanelFrame() decodes the file
 * and passes the result to panelFrame(), which flattens transparency, scales if the size differs,
 * centres and thresholds. Flattening comes first, so that scaling and thresholding work on opaque
 * colours.
 */
#include "PanelPicture.h"

#include "PrintableText.h"
#include "ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace tool {

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
// qGray() of a pixel below this is black.
constexpr int kThreshold = 128;

// The picture's colours over white, fully opaque.
QImage onWhite(const QImage& picture) {
  // This format holds each pixel as one QRgb, which the cast of the scan lines relies on.
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = line[x];
      const int alpha = qAlpha(pixel);
      if (alpha == 255) continue;
      const auto blend = [alpha](int channel) {
        // Black at alpha 128 becomes 255 * 127 / 255 = 127, just under the threshold, and stays
        // black; at alpha 127 it becomes 128 and turns white.
        return (channel * alpha + 255 * (255 - alpha)) / 255;
      };
      line[x] = qRgb(blend(qRed(pixel)), blend(qGreen(pixel)), blend(qBlue(pixel)));
    }
  }
  return image;
}

}  // namespace

QImage panelFrame(const QImage& picture) {
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  frame.fill(kWhite);
  // A null picture gives an all-white frame rather than an error.
  if (picture.isNull()) return frame;

  QImage fitted = onWhite(picture);
  if (fitted.size() != QSize(kWidth, kHeight)) {
    // A 256x64 picture becomes 128x32, is reduced smoothly, and lands at top = (64 - 32) / 2 = 16.
    const QSize size = fitted.size().scaled(kWidth, kHeight, Qt::KeepAspectRatio);
    const bool enlarging = size.width() >= fitted.width() && size.height() >= fitted.height();
    // A very flat picture can round to nothing: 1000x1 gives a height of 128 / 1000 = 0, which is
    // raised to 1 so that a row remains.
    fitted =
        fitted.scaled(std::max(1, size.width()), std::max(1, size.height()), Qt::IgnoreAspectRatio,
                      enlarging ? Qt::FastTransformation : Qt::SmoothTransformation);
  }
  const int left = (kWidth - fitted.width()) / 2;
  const int top = (kHeight - fitted.height()) / 2;
  for (int y = 0; y < fitted.height(); ++y) {
    const auto* source = reinterpret_cast<const QRgb*>(fitted.constScanLine(y));
    auto* target = reinterpret_cast<QRgb*>(frame.scanLine(top + y));
    for (int x = 0; x < fitted.width(); ++x)
      target[left + x] = qGray(source[x]) < kThreshold ? kBlack : kWhite;
  }
  return frame;
}

QImage loadPanelFrame(const QString& path) {
  // Throws on every call, so the checks below go on only when they pass.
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
  return panelFrame(picture);
}

}  // namespace tool
