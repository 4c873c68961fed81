#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// A two-colour drawing surface and its drawing state: a white brush, a black pen one pixel wide
// with a current position, and the panel font. Every pixel is exactly black (0xFF000000) or
// exactly white (0xFFFFFFFF), whatever is drawn. Rectangles include their left and top edges and
// exclude their right and bottom ones; whatever falls outside the surface is cut off.
class TSurfaceCanvas {
 public:
  static constexpr QRgb Black = 0xFF000000;
  static constexpr QRgb White = 0xFFFFFFFF;

  // A white surface of the given size.
  TSurfaceCanvas(int Width, int Height);

  const QImage& Image() const { return FImage; }
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }

  // Called after every drawing operation.
  void SetOnChange(std::function<void()> Handler) { FOnChange = std::move(Handler); }

  // Fills the rectangle with the brush (white).
  void FillRect(const QRect& Rect);
  void MoveTo(int X, int Y) { FPenPos = QPoint(X, Y); }
  // A line from the pen position up to, but not including, (X, Y), which becomes the pen position.
  void LineTo(int X, int Y);
  QPoint PenPos() const { return FPenPos; }

  // The text with its top-left corner at (X, Y), black on a background of the brush colour one
  // line high; the pen then stands at the text's right end on row Y.
  void TextOut(int X, int Y, const QString& Text);
  int TextWidth(const QString& Text) const;
  int TextHeight() const;

  void SetBold(bool Bold);

  // Draws a picture through its mask: opaque pixels (alpha 128 and above) turn black, transparent
  // ones leave the surface as it is.
  void DrawMasked(int X, int Y, const QImage& Picture);

  // Turns every black pixel of the rectangle white and every white one black.
  void InvertRect(const QRect& Rect);

  // The panel font: DejaVu Sans (Debian package fonts-dejavu-core) at 10 pixels, drawn without
  // antialiasing and with full hinting, so that every glyph comes out in whole black pixels.
  static QFont PanelFont();
  // Whether the panel font is installed; otherwise Why tells what is missing.
  static bool PanelFontAvailable(QString* Why = nullptr);

 private:
  void Changed();
  void Plot(int X, int Y);

  QImage FImage;
  QFont FFont;
  QPoint FPenPos;
  std::function<void()> FOnChange;
};
