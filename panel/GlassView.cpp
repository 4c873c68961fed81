/*
 * Draws the LCD in two stages. setGlass() keeps the picture and has renderDots() enlarge it into a
 * second image; paintEvent() then paints the bezel and copies that image, so repaints do not go
 * through the dots again.
 */
#include "panel/GlassView.h"

#include "emulator/VirtualPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kGround = 0xFFA9C44F;  // the backlight between the dots
constexpr QRgb kUnlit = 0xFF9FBA48;   // a dot that is off
constexpr QRgb kLit = 0xFF1B2716;     // a dot that is on

}  // namespace

GlassView::GlassView(int scale, QWidget* parent) : QWidget(parent), FScale(scale) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // White counts as unlit, so the view starts as a blank glass of full size and renderDots() has a
  // picture to work on.
  FGlass =
      QImage(emulator::VirtualPanel::kWidth, emulator::VirtualPanel::kHeight, QImage::Format_RGB32);
  FGlass.fill(Qt::white);
  renderDots();
  setAccessibleName(tr("LCD, 128 by 64 dots"));
}

// At scale 4 this gives 540x284: 512x256 for the glass and 14 pixels of bezel on each side.
QSize GlassView::sizeHint() const {
  return {emulator::VirtualPanel::kWidth * FScale + 2 * kBezel,
          emulator::VirtualPanel::kHeight * FScale + 2 * kBezel};
}

void GlassView::setGlass(const QImage& glass) {
  if (glass == FGlass) return;
  // renderDots() reads the rows as 32-bit QRgb values, so any other pixel format has to be
  // converted first.
  FGlass = glass.convertToFormat(QImage::Format_RGB32);
  renderDots();
  update();
}

void GlassView::renderDots() {
  const int width = FGlass.width() * FScale;
  const int height = FGlass.height() * FScale;
  FRendered = QImage(width, height, QImage::Format_RGB32);
  FRendered.fill(kGround);
  for (int y = 0; y < FGlass.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(FGlass.constScanLine(y));
    for (int x = 0; x < FGlass.width(); ++x) {
      // Rebuilding the colour with qRgb() sets the alpha to 0xFF, so the top byte of the source
      // pixel has no say in the comparison.
      const QRgb dot =
          qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x])) == qRgb(0, 0, 0) ? kLit : kUnlit;
      // Stopping one pixel short leaves the ground visible as a grid: at scale 4, dot (2, 1) fills
      // columns 8 to 10 and rows 4 to 6.
      for (int dy = 0; dy < FScale - 1; ++dy) {
        auto* line = reinterpret_cast<QRgb*>(FRendered.scanLine(y * FScale + dy));
        for (int dx = 0; dx < FScale - 1; ++dx) line[x * FScale + dx] = dot;
      }
    }
  }
}

void GlassView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The bezel: black plastic, lighter at its top edge.
  QLinearGradient bezel(outer.topLeft(), outer.bottomLeft());
  bezel.setColorAt(0, QColor(0x3A, 0x3D, 0x42));
  bezel.setColorAt(0.08, QColor(0x1E, 0x20, 0x23));
  bezel.setColorAt(1, QColor(0x15, 0x16, 0x18));
  painter.setPen(QColor(0x0B, 0x0C, 0x0D));
  painter.setBrush(bezel);
  painter.drawRoundedRect(outer, 8, 8);
  // The glass, set into the bezel with a thin dark rim; drawn dot for dot, never smoothed.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect glass(kBezel, kBezel, FRendered.width(), FRendered.height());
  painter.setPen(QColor(0x06, 0x07, 0x06));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(glass.adjusted(-2, -2, 1, 1));
  painter.drawImage(glass.topLeft(), FRendered);
}
