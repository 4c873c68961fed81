#include "app/SurfaceView.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kSurfaceWidth = 128;
constexpr int kSurfaceHeight = 64;

}  // namespace

TSurfaceView::TSurfaceView(QWidget* Parent)
    : QWidget(Parent), FCanvas(kSurfaceWidth, kSurfaceHeight) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  FCanvas.SetOnChange([this] { update(); });
}

QSize TSurfaceView::sizeHint() const {
  return FCanvas.Image().size() * Zoom;
}

void TSurfaceView::paintEvent(QPaintEvent* Event) {
  Q_UNUSED(Event);
  QPainter painter(this);
  const QImage& picture = FCanvas.Image();
  // Scaled while drawn, without smoothing: nearest pixel at an integer factor, so every surface
  // pixel becomes a whole block.
  const QRect shown(QPoint(0, 0), picture.size() * Zoom);
  painter.drawImage(shown, picture);
  if (!shown.contains(rect())) {
    const QRegion rest = QRegion(rect()).subtracted(shown);
    for (const QRect& part : rest) painter.fillRect(part, palette().window());
  }
}

// Also the second press of a double click: Qt hands a widget that press as a double-click event
// alone, in the press's place (press, release, double click, release), and QWidget's
// mouseDoubleClickEvent passes it on to here: a mouse-down like any other.
void TSurfaceView::mousePressEvent(QMouseEvent* Event) {
  const QPointF position = Event->position();
  emit MouseDown(Event->button(), Event->modifiers(), static_cast<int>(std::floor(position.x())),
                 static_cast<int>(std::floor(position.y())));
  Event->accept();
}
