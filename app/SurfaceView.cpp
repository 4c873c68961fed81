#include "SurfaceView.h"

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

void TSurfaceView::mousePressEvent(QMouseEvent* Event) {
  const QPointF position = Event->position();
  emit MouseDown(Event->button(), Event->modifiers(), static_cast<int>(std::floor(position.x())),
                 static_cast<int>(std::floor(position.y())));
  Event->accept();
}

void TSurfaceView::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Qt hands a widget the second press of a double click as this event alone, in the press's
  // place (press, release, double click, release): it is a mouse-down like any other.
  mousePressEvent(Event);
}
