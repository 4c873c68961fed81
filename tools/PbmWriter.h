#pragma once

#include <QImage>
#include <QString>

namespace tool {

// Writes the image as a binary PBM (P4): a black pixel (red, green and blue all 0) is a 1 bit,
// every other pixel a 0 bit, as writeOutputFile writes (a regular file replaced as a whole, a
// FIFO or device written directly). Throws ToolError, naming the file and the reason, when the
// file cannot be written.
void writePbm(const QString& path, const QImage& image);

}  // namespace tool
