#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where a window goes beside another one without covering it.
namespace placement {

// The gap left between the two windows.
constexpr int kGap = 8;

// The top-left corner for a window whose frame has the given size, within the screen's available
// area and clear of the other window's frame: to its right, else to its left, below or above it,
// in the first of these strips that is large enough; along the strip as close to the other
// window's top (or left) edge as the screen allows. Nothing when no strip is large enough.
std::optional<QPoint> besideWindow(const QRect& available, const QRect& other, const QSize& frame);

// Reads "X,Y,WIDTH,HEIGHT" (a window's frame on the screen); nothing for anything else.
std::optional<QRect> parseRectangle(const QString& text);

}  // namespace placement
