#include "panel/WindowPlacement.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace placement {

namespace {

// Where along a strip from low to high a window of the length goes: at the preferred place when
// it fits there, else moved back inside the strip.
int along(int preferred, int length, int low, int high) {
  return std::max(low, std::min(preferred, high - length + 1));
}

}  // namespace

std::optional<QPoint> besideWindow(const QRect& available, const QRect& other, const QSize& frame) {
  const QRect strips[] = {
      // right, left, below, above
      QRect(QPoint(other.right() + 1 + kGap, available.top()), available.bottomRight()),
      QRect(available.topLeft(), QPoint(other.left() - 1 - kGap, available.bottom())),
      QRect(QPoint(available.left(), other.bottom() + 1 + kGap), available.bottomRight()),
      QRect(available.topLeft(), QPoint(available.right(), other.top() - 1 - kGap)),
  };
  for (int i = 0; i < 4; ++i) {
    const QRect& strip = strips[i];
    if (strip.width() < frame.width() || strip.height() < frame.height()) continue;
    const bool sideways = i < 2;
    const int x = sideways ? (i == 0 ? strip.left() : strip.right() - frame.width() + 1)
                           : along(other.left(), frame.width(), strip.left(), strip.right());
    const int y = sideways ? along(other.top(), frame.height(), strip.top(), strip.bottom())
                           : (i == 2 ? strip.top() : strip.bottom() - frame.height() + 1);
    return QPoint(x, y);
  }
  return std::nullopt;
}

std::optional<QRect> parseRectangle(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4) return std::nullopt;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || (i >= 2 && values[i] <= 0)) return std::nullopt;
  }
  return QRect(values[0], values[1], values[2], values[3]);
}

}  // namespace placement
