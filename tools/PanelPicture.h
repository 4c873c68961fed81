#pragma once

#include <QImage>
#include <QString>

namespace tool {

// Turning picture files into frames for the panel: 128x64, every pixel exactly black (lit) or
// exactly white.
//
// A picture of another size is scaled to fit, keeping its aspect ratio, and centred on white:
// enlarged by repeating pixels (so small pixel art and icons stay crisp), reduced by averaging.
// Transparent parts count as white. Grey and colour are then thresholded at half brightness,
// not dithered: what the panel shows is mostly text, icons and line art, which thresholding keeps
// sharp, while dithering scatters dots along every edge that scaling has softened and makes a
// frame differ from the last one in many more column bytes, all of which must be sent. A picture
// that is already black and white stays exactly as it is; a photo can be dithered beforehand
// with an image program.
QImage panelFrame(const QImage& picture);

// Reads a PBM, PNG or BMP file (or any other format that Qt reads) and makes its frame. Throws
// ToolError, naming the file and the reason, when it cannot be read.
QImage loadPanelFrame(const QString& path);

}  // namespace tool
