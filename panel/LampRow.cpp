/*
 * Draws five labelled lamps side by side from an array of on/off states. setLit() changes a state
 * and asks for a repaint, which paints each lamp in layers: the glow if it is lit, then the lens,
 * then the label.
 */
#include "panel/LampRow.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

constexpr int kDiameter = 18;
constexpr int kPitch = 76;

QColor lampColour(int led) {
  switch (led) {
    case 3:
      return QColor(0x2E, 0xD1, 0x3A);
    case 4:
      return QColor(0xF0, 0x30, 0x2A);
    default:
      return QColor(0xFF, 0xC8, 0x1E);
  }
}

}  // namespace

LampRow::LampRow(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LampRow::sizeHint() const {
  // 380x44 in all; the height holds a gap of 4, the lens of 18, a gap of 3 and the label of 18.
  return {kPitch * kLamps, kDiameter + 26};
}

void LampRow::setLit(int led, bool lit) {
  // LEDs count from 1 and the array from 0. A number outside 1..5 makes at() throw instead of
  // touching other memory.
  bool& state = FLit.at(static_cast<std::size_t>(led - 1));
  if (state == lit) return;
  state = lit;
  update();
}

void LampRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres the row in whatever width the layout gives; LED 1 then has its centre 38 pixels right
  // of this edge.
  const int left = (width() - kPitch * kLamps) / 2;
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  painter.setFont(small);
  for (int led = 1; led <= kLamps; ++led) {
    const QPointF centre(left + kPitch * (led - 1) + kPitch / 2.0, 4 + kDiameter / 2.0);
    const QColor colour = lampColour(led);
    const bool lit = FLit[static_cast<std::size_t>(led - 1)];
    if (lit) {
      // The glow around a lit lamp.
      QRadialGradient glow(centre, kDiameter);
      QColor halo = colour;
      halo.setAlpha(110);
      // The fade starts 7.2 pixels from the centre, under the lens of radius 9, and reaches
      // nothing at 18.
      glow.setColorAt(0.4, halo);
      halo.setAlpha(0);
      glow.setColorAt(1, halo);
      painter.setPen(Qt::NoPen);
      painter.setBrush(glow);
      painter.drawEllipse(centre, kDiameter, kDiameter);
    }
    // The lens: bright with a highlight when lit, the dim tinted plastic when dark.
    QRadialGradient lens(centre - QPointF(kDiameter / 6.0, kDiameter / 6.0), kDiameter * 0.7);
    if (lit) {
      lens.setColorAt(0, Qt::white);
      lens.setColorAt(0.25, colour.lighter(130));
      lens.setColorAt(1, colour.darker(115));
    } else {
      // Keeps the hue but halves the saturation and fixes the brightness at 90, so that dark lamps
      // of different colours look equally dim.
      const QColor dim = QColor::fromHsv(colour.hue(), colour.saturation() / 2, 90);
      lens.setColorAt(0, dim.lighter(160));
      lens.setColorAt(0.35, dim);
      lens.setColorAt(1, dim.darker(160));
    }
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    painter.setBrush(lens);
    painter.drawEllipse(centre, kDiameter / 2.0, kDiameter / 2.0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(centre.x() - kPitch / 2.0, 4 + kDiameter + 3, kPitch, 18),
                     Qt::AlignHCenter | Qt::AlignTop, tr("LED %1").arg(led));
  }
}
