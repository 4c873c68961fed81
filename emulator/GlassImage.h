#pragma once

#include "protocol/PageFrame.h"

#include <QImage>

namespace emulator {

// A glass in the glass's layout (the panel model's, protocol/PageFrame.h) as Qt shows and saves
// pictures: 128x64, Format_RGB32, lit pixels 0xFF000000, unlit 0xFFFFFFFF.
QImage glassImage(const protocol::PageFrame& glass);

}  // namespace emulator
