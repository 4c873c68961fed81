#pragma once

#include <QImage>
#include <QWidget>

// The panel's LCD as it looks: every dot of the 128x64 glass a square in a cell of scale x scale
// pixels, one pixel smaller than its cell (at scale 4, 3x3 dots, 512x256 in all), lit dots dark on
// the yellow-green backlight, unlit dots a shade darker than the ground, so the dot matrix shows
// faintly as on the real glass. Framed by the panel's black bezel.
class GlassView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScale = 4;  // the glass's size unless asked otherwise
  static constexpr int kBezel = 14;

  explicit GlassView(int scale = kScale, QWidget* parent = nullptr);

  int scale() const { return FScale; }

  // Shows the glass: 128x64, lit pixels black (0xFF000000), every other colour unlit.
  void setGlass(const QImage& glass);
  const QImage& glass() const { return FGlass; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void renderDots();

  int FScale;
  QImage FGlass;
  QImage FRendered;  // the glass at its scale, drawn once per change
};
