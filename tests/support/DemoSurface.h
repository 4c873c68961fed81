#pragma once

// Test support: the demo's drawing surface, its colours and the captions of its menu entries.

#include "app/SurfaceCanvas.h"

#include <QImage>

namespace testsupport {

inline constexpr QRgb kBlack = TSurfaceCanvas::Black;
inline constexpr QRgb kWhite = TSurfaceCanvas::White;

// The menu's entries in order, as its caption line names them.
inline const char* const kMenuCaptions[] = {
    "Winamp",          "Media Player Classic", "Media Player",  "Media Portal",
    "True Crypt",      "Date & Clock",         "Email",         "Explorer",
    "Folder",          "System Info",          "Sound Signals", "Config LCD",
    "Media Portal V2", "Windows MediaCenter",  "RSS-News",      "Calender & Alarm",
};

// Every pixel exactly black or exactly white.
inline bool OnlyBlackAndWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kBlack && image.pixel(x, y) != kWhite) return false;
  return true;
}

}  // namespace testsupport
