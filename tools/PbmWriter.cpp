/*
 * Packs an image into PBM rows in memory and hands the whole to writeOutputFile.
 */
#include "tools/PbmWriter.h"

#include "tools/OutputFile.h"

#include <QByteArray>

namespace tool {

void writePbm(const QString& path, const QImage& image) {
  const int width = image.width();
  const int height = image.height();
  QByteArray data = "P4\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n';
  // Rows are padded to whole bytes: width 10 takes 2, with pixel 9 at 0x40 of the second.
  const int rowBytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < width; ++x)
      if ((image.pixel(x, y) & 0x00FFFFFF) == 0)
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    data += row;
  }
  writeOutputFile(path, data);
}

}  // namespace tool
