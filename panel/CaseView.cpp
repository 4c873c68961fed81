/*
 * Paints the board that the glass and the lamps sit on: a shaded rounded body, a screw in each
 * corner and two prints along the bottom edge. It holds no state and is drawn anew from its
 * current size at each paint.
 */
#include "panel/CaseView.h"

#include <QPainter>

// Child widgets inherit this palette, so LampRow's labels, drawn in WindowText, come out light on
// the dark plastic.
CaseView::CaseView(QWidget* parent) : QWidget(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(0xB8, 0xBC, 0xC4));
  setPalette(colours);
}

void CaseView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on pixel centres, keeping it sharp and inside
  // the widget.
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient shell(body.topLeft(), body.bottomLeft());
  shell.setColorAt(0, QColor(0x3C, 0x40, 0x47));
  shell.setColorAt(1, QColor(0x2C, 0x2F, 0x34));
  painter.setPen(QColor(0x14, 0x15, 0x17));
  painter.setBrush(shell);
  painter.drawRoundedRect(body, 14, 14);
  // Mounting screws in the corners.
  painter.setPen(QColor(0x1A, 0x1B, 0x1E));
  painter.setBrush(QColor(0x6A, 0x6E, 0x76));
  for (const QPointF corner :
       {QPointF(11, 11), QPointF(body.right() - 10, 11), QPointF(11, body.bottom() - 10),
        QPointF(body.right() - 10, body.bottom() - 10)})
    painter.drawEllipse(corner, 3.5, 3.5);
  // The print.
  QFont print = font();
  print.setPointSizeF(print.pointSizeF() * 0.8);
  print.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  painter.setFont(print);
  painter.setPen(QColor(0x8C, 0x91, 0x9A));
  painter.drawText(body.adjusted(24, 0, -24, -8), Qt::AlignBottom | Qt::AlignLeft,
                   QStringLiteral("VELQUON"));
  painter.drawText(body.adjusted(24, 0, -24, -8), Qt::AlignBottom | Qt::AlignRight,
                   QStringLiteral("128\u00d764 LCD \u00b7 USB HID"));
}
