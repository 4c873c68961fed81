#pragma once

#include <QString>

#include <functional>

namespace tool {

// Writes a binary PBM (P4) of the given size: a pixel for which isBlack() holds is a 1 bit
// (black), every other pixel a 0 bit. Throws ToolError, naming the file and the reason, when the
// file cannot be written.
void writePbm(const QString& path, int width, int height,
              const std::function<bool(int x, int y)>& isBlack);

}  // namespace tool
