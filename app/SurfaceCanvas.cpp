/*
 * Draws in black and white on a 32-bit image, writing scan lines directly for shapes and using
 * QPainter for text. Areas and points are clipped to the image before a row is touched, so the raw
 * pointers stay inside it. The drawing operations end in Changed(), so the handler runs once per
 * call with the pixels in place. LineTo and TextOut also leave the pen where the next line starts.
 */
#include "app/SurfaceCanvas.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

namespace {

const QString kPanelFamily = QStringLiteral("DejaVu Sans");
constexpr int kPanelPixelSize = 10;

}  // namespace

TSurfaceCanvas::TSurfaceCanvas(int Width, int Height)
    : FImage(Width, Height, QImage::Format_RGB32), FFont(PanelFont()) {
  FImage.fill(White);
}

QFont TSurfaceCanvas::PanelFont() {
  QFont font(kPanelFamily);
  font.setPixelSize(kPanelPixelSize);
  // DejaVu Sans Condensed shares the family name; ask for the normal width explicitly.
  font.setStretch(QFont::Unstretched);
  // Antialiasing would bring in grey pixels, and font merging would take missing glyphs from other
  // families.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  return font;
}

bool TSurfaceCanvas::PanelFontAvailable(QString* Why) {
  QString problem;
  if (!QFontDatabase::families().contains(kPanelFamily)) {
    problem = QStringLiteral("the font \"%1\" is not installed (Debian package fonts-dejavu-core)")
                  .arg(kPanelFamily);
  } else {
    for (const bool bold : {false, true}) {
      QFont font = PanelFont();
      font.setBold(bold);
      const QFontInfo info(font);
      // QFontInfo describes the font actually matched, so a substituted family or weight shows up
      // here.
      if (info.family() != kPanelFamily || info.bold() != bold) {
        problem = QStringLiteral("\"%1\"%2 resolves to \"%3\" %4")
                      .arg(kPanelFamily, bold ? QStringLiteral(" bold") : QString(), info.family(),
                           info.styleName());
        break;
      }
    }
  }
  if (Why) *Why = problem;
  return problem.isEmpty();
}

void TSurfaceCanvas::Changed() {
  if (FOnChange) FOnChange();
}

void TSurfaceCanvas::FillRect(const QRect& Rect) {
  // A rectangle wholly outside gives an empty intersection, whose bottom lies above its top, so
  // the loop doesn't run.
  const QRect area = Rect.intersected(FImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    // QRect's right() is the last column inside, hence the + 1: left 0 and width 128 give right
    // 127 and a fill end of 128.
    std::fill(line + area.left(), line + area.right() + 1, White);
  }
  Changed();
}

void TSurfaceCanvas::Plot(int X, int Y) {
  if (X < 0 || Y < 0 || X >= FImage.width() || Y >= FImage.height()) return;
  reinterpret_cast<QRgb*>(FImage.scanLine(Y))[X] = Black;
}

void TSurfaceCanvas::LineTo(int X, int Y) {
  // Bresenham from the pen position; the end point itself is left out.
  int x = FPenPos.x();
  int y = FPenPos.y();
  const int dx = std::abs(X - x);
  const int dy = -std::abs(Y - y);
  const int sx = x < X ? 1 : -1;
  const int sy = y < Y ? 1 : -1;
  // From (0, 0) to (3, 1), dx is 3, dy is -1 and the error starts at 2; the loop plots (0, 0), (1,
  // 0) and (2, 1).
  int error = dx + dy;
  while (x != X || y != Y) {
    Plot(x, y);
    // Taken once, because the first step changes the error that the second test must not see.
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
  FPenPos = QPoint(X, Y);
  Changed();
}

int TSurfaceCanvas::TextWidth(const QString& Text) const {
  return QFontMetrics(FFont, &FImage).horizontalAdvance(Text);
}

int TSurfaceCanvas::TextHeight() const {
  return QFontMetrics(FFont, &FImage).height();
}

void TSurfaceCanvas::TextOut(int X, int Y, const QString& Text) {
  const QFontMetrics metrics(FFont, &FImage);
  const int width = metrics.horizontalAdvance(Text);
  {
    // The inner block ends the painter before Changed() lets the handler use the image.
    QPainter painter(&FImage);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.fillRect(QRect(X, Y, width, metrics.height()), QColor::fromRgb(White));
    painter.setFont(FFont);
    painter.setPen(QColor::fromRgb(Black));
    // drawText places the baseline, so the ascent is added to make Y the top of the text.
    painter.drawText(QPoint(X, Y + metrics.ascent()), Text);
  }
  FPenPos = QPoint(X + width, Y);
  Changed();
}

void TSurfaceCanvas::SetBold(bool Bold) {
  FFont.setBold(Bold);
}

void TSurfaceCanvas::DrawMasked(int X, int Y, const QImage& Picture) {
  const QImage picture = Picture.convertToFormat(QImage::Format_ARGB32);
  const QRect area = QRect(X, Y, picture.width(), picture.height()).intersected(FImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Subtracting Y leads back to the picture's own row: with Y at -3, surface row 0 takes picture
    // row 3.
    const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y - Y));
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x)
      if (qAlpha(source[x - X]) >= 128) line[x] = Black;
  }
  Changed();
}

void TSurfaceCanvas::InvertRect(const QRect& Rect) {
  const QRect area = Rect.intersected(FImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
    // Flips the colour bits and leaves alpha alone, so inverting twice restores the pixel.
    for (int x = area.left(); x <= area.right(); ++x) line[x] ^= 0x00FFFFFF;
  }
  Changed();
}
