#pragma once

#include "picture/Dithering.h"

#include <QImage>
#include <QString>

namespace tool {

// Turning pictures into frames for the panel: 128x64, every pixel exactly black (lit) or exactly
// white, made by the picture fitting of picture/ (scaled to fit, keeping the aspect ratio, and
// centred on white; enlarged by repeating pixels, reduced by averaging; transparent parts white;
// then thresholded or dithered). A black-and-white 128x64 picture stays exactly as it is, whatever
// the dithering.

// How show and play make their pictures one bit.
struct PictureStyle {
  picture::Dither dither = picture::Dither::FloydSteinberg;
  bool invert = false;  // the picture's negative
};

// The dithering that show uses unless told otherwise: Floyd-Steinberg, the best for photos (a
// black-and-white picture is not changed by it).
inline constexpr picture::Dither kStillDither = picture::Dither::FloydSteinberg;

// The dithering that play uses unless told otherwise: ordered, which keeps the still parts of a
// moving picture still, so that each frame changes fewer bytes (fewer reports).
inline constexpr picture::Dither kMotionDither = picture::Dither::Ordered;

QImage panelFrame(const QImage& picture, const PictureStyle& style = {});

// A frame of the C interface's layout as such a picture.
QImage frameImage(const picture::Frame& frame);

// Reads a PBM, PNG or BMP file (or any other format that Qt reads) and makes its frame. Throws
// ToolError, naming the file and the reason, when it cannot be read.
QImage loadPanelFrame(const QString& path, const PictureStyle& style = {});

}  // namespace tool
