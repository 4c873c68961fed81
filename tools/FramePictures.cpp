#include "tools/FramePictures.h"

#include "emulator/GlassImage.h"
#include "tools/PrintableText.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace tool {

QImage frameImage(const picture::Frame& frame) {
  return emulator::glassImage(protocol::pageFrameFromRowBits(frame));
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
